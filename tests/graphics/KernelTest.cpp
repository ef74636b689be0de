/*
 * Tests which kernel a draw mode selects and what the kernels then draw. The selection tests
 * translate a table of kernel names into function pointers and compare them with the selector's
 * answer. The random test runs the entries of AllKernels against ReferenceDraw on equal copies of
 * a destination, then checks the guards and the source. The remaining tests use single pixels with
 * results worked out by hand, direct palette lookups, and absent or empty input that must leave
 * the destination unchanged.
 */
#include "tests/graphics/KernelReference.h"

#include "graphics/MaskImage.h"
#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "graphics/kernels/Kernels.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace kernelref;

namespace {

// The default level of 32 lies between the two ends, 0 and 63, at which the level itself changes
// the selection.
DrawMode ModeOf(uint32_t flags, int level = 32) {
    DrawMode m;
    m.flags = flags;
    m.level = uint8_t(level);
    return m;
}

// The selection table as the rules give it, one entry per mode: kernel names by depth slot
// (8, 15, 16, 24, 32) for image and solid sources; "" = none.
struct Row {
    // The mode's flag bits, which add up: 4 is the blend bit, so 5 is key index plus blend, 12
    // alpha map plus blend, and 20 mask plus blend.
    uint32_t mode;
    const char* image[5];
    const char* solid[5];
};

// A mode without a row, such as 3 or 24, expects no kernel. Mode 0 has no row either, because
// Expected answers it separately.
const Row kSelection[] = {
    {1, {"CopyKeyIndex8", "", "", "", ""}, {"", "", "", "", ""}},
    {2, {"", "CopyKeyColor16", "CopyKeyColor16", "CopyKeyColor24", "CopyKeyColor32"}, {"", "", "", "", ""}},
    {4,
     {"Blend8", "Blend15", "Blend16", "Blend24", "Blend32"},
     {"BlendSolid8", "BlendSolid15", "BlendSolid16", "BlendSolid24", "BlendSolid32"}},
    {5, {"BlendKeyIndex8", "", "", "", ""}, {"", "", "", "", ""}},
    {6,
     {"", "BlendKeyColor15", "BlendKeyColor16", "BlendKeyColor24", "BlendKeyColor32"},
     {"", "", "", "", ""}},
    {8,
     {"AlphaMap8", "AlphaMap15", "AlphaMap16", "AlphaMap24", "AlphaMap32"},
     {"AlphaMapSolid8", "AlphaMapSolid15", "AlphaMapSolid16", "AlphaMapSolid24", "AlphaMapSolid32"}},
    {9, {"AlphaMapKeyIndex8", "", "", "", ""}, {"", "", "", "", ""}},
    {10,
     {"", "AlphaMapKeyColor15", "AlphaMapKeyColor16", "AlphaMapKeyColor24", "AlphaMapKeyColor32"},
     {"", "", "", "", ""}},
    {12,
     {"AlphaBlend8", "AlphaBlend15", "AlphaBlend16", "AlphaBlend24", "AlphaBlend32"},
     {"AlphaBlendSolid8", "AlphaBlendSolid15", "AlphaBlendSolid16", "AlphaBlendSolid24",
      "AlphaBlendSolid32"}},
    {13, {"AlphaBlendKeyIndex8", "", "", "", ""}, {"", "", "", "", ""}},
    {14,
     {"", "AlphaBlendKeyColor15", "AlphaBlendKeyColor16", "AlphaBlendKeyColor24", "AlphaBlendKeyColor32"},
     {"", "", "", "", ""}},
    {16,
     {"CopyMasked8", "CopyMasked16", "CopyMasked16", "CopyMasked24", "CopyMasked32"},
     {"CopyMasked8", "CopyMasked16", "CopyMasked16", "CopyMasked24", "CopyMasked32"}},
    {20,
     {"MaskBlend8", "MaskBlend15", "MaskBlend16", "MaskBlend24", "MaskBlend32"},
     {"MaskBlendSolid8", "MaskBlendSolid15", "MaskBlendSolid16", "MaskBlendSolid24", "MaskBlendSolid32"}},
};

std::map<std::string, PixelKernel> KernelsByName() {
    std::map<std::string, PixelKernel> byName;
    for (const KernelSpec& s : AllKernels()) {
        // Entries with a slash repeat a function under a label that no table row uses. CopyRow
        // occurs once per depth, but its entries carry the same pointer, so overwriting is
        // harmless.
        if (s.name.find('/') == std::string::npos) {
            byName[s.name] = s.kernel;
        }
    }
    byName["CopyRow"] = CopyRow;
    byName["FillIndex8"] = FillIndex8;
    byName["FillByte8"] = FillByte8;
    byName["CopyKeyColor16"] = CopyKeyColor16;
    byName["CopyMasked16"] = CopyMasked16;
    byName["Fill16"] = Fill16;
    return byName;
}

// Turns a mode, depth slot and source kind into the kernel the selector should return, or null for
// none.
PixelKernel Expected(uint32_t mode, int slot, bool solid, int depth, PixelFormat format) {
    static const auto byName = KernelsByName();
    // This comes before the slot check, so an image source in mode 0 expects CopyRow even at the
    // unsupported depth 7, while a solid source there expects null.
    if (mode == 0) {
        if (!solid) {
            return CopyRow;
        }
        switch (depth) {
        case 8:
            return format == Indexed8 ? FillIndex8 : FillByte8;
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
    // Slot -1 stands for an unsupported depth and must not reach the array lookups below.
    if (slot < 0) {
        return nullptr;
    }
    for (const Row& r : kSelection) {
        if (r.mode == mode) {
            const std::string name = solid ? r.solid[slot] : r.image[slot];
            // at() throws for a name that the map lacks, so a misspelt table entry can't pass as
            // "no kernel".
            return name.empty() ? nullptr : byName.at(name);
        }
    }
    return nullptr;
}

} // namespace

TEST(KernelTest, SelectionFollowsTheModeTable) {
    struct Target {
        int depth;
        PixelFormat format;
        int slot;
    };
    // Depths 8 and 24 appear with two formats each. At 8 bits the format decides between the two
    // solid fills; at 24 it must make no difference.
    const Target targets[] = {{8, Indexed8, 0}, {8, Alpha8, 0}, {15, Rgb555, 1}, {16, Rgb565, 2},
                              {24, Bgr24, 3},   {24, Rgb24, 3}, {32, Xrgb32, 4}, {7, NoFormat, -1}};
    // Running up to 39 also covers unlisted combinations and values from 32 up, which must select
    // nothing.
    for (uint32_t mode = 0; mode < 40; ++mode) {
        for (const Target& t : targets) {
            for (bool solid : {false, true}) {
                // The table names scalar kernels, so the scalar selector is asked; what
                // SelectPixelKernel returns can depend on the processor.
                const PixelKernel got = SelectScalarPixelKernel(ModeOf(mode), t.depth, t.format, solid);
                EXPECT_EQ(got, Expected(mode, t.slot, solid, t.depth, t.format))
                    << "mode " << mode << " depth " << t.depth << " format " << t.format << " solid "
                    << solid;
            }
        }
    }
}

TEST(KernelTest, BlendLevelZeroSelectsNothingAndLevel63DropsBlend) {
    struct Case {
        uint32_t mode;
        int level;
        PixelKernel expected;
    };
    // At level 63 the expected kernel is that of the mode minus 4: 12 becomes 8, 20 becomes 16, 6
    // becomes 2, 14 becomes 10, and 4 becomes a plain copy. At level 0 a blending mode has nothing
    // to draw.
    const Case cases[] = {
        {4, 0, nullptr},      {4, 63, CopyRow},
        {12, 63, AlphaMap16}, {20, 63, CopyMasked16},
        {5, 0, nullptr},      {6, 63, CopyKeyColor16},
        {4, 1, Blend16},      {12, 62, AlphaBlend16},
        {20, 0, nullptr},     {14, 63, AlphaMapKeyColor16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectScalarPixelKernel(ModeOf(c.mode, c.level), 16, Rgb565, false), c.expected)
            << "mode " << c.mode << " level " << c.level;
    }
    // Mode 5 at level 63 is the 8-bit key copy, and has nothing at 16 bits.
    EXPECT_EQ(SelectScalarPixelKernel(ModeOf(5, 63), 8, Indexed8, false), CopyKeyIndex8);
    EXPECT_EQ(SelectScalarPixelKernel(ModeOf(5, 63), 16, Rgb565, false), nullptr);
}

TEST(KernelTest, SelectorNeverChangesTheMode) {
    // Blend at level 63 is the case where selection acts as if the flag were off, so a selector
    // that edited the mode in place would show up here.
    DrawMode mode = ModeOf(4, 63);
    SelectPixelKernel(mode, 16, Rgb565, false);
    EXPECT_EQ(mode.flags, 4u);
    EXPECT_EQ(mode.level, 63);
}

namespace {

// Depth 8 always gives Indexed8, so the model goes through the palette there; Alpha8 has its own
// fill test below.
PixelFormat RandomFormat(int depth, std::mt19937& rng) {
    switch (depth) {
    case 8:
        return Indexed8;
    case 15:
        return Rgb555;
    case 16:
        return Rgb565;
    case 24:
        return rng() % 2 ? Rgb24 : Bgr24;
    default: {
        const PixelFormat f[] = {Xbgr32, Xrgb32, Bgrx32, Rgbx32};
        return f[rng() % 4];
    }
    }
}

// 64 and 200 don't fit in six bits; the model reads them as 0 and 8.
int RandomAlpha(std::mt19937& rng) {
    const int edges[] = {0, 1, 2, 31, 32, 61, 62, 63, 64, 200};
    return rng() % 2 ? edges[rng() % 10] : int(rng() % 64);
}

// Leaves out 0 and 63. The blend kernels draw nothing at those levels, as a later test checks,
// while the model would still mix, so the two would disagree.
int RandomLevel(std::mt19937& rng) {
    const int edges[] = {1, 2, 31, 32, 61, 62};
    return rng() % 2 ? edges[rng() % 6] : int(1 + rng() % 62);
}

// Both objects are given up through Release, not delete. Doing so in the destructor covers a
// failed ASSERT too, which returns from the test at once.
struct Fixture {
    Palette* palette = new Palette(PalettePreset::Default);
    MaskImage* maskImage = new MaskImage(0);
    ~Fixture() {
        palette->Release();
        maskImage->Release();
    }
};

} // namespace

// Every kernel against the per-channel model over random pixels, row steps in both directions, widths
// with every remainder and the edge weights; nothing outside the rectangle is touched.
TEST(KernelTest, EveryKernelMatchesTheReference) {
    Fixture fx;
    std::mt19937 rng(1234);
    for (const KernelSpec& kernelCase : AllKernels()) {
        for (int trial = 0; trial < 40; ++trial) {
            Inputs in;
            in.width = 1 + int(rng() % 13);
            in.height = 1 + int(rng() % 4);
            in.depth = kernelCase.depth;
            in.format = RandomFormat(kernelCase.depth, rng);
            in.palette = fx.palette;
            in.maskImage = fx.maskImage;
            in.mode.level = uint8_t(RandomLevel(rng));
            in.mode.keyIndex = uint8_t(rng());
            in.mode.keyColor = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            in.color = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            // Only the 24-bit rules use a destination alpha, so other depths never get one.
            in.withDstAlpha = kernelCase.depth == 24 && rng() % 2;
            if (kernelCase.family == Family::CopyMasked || kernelCase.family == Family::MaskBlend) {
                in.mode.SetMaskImage(fx.maskImage);
                // About a third of the entries become 1, so both skipped and drawn pixels are
                // likely. This is the table that the model reads through Table(0).
                for (auto& e : fx.maskImage->tables[0]) {
                    e = uint8_t(rng() % 3 == 0);
                }
            }
            const int bpp = BytesPerPixel(kernelCase.depth);
            // Each buffer picks its padding and direction separately, so a kernel that used one
            // stride for another buffer would fail.
            Buffer src(in.width, in.height, bpp, int(rng() % 6), rng() % 2, rng);
            Buffer dst(in.width, in.height, bpp, int(rng() % 6), rng() % 2, rng);
            Buffer alpha(in.width, in.height, 1, int(rng() % 4), rng() % 2, rng);
            Buffer dstAlpha(in.width, in.height, 1, int(rng() % 4), rng() % 2, rng);
            Buffer mask(in.width, in.height, 1, int(rng() % 4), rng() % 2, rng);
            for (int y = 0; y < in.height; ++y) {
                for (int x = 0; x < in.width; ++x) {
                    *alpha.At(x, y) = uint8_t(RandomAlpha(rng));
                    // Some source pixels carry the key so that the skip paths run.
                    if (rng() % 3 == 0) {
                        // Planting is needed because a random 24-bit pixel would equal the key
                        // only about once in 16 million. At 8 bits the key is an index; at other
                        // depths it is the key colour packed in the pixel's own layout.
                        uint32_t key = kernelCase.depth == 8 ? in.mode.keyIndex : 0;
                        if (kernelCase.depth != 8) {
                            Inputs k = in;
                            k.color = in.mode.keyColor;
                            key =
                                kernelCase.depth == 15   ? Pack15(k.color)
                                : kernelCase.depth == 16 ? Pack16(k.color)
                                : kernelCase.depth == 24
                                    ? (in.format == Rgb24
                                           ? uint32_t(k.color.red | k.color.green << 8 | k.color.blue << 16)
                                           : uint32_t(k.color.blue | k.color.green << 8 | k.color.red << 16))
                                    : PackRgb(k.color, in.format);
                        }
                        std::memcpy(src.At(x, y), &key, size_t(bpp));
                    }
                }
            }
            // The keys were written after the constructor took its copy, so the copy is renewed
            // here. Otherwise the check that the source is unchanged would fail on the planted
            // pixels.
            src.original = src.data;
            // The copy must be taken before either side draws, since the mixing reads the old
            // destination pixels.
            Buffer expected = dst;
            ReferenceDraw(kernelCase, in, src, expected, alpha, dstAlpha, mask);
            // Only the kernel sees the destination alpha as a null pointer; the model always gets
            // the buffer and goes by in.withDstAlpha.
            KernelDraw(kernelCase.kernel, in, kernelCase.solid ? nullptr : &src, dst, &alpha,
                       in.withDstAlpha ? &dstAlpha : nullptr, &mask);
            ASSERT_EQ(dst.data, expected.data)
                << kernelCase.name << " trial " << trial << " width " << in.width << " format " << in.format
                << " level " << int(in.mode.level);
            ASSERT_TRUE(dst.GuardsIntact()) << kernelCase.name;
            ASSERT_EQ(src.data, src.original) << kernelCase.name << " wrote its source";
            // Takes the shared mask image out of the mode before `in` goes out of scope; the next
            // trial sets it again if its family needs one.
            in.mode.SetMaskImage(nullptr);
        }
    }
}

TEST(KernelTest, FillByte8WritesTheRedByteOfAnAlphaMap) {
    std::mt19937 rng(5);
    for (int width = 1; width <= 9; ++width) {
        // Three bytes of padding make each row longer than its pixels, so a fill that ran on past
        // the width would show in the guard check.
        Buffer dst(width, 2, 1, 3, false, rng);
        Inputs in;
        in.width = width;
        in.height = 2;
        in.format = Alpha8;
        in.color = Rgb{40, 90, 200};
        KernelDraw(FillByte8, in, nullptr, dst, nullptr, nullptr, nullptr);
        for (int x = 0; x < width; ++x) {
            // Reads the second row, which is reached only if the fill follows the stride. 40 is
            // the red part of the colour; 90 and 200 must not appear.
            EXPECT_EQ(*dst.At(x, 1), 40);
        }
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

namespace {

// One pixel through a kernel: source, destination and alpha values, the result's value.
uint32_t OnePixel(PixelKernel kernel, int depth, PixelFormat format, uint32_t s, uint32_t d, int level, int a,
                  const Rgb* color = nullptr, const Rgb* key = nullptr, int dstAlphaValue = -1) {
    // Passing a colour replaces the source with a null pointer, and a negative dstAlphaValue means
    // no destination alpha. Palette and mask are null, so this helper doesn't suit kernels that
    // need either.
    const int bpp = BytesPerPixel(depth);
    uint8_t src[4], dst[4], alpha[1] = {uint8_t(a)}, da[1] = {uint8_t(dstAlphaValue)};
    std::memcpy(src, &s, 4);
    std::memcpy(dst, &d, 4);
    DrawMode mode;
    mode.level = uint8_t(level);
    if (key) {
        mode.keyColor = *key;
    }
    kernel(color ? nullptr : src, 4, dst, 4, alpha, 1, dstAlphaValue >= 0 ? da : nullptr, 1, 1, 1, bpp, depth,
           format, &mode, color, nullptr, nullptr, 0);
    // Only the pixel's own bytes are copied back, so the upper bytes of the result are zero at
    // depths below 32.
    uint32_t out = 0;
    std::memcpy(&out, dst, size_t(bpp));
    return out;
}

} // namespace

TEST(KernelTest, WorkedExamples) {
    const Rgb grey200{200, 200, 200};
    const Rgb magenta{255, 0, 255};
    struct Case {
        const char* what;
        uint32_t got;
        uint32_t expected;
    };
    // The 24-bit results follow the model's rules. At level 32, 200 over 100 is 100 + round(3200 /
    // 63) = 151, or 0x97. Alpha 62 takes 255 over 0 to floor(255 * 63 / 64) = 251, or 0xFB. With a
    // destination alpha, weight 32 gives 255 * 16128 / 16384 = 251 over 32, but 127, or 0x7F, over
    // 63. Magenta packs to 0x7C1F at 15 bits and 0xF81F at 16, so 0x7C1F is an ordinary colour at
    // 16 bits and gets copied.
    const Case cases[] = {
        {"Blend24 level 32, 200 over 100", OnePixel(Blend24, 24, Bgr24, 0xC8C8C8, 0x646464, 32, 0), 0x979797},
        {"BlendSolid24 level 32, 200 over 100",
         OnePixel(BlendSolid24, 24, Bgr24, 0, 0x646464, 32, 0, &grey200), 0x979797},
        {"AlphaMap24 alpha 62, 255 over 0", OnePixel(AlphaMap24, 24, Bgr24, 0xFFFFFF, 0, 0, 62), 0xFBFBFB},
        {"AlphaMap24 alpha 63 copies", OnePixel(AlphaMap24, 24, Bgr24, 0xFFFFFF, 0, 0, 63), 0xFFFFFF},
        {"AlphaMap24 alpha 0 keeps", OnePixel(AlphaMap24, 24, Bgr24, 0xFFFFFF, 0, 0, 0), 0},
        {"AlphaMap15 alpha 1 keeps", OnePixel(AlphaMap15, 15, Rgb555, 0x7FFF, 0x1234, 0, 1), 0x1234},
        // (d + 31 s) >> 5 per channel: red 4 over 31 gives 30, green 17 over 0 gives 0, blue 20 over 31
        // gives 30.
        {"AlphaMap15 alpha 62", OnePixel(AlphaMap15, 15, Rgb555, 0x7C1F, 4 << 10 | 17 << 5 | 20, 0, 62),
         30u << 10 | 0u << 5 | 30u},
        // AlphaDivideTable[32][32] = 16128 and [32][63] = 8192.
        {"AlphaMap24 over da 32", OnePixel(AlphaMap24, 24, Bgr24, 0xFFFFFF, 0, 0, 32, nullptr, nullptr, 32),
         0xFBFBFB},
        {"AlphaMap24 over da 63", OnePixel(AlphaMap24, 24, Bgr24, 0xFFFFFF, 0, 0, 32, nullptr, nullptr, 63),
         0x7F7F7F},
        {"BlendKeyColor16 skips 0xF81F",
         OnePixel(BlendKeyColor16, 16, Rgb565, 0xF81F, 0x1234, 32, 0, nullptr, &magenta), 0x1234},
        {"AlphaMapKeyColor16 skips 0xF81F",
         OnePixel(AlphaMapKeyColor16, 16, Rgb565, 0xF81F, 0x1234, 0, 63, nullptr, &magenta), 0x1234},
        {"BlendKeyColor15 skips 0x7C1F",
         OnePixel(BlendKeyColor15, 15, Rgb555, 0x7C1F, 0x1234, 32, 0, nullptr, &magenta), 0x1234},
        {"CopyKeyColor16 at 15 bits skips 0x7C1F",
         OnePixel(CopyKeyColor16, 15, Rgb555, 0x7C1F, 0x1234, 0, 0, nullptr, &magenta), 0x1234},
        {"CopyKeyColor16 at 16 bits skips 0xF81F",
         OnePixel(CopyKeyColor16, 16, Rgb565, 0xF81F, 0x1234, 0, 0, nullptr, &magenta), 0x1234},
        {"CopyKeyColor16 at 16 bits copies 0x7C1F",
         OnePixel(CopyKeyColor16, 16, Rgb565, 0x7C1F, 0x1234, 0, 0, nullptr, &magenta), 0x7C1F},
        {"CopyKeyColor32 keeps the fourth byte",
         OnePixel(CopyKeyColor32, 32, Xrgb32, 0xAA102030, 0x55000000, 0, 0, nullptr, &magenta), 0x55102030},
        {"BlendKeyColor32 with a fourth byte is not keyed",
         OnePixel(BlendKeyColor32, 32, Xrgb32, 0x01FF00FF, 0, 63 - 1, 0, nullptr, &magenta) != 0, 1},
        {"Blend32 clears the fourth byte", OnePixel(Blend32, 32, Xrgb32, 0xFF808080, 0xFF000000, 32, 0) >> 24,
         0},
        {"AlphaMap32 at 63 keeps the source's fourth byte",
         OnePixel(AlphaMap32, 32, Xrgb32, 0xAB808080, 0, 0, 63) >> 24, 0xAB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

TEST(KernelTest, CopyKeyColor24FollowsTheByteOrder) {
    const Rgb key{255, 0, 128};
    // Code 5 holds red first, code 6 blue first.
    EXPECT_EQ(OnePixel(CopyKeyColor24, 24, Rgb24, 0x8000FF, 0x111111, 0, 0, nullptr, &key), 0x111111u);
    // With blue in the lowest byte the key is 128 | 255 << 16 = 0xFF0080; with red lowest, as
    // above, it is 255 | 128 << 16 = 0x8000FF.
    EXPECT_EQ(OnePixel(CopyKeyColor24, 24, Bgr24, 0xFF0080, 0x111111, 0, 0, nullptr, &key), 0x111111u);
    // The red-first form of the key is a different colour in this format, so the pixel is copied.
    EXPECT_EQ(OnePixel(CopyKeyColor24, 24, Bgr24, 0x8000FF, 0x111111, 0, 0, nullptr, &key), 0x8000FFu);
}

TEST(KernelTest, EightBitKernelsWithoutShortcutsGoThroughThePalette) {
    Palette* palette = new Palette(PalettePreset::Default);
    // An index whose colour is duplicated elsewhere: entry 7 and 248 are both (128, 128, 128).
    const int s = 248;
    // Draws index 248 over index 3 and returns the resulting index. The key index is 0, so the
    // source is never skipped as keyed.
    auto run = [&](PixelKernel k, int level, int a) {
        uint8_t src = uint8_t(s), dst = 3, alpha = uint8_t(a);
        DrawMode mode;
        mode.level = uint8_t(level);
        mode.keyIndex = 0;
        k(&src, 1, &dst, 1, &alpha, 1, nullptr, 0, 1, 1, 1, 8, Indexed8, &mode, nullptr, palette, nullptr, 0);
        return int(dst);
    };
    // The level table holds 256 entries per weight, so 63 * 256 + s is the source at full weight.
    // The destination's share has weight 0 and adds nothing. The inverse table may answer with
    // another index of the same colour.
    const int viaTables = palette->InverseTable()[palette->LevelTable()[63 * 256 + s]];
    EXPECT_EQ(run(AlphaMapKeyIndex8, 0, 63), viaTables);
    // Alpha 63 at level 62 gives weight 62, so the destination takes the remaining 1. The two
    // scaled colours are added before the inverse lookup.
    EXPECT_EQ(
        run(AlphaBlend8, 62, 63),
        palette->InverseTable()[(palette->LevelTable()[62 * 256 + s] + palette->LevelTable()[1 * 256 + 3]) &
                                0xFFFF]);
    // AlphaMap8 does have the shortcuts: weight 63 returns index 248 itself and weight 0 leaves
    // index 3, without a trip through the tables.
    EXPECT_EQ(run(AlphaMap8, 0, 63), s);
    EXPECT_EQ(run(AlphaMap8, 0, 0), 3);
    palette->Release();
}

TEST(KernelTest, MissingAttachmentsDrawNothing) {
    std::mt19937 rng(9);
    Buffer dst(5, 2, 2, 0, false, rng);
    const std::vector<uint8_t> before = dst.data;
    Inputs in;
    in.width = 5;
    in.height = 2;
    in.depth = 16;
    in.format = Rgb565;
    // A middle level, so that the first three calls can only be stopped by the missing mask parts
    // and not by the level.
    in.mode.level = 32;
    Buffer src(5, 2, 2, 0, false, rng);
    Buffer mask(5, 2, 1, 0, false, rng);
    // No mask pointer, no mask image, no colour, no alpha map, level 0 and 63.
    KernelDraw(MaskBlend16, in, &src, dst, nullptr, nullptr, nullptr);
    // The mask rows are present now, but the mode has no mask image to give them a meaning. The
    // CopyMasked16 call below is in the same position.
    KernelDraw(MaskBlend16, in, &src, dst, nullptr, nullptr, &mask);
    KernelDraw(CopyMasked16, in, &src, dst, nullptr, nullptr, &mask);
    in.mode.level = 0;
    KernelDraw(Blend16, in, &src, dst, nullptr, nullptr, nullptr);
    in.mode.level = 63;
    KernelDraw(Blend16, in, &src, dst, nullptr, nullptr, nullptr);
    KernelDraw(AlphaMap16, in, &src, dst, nullptr, nullptr, nullptr);
    EXPECT_EQ(dst.data, before);
    // KernelDraw always passes the address of in.color, so a null colour has to be tested by
    // calling the kernel directly.
    const Rgb* noColor = nullptr;
    Fill16(nullptr, 0, dst.First(), dst.stride, nullptr, 0, nullptr, 0, 5, 2, 2, 16, Rgb565, &in.mode,
           noColor, nullptr, nullptr, 0);
    EXPECT_EQ(dst.data, before);
}

TEST(KernelTest, EmptyRectanglesDrawNothing) {
    uint8_t dst[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t src[8] = {};
    const Rgb color{9, 9, 9};
    DrawMode mode;
    for (const KernelSpec& kernelCase : AllKernels()) {
        // The negative width matters because a loop that treated it as unsigned, or only stopped
        // at exactly zero, would run far past the 8-byte arrays.
        for (auto [w, h] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-3, 2}}) {
            // One small array serves as source, alpha and mask, and the palette is null even for
            // 8-bit kernels, so the size has to be checked before pixels or palette are touched.
            kernelCase.kernel(src, 8, dst, 8, src, 8, nullptr, 0, w, h, BytesPerPixel(kernelCase.depth),
                              kernelCase.depth, Xrgb32, &mode, &color, nullptr, src, 8);
        }
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(dst[i], i + 1);
    }
}
