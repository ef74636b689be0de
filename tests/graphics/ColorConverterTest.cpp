/*
 * Compares the converter's lookup tables from YCbCr to 15-bit, 16-bit and palette pixels with the
 * same conversion done in integers. A table has 65536 cells, and the tests turn a cell number back
 * into the colour at the cell's centre, convert that and expect the same pixel. The palette tests
 * also cover the opposite direction, from palette colours to YCbCr, and what happens to tables
 * when the palette changes or is absent.
 */
#include "graphics/ColorConverter.h"

#include "graphics/LookupTables.h"
#include "graphics/NamedColors.h"
#include "graphics/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

int Clamp255(int v) {
    return std::clamp(v, 0, 255);
}

// The conversion in plain integer arithmetic.
void ReferenceRgb(int coefficients[4], int y, int cb, int cr, int& r, int& g, int& b) {
    // Fixed point with 16 fraction bits. Luma 16 gives 0 and luma 235 gives 219 * 76309 >> 16 =
    // 254. Results can fall outside 0 to 255, hence the clamps. The coefficients must come in the
    // order Cr to R, Cb to B, Cb to G, Cr to G.
    const int l = 76309 * (y - 16);
    r = Clamp255((l + coefficients[0] * (cr - 128)) >> 16);
    g = Clamp255((l - coefficients[2] * (cb - 128) - coefficients[3] * (cr - 128)) >> 16);
    b = Clamp255((l + coefficients[1] * (cb - 128)) >> 16);
}

TEST(ColorConverterTest, WordTablesMatchIntegerReferenceForEveryMatrix) {
    for (int matrix : {1, 4, 5, 7}) {
        ColorConverter c(matrix, nullptr);
        int k[4] = {c.CrToR(), c.CbToB(), c.CbToG(), c.CrToG()};
        const uint16_t* t15 = c.Rgb15Table(true);
        const uint16_t* t16 = c.Rgb16Table(true);
        ASSERT_TRUE(t15 && t16);
        for (int cell = 0; cell < 65536; ++cell) {
            // A cell number holds Cb in its top 5 bits, Cr in the next 5 and luma in the low 6.
            // Adding 4 or 2 picks the middle of the step: cell 33824 is 16, 16, 32 and stands for
            // Cb 132, Cr 132, luma 130.
            const int cb = 8 * (cell >> 11) + 4, cr = 8 * ((cell >> 6) & 31) + 4, y = 4 * (cell & 63) + 2;
            int r, g, b;
            ReferenceRgb(k, y, cb, cr, r, g, b);
            ASSERT_EQ(t15[cell], ((r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3)) << matrix << " " << cell;
            ASSERT_EQ(t16[cell], ((r >> 3) << 11 | (g >> 2) << 5 | b >> 3)) << matrix << " " << cell;
        }
    }
    // The converters have gone out of scope, so the last holder of the shared tables has let go
    // and the cache is gone as well.
    EXPECT_FALSE(LookupTableCache::Exists());
}

TEST(ColorConverterTest, CoefficientsByMatrixAndOutOfRangeIndices) {
    struct Case {
        int index, crToR, cbToB, cbToG, crToG;
    };
    // Indices 9 and -1 are outside the range and get the coefficients of matrix 3, not those of 0.
    const Case cases[] = {{0, 117504, 138453, 13954, 34903}, {3, 104597, 132201, 25675, 53279},
                          {4, 104448, 132798, 24759, 53109}, {7, 117579, 136230, 16907, 35559},
                          {9, 104597, 132201, 25675, 53279}, {-1, 104597, 132201, 25675, 53279}};
    for (const Case& c : cases) {
        ColorConverter conv(c.index);
        EXPECT_EQ(conv.CrToR(), c.crToR) << c.index;
        EXPECT_EQ(conv.CbToB(), c.cbToB);
        EXPECT_EQ(conv.CbToG(), c.cbToG);
        EXPECT_EQ(conv.CrToG(), c.crToG);
        EXPECT_EQ(conv.LumaScale(), 76309);
    }
}

TEST(ColorConverterTest, PaletteYCbCrAndPaletteTable) {
    Rgb colours[256] = {};
    colours[7] = Rgb{128, 128, 128};
    colours[8] = theNamedColors.white;
    colours[9] = theNamedColors.red;
    // A global switch, turned off just while this palette is built and set back to true for the
    // code that runs later.
    theIdentityPaletteFix = false;
    Palette* palette = new Palette(colours, 256);
    theIdentityPaletteFix = true;
    ColorConverter c(5, palette);
    const uint8_t* ycc = c.PaletteYCbCr();
    EXPECT_EQ(ycc[7 * 3], 125);
    EXPECT_EQ(ycc[7 * 3 + 1], 128);
    EXPECT_EQ(ycc[7 * 3 + 2], 128);
    EXPECT_EQ(ycc[8 * 3], 16 + 218);
    EXPECT_EQ(ycc[9 * 3 + 2], 128 + 111); // red: Cr high

    // The palette table is the inverse table at each cell's RGB; it builds the inverse table itself.
    EXPECT_EQ(palette->InverseTableIfBuilt(), nullptr);
    const uint8_t* table = c.PaletteTable(true);
    ASSERT_NE(table, nullptr);
    const uint8_t* inverse = palette->InverseTableIfBuilt();
    ASSERT_NE(inverse, nullptr);
    int k[4] = {c.CrToR(), c.CbToB(), c.CbToG(), c.CrToG()};
    // The step of 97 samples 676 cells; being odd, it still runs through all 64 luma steps.
    for (int cell = 0; cell < 65536; cell += 97) {
        const int cb = 8 * (cell >> 11) + 4, cr = 8 * ((cell >> 6) & 31) + 4, y = 4 * (cell & 63) + 2;
        int r, g, b;
        ReferenceRgb(k, y, cb, cr, r, g, b);
        EXPECT_EQ(table[cell], inverse[(r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3]);
    }
    // A new palette drops the stale index table.
    Palette* grey = new Palette(PalettePreset::GreyRamp);
    c.SetPalette(grey);
    // Passing false asks for an existing table without building one, so null shows that the old
    // one was dropped.
    EXPECT_EQ(c.PaletteTable(false), nullptr);
    EXPECT_EQ(c.PaletteYCbCr()[8 * 3], 16 + 8 * 219 / 256);
    grey->Release();
    palette->Release();
}

TEST(ColorConverterTest, PaletteTableNeedsAPalette) {
    SetCurrentPalette(nullptr);
    ColorConverter c(5, nullptr);
    EXPECT_EQ(c.PaletteAttachment(), nullptr);
    EXPECT_EQ(c.BuildPaletteTable(), nullptr);
    EXPECT_NE(c.BuildRgb15Table(), nullptr);
}

} // namespace
