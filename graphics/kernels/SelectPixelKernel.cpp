// Picks the kernel for a draw mode, a depth, a format and the kind of source.

#include "graphics/Surface.h"
#include "graphics/kernels/KernelCall.h"
#include "graphics/kernels/KernelSimd.h"

namespace {

// One row of the selection table: the image kernel and the solid kernel for depths 8, 15, 16, 24, 32.
struct KernelRow {
    // Both arrays are indexed by the slot from DepthIndex, so their order has to match it; null
    // marks a combination without a kernel.
    PixelKernel image[5];
    PixelKernel solid[5];
};

// Pastes the depths onto the family name: TESSRA_FIVE(Blend) gives Blend8, Blend15, Blend16,
// Blend24 and Blend32.
#define TESSRA_FIVE(family)                                                                                  \
    { family##8, family##15, family##16, family##24, family##32 }
// Leaves depth 8 empty, where the index-key rows serve instead.
#define TESSRA_KEYED_COLOR(family)                                                                           \
    { nullptr, family##15, family##16, family##24, family##32 }
#define TESSRA_NONE                                                                                          \
    { nullptr, nullptr, nullptr, nullptr, nullptr }

// Indexed by mode number minus 4, so the rows have to stay in order; the empty rows 7 and 11 hold
// the places of later ones.
const KernelRow blendRows[] = {
    /* 4  */ {TESSRA_FIVE(Blend), TESSRA_FIVE(BlendSolid)},
    /* 5  */ {{BlendKeyIndex8, nullptr, nullptr, nullptr, nullptr}, TESSRA_NONE},
    /* 6  */ {TESSRA_KEYED_COLOR(BlendKeyColor), TESSRA_NONE},
    /* 7  */ {TESSRA_NONE, TESSRA_NONE},
    /* 8  */ {TESSRA_FIVE(AlphaMap), TESSRA_FIVE(AlphaMapSolid)},
    /* 9  */ {{AlphaMapKeyIndex8, nullptr, nullptr, nullptr, nullptr}, TESSRA_NONE},
    /* 10 */ {TESSRA_KEYED_COLOR(AlphaMapKeyColor), TESSRA_NONE},
    /* 11 */ {TESSRA_NONE, TESSRA_NONE},
    /* 12 */ {TESSRA_FIVE(AlphaBlend), TESSRA_FIVE(AlphaBlendSolid)},
    /* 13 */ {{AlphaBlendKeyIndex8, nullptr, nullptr, nullptr, nullptr}, TESSRA_NONE},
    /* 14 */ {TESSRA_KEYED_COLOR(AlphaBlendKeyColor), TESSRA_NONE},
};

const PixelKernel maskBlend[5] = TESSRA_FIVE(MaskBlend);
const PixelKernel maskBlendSolid[5] = TESSRA_FIVE(MaskBlendSolid);
// Mode 16 serves image and solid sources alike; the kernels fill from the colour when src is null.
const PixelKernel masked[5] = {CopyMasked8, CopyMasked16, CopyMasked16, CopyMasked24, CopyMasked32};

// Checks the depth itself, because the selector calls it before its own depth check.
PixelKernel Fill(int depth, PixelFormat format) {
    switch (depth) {
    case 8:
        return kernels::FormatCode(format) == kernels::FormatCode(PixelFormat::Indexed8) ? FillIndex8
                                                                                         : FillByte8;
    case 15:
    case 16:
        return Fill16;
    case 24:
        return Fill24;
    case 32:
        return Fill32;
    default:
        return nullptr;
    }
}

// Called with 1 or 2 only; whatever isn't the index key is treated as the colour key, which has no
// 8-bit kernel.
PixelKernel CopyKey(uint32_t number, int depth) {
    if (number == DrawModeFlag::KeyIndex) {
        return depth == 8 ? CopyKeyIndex8 : nullptr;
    }
    switch (depth) {
    case 15:
    case 16:
        return CopyKeyColor16;
    case 24:
        return CopyKeyColor24;
    case 32:
        return CopyKeyColor32;
    default:
        return nullptr;
    }
}

} // namespace

// Reduces the mode's flags to a number, then looks it up by depth slot and kind of source. Null
// means that there is nothing to draw or no kernel for the combination.
PixelKernel SelectScalarPixelKernel(const DrawMode& mode, int depth, PixelFormat format, bool solid) {
    uint32_t number = mode.flags;
    if (number & DrawModeFlag::Blend) {
        if (mode.level == 0) {
            return nullptr; // fully transparent
        }
        // Only the local copy loses the bit. The remaining flags choose the kernel, and with none
        // left the blend becomes a plain copy or fill.
        if (mode.level >= 63) {
            number &= ~uint32_t(DrawModeFlag::Blend); // fully opaque
        }
    }
    if (number == 0) {
        return solid ? Fill(depth, format) : CopyRow;
    }
    const int slot = DepthIndex(depth);
    // A negative slot has to be turned away before it is used as an array index below.
    if (slot < 0 || number > 20) {
        return nullptr;
    }
    // A solid source has no pixels to compare with a key, so it gets no kernel.
    if (number == 1 || number == 2) {
        return solid ? nullptr : CopyKey(number, depth);
    }
    // The bounds match the eleven rows of blendRows: 4 uses row 0 and 14 uses row 10.
    if (number >= 4 && number <= 14) {
        const KernelRow& row = blendRows[number - 4];
        return solid ? row.solid[slot] : row.image[slot];
    }
    if (number == 16) {
        return masked[slot];
    }
    if (number == 20) {
        return solid ? maskBlendSolid[slot] : maskBlend[slot];
    }
    return nullptr;
}

// A null selection passes through FastForm unchanged.
PixelKernel SelectPixelKernel(const DrawMode& mode, int depth, PixelFormat format, bool solid) {
    return kernels::FastForm(SelectScalarPixelKernel(mode, depth, format, solid));
}
