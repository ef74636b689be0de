#pragma once

// The row kernels that put pixels from one surface (or a solid colour) into another of the same depth
// and format, and the selector that picks one for a draw mode.

#include <cstdint>

#include "graphics/Surface.h"

class Palette;

using PixelKernel = void (*)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                             const uint8_t* alpha, int alphaStride, uint8_t* dstAlpha, int dstAlphaStride,
                             int width, int height, int bytesPerPixel, int depth, PixelFormat format,
                             const DrawMode* mode, const Rgb* color, Palette* palette, const uint8_t* mask,
                             int maskStride);

// The kernel for the draw mode, depth, format and kind of source, or null when there is none. Fast
// forms of a kernel stand in for it where the processor has them.
PixelKernel SelectPixelKernel(const DrawMode& mode, int depth, PixelFormat format, bool solid);

// The same selection without the fast forms: the reference kernels.
PixelKernel SelectScalarPixelKernel(const DrawMode& mode, int depth, PixelFormat format, bool solid);
