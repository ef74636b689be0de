#pragma once

// What a kernel unpacks from its parameters, and the values worked out once per call from the draw
// mode and the colour (packed keys, solid values, byte orders). Internal to the kernels.

#include "graphics/kernels/KernelLoops.h"
#include "graphics/kernels/Kernels.h"

namespace kernels {

struct KernelCall {
    Rows rows;
    int depth;
    PixelFormat format;
    const DrawMode* mode;
    const Rgb* color;
    Palette* palette;
};

#define TESSRA_KERNEL_CALL                                                                                   \
    ::kernels::KernelCall {                                                                                  \
        ::kernels::Rows{src,      srcStride,      dst,  dstStride,  alpha, alphaStride,                      \
                        dstAlpha, dstAlphaStride, mask, maskStride, width, height},                          \
            depth, format, mode, color, palette                                                              \
    }

// Marks the parameters a kernel does not read.
#define TESSRA_KERNEL_UNUSED (void)bytesPerPixel

// Defines a kernel whose body works on the unpacked call `c`.
#define TESSRA_KERNEL(name, body)                                                                            \
    void name(TESSRA_PIXEL_KERNEL_PARAMS) {                                                                  \
        TESSRA_KERNEL_UNUSED;                                                                                \
        const ::kernels::KernelCall c = TESSRA_KERNEL_CALL;                                                  \
        body;                                                                                                \
    }

inline int FormatCode(PixelFormat format) {
    return static_cast<int>(static_cast<uint16_t>(format));
}

// A colour as a 15- or 16-bit word.
inline uint32_t Pack16(const Rgb& c, bool is15) {
    return is15 ? (uint32_t(c.red >> 3) << 10 | uint32_t(c.green >> 3) << 5 | uint32_t(c.blue >> 3))
                : (uint32_t(c.red >> 3) << 11 | uint32_t(c.green >> 2) << 5 | uint32_t(c.blue >> 3));
}

// A colour as the three bytes of a 24-bit pixel in the format's order (code 5 red first, else blue).
inline uint32_t Pack24(const Rgb& c, PixelFormat format) {
    if (FormatCode(format) == 5) {
        return uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16;
    }
    return uint32_t(c.blue) | uint32_t(c.green) << 8 | uint32_t(c.red) << 16;
}

inline uint32_t Pack32(const Rgb& c, PixelFormat format) {
    return PackRgb(c, format);
}

// The bytes of a 32-bit pixel that hold channels.
inline uint32_t ChannelMask32(PixelFormat format) {
    int code = FormatCode(format);
    return (code == 9 || code == 10) ? 0xFFFFFF00u : 0x00FFFFFFu;
}

// The colour as the destination value of a direct-colour depth.
inline uint32_t DirectValue(const Rgb& c, int depth, PixelFormat format) {
    switch (depth) {
    case 15:
        return Pack16(c, true);
    case 16:
        return Pack16(c, false);
    case 24:
        return Pack24(c, format);
    default:
        return Pack32(c, format);
    }
}

// The key colour as the value a keyed kernel compares the source with.
inline uint32_t KeyValue(const DrawMode& mode, int depth, PixelFormat format) {
    return DirectValue(mode.keyColor, depth, format);
}

} // namespace kernels
