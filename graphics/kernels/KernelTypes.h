#pragma once

// Pixel access and channel layout by depth. Internal to the kernels.

#include "graphics/kernels/KernelCall.h"

#include <type_traits>

namespace kernels {

template <int Depth>
using PixelOf = std::conditional_t<
    Depth == 8, Px8,
    std::conditional_t<Depth == 15 || Depth == 16, Px16, std::conditional_t<Depth == 24, Px24, Px32>>>;

// The bytes of a 24- or 32-bit pixel that the per-byte rules keep.
template <int Depth> uint32_t ChannelBytes(PixelFormat format) {
    if constexpr (Depth == 24) {
        (void)format;
        return 0xFFFFFFu;
    } else {
        return ChannelMask32(format);
    }
}

} // namespace kernels
