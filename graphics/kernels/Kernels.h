/*
 * Declares the pixel kernels with one shared parameter list, so that they can sit in tables as
 * PixelKernel pointers. The selection table builds many of these names by pasting a depth onto a
 * family name, and the SSE2 table pairs reference kernels with their fast forms by address.
 * Renaming a kernel or dropping a depth therefore means changing those tables too.
 */
#pragma once

// Every pixel kernel by name: the family and the depth it serves (16 also serves 15 where one kernel
// covers both).

#include "graphics/kernels/PixelKernel.h"

// Has to agree with the PixelKernel pointer type in parameter order and types; otherwise the
// kernels no longer convert to it and the tables fail to compile.
#define TESSRA_PIXEL_KERNEL_PARAMS                                                                           \
    const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, const uint8_t *alpha, int alphaStride,   \
        uint8_t *dstAlpha, int dstAlphaStride, int width, int height, int bytesPerPixel, int depth,          \
        PixelFormat format, const DrawMode *mode, const Rgb *color, Palette *palette, const uint8_t *mask,   \
        int maskStride

// Copy, fill, key and mask kernels.
void CopyRow(TESSRA_PIXEL_KERNEL_PARAMS);
// Depth 8 has two fills: this one for the Indexed8 format, FillByte8 for other formats.
void FillIndex8(TESSRA_PIXEL_KERNEL_PARAMS);
void FillByte8(TESSRA_PIXEL_KERNEL_PARAMS);
// Serves depths 15 and 16, told apart by the depth argument.
void Fill16(TESSRA_PIXEL_KERNEL_PARAMS);
void Fill24(TESSRA_PIXEL_KERNEL_PARAMS);
void Fill32(TESSRA_PIXEL_KERNEL_PARAMS);
// The index key is selected at depth 8 only; the colour keys below serve the deeper pixels.
void CopyKeyIndex8(TESSRA_PIXEL_KERNEL_PARAMS);
void CopyKeyColor16(TESSRA_PIXEL_KERNEL_PARAMS);
void CopyKeyColor24(TESSRA_PIXEL_KERNEL_PARAMS);
void CopyKeyColor32(TESSRA_PIXEL_KERNEL_PARAMS);
// Selected for image and solid sources alike.
void CopyMasked8(TESSRA_PIXEL_KERNEL_PARAMS);
void CopyMasked16(TESSRA_PIXEL_KERNEL_PARAMS);
void CopyMasked24(TESSRA_PIXEL_KERNEL_PARAMS);
void CopyMasked32(TESSRA_PIXEL_KERNEL_PARAMS);

// Blend, alpha-map and mask-blend kernels.
void Blend8(TESSRA_PIXEL_KERNEL_PARAMS);
// Blending works on separate colour fields, and green has five bits at depth 15 but six at 16, so
// each depth has its own name.
void Blend15(TESSRA_PIXEL_KERNEL_PARAMS);
void Blend16(TESSRA_PIXEL_KERNEL_PARAMS);
void Blend24(TESSRA_PIXEL_KERNEL_PARAMS);
void Blend32(TESSRA_PIXEL_KERNEL_PARAMS);
void BlendSolid8(TESSRA_PIXEL_KERNEL_PARAMS);
void BlendSolid15(TESSRA_PIXEL_KERNEL_PARAMS);
void BlendSolid16(TESSRA_PIXEL_KERNEL_PARAMS);
void BlendSolid24(TESSRA_PIXEL_KERNEL_PARAMS);
void BlendSolid32(TESSRA_PIXEL_KERNEL_PARAMS);
// Keyed blends are selected for image sources only, since a solid colour has nothing to key out.
void BlendKeyIndex8(TESSRA_PIXEL_KERNEL_PARAMS);
void BlendKeyColor15(TESSRA_PIXEL_KERNEL_PARAMS);
void BlendKeyColor16(TESSRA_PIXEL_KERNEL_PARAMS);
void BlendKeyColor24(TESSRA_PIXEL_KERNEL_PARAMS);
void BlendKeyColor32(TESSRA_PIXEL_KERNEL_PARAMS);
// The weight comes from each pixel's alpha value.
void AlphaMap8(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMap15(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMap16(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMap24(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMap32(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMapSolid8(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMapSolid15(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMapSolid16(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMapSolid24(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMapSolid32(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMapKeyIndex8(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMapKeyColor15(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMapKeyColor16(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMapKeyColor24(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaMapKeyColor32(TESSRA_PIXEL_KERNEL_PARAMS);
// Here the pixel's alpha is scaled by the draw mode's level before it is used as the weight.
void AlphaBlend8(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlend15(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlend16(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlend24(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlend32(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlendSolid8(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlendSolid15(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlendSolid16(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlendSolid24(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlendSolid32(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlendKeyIndex8(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlendKeyColor15(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlendKeyColor16(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlendKeyColor24(TESSRA_PIXEL_KERNEL_PARAMS);
void AlphaBlendKeyColor32(TESSRA_PIXEL_KERNEL_PARAMS);
// Mode 20, with the solid forms below for a colour source.
void MaskBlend8(TESSRA_PIXEL_KERNEL_PARAMS);
void MaskBlend15(TESSRA_PIXEL_KERNEL_PARAMS);
void MaskBlend16(TESSRA_PIXEL_KERNEL_PARAMS);
void MaskBlend24(TESSRA_PIXEL_KERNEL_PARAMS);
void MaskBlend32(TESSRA_PIXEL_KERNEL_PARAMS);
void MaskBlendSolid8(TESSRA_PIXEL_KERNEL_PARAMS);
void MaskBlendSolid15(TESSRA_PIXEL_KERNEL_PARAMS);
void MaskBlendSolid16(TESSRA_PIXEL_KERNEL_PARAMS);
void MaskBlendSolid24(TESSRA_PIXEL_KERNEL_PARAMS);
void MaskBlendSolid32(TESSRA_PIXEL_KERNEL_PARAMS);
