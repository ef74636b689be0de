/*
 * Checks the dithering helpers: the ordered matrix, the error rows that carry rounding errors to
 * neighbouring pixels, and the objects that hold lookup tables while an image is drawn. An error
 * row is used in a fixed order: SelectRow for the image row, then AddError or Quantize5 for its
 * pixels from left to right, with Diffuse sending on the error of the pixel last read. The holders
 * share cached tables and give them up when they are destroyed.
 */
#include "graphics/Dither.h"

#include "graphics/ColorConverter.h"
#include "graphics/LookupTables.h"
#include "graphics/Palette.h"

#include <gtest/gtest.h>

namespace {

TEST(DitherTest, OrderedMatrixIsBayerMinusEight) {
    const int bayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(theOrderedDither[i], bayer[i] - 8);
    }
    EXPECT_EQ(theDitherMode, DitherMode::Diffusion);
    EXPECT_EQ(theDirectDitherMode, DitherMode::Ordered);
}

TEST(DitherTest, DiffuseClampsAndSpreadsSevenThreeFiveOne) {
    struct Case {
        int error, sent;
    };
    // Errors are cut to -32 to 31 before they are spread. Entries are stored undivided, in
    // sixteenths: 40 is cut to 31 and sends 217 right and 93, 155 and 31 to the next row, together
    // 16 * 31.
    for (const Case& c : {Case{-40, -32}, Case{40, 31}, Case{5, 5}, Case{-32, -32}, Case{1000, 31}}) {
        ErrorRow row(4);
        ASSERT_TRUE(row.IsValid());
        row.SelectRow(0);
        int v = 0;
        row.AddError(v); // pixel 0 -> entry 1
        row.AddError(v); // pixel 1 -> entry 2
        row.Diffuse(c.error);
        EXPECT_EQ(row.Entry(0, 2), 0) << c.error;
        EXPECT_EQ(row.Entry(0, 3), 7 * c.sent);
        EXPECT_EQ(row.Entry(1, 1), 3 * c.sent);
        EXPECT_EQ(row.Entry(1, 2), 5 * c.sent);
        EXPECT_EQ(row.Entry(1, 3), c.sent);
    }
}

TEST(DitherTest, AddErrorAndQuantize5) {
    ErrorRow row(3);
    row.SelectRow(0);
    // Entry 1 belongs to pixel 0, since entry 0 is the left margin. The stored 200 counts as 200
    // >> 4 = 12, so 250 becomes 262: v keeps the sum uncut, while the returned level stops at 31.
    row.current[1] = 200;
    int v = 250;
    EXPECT_EQ(row.AddError(v), 31);
    EXPECT_EQ(v, 262);
    v = -5;
    EXPECT_EQ(row.AddError(v), 0);
    v = 100;
    EXPECT_EQ(row.Quantize5(v), 12);
    // Pixel 2 sent 4 on: 28 to the margin (entry 4), 12, 20, 4 to entries 2, 3, 4 of the next row.
    EXPECT_EQ(row.Entry(0, 4), 28);
    EXPECT_EQ(row.Entry(1, 2), 12);
    EXPECT_EQ(row.Entry(1, 3), 20);
    EXPECT_EQ(row.Entry(1, 4), 4);
}

TEST(DitherTest, WidthOneUsesTheMarginsAndRowsSwap) {
    ErrorRow row(1);
    row.SelectRow(0);
    int v = 0;
    row.AddError(v);
    EXPECT_EQ(v, 0); // the first row reads only zeros
    // With one pixel, the shares for the left and right neighbours land in entries 0 and 2, so the
    // spreading needs no special case at the edges.
    row.Diffuse(16);
    EXPECT_EQ(row.Entry(0, 2), 112);
    EXPECT_EQ(row.Entry(1, 0), 48);
    EXPECT_EQ(row.Entry(1, 1), 80);
    EXPECT_EQ(row.Entry(1, 2), 16);
    // The next image row reads what the first sent down: 80 >> 4 = 5.
    row.SelectRow(1);
    v = 0;
    row.AddError(v);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(row.SelectedRow(), 1);
    row.Reset();
    EXPECT_EQ(row.SelectedRow(), -1);
    EXPECT_EQ(row.Entry(1, 1), 0);
}

TEST(DitherTest, HoldersShareCachedTablesAndReleaseThem) {
    Palette* palette = new Palette(PalettePreset::GreyRamp);
    {
        RgbDiffusion diffusion(8, palette);
        PaletteDither ordered(palette);
        ConverterPaletteDither noise(palette);
        EXPECT_TRUE(diffusion.IsValid());
        EXPECT_TRUE(ordered.IsValid());
        EXPECT_TRUE(noise.IsValid());
        EXPECT_EQ(ordered.level5, noise.level5);
        // For a palette this is the number of colours, not of references, so it stays at 256
        // whatever the holders do.
        EXPECT_EQ(palette->Count(), 256);
        EXPECT_NE(diffusion.snapshot.inverse, nullptr);
        EXPECT_EQ(diffusion.snapshot.colours[77], (Rgb{77, 77, 77}));
        EXPECT_EQ(palette->Count(), 256);
    }
    EXPECT_FALSE(LookupTableCache::Exists());
    palette->Release();
}

TEST(DitherTest, CubeDitherIndexesThePaletteTable) {
    Palette* palette = new Palette(PalettePreset::Default);
    ColorConverter* converter = new ColorConverter(5, palette);
    {
        CubeDither dither(converter);
        ASSERT_TRUE(dither.IsValid());
        const uint8_t* table = converter->PaletteTable(false);
        EXPECT_EQ(dither.paletteTable, table);
        for (int x = 0; x < 4; ++x) {
            for (int row = 0; row < 4; ++row) {
                // The 4x4 matrix repeats over the image, and luma gets half the shift of the
                // colour parts. At x = 0, row = 0 the entry is -8 and d = -32, so luma is 184 >> 2
                // = 46, Cb 68 >> 3 = 8 and Cr 118 >> 3 = 14, which is cell 17326.
                const int d = 4 * theOrderedDither[(row & 3) * 4 + (x & 3)];
                const int y6 = std::clamp((200 + d / 2) >> 2, 0, 63);
                const int cb5 = std::clamp((100 + d) >> 3, 0, 31);
                const int cr5 = std::clamp((150 + d) >> 3, 0, 31);
                EXPECT_EQ(dither.PaletteIndex(200, 100, 150, x, row), table[cb5 << 11 | cr5 << 6 | y6]);
            }
        }
        CubeDiffusion diffusion(5, converter);
        EXPECT_TRUE(diffusion.IsValid());
        // The test's own reference plus one for each of the two holders; after the block just the
        // first is left.
        EXPECT_EQ(converter->Count(), 3);
    }
    EXPECT_EQ(converter->Count(), 1);
    converter->Release();
    palette->Release();
}

} // namespace
