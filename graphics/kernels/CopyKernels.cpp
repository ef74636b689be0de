// Copy, fill, colour-key and mask kernels.

#include "graphics/kernels/KernelCall.h"
#include "graphics/kernels/KernelResources.h"

#include <cstring>

using namespace kernels;

namespace {

// The value must already be packed for P, since Store just writes its low P::bytes bytes.
template <class P> void FillWith(const KernelCall& c, uint32_t value) {
    CopyLoop<P>(c.rows, SolidSource<P>{value}, NoTest{});
}

// Callers check the source first, because ImageSource reads it unconditionally. The key is
// compared with the whole loaded pixel, and matching pixels keep the destination's value.
template <class P> void KeyedCopy(const KernelCall& c, uint32_t key) {
    CopyLoop<P>(c.rows, ImageSource<P>{}, KeyTest{key});
}

// Mask copies: a solid source fills the pixels the mask lets through, since it has no pixels to read.
template <class P> void MaskedCopy(const KernelCall& c, uint32_t solidValue) {
    if (!c.rows.mask) {
        return;
    }
    MaskAccess access(c.mode);
    if (!access) {
        return;
    }
    // An image takes precedence over a colour when both are given, and solidValue is then ignored.
    // With neither, nothing is drawn.
    if (c.rows.src) {
        CopyLoop<P>(c.rows, ImageSource<P>{}, MaskTest{access.table});
    } else if (c.color) {
        CopyLoop<P>(c.rows, SolidSource<P>{solidValue}, MaskTest{access.table});
    }
}

} // namespace

void CopyRow(TESSRA_PIXEL_KERNEL_PARAMS) {
    const KernelCall c = TESSRA_KERNEL_CALL;
    if (!src) {
        return;
    }
    // Widening before the multiplication avoids int overflow. A negative width would become a huge
    // count here, but ForEachRow returns before using it when the width is below 1.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    // memmove, since a surface may be drawn onto itself.
    ForEachRow(c.rows, [&](const uint8_t* s, uint8_t* d, const uint8_t*, uint8_t*, const uint8_t*) {
        std::memmove(d, s, bytes);
    });
}

void FillIndex8(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    if (!color) {
        return;
    }
    PaletteAccess pal(palette, false);
    if (!pal) {
        return;
    }
    // The palette search runs once per call, and the resulting index fills every pixel.
    FillWith<Px8>(c, pal.Nearest(*color));
}

void FillByte8(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    if (color) {
        // The red component is written directly as the pixel byte, with no palette involved.
        FillWith<Px8>(c, color->red);
    }
}

void Fill16(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    if (color) {
        // The depth chooses the layout: red 255, green 255, blue 0 packs to 0x7FE0 at 15 bits and
        // to 0xFFE0 at 16.
        FillWith<Px16>(c, Pack16(*color, depth == 15));
    }
}

void Fill24(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    if (color) {
        FillWith<Px24>(c, Pack24(*color, format));
    }
}

void Fill32(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    if (color) {
        FillWith<Px32>(c, Pack32(*color, format));
    }
}

void CopyKeyIndex8(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    if (src && mode) {
        // Raw indices are compared, so another index showing the same colour is still copied.
        KeyedCopy<Px8>(c, mode->keyIndex);
    }
}

void CopyKeyColor16(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    if (src && mode) {
        // Packing drops the low bits of the key: red 200 and red 207 both become 25, so either
        // selects the same source pixels.
        KeyedCopy<Px16>(c, Pack16(mode->keyColor, depth == 15));
    }
}

void CopyKeyColor24(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    if (src && mode) {
        KeyedCopy<Px24>(c, Pack24(mode->keyColor, format));
    }
}

// Only the channel bytes are compared and copied; the fourth byte keeps the destination's value.
void CopyKeyColor32(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    if (!src || !mode) {
        return;
    }
    const uint32_t channels = ChannelMask32(format);
    // The key is masked like each source pixel below, so a stray value in the byte without a
    // channel cannot prevent a match. KeyedCopy would compare and store all four bytes.
    const uint32_t key = Pack32(mode->keyColor, format) & channels;
    ForEachRow(c.rows, [&](const uint8_t* s, uint8_t* d, const uint8_t*, uint8_t*, const uint8_t*) {
        for (int x = 0; x < width; ++x) {
            const uint32_t sv = Px32::Load(s + 4 * x) & channels;
            if (sv != key) {
                // With channels 0x00FFFFFF, source 0xAA123456 over destination 0x77000000 stores
                // 0x77123456.
                Px32::Store(d + 4 * x, sv | (Px32::Load(d + 4 * x) & ~channels));
            }
        }
    });
}

void CopyMasked8(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    // The 0 is never written: MaskedCopy uses the image if there is one, and draws nothing if
    // there is no colour either.
    if (src || !color) {
        MaskedCopy<Px8>(c, 0);
        return;
    }
    const bool indexed = FormatCode(format) == FormatCode(PixelFormat::Indexed8);
    if (!indexed) {
        // Outside the indexed format the byte is the red component, as in FillByte8, and no
        // palette is needed.
        MaskedCopy<Px8>(c, color->red);
        return;
    }
    PaletteAccess pal(palette, false);
    if (pal) {
        MaskedCopy<Px8>(c, pal.Nearest(*color));
    }
}

void CopyMasked16(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    // The 0 only avoids dereferencing a null colour; MaskedCopy checks c.color itself before it
    // uses the solid value.
    MaskedCopy<Px16>(c, color ? Pack16(*color, depth == 15) : 0);
}

void CopyMasked24(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    MaskedCopy<Px24>(c, color ? Pack24(*color, format) : 0);
}

void CopyMasked32(TESSRA_PIXEL_KERNEL_PARAMS) {
    TESSRA_KERNEL_UNUSED;
    const KernelCall c = TESSRA_KERNEL_CALL;
    // Unlike CopyKeyColor32, this replaces all four bytes of each pixel the mask lets through.
    MaskedCopy<Px32>(c, color ? Pack32(*color, format) : 0);
}
