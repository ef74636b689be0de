#pragma once

// An obviously correct, per-channel model of every pixel kernel, written from the rules with plain
// arithmetic (no lookup tables), and the buffers the kernel tests draw into.

#include "graphics/MaskImage.h"
#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "graphics/kernels/Kernels.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kernelref {

enum class Family {
    CopyRow,
    Fill,
    CopyKeyIndex,
    CopyKeyColor,
    CopyMasked,
    Blend,
    BlendKeyIndex,
    BlendKeyColor,
    AlphaMap,
    AlphaMapKeyIndex,
    AlphaMapKeyColor,
    AlphaBlend,
    AlphaBlendKeyIndex,
    AlphaBlendKeyColor,
    MaskBlend,
};

struct KernelSpec {
    std::string name;
    PixelKernel kernel;
    int depth;
    Family family;
    bool solid;
};

// Every kernel with what it does.
std::vector<KernelSpec> AllKernels();

// A pixel buffer with guard bytes around it and rows at a chosen step (negative: bottom-up).
struct Buffer {
    // `shift` moves the first byte off the allocation's alignment.
    Buffer(int width, int height, int bytesPerPixel, int pad, bool bottomUp, std::mt19937& rng,
           int shift = 0);
    uint8_t* First() { return data.data() + guard + firstRow; }
    int guard = 16;
    const uint8_t* First() const { return data.data() + guard + firstRow; }
    uint8_t* At(int x, int y) { return First() + y * stride + x * bpp; }
    const uint8_t* At(int x, int y) const { return First() + y * stride + x * bpp; }
    bool GuardsIntact() const;

    int width, height, bpp, stride, rowBytes, firstRow;
    std::vector<uint8_t> data;
    std::vector<uint8_t> original;
};

struct Inputs {
    int width = 1;
    int height = 1;
    int depth = 8;
    PixelFormat format = Indexed8;
    DrawMode mode;
    Rgb color{};
    Palette* palette = nullptr;
    MaskImage* maskImage = nullptr;
    bool withDstAlpha = false;
};

// Channels of a pixel value of a depth and format: the colour channels first, then the byte that
// holds none (32 bits), as plain integers.
struct Model {
    int depth;
    PixelFormat format;
    uint32_t Load(const uint8_t* p) const;
    void Store(uint8_t* p, uint32_t v) const;
};

// The destination the reference computes for one kernel over the given buffers.
void ReferenceDraw(const KernelSpec& kernelCase, const Inputs& in, const Buffer& src, Buffer& dst,
                   const Buffer& alpha, const Buffer& dstAlpha, const Buffer& mask);

// Runs the kernel over the buffers.
void KernelDraw(PixelKernel kernel, const Inputs& in, const Buffer* src, Buffer& dst, const Buffer* alpha,
                Buffer* dstAlpha, const Buffer* mask);

uint32_t Pack15(const Rgb& c);
uint32_t Pack16(const Rgb& c);

} // namespace kernelref
