/*
 * Checks font lookup, measurement and rasterizing with whichever fonts fontconfig finds on the
 * machine. Because those differ, the tests compare relations between measurements, such as bold
 * against regular or ascent plus descent against height, instead of fixed pixel values. Text is
 * passed as Windows-1252 bytes with a count, and the coverage that comes back is examined pixel by
 * pixel.
 */
#include "platform/GdiFont.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

const uint8_t* Bytes(const char* text) {
    return reinterpret_cast<const uint8_t*>(text);
}
int Count(const char* text) {
    return static_cast<int>(std::strlen(text));
}

std::unique_ptr<GdiFont> Make(const char* face, int height, int weight = 400, bool italic = false,
                              bool underline = false) {
    return GdiFont::Create(FontRequest{face, height, weight, italic, underline});
}

// Sums the coverage values, giving one number for how much ink was laid down.
long long Ink(const TextCoverage& c) {
    long long sum = 0;
    for (uint8_t v : c.pixels)
        sum += v;
    return sum;
}

TEST(GdiFontTest, FacesAreMatchedByNameAndMeasuredAsGdiMeasuresThem) {
    // The last name matches no font on purpose: a substitute is still expected, not null.
    for (const char* face : {"Times", "Arial", "Courier New", "No Such Face At All"}) {
        SCOPED_TRACE(face);
        auto font = Make(face, 16);
        ASSERT_NE(font, nullptr) << "fontconfig found no font at all";
        EXPECT_FALSE(font->FacePath().empty());
        const FontMetrics& m = font->Metrics();
        EXPECT_EQ(m.height, m.ascent + m.descent);
        EXPECT_GE(m.height, 16);
        // The requested height leaves out the internal leading, so a cell 19 pixels high for a
        // request of 16 has a leading of 3.
        EXPECT_EQ(m.internalLeading, m.height - 16);
        EXPECT_GT(font->CharWidth(' '), 0);
        EXPECT_LE(font->CharWidth('.'), font->CharWidth('W'));
        if (std::strcmp(face, "Courier New") == 0)
            EXPECT_EQ(font->CharWidth('.'), font->CharWidth('W')) << "fixed pitch";
        else
            EXPECT_LT(font->CharWidth('.'), font->CharWidth('W')) << "proportional";
        // Text width is the plain sum of character widths, with no kerning, and covers only the
        // counted bytes.
        EXPECT_EQ(font->TextWidth(Bytes("ab"), 2), font->CharWidth('a') + font->CharWidth('b'));
        EXPECT_EQ(font->TextWidth(Bytes("ab"), 1), font->CharWidth('a'));
    }
    // Zero, negative and very large heights are refused with null.
    EXPECT_EQ(Make("Times", 0), nullptr);
    EXPECT_EQ(Make("Times", -12), nullptr);
    EXPECT_EQ(Make("Times", 100000), nullptr);
}

TEST(GdiFontTest, StylesChangeTheGlyphs) {
    auto regular = Make("Arial", 20);
    auto bold = Make("Arial", 20, 700);
    auto italic = Make("Arial", 20, 400, true);
    ASSERT_TRUE(regular && bold && italic);
    const char* text = "Hello, World";
    // Equal widths are allowed here; the ink comparison below is the strict one.
    EXPECT_GE(bold->TextWidth(Bytes(text), Count(text)), regular->TextWidth(Bytes(text), Count(text)));
    TextCoverage r = regular->Rasterize(Bytes(text), Count(text), true);
    EXPECT_GT(Ink(bold->Rasterize(Bytes(text), Count(text), true)), Ink(r));
    EXPECT_NE(italic->Rasterize(Bytes(text), Count(text), true).pixels, r.pixels);
}

TEST(GdiFontTest, CoverageHoldsTheCellAndTheInkSitsOnTheBaseline) {
    auto font = Make("Times", 24);
    ASSERT_NE(font, nullptr);
    const char* text = "Hxg";
    TextCoverage c = font->Rasterize(Bytes(text), Count(text), false);
    ASSERT_GT(c.width, 0);
    // The space right of originX must hold the full advance width; ink may also lie to the left of
    // it.
    EXPECT_GE(c.width - c.originX, font->TextWidth(Bytes(text), Count(text)));
    EXPECT_GE(c.baseline, font->Metrics().ascent);
    EXPECT_GE(c.height - c.baseline, font->Metrics().descent);
    for (uint8_t v : c.pixels)
        ASSERT_TRUE(v == 0 || v == 255) << "monochrome coverage";
    // 'H' stands on the baseline and 'g' reaches below it.
    bool onBaseline = false, below = false;
    for (int x = 0; x < c.width; ++x) {
        // Row baseline - 1 is the last one above the baseline, where the feet of the H stand.
        onBaseline |= c.At(x, c.baseline - 1) != 0;
        // The height is tested first, so At is not called for a row outside the bitmap.
        below |= c.baseline + 2 < c.height && c.At(x, c.baseline + 2) != 0;
    }
    EXPECT_TRUE(onBaseline);
    EXPECT_TRUE(below);
    EXPECT_EQ(font->Rasterize(Bytes(text), Count(text), false).pixels, c.pixels) << "deterministic";
    // A count of zero gives an empty bitmap, whatever the pointer refers to.
    EXPECT_TRUE(font->Rasterize(Bytes(text), 0, true).pixels.empty());
}

TEST(GdiFontTest, UnderlineIsAFullRowBelowTheBaselineAndCp1252IsMapped) {
    auto font = Make("Arial", 20, 400, false, true);
    ASSERT_NE(font, nullptr);
    const char* text = "ab";
    TextCoverage c = font->Rasterize(Bytes(text), Count(text), false);
    int width = font->TextWidth(Bytes(text), Count(text));
    bool fullRow = false;
    // Looks for one row at or below the baseline that is solid across the whole advance width.
    // Neither "a" nor "b" descends, so letters alone would not fill such a row.
    for (int y = c.baseline; y < c.height && !fullRow; ++y) {
        bool all = true;
        for (int x = c.originX; x < c.originX + width; ++x)
            all &= c.At(x, y) == 255;
        fullRow = all;
    }
    EXPECT_TRUE(fullRow);

    auto plain = Make("DejaVu Sans", 20);
    ASSERT_NE(plain, nullptr);
    // Byte 0x95 is the bullet, U+2022, in Windows-1252. Taken directly as a code point it would be
    // a control character, so ink here points to the mapping being applied.
    const uint8_t bullet[] = {0x95};
    EXPECT_GT(Ink(plain->Rasterize(bullet, 1, true)), 0);
    EXPECT_GT(plain->CharWidth(0xE9), 0); // é
}

} // namespace
} // namespace platform
