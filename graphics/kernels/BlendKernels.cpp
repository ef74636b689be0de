// Kernels that mix at a constant level: Blend, BlendSolid, BlendKeyIndex, BlendKeyColor, MaskBlend
// and MaskBlendSolid.

#include "graphics/kernels/KernelCall.h"
#include "graphics/kernels/KernelResources.h"
#include "graphics/kernels/KernelTypes.h"

using namespace kernels;

namespace {

// The level of a Blend kernel; 0 when it must not draw (the selector never hands over 0 or 63).
int UsableLevel(const KernelCall& c) {
    // A null mode counts as level 0, so a caller that gets a non-zero level also knows that c.mode
    // can be dereferenced.
    if (!c.mode) {
        return 0;
    }
    const int level = c.mode->level;
    // Only 1 to 62 pass. That keeps both table rows used at 8 bits, L and 63 - L, inside the 64
    // rows of the level table.
    return (level <= 0 || level >= 63) ? 0 : level;
}

// Image source at level L: R1 at 8 bits, R2 at 15 and 16, R3 at 24 and 32.
template <int Depth, class Test> void LevelBlend(const KernelCall& c, const Test& test) {
    using P = PixelOf<Depth>;
    const int level = UsableLevel(c);
    // ForEachRow accepts a null source and hands it on, but ImageSource reads through it
    // unchecked, so the test has to happen here.
    if (!level || !c.rows.src) {
        return;
    }
    const ConstantWeight weight{level};
    if constexpr (Depth == 8) {
        PaletteAccess pal(c.palette, true);
        if (pal) {
            // Shortcut is false here and in the other loops of these kernels: with levels limited
            // to 1..62, the k = 0 and k = 63 cases cannot arise. Rule1 holds bare pointers taken
            // from pal, so the loop runs while pal is in scope.
            BlendLoop<P, ImageSource<P>, ConstantWeight, Test, Rule1, false>(c.rows, {}, weight, test,
                                                                             Rule1{pal.level, pal.inverse});
        }
    } else {
        // The table is indexed by s - d, which can be negative, and its upper bound is exclusive.
        // At level 21, s = 200 and d = 80 give a difference of 120, which scales to 40, so the
        // result is 120. The smaller differences of 5- and 6-bit fields use the same table.
        SharedTable scale(level / 63.0, -255, 256);
        if (!scale) {
            return;
        }
        if constexpr (Depth == 15 || Depth == 16) {
            BlendLoop<P, ImageSource<P>, ConstantWeight, Test, Rule2<Depth == 15>, false>(
                c.rows, {}, weight, test, Rule2<Depth == 15>{scale.Base()});
        } else {
            Rule3<P::bytes> rule{};
            // Every byte goes through the scale table, including a fourth byte that holds no
            // channel; keep then clears that byte before the pixel is stored.
            rule.keep = ChannelBytes<Depth>(c.format);
            rule.scale = scale.Base();
            BlendLoop<P, ImageSource<P>, ConstantWeight, Test, Rule3<P::bytes>, false>(c.rows, {}, weight,
                                                                                       test, rule);
        }
    }
}

// round((d (63 - L) + s L) / 63) for one channel value s, over the destination channel's range.
struct ChannelTable : SharedTable {
    // At level 21 with s = 30, entry 9 is 9 x 42/63 + 30 x 21/63 = 6 + 10 = 16. An entry lies
    // between d and s, so it fits its field, which matters because the pack steps shift the values
    // without masking them.
    ChannelTable(int level, uint32_t s, int range)
        : SharedTable((63 - level) / 63.0, s * level / 63.0, 0, range) {}
};

// Solid source at level L.
template <int Depth, class Test> void LevelBlendSolid(const KernelCall& c, const Test& test) {
    using P = PixelOf<Depth>;
    const int level = UsableLevel(c);
    // No source image is required, because SolidSource ignores the row pointer it is given.
    if (!level || !c.color) {
        return;
    }
    const ConstantWeight weight{level};
    const Rgb& color = *c.color;
    if constexpr (Depth == 8) {
        PaletteAccess pal(c.palette, true);
        if (!pal) {
            return;
        }
        const uint32_t index = pal.Nearest(color);
        // The source's half of the sum is fixed for the whole call, so it is fetched once. At
        // level 20 it comes from row 20, and each destination index is then looked up in row 43.
        const Rule1Solid rule{pal.level[level * 256 + index], pal.level, pal.inverse, 63 - level};
        BlendLoop<P, SolidSource<P>, ConstantWeight, Test, Rule1Solid, false>(c.rows, {index}, weight, test,
                                                                              rule);
    } else if constexpr (Depth == 15 || Depth == 16) {
        using F = Fields16<Depth == 15>;
        const uint32_t s = Pack16(color, Depth == 15);
        ChannelTable red(level, F::Red(s), 32);
        // Green has 32 values at 15 bits and 64 at 16 bits, so the range follows the mask; red and
        // blue have 32 at both depths.
        ChannelTable green(level, F::Green(s), int(F::greenMask) + 1);
        ChannelTable blue(level, F::Blue(s), 32);
        // The rule reads all three tables for every pixel, so if one is unavailable nothing is
        // drawn.
        if (!red || !green || !blue) {
            return;
        }
        BlendLoop<P, SolidSource<P>, ConstantWeight, Test, Rule2Solid<Depth == 15>, false>(
            c.rows, {s}, weight, test, Rule2Solid<Depth == 15>{red.Base(), green.Base(), blue.Base()});
    } else {
        // The packed value has the same byte order as a loaded pixel, so table i belongs to byte i
        // whatever the format. At 24 bits s >> 24 is 0, and the rule stops after three tables.
        const uint32_t s = DirectValue(color, Depth, c.format);
        ChannelTable b0(level, s & 0xFF, 256);
        ChannelTable b1(level, (s >> 8) & 0xFF, 256);
        ChannelTable b2(level, (s >> 16) & 0xFF, 256);
        ChannelTable b3(level, s >> 24, 256);
        if (!b0 || !b1 || !b2 || !b3) {
            return;
        }
        Rule3Solid<P::bytes> rule{};
        rule.keep = ChannelBytes<Depth>(c.format);
        rule.table[0] = b0.Base();
        rule.table[1] = b1.Base();
        rule.table[2] = b2.Base();
        rule.table[3] = b3.Base();
        BlendLoop<P, SolidSource<P>, ConstantWeight, Test, Rule3Solid<P::bytes>, false>(c.rows, {s}, weight,
                                                                                        test, rule);
    }
}

template <int Depth> void KeyColorBlend(const KernelCall& c) {
    if (c.mode) {
        // The key is packed once into the destination layout and compared with the source before
        // mixing; a match leaves the destination pixel untouched. The mode is tested first because
        // it is dereferenced before LevelBlend can check it.
        LevelBlend<Depth>(c, KeyTest{KeyValue(*c.mode, Depth, c.format)});
    }
}

template <int Depth> void MaskBlendImage(const KernelCall& c) {
    // MaskTest reads the mask row unchecked, so a mask is mandatory. The level test also ensures
    // that MaskAccess receives a non-null mode.
    if (!c.rows.mask || UsableLevel(c) == 0) {
        return;
    }
    MaskAccess access(c.mode);
    if (access) {
        // A non-zero table entry for the mask byte skips the pixel; a zero entry lets it be mixed.
        LevelBlend<Depth>(c, MaskTest{access.table});
    }
}

template <int Depth> void MaskBlendSolidColor(const KernelCall& c) {
    if (!c.rows.mask || UsableLevel(c) == 0) {
        return;
    }
    MaskAccess access(c.mode);
    if (access) {
        LevelBlendSolid<Depth>(c, MaskTest{access.table});
    }
}

} // namespace

// The template argument fixes the depth, so these bodies never consult c.depth.
TESSRA_KERNEL(Blend8, LevelBlend<8>(c, NoTest{}))
TESSRA_KERNEL(Blend15, LevelBlend<15>(c, NoTest{}))
TESSRA_KERNEL(Blend16, LevelBlend<16>(c, NoTest{}))
TESSRA_KERNEL(Blend24, LevelBlend<24>(c, NoTest{}))
TESSRA_KERNEL(Blend32, LevelBlend<32>(c, NoTest{}))

TESSRA_KERNEL(BlendSolid8, LevelBlendSolid<8>(c, NoTest{}))
TESSRA_KERNEL(BlendSolid15, LevelBlendSolid<15>(c, NoTest{}))
TESSRA_KERNEL(BlendSolid16, LevelBlendSolid<16>(c, NoTest{}))
TESSRA_KERNEL(BlendSolid24, LevelBlendSolid<24>(c, NoTest{}))
TESSRA_KERNEL(BlendSolid32, LevelBlendSolid<32>(c, NoTest{}))

TESSRA_KERNEL(BlendKeyIndex8, if (mode) LevelBlend<8>(c, KeyTest{mode->keyIndex}))

TESSRA_KERNEL(BlendKeyColor15, KeyColorBlend<15>(c))
TESSRA_KERNEL(BlendKeyColor16, KeyColorBlend<16>(c))
TESSRA_KERNEL(BlendKeyColor24, KeyColorBlend<24>(c))
TESSRA_KERNEL(BlendKeyColor32, KeyColorBlend<32>(c))

TESSRA_KERNEL(MaskBlend8, MaskBlendImage<8>(c))
TESSRA_KERNEL(MaskBlend15, MaskBlendImage<15>(c))
TESSRA_KERNEL(MaskBlend16, MaskBlendImage<16>(c))
TESSRA_KERNEL(MaskBlend24, MaskBlendImage<24>(c))
TESSRA_KERNEL(MaskBlend32, MaskBlendImage<32>(c))

TESSRA_KERNEL(MaskBlendSolid8, MaskBlendSolidColor<8>(c))
TESSRA_KERNEL(MaskBlendSolid15, MaskBlendSolidColor<15>(c))
TESSRA_KERNEL(MaskBlendSolid16, MaskBlendSolidColor<16>(c))
TESSRA_KERNEL(MaskBlendSolid24, MaskBlendSolidColor<24>(c))
TESSRA_KERNEL(MaskBlendSolid32, MaskBlendSolidColor<32>(c))
