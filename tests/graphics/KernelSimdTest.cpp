/*
 * Checks that the fast forms of the 15- and 16-bit kernels give the same bytes as the scalar
 * kernels they replace. FastForm maps a reference kernel to its replacement, both draw the same
 * random input into copies of one destination, and the whole allocations are compared. Where
 * FastForm returns the reference itself there is nothing to compare, so a counter guards against a
 * run that tested nothing. A second test swaps in a processor without extensions and checks the
 * selection.
 */
#include "tests/graphics/KernelReference.h"

#include "graphics/kernels/KernelSimd.h"
#include "platform/CpuFeatures.h"

#include <gtest/gtest.h>

using namespace kernelref;

namespace {

// When solid is set, the kernel gets a null source and draws the colour from Inputs.
struct Case {
    const char* name;
    PixelKernel reference;
    int depth;
    bool solid;
};

const Case kFast[] = {
    {"CopyKeyColor16 at 15", CopyKeyColor16, 15, false},
    {"CopyKeyColor16", CopyKeyColor16, 16, false},
    {"AlphaMap15", AlphaMap15, 15, false},
    {"AlphaMap16", AlphaMap16, 16, false},
    {"AlphaMapSolid15", AlphaMapSolid15, 15, true},
    {"AlphaMapSolid16", AlphaMapSolid16, 16, true},
    {"AlphaMapKeyColor15", AlphaMapKeyColor15, 15, false},
    {"AlphaMapKeyColor16", AlphaMapKeyColor16, 16, false},
    {"AlphaBlend15", AlphaBlend15, 15, false},
    {"AlphaBlend16", AlphaBlend16, 16, false},
    {"AlphaBlendSolid15", AlphaBlendSolid15, 15, true},
    {"AlphaBlendSolid16", AlphaBlendSolid16, 16, true},
    {"AlphaBlendKeyColor15", AlphaBlendKeyColor15, 15, false},
    {"AlphaBlendKeyColor16", AlphaBlendKeyColor16, 16, false},
    {"Blend15", Blend15, 15, false},
    {"Blend16", Blend16, 16, false},
    {"BlendSolid15", BlendSolid15, 15, true},
    {"BlendSolid16", BlendSolid16, 16, true},
    {"BlendKeyColor15", BlendKeyColor15, 15, false},
    {"BlendKeyColor16", BlendKeyColor16, 16, false},
};

} // namespace

// Every fast form against its reference kernel over random pixels, every width remainder, start
// alignments and both row directions; the key colour appears in runs so whole skipped blocks occur.
TEST(KernelSimdTest, FastFormsMatchTheirReferences) {
    int fastForms = 0;
    // The fixed seed repeats the number sequence, so the width and trial in a failure message can
    // be found again.
    std::mt19937 rng(77);
    for (const Case& c : kFast) {
        const PixelKernel fast = kernels::FastForm(c.reference);
        if (fast == c.reference) {
            continue; // this processor runs the reference
        }
        ++fastForms;
        for (int width = 1; width <= 40; ++width) {
            for (int trial = 0; trial < 6; ++trial) {
                Inputs in;
                in.width = width;
                in.height = 1 + int(rng() % 3);
                in.depth = c.depth;
                in.format = c.depth == 15 ? Rgb555 : Rgb565;
                in.mode.keyColor = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
                const int levels[] = {0, 1, 2, 31, 32, 61, 62, 63};
                // Half of the levels come from the ends and the middle of the range, where
                // rounding and shortcuts are most likely to differ.
                in.mode.level = uint8_t(rng() % 2 ? levels[rng() % 8] : rng() % 64);
                in.color = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
                const int shift = int(rng() % 16);
                const bool up = rng() % 2;
                Buffer src(width, in.height, 2, int(rng() % 5), up, rng, shift);
                // The destination runs opposite to the source and alpha rows and has its own start
                // shift, so strides of both signs and unequal alignments meet in one call.
                Buffer dst(width, in.height, 2, int(rng() % 5), !up, rng, int(rng() % 16));
                Buffer alpha(width, in.height, 1, int(rng() % 5), up, rng, int(rng() % 16));
                const uint32_t key = c.depth == 15 ? Pack15(in.mode.keyColor) : Pack16(in.mode.keyColor);
                const bool keyRuns = rng() % 2;
                for (int y = 0; y < in.height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // 64, 127 and 255 have bits above the six-bit weight set, so both forms
                        // must treat those bits alike.
                        const int edges[] = {0, 1, 2, 62, 63, 64, 127, 255};
                        *alpha.At(x, y) = rng() % 2 ? uint8_t(edges[rng() % 8]) : uint8_t(rng());
                        // Key runs cover pixels 0 to 7, 16 to 23 and so on; eight 16-bit pixels
                        // fill one 16-byte SSE2 register. Otherwise about one pixel in four is
                        // keyed.
                        if (keyRuns ? (x / 8) % 2 == 0 : rng() % 4 == 0) {
                            std::memcpy(src.At(x, y), &key, 2);
                        }
                    }
                }
                Buffer expected = dst;
                KernelDraw(c.reference, in, c.solid ? nullptr : &src, expected, &alpha, nullptr, nullptr);
                KernelDraw(fast, in, c.solid ? nullptr : &src, dst, &alpha, nullptr, nullptr);
                ASSERT_EQ(dst.data, expected.data) << c.name << " width " << width << " trial " << trial;
                // The comparison above would miss a stray write that both forms make alike; this
                // check finds it.
                ASSERT_TRUE(dst.GuardsIntact()) << c.name;
            }
        }
    }
    if (platform::DetectCpuFeatures().sse2) {
        EXPECT_GT(fastForms, 0);
    }
}

TEST(KernelSimdTest, WithoutTheExtensionTheReferenceRuns) {
    // The injected processor applies beyond this test, so it has to be cleared at the end. The
    // checks between are EXPECT, which don't return early.
    platform::InjectCpu(platform::CpuClass586, platform::CpuFeatures{});
    DrawMode mode;
    mode.flags = DrawModeFlag::KeyColor;
    EXPECT_EQ(SelectPixelKernel(mode, 15, Rgb555, false), CopyKeyColor16);
    mode.flags = DrawModeFlag::AlphaMap;
    EXPECT_EQ(SelectPixelKernel(mode, 15, Rgb555, true), AlphaMapSolid15);
    platform::ClearInjectedCpu();
}
