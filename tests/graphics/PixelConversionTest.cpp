/*
 * Checks CopyPixels and its row converters between 8, 15, 16, 24 and 32 bits. Simple pairs are
 * compared with worked-out values, while dithered ones are compared with two plain reference
 * routines that handle one pixel at a time. Further tests follow the transparent key from the
 * source's draw mode into the destination, where other pixels must not take on its value. Dither
 * modes and the random source are globals, so tests change them through Setting, which puts the
 * old value back. Noise tests feed converter and reference from one scripted sequence, which has
 * to be rewound before a copy.
 */
#include "graphics/PixelConversion.h"

#include "graphics/Dither.h"
#include "graphics/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

Rect Size(int width, int height) {
    return Rect::FromXywh(0, 0, width, height);
}

// Sets a setting for a scope.
template <class T> struct Setting {
    // `old` is set before the body overwrites the slot. Inside the body `slot` is the parameter,
    // which refers to the same variable as the member.
    Setting(T& slot, T value) : slot(slot), old(slot) { slot = value; }
    // Restores the value found, so Settings on one variable may be nested.
    ~Setting() { slot = old; }
    T& slot;
    T old;
};

// The fix is off only while the constructor runs, so the colours keep the indices the test gave
// them. The caller owns the reference returned.
Palette* UnfixedPalette(const Rgb* colours, int count) {
    Setting<bool> off(theIdentityPaletteFix, false);
    return new Palette(colours, count);
}

// A palette of random colours with black at 0 and white at 255.
Palette* RandomPalette(uint32_t seed) {
    std::mt19937 rng(seed);
    Rgb colours[256];
    for (Rgb& c : colours) {
        c = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    }
    // With black and white in their fixed places the identity fix would have nothing to move.
    colours[0] = Rgb{0, 0, 0};
    colours[255] = Rgb{255, 255, 255};
    return UnfixedPalette(colours, 256);
}

void SetWord(Surface& s, int x, int y, uint16_t w) {
    // Copying bytes avoids an unaligned or wrongly typed access. The word is in the machine's own
    // byte order.
    std::memcpy(s.Row(y) + 2 * x, &w, 2);
}
uint16_t Word(const Surface& s, int x, int y) {
    uint16_t w;
    std::memcpy(&w, s.Row(y) + 2 * x, 2);
    return w;
}
uint32_t Long(const Surface& s, int x, int y) {
    uint32_t w;
    std::memcpy(&w, s.Row(y) + 4 * x, 4);
    return w;
}

void FillRandom(Surface& s, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < s.Height(); ++y) {
        // Covers the pixel bytes only, not any padding after them. Going through Row(y) gives the
        // same picture for a seed however the surface stores its rows.
        for (int i = 0; i < s.Width() * BytesPerPixel(s.Depth()); ++i) {
            s.Row(y)[i] = uint8_t(rng());
        }
    }
}

// Collects the pixels from the top row down without row padding, so surfaces of different storage
// order can be compared as vectors.
std::vector<uint8_t> TopDown(const Surface& s) {
    std::vector<uint8_t> out;
    for (int y = 0; y < s.Height(); ++y) {
        out.insert(out.end(), s.Row(y), s.Row(y) + s.Width() * BytesPerPixel(s.Depth()));
    }
    return out;
}

// Takes over the reference and releases it at the end of the scope. It must not be copied, or the
// palette would be released twice.
struct PaletteHolder {
    explicit PaletteHolder(Palette* p) : p(p) {}
    ~PaletteHolder() { p->Release(); }
    Palette* p;
};

// ---- exact values ----

TEST(PixelConversionTest, SelectionTableHasTwentyOneConverters) {
    const int depths[] = {8, 15, 16, 24, 32};
    int count = 0;
    for (int s : depths) {
        for (int d : depths) {
            // Equal depths need no converter, except that two 8-bit surfaces may have different
            // palettes. That leaves 25 - 4 = 21 pairs.
            const bool none = s == d && s != 8;
            EXPECT_EQ(SelectRowConverter(s, d) == nullptr, none) << s << "->" << d;
            count += SelectRowConverter(s, d) != nullptr;
        }
    }
    EXPECT_EQ(count, 21);
    EXPECT_EQ(SelectRowConverter(8, 12), nullptr);
    EXPECT_EQ(SelectRowConverter(0, 8), nullptr);
    EXPECT_EQ(SelectRowConverter(8, 16), Convert8To16);
    EXPECT_EQ(SelectRowConverter(32, 24), Convert32To24);
}

TEST(PixelConversionTest, DirectWordsWidenAndNarrowExactly) {
    struct Case {
        int srcDepth;
        uint16_t word;
        int dstDepth;
        int dstFormat;
        uint32_t want; // word, or bytes 0-2 / 0-3 as a little-endian value
    };
    // Widening puts a channel in the middle of its step: 5 bits give 8 * v + 4, so 31 becomes 252
    // and 0 becomes 4, while 6-bit green gives 4 * v + 2, so 63 becomes 254 and 0 becomes 2. From
    // 15 to 16 bits green is doubled with a low bit of 0, hence 0x7FFF to 0xFFDF. The way back
    // drops that bit, hence 0x0020 to 0.
    const Case cases[] = {
        {15, 0x7FFF, 24, Rgb24, 252 | 252 << 8 | 252 << 16},
        {16, 0xFFFF, 24, Rgb24, 252 | 254 << 8 | 252 << 16},
        {16, 0xFFFF, 24, Bgr24, 252 | 254 << 8 | 252 << 16},
        {16, 0xF800, 24, Bgr24, 4 | 2 << 8 | 252 << 16},
        {15, 0x7C00, 32, Xrgb32, 252u << 16 | 4 << 8 | 4},
        {15, 0x001F, 32, Xbgr32, 252u << 16 | 4 << 8 | 4},
        {16, 0x07E0, 32, Bgrx32, 4u << 8 | 254u << 16 | 4u << 24},
        {15, 0x7FFF, 16, 0, 0xFFDF},
        {15, 0x03E0, 16, 0, 0x07C0},
        {16, 0xFFFF, 15, 0, 0x7FFF},
        {16, 0x07E0, 15, 0, 0x03E0},
        {16, 0x0020, 15, 0, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcDepth << " " << std::hex << c.word << " -> " << std::dec
                                        << c.dstDepth << "/" << c.dstFormat);
        Surface src(Size(1, 1), c.srcDepth, nullptr, SurfaceKind::Memory);
        Surface dst(Size(1, 1), c.dstDepth, nullptr, SurfaceKind::Memory, PixelFormat(c.dstFormat));
        SetWord(src, 0, 0, c.word);
        ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
        // Starts at zero because a 16- or 24-bit pixel fills only the low bytes.
        uint32_t got = 0;
        std::memcpy(&got, dst.Row(0), BytesPerPixel(c.dstDepth));
        EXPECT_EQ(got, c.want);
    }
}

TEST(PixelConversionTest, IndexedToDirectUsesPaletteColours) {
    Rgb colours[256] = {};
    colours[5] = Rgb{200, 100, 50};
    PaletteHolder palette(UnfixedPalette(colours, 256));
    Surface src(Size(1, 1), 8, palette.p, SurfaceKind::Memory);
    src.Row(0)[0] = 5;
    struct Case {
        int depth, format;
        uint32_t want;
    };
    // Words keep the top bits of a channel without rounding: in 16 bits (200, 100, 50) becomes 25,
    // 25 and 6.
    const Case cases[] = {
        {15, 0, (200 >> 3) << 10 | (100 >> 3) << 5 | 50 >> 3},
        {16, 0, (200 >> 3) << 11 | (100 >> 2) << 5 | 50 >> 3},
        {24, Bgr24, 50 | 100 << 8 | 200 << 16},
        {24, Rgb24, 200 | 100 << 8 | 50 << 16},
        {32, Xbgr32, PackRgb(colours[5], Xbgr32)},
        {32, Rgbx32, PackRgb(colours[5], Rgbx32)},
    };
    for (const Case& c : cases) {
        Surface dst(Size(1, 1), c.depth, nullptr, SurfaceKind::Memory, PixelFormat(c.format));
        // Fills the pixel with a pattern, so a byte the converter left alone would show in the
        // comparison.
        std::memset(dst.Row(0), 0xAB, 4 > BytesPerPixel(c.depth) ? BytesPerPixel(c.depth) : 4);
        ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
        uint32_t got = 0;
        std::memcpy(&got, dst.Row(0), BytesPerPixel(c.depth));
        EXPECT_EQ(got, c.want) << c.depth << "/" << c.format;
    }
}

TEST(PixelConversionTest, ThirtyTwoAndTwentyFourMoveChannelsAndZeroTheFourthByte) {
    Surface src(Size(2, 1), 32, nullptr, SurfaceKind::Memory, Bgrx32);
    // In Bgrx32 the unused byte is the lowest. Setting it to 0xFF in one pixel shows whether it
    // leaks into a colour.
    const uint32_t a = PackRgb(Rgb{1, 2, 3}, Bgrx32) | 0xFF, b = PackRgb(Rgb{250, 128, 7}, Bgrx32);
    std::memcpy(src.Row(0), &a, 4);
    std::memcpy(src.Row(0) + 4, &b, 4);
    Surface mid(Size(2, 1), 24, nullptr, SurfaceKind::Memory, Rgb24);
    ASSERT_TRUE(CopyPixels(src, mid, nullptr, nullptr));
    const uint8_t want[6] = {1, 2, 3, 250, 128, 7};
    EXPECT_EQ(std::memcmp(mid.Row(0), want, 6), 0);
    Surface back(Size(2, 1), 32, nullptr, SurfaceKind::Memory, Xrgb32);
    // The fourth byte starts as 0xFF, so the zero expected below has to be written by the
    // converter.
    std::memset(back.Row(0), 0xFF, 8);
    ASSERT_TRUE(CopyPixels(mid, back, nullptr, nullptr));
    EXPECT_EQ(Long(back, 0, 0), PackRgb(Rgb{1, 2, 3}, Xrgb32));
    EXPECT_EQ(Long(back, 1, 0), PackRgb(Rgb{250, 128, 7}, Xrgb32));
}

TEST(PixelConversionTest, PairsWithoutConverterOrDifferingOnlyInPaletteRole) {
    // 24-bit codes 5 and 6, and two 32-bit codes, have no converter: nothing is copied.
    Surface rgb(Size(2, 2), 24, nullptr, SurfaceKind::Memory, Rgb24);
    Surface bgr(Size(2, 2), 24, nullptr, SurfaceKind::Memory, Bgr24);
    FillRandom(rgb, 1);
    // The result is true although nothing is written: it speaks for the surfaces and rects, not
    // for the pixels. The untouched destination still holds zeros.
    EXPECT_TRUE(CopyPixels(rgb, bgr, nullptr, nullptr));
    EXPECT_EQ(TopDown(bgr), std::vector<uint8_t>(12, 0));
    Surface x7(Size(2, 2), 32, nullptr, SurfaceKind::Memory, Xbgr32);
    Surface x8(Size(2, 2), 32, nullptr, SurfaceKind::Memory, Xrgb32);
    FillRandom(x7, 2);
    EXPECT_TRUE(CopyPixels(x7, x8, nullptr, nullptr));
    EXPECT_EQ(TopDown(x8), std::vector<uint8_t>(16, 0));
    // Indexed8 into Alpha8 with one palette reaches Convert8To8, which copies nothing.
    PaletteHolder palette(new Palette(PalettePreset::GreyRamp));
    Surface indexed(Size(2, 2), 8, palette.p, SurfaceKind::Memory, Indexed8);
    Surface alpha(Size(2, 2), 8, palette.p, SurfaceKind::Memory, Alpha8);
    FillRandom(indexed, 3);
    EXPECT_TRUE(CopyPixels(indexed, alpha, nullptr, nullptr));
    EXPECT_EQ(TopDown(alpha), std::vector<uint8_t>(4, 0));
}

TEST(PixelConversionTest, EqualIndexedSurfacesCopyBytesAndKeepTheDestinationMode) {
    PaletteHolder palette(new Palette(PalettePreset::Default));
    Surface src(Size(5, 3), 8, palette.p, SurfaceKind::Memory);
    Surface dst(Size(5, 3), 8, palette.p, SurfaceKind::Memory);
    FillRandom(src, 4);
    DrawMode key;
    key.flags = DrawModeFlag::KeyIndex;
    key.keyIndex = 9;
    src.SetDrawMode(key);
    ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
    EXPECT_EQ(TopDown(dst), TopDown(src));
    // The plain byte copy does not carry the key over, unlike the conversions tested further down.
    EXPECT_EQ(dst.Mode().flags, 0u);
}

TEST(PixelConversionTest, RemapBetweenPalettesMovesTheKeyIndex) {
    Rgb a[256] = {}, b[256] = {};
    for (int i = 0; i < 256; ++i) {
        a[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
        // The second palette is the first in reverse, so grey i stands at index 255 - i.
        b[255 - i] = a[i];
    }
    PaletteHolder pa(UnfixedPalette(a, 256)), pb(UnfixedPalette(b, 256));
    Setting<DitherMode> nearest(theDitherMode, DitherMode::Nearest);
    Surface src(Size(4, 1), 8, pa.p, SurfaceKind::Memory);
    Surface dst(Size(4, 1), 8, pb.p, SurfaceKind::Memory);
    const uint8_t pixels[4] = {0, 40, 200, 255};
    std::memcpy(src.Row(0), pixels, 4);
    DrawMode key;
    key.flags = DrawModeFlag::KeyIndex;
    key.keyIndex = 40;
    src.SetDrawMode(key);
    ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
    // Greys land near their mirrored index (the inverse table works on cell centres).
    EXPECT_NEAR(dst.Row(0)[0], 255, 4);
    EXPECT_NEAR(dst.Row(0)[2], 255 - 200, 4);
    EXPECT_NEAR(dst.Row(0)[3], 0, 4);
    // Grey 40 falls in the cell with centre (44, 42, 44). The nearest grey to that is 43, which
    // stands at 212 and not at the exact mirror 215. The key is looked up through the same table
    // as the pixels, so both arrive at one index.
    const int k1 = pb.p->NearestIndex(Rgb{40, 40, 40}, true);
    EXPECT_NEAR(k1, 255 - 40, 4);
    EXPECT_EQ(dst.Row(0)[1], k1);
    EXPECT_EQ(dst.Mode().flags, uint32_t(DrawModeFlag::KeyIndex));
    EXPECT_EQ(dst.Mode().keyIndex, k1);
}

// ---- quantising to 8 bits against plain references ----

struct Quantised {
    std::vector<uint8_t> indices;
};

// The converter's rules written out directly, one pixel at a time.
std::vector<uint8_t> ReferenceTo8(const std::vector<Rgb>& pixels, int width, int height, Palette& palette,
                                  DitherMode mode, bool rightToLeft, const std::vector<int>& noise = {}) {
    const uint8_t* inverse = palette.InverseTable();
    // Dithering can push a channel below 0 or above 255, so the cell number is clamped after the
    // shift: 260 >> 3 is 32 and becomes 31.
    auto cell = [&](int r, int g, int b) {
        return inverse[std::clamp(r >> 3, 0, 31) << 11 | std::clamp(g >> 2, 0, 63) << 5 |
                       std::clamp(b >> 3, 0, 31)];
    };
    std::vector<uint8_t> out(pixels.size());
    // Errors by channel and by row, for the current row and the next. Position i uses slot i + 1,
    // and the spare slot at either end spares the edge pixels a test.
    std::vector<int> err[3][2];
    for (auto& channel : err) {
        channel[0].assign(width + 2, 0);
        channel[1].assign(width + 2, 0);
    }
    size_t n = 0;
    for (int y = 0; y < height; ++y) {
        // Rows are counted from the bottom, which picks the error row here and the dither matrix
        // row below. With a height of 7 the top row uses row 1.
        const int here = (height - y) & 1;
        for (int i = 0; i < width; ++i) {
            // Errors are kept by step i and not by column x, so a right-to-left pass uses the same
            // arithmetic with the directions mirrored.
            const int x = rightToLeft ? width - 1 - i : i;
            const Rgb c = pixels[y * width + x];
            int v[3] = {c.red, c.green, c.blue};
            int index;
            if (mode == DitherMode::Diffusion) {
                for (int k = 0; k < 3; ++k) {
                    // Errors are stored in sixteenths, since the weights 7, 3, 5 and 1 below add
                    // up to 16.
                    v[k] += err[k][here][i + 1] >> 4;
                }
                index = cell(v[0], v[1], v[2]);
                const Rgb chosen = palette.Entry(index);
                const int chosenChannels[3] = {chosen.red, chosen.green, chosen.blue};
                for (int k = 0; k < 3; ++k) {
                    // The palette may have no colour near the wanted one. The clamp keeps such a
                    // miss from spreading: 300 against 255 passes on 31, not 45.
                    const int e = std::clamp(v[k] - chosenChannels[k], -32, 31);
                    // A used slot is cleared because this row becomes the next row once the
                    // current one is done, and the shares below are added to what it holds.
                    err[k][here][i + 1] = 0;
                    // 7 parts go to the next pixel in scan order. In the following row 3 go to the
                    // one behind, 5 to the one straight on and 1 to the one ahead.
                    err[k][here][i + 2] += 7 * e;
                    err[k][here ^ 1][i] += 3 * e;
                    err[k][here ^ 1][i + 1] += 5 * e;
                    err[k][here ^ 1][i + 2] += e;
                }
            } else if (mode == DitherMode::Ordered) {
                // The column picks the group of four in the matrix and the row from the bottom the
                // place within it. The value counts four times here, but once in the conversions
                // to words.
                const int d = 4 * theOrderedDither[((x & 3) << 2) | ((height - y) & 3)];
                index = cell(v[0] + d, v[1] + d, v[2] + d);
            } else if (mode == DitherMode::Noise) {
                // The low four bits give an offset from -32 to 28 in steps of 4, and one random
                // value serves the three channels.
                const int m = (noise[n++] & 15) * 4 - 32;
                index = cell(v[0] + m, v[1] + m, v[2] + m);
            } else {
                index = cell(v[0], v[1], v[2]);
            }
            // Stored by column, so the result is in image order whichever way the row was walked.
            out[y * width + x] = uint8_t(index);
        }
    }
    return out;
}

std::vector<int> theNoise;
size_t theNoiseAt = 0;
// Stands in for the random source and starts over at the end of the script. theNoise must not be
// empty, as its size is the divisor.
int ScriptedRandom() {
    return theNoise[theNoiseAt++ % theNoise.size()];
}

TEST(PixelConversionTest, QuantisingTo8FollowsEachDitherMode) {
    PaletteHolder palette(RandomPalette(7));
    const int width = 13, height = 7;
    Surface src(Size(width, height), 24, nullptr, SurfaceKind::Memory, Bgr24);
    FillRandom(src, 11);
    std::vector<Rgb> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = src.Row(y) + 3 * x;
            // The bytes of a Bgr24 pixel run blue, green, red.
            pixels.push_back(Rgb{p[2], p[1], p[0]});
        }
    }
    std::mt19937 rng(5);
    theNoise.clear();
    for (int i = 0; i < width * height; ++i) {
        // The script has one value for each pixel, and the mask keeps it from being negative.
        theNoise.push_back(int(rng() & 0x7FFF));
    }
    Setting<int (*)()> random(theDitherRandom, ScriptedRandom);
    for (DitherMode mode :
         {DitherMode::Nearest, DitherMode::Diffusion, DitherMode::Ordered, DitherMode::Noise}) {
        SCOPED_TRACE(int(mode));
        Setting<DitherMode> setting(theDitherMode, mode);
        // The reference reads the script from its start, so the converter has to begin there too.
        theNoiseAt = 0;
        Surface dst(Size(width, height), 8, palette.p, SurfaceKind::Memory);
        ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
        EXPECT_EQ(TopDown(dst), ReferenceTo8(pixels, width, height, *palette.p, mode, false, theNoise));
    }
    // A 32-bit source of the same colours gives the same indices.
    Surface wide(Size(width, height), 32, nullptr,
                 SurfaceKind::DibSection); // code 8: the fourth byte is the top one
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The unused top byte is set to 0xFF and must not affect the chosen index.
            const uint32_t v = PackRgb(pixels[y * width + x], wide.Format()) | 0xFF000000u;
            std::memcpy(wide.Row(y) + 4 * x, &v, 4);
        }
    }
    {
        Setting<DitherMode> setting(theDitherMode, DitherMode::Diffusion);
        Surface a(Size(width, height), 8, palette.p, SurfaceKind::Memory);
        Surface b(Size(width, height), 8, palette.p, SurfaceKind::Memory);
        ASSERT_TRUE(CopyPixels(src, a, nullptr, nullptr));
        ASSERT_TRUE(CopyPixels(wide, b, nullptr, nullptr));
        EXPECT_EQ(TopDown(a), TopDown(b));
    }
    // An unknown mode converts nothing.
    Setting<DitherMode> unknown(theDitherMode, DitherMode(9));
    // As with a pair that has no converter, the call succeeds and the destination keeps its zeros.
    Surface dst(Size(width, height), 8, palette.p, SurfaceKind::Memory);
    ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
    EXPECT_EQ(TopDown(dst), std::vector<uint8_t>(width * height, 0));
}

TEST(PixelConversionTest, WordSourcesDiffuseRightToLeftWithTheirChannelValues) {
    PaletteHolder palette(RandomPalette(8));
    const int width = 9, height = 5;
    // No Setting covers the first copy, so it counts on theDitherMode being Diffusion when the
    // test starts.
    for (int depth : {15, 16}) {
        Surface src(Size(width, height), depth, nullptr, SurfaceKind::Memory);
        FillRandom(src, 21);
        std::vector<Rgb> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The channels are taken at mid-step before diffusion, but blue gets + 2 where red
                // gets + 4. Widening to 24 bits adds 4 to blue, so the two must not be merged.
                const int w = Word(src, x, y);
                pixels.push_back(depth == 15 ? Rgb{uint8_t((w >> 10 & 31) * 8 + 4),
                                                   uint8_t((w >> 5 & 31) * 8 + 4), uint8_t((w & 31) * 8 + 2)}
                                             : Rgb{uint8_t((w >> 11) * 8 + 4), uint8_t((w >> 5 & 63) * 4 + 2),
                                                   uint8_t((w & 31) * 8 + 2)});
            }
        }
        Surface dst(Size(width, height), 8, palette.p, SurfaceKind::Memory);
        ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
        EXPECT_EQ(TopDown(dst), ReferenceTo8(pixels, width, height, *palette.p, DitherMode::Diffusion, true))
            << depth;
        // Nearest uses the word itself as the cell.
        Setting<DitherMode> nearest(theDitherMode, DitherMode::Nearest);
        ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
        const uint8_t* inverse = palette.p->InverseTable();
        for (int x = 0; x < width; ++x) {
            const int w = Word(src, x, 2);
            // A 16-bit word already has the layout of a cell number. In a 15-bit word red and
            // green move up one bit, leaving green's lowest bit 0, and the random top bit is
            // dropped: 0x7FFF becomes 0xFFDF.
            EXPECT_EQ(dst.Row(2)[x], inverse[depth == 16 ? w : ((w & 0x7FE0) << 1 | (w & 0x1F))]);
        }
    }
}

TEST(PixelConversionTest, OrderedDitherOfOneRowUsesIndexOne) {
    // Grey 128 at column 0 of a one-row rect: d = theOrderedDither[1] = 0, so the plain nearest cell.
    PaletteHolder palette(RandomPalette(9));
    Setting<DitherMode> ordered(theDitherMode, DitherMode::Ordered);
    Surface src(Size(1, 1), 24, nullptr, SurfaceKind::Memory);
    std::memset(src.Row(0), 128, 3);
    Surface dst(Size(1, 1), 8, palette.p, SurfaceKind::Memory);
    ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
    EXPECT_EQ(theOrderedDither[1], 0);
    // 128 >> 3 is 16 and 128 >> 2 is 32.
    EXPECT_EQ(dst.Row(0)[0], palette.p->InverseTable()[16 << 11 | 32 << 5 | 16]);
}

// ---- direct quantising ----

std::vector<uint16_t> ReferenceDirect(const Surface& src, bool six, DitherMode mode,
                                      const std::vector<int>& noise) {
    // The source has to be Bgr24, as its bytes are read in that order below.
    const int width = src.Width(), height = src.Height();
    std::vector<uint16_t> out;
    std::vector<int> err[3][2];
    for (auto& channel : err) {
        channel[0].assign(width + 2, 0);
        channel[1].assign(width + 2, 0);
    }
    size_t n = 0;
    for (int y = 0; y < height; ++y) {
        const int here = (height - y) & 1;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = src.Row(y) + 3 * x; // Bgr24
            const int v0[3] = {p[2], p[1], p[0]};
            int q[3];
            for (int k = 0; k < 3; ++k) {
                // Green alone has 6 bits, and only in a 16-bit word. Its step is then 4 instead of
                // 8.
                const bool g6 = six && k == 1;
                const int top = g6 ? 63 : 31, shift = g6 ? 2 : 3;
                int v = v0[k];
                if (mode == DitherMode::Nearest) {
                    // No clamp is needed here, since an undisturbed byte shifted down cannot pass
                    // the top value.
                    q[k] = v >> shift;
                } else if (mode == DitherMode::Diffusion) {
                    v += err[k][here][x + 1] >> 4;
                    q[k] = std::clamp(v >> shift, 0, top);
                    // The error is measured from the lower end of the step, not its middle: 255
                    // becomes 31, which stands for 248, and passes on 7.
                    const int e = std::clamp(v - (q[k] << shift), -32, 31);
                    err[k][here][x + 1] = 0;
                    err[k][here][x + 2] += 7 * e;
                    err[k][here ^ 1][x] += 3 * e;
                    err[k][here ^ 1][x + 1] += 5 * e;
                    err[k][here ^ 1][x + 2] += e;
                } else {
                    // The offset is not multiplied by 4 as it is for indices, because a step
                    // between words is only 8 wide. Noise runs from -8 to 7.
                    const int d = mode == DitherMode::Ordered
                                      ? theOrderedDither[((x & 3) << 2) | ((height - y) & 3)]
                                      : (noise[n] & 15) - 8;
                    // 6-bit green takes half the offset to suit its half-size step. The clamp is
                    // needed at the ends: 255 + 7 = 262 would give 32 in 5 bits.
                    q[k] = std::clamp((v + (g6 ? d >> 1 : d)) >> shift, 0, top);
                }
            }
            // One random value is used up for a whole pixel, not one for each channel.
            n += mode == DitherMode::Noise;
            out.push_back(uint16_t(six ? q[0] << 11 | q[1] << 5 | q[2] : q[0] << 10 | q[1] << 5 | q[2]));
        }
    }
    return out;
}

TEST(PixelConversionTest, TwentyFourToWordsFollowsTheDirectDitherMode) {
    const int width = 11, height = 6;
    Surface src(Size(width, height), 24, nullptr, SurfaceKind::Memory, Bgr24);
    FillRandom(src, 31);
    std::mt19937 rng(6);
    theNoise.clear();
    for (int i = 0; i < width * height; ++i) {
        theNoise.push_back(int(rng() & 0x7FFF));
    }
    Setting<int (*)()> random(theDitherRandom, ScriptedRandom);
    for (DitherMode mode :
         {DitherMode::Nearest, DitherMode::Diffusion, DitherMode::Ordered, DitherMode::Noise}) {
        // Conversions to 15 and 16 bits obey a dither setting of their own, separate from the one
        // for indices.
        Setting<DitherMode> setting(theDirectDitherMode, mode);
        for (int depth : {15, 16}) {
            // Rewound for both depths, because either copy is compared with a reference that
            // starts at the first value.
            theNoiseAt = 0;
            Surface dst(Size(width, height), depth, nullptr, SurfaceKind::Memory);
            ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
            std::vector<uint16_t> got;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    got.push_back(Word(dst, x, y));
                }
            }
            EXPECT_EQ(got, ReferenceDirect(src, depth == 16, mode, theNoise)) << int(mode) << " " << depth;
        }
    }
}

// ---- key carry-over ----

TEST(PixelConversionTest, KeyIndexToWordsMovesLookalikesOneBlueStep) {
    Rgb colours[256] = {};
    colours[3] = Rgb{255, 0, 255};
    colours[4] = Rgb{255, 0, 255}; // the key colour a second time
    colours[5] = Rgb{10, 20, 30};
    PaletteHolder palette(UnfixedPalette(colours, 256));
    Surface src(Size(3, 1), 8, palette.p, SurfaceKind::Memory);
    // Index 3 is the key and index 4 an ordinary pixel of the same colour. Once the key is a
    // colour instead of an index, the second would turn transparent too unless its value is
    // changed.
    const uint8_t pixels[3] = {3, 4, 5};
    std::memcpy(src.Row(0), pixels, 3);
    DrawMode key;
    key.flags = DrawModeFlag::KeyIndex;
    key.keyIndex = 3;
    src.SetDrawMode(key);
    for (int depth : {15, 16, 24, 32}) {
        Surface dst(Size(3, 1), depth, nullptr, SurfaceKind::Memory);
        ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
        EXPECT_EQ(dst.Mode().flags, uint32_t(DrawModeFlag::KeyColor)) << depth;
        EXPECT_EQ(dst.Mode().keyColor, colours[3]);
        uint32_t p[3] = {};
        for (int x = 0; x < 3; ++x) {
            std::memcpy(&p[x], dst.Row(0) + x * BytesPerPixel(depth), BytesPerPixel(depth));
        }
        EXPECT_NE(p[0], p[1]) << depth;
        // The key pixel keeps its colour and the lookalike gives up one step of blue, 255 to 254
        // in bytes or 31 to 30 in words.
        EXPECT_EQ(p[0] ^ p[1], 1u) << depth; // blue's lowest bit, in every default layout
    }
}

TEST(PixelConversionTest, KeyColourToIndexKeysOnlyTheExactColour) {
    PaletteHolder palette(RandomPalette(12));
    Setting<DitherMode> nearest(theDitherMode, DitherMode::Nearest);
    Surface src(Size(3, 1), 24, nullptr, SurfaceKind::Memory, Rgb24);
    // The key itself, a quite different colour, and one that differs from the key by 1 in blue.
    // The last shares the key's cell, since 254 >> 3 and 255 >> 3 are both 31.
    const uint8_t pixels[9] = {255, 0, 255, 255, 255, 0, 255, 0, 254};
    std::memcpy(src.Row(0), pixels, 9);
    DrawMode key;
    key.flags = DrawModeFlag::KeyColor;
    key.keyColor = Rgb{255, 0, 255};
    src.SetDrawMode(key);
    Surface dst(Size(3, 1), 8, palette.p, SurfaceKind::Memory);
    ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
    const int k1 = palette.p->NearestIndex(Rgb{255, 0, 255}, true);
    EXPECT_EQ(dst.Mode().flags, uint32_t(DrawModeFlag::KeyIndex));
    EXPECT_EQ(dst.Mode().keyIndex, k1);
    EXPECT_EQ(dst.Row(0)[0], k1);
    EXPECT_NE(dst.Row(0)[1], k1); // (255, 255, 0) is not keyed
    EXPECT_NE(dst.Row(0)[2], k1); // its near neighbour came out as k1 and was moved off it
    // The runner-up is sought for the key colour with k1 barred, so the pixel stays close to its
    // colour without becoming transparent.
    EXPECT_EQ(dst.Row(0)[2], palette.p->SecondNearestIndex(Rgb{255, 0, 255}, k1));
}

TEST(PixelConversionTest, KeyNearestToEntryZeroStillGetsARealRunnerUp) {
    Rgb colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    PaletteHolder palette(UnfixedPalette(colours, 256));
    Setting<DitherMode> nearest(theDitherMode, DitherMode::Nearest);
    Surface src(Size(2, 1), 24, nullptr, SurfaceKind::Memory, Rgb24);
    // Both pixels fall in cell 0, whose centre (4, 2, 4) is nearest to grey 3. They therefore come
    // out with the same index, although only the first has the key colour.
    const uint8_t pixels[6] = {0, 0, 0, 1, 1, 1};
    std::memcpy(src.Row(0), pixels, 6);
    DrawMode key;
    key.flags = DrawModeFlag::KeyColor;
    key.keyColor = Rgb{0, 0, 0};
    src.SetDrawMode(key);
    Surface dst(Size(2, 1), 8, palette.p, SurfaceKind::Memory);
    ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
    // Black is the search's nearest at entry 0; the pixel that came out as the key's index gets a real
    // runner-up (a near black), not index 255 (white).
    const int k1 = palette.p->NearestIndex(Rgb{0, 0, 0}, true);
    // The full search finds entry 0, while the table gives k1 = 3. The runner-up has to avoid the
    // index really written, which is k1.
    EXPECT_EQ(palette.p->SearchNearest(Rgb{0, 0, 0}), 0);
    EXPECT_EQ(dst.Row(0)[0], k1);
    EXPECT_NE(dst.Row(0)[1], k1);
    EXPECT_LE(dst.Row(0)[1], 4);
}

TEST(PixelConversionTest, FifteenBitKeyBecomesTheSixteenBitKeyForm) {
    Surface src(Size(2, 1), 15, nullptr, SurfaceKind::Memory);
    const Rgb key{248, 4, 8};
    SetWord(src, 0, 0, uint16_t(31 << 10 | 0 << 5 | 1));          // the key in 5-5-5
    // The unused top bit must not stop the word from being recognised as the key.
    SetWord(src, 1, 0, uint16_t(31 << 10 | 0 << 5 | 1) | 0x8000); // the same colour, top bit set
    DrawMode mode;
    mode.flags = DrawModeFlag::KeyColor;
    mode.keyColor = key;
    src.SetDrawMode(mode);
    Surface dst(Size(2, 1), 16, nullptr, SurfaceKind::Memory);
    ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
    // Plain widening would leave green at 0, because 4 >> 3 is 0 in the source. Key pixels are
    // therefore written as the key colour packed for 16 bits, or they would no longer match the
    // key.
    const uint16_t form = uint16_t(31 << 11 | 1 << 5 | 1); // green 4 >> 2 = 1
    EXPECT_EQ(Word(dst, 0, 0), form);
    EXPECT_EQ(Word(dst, 1, 0), form);
    EXPECT_EQ(dst.Mode().flags, uint32_t(DrawModeFlag::KeyColor));
    EXPECT_EQ(dst.Mode().keyColor, key);
}

TEST(PixelConversionTest, DitheredLookalikesOfTheKeyAreMovedOffIt) {
    // 24 -> 15 with the key (248, 0, 248): a neighbour that rounds to the key form moves one step.
    Setting<DitherMode> nearest(theDirectDitherMode, DitherMode::Nearest);
    Surface src(Size(2, 1), 24, nullptr, SurfaceKind::Memory, Rgb24);
    // 250 >> 3 is 31, 3 >> 3 is 0 and 249 >> 3 is 31, the same word as the key. Blue then drops
    // from 31 to 30 in the second pixel only.
    const uint8_t pixels[6] = {248, 0, 248, 250, 3, 249};
    std::memcpy(src.Row(0), pixels, 6);
    DrawMode mode;
    mode.flags = DrawModeFlag::KeyColor;
    mode.keyColor = Rgb{248, 0, 248};
    src.SetDrawMode(mode);
    Surface dst(Size(2, 1), 15, nullptr, SurfaceKind::Memory);
    ASSERT_TRUE(CopyPixels(src, dst, nullptr, nullptr));
    EXPECT_EQ(Word(dst, 0, 0), 31 << 10 | 31);
    EXPECT_EQ(Word(dst, 1, 0), 31 << 10 | 30);
}

TEST(PixelConversionTest, ConvertersWithoutTheirPaletteWriteNothing) {
    uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t dst[8] = {};
    DrawMode mode;
    mode.flags = DrawModeFlag::KeyIndex | DrawModeFlag::KeyColor;
    mode.keyIndex = 1;
    // Convert8To8 stands in both lists because it needs the palettes of both sides.
    const RowConverter needSource[] = {Convert8To8, Convert8To15, Convert8To16, Convert8To24, Convert8To32};
    const RowConverter needTarget[] = {Convert8To8, Convert15To8, Convert16To8, Convert24To8, Convert32To8};
    PaletteHolder palette(new Palette(PalettePreset::GreyRamp));
    for (RowConverter c : needSource) {
        // The converters are called directly, without CopyPixels in between, for a single pixel
        // that fits in the 8-byte buffers.
        c(src, 8, Indexed8, nullptr, dst, 8, NoFormat, palette.p, 1, 1, &mode);
    }
    for (RowConverter c : needTarget) {
        c(src, 8, NoFormat, palette.p, dst, 8, Indexed8, nullptr, 1, 1, &mode);
    }
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 8), std::vector<uint8_t>(8, 0));
    // A converter that gives up must leave the draw mode alone as well, or the key would no longer
    // fit the pixels.
    EXPECT_EQ(mode.flags, uint32_t(DrawModeFlag::KeyIndex | DrawModeFlag::KeyColor));
    EXPECT_EQ(mode.keyIndex, 1);
}

// ---- CopyPixels as a whole ----

TEST(PixelConversionTest, ClippingAndFailures) {
    Surface src(Size(4, 3), 24, nullptr, SurfaceKind::Memory);
    Surface dst(Size(5, 5), 32, nullptr, SurfaceKind::Memory);
    FillRandom(src, 41);
    Surface empty(SurfaceKind::Memory);
    EXPECT_FALSE(CopyPixels(empty, dst, nullptr, nullptr));
    EXPECT_FALSE(CopyPixels(src, empty, nullptr, nullptr));
    const Rect outside = Rect::FromLtrb(10, 10, 20, 20);
    EXPECT_FALSE(CopyPixels(src, dst, &outside, nullptr));
    // The corner lies inside the source, but the rect has no rows, and that counts as a failure
    // too.
    const Rect flat = Rect::FromXywh(0, 0, 4, 0);
    EXPECT_FALSE(CopyPixels(src, dst, &flat, nullptr));
    // A negative source corner moves the destination corner.
    const Rect s = Rect::FromLtrb(-1, -2, 3, 3);
    const Rect d = Rect::FromXywh(0, 0, 5, 5);
    // The source rect is cut from (-1, -2) to (0, 0), so the destination corner moves by the same
    // (1, 2). What remains is 3 by 3 pixels, at columns 1-3 and rows 2-4.
    ASSERT_TRUE(CopyPixels(src, dst, &s, &d));
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 5;
            const uint32_t got = Long(dst, x, y);
            if (!inside) {
                EXPECT_EQ(got, 0u) << x << "," << y;
                continue;
            }
            // Undoes the shift of (1, 2) to find the source pixel.
            const uint8_t* p = src.Row(y - 2) + 3 * (x - 1);
            EXPECT_EQ(got, PackRgb(Rgb{p[2], p[1], p[0]}, Xrgb32)) << x << "," << y;
        }
    }
}

TEST(PixelConversionTest, SwappedWordSourcesAreReadWithoutTouchingTheSource) {
    Surface src(Size(3, 2), 15, nullptr, SurfaceKind::Memory, Rgb555Swapped);
    ASSERT_EQ(src.Format(), Rgb555Swapped);
    FillRandom(src, 51);
    const std::vector<uint8_t> before = TopDown(src);
    Surface a(Size(3, 2), 24, nullptr, SurfaceKind::Memory);
    Surface b(Size(3, 2), 24, nullptr, SurfaceKind::Memory);
    ASSERT_TRUE(CopyPixels(src, a, nullptr, nullptr));
    // The words must be put in native order somewhere other than in the source. A swap left behind
    // in it would also make the second copy differ from the first.
    EXPECT_EQ(TopDown(src), before);
    ASSERT_TRUE(CopyPixels(src, b, nullptr, nullptr));
    EXPECT_EQ(TopDown(a), TopDown(b));
    // In the swapped format the high byte comes first in memory.
    const uint16_t native = uint16_t(before[1] | before[0] << 8);
    EXPECT_EQ(a.Row(0)[2], (native >> 10 & 31) * 8 + 4);
    EXPECT_EQ(a.Row(0)[0], (native & 31) * 8 + 4);
}

// Every depth pair, both storage orders on both sides and rects partly outside: the top-down result
// does not depend on how the rows are stored.
TEST(PixelConversionTest, BottomUpAndTopDownStorageGiveTheSameImage) {
    PaletteHolder palette(RandomPalette(61));
    const int depths[] = {8, 15, 16, 24, 32};
    const Rect srcRects[] = {Rect::FromXywh(0, 0, 7, 5), Rect::FromLtrb(-2, -1, 5, 4),
                             Rect::FromLtrb(3, 2, 9, 9)};
    // The destination rect begins one row above the surface and reaches past its edges, so both
    // sides are clipped together.
    const Rect dstRect = Rect::FromLtrb(1, -1, 8, 6);
    for (int sd : depths) {
        for (int dd : depths) {
            for (const Rect& sr : srcRects) {
                // Indexed by the storage of the source and then of the destination, where 1 asks
                // for a DIB section.
                std::vector<uint8_t> results[2][2];
                for (int sk = 0; sk < 2; ++sk) {
                    for (int dk = 0; dk < 2; ++dk) {
                        // A DIB section asked for 16 bits holds 15: 16 bits are only stored top-down.
                        const SurfaceKind srcKind =
                            sk && sd != 16 ? SurfaceKind::DibSection : SurfaceKind::Memory;
                        const SurfaceKind dstKind =
                            dk && dd != 16 ? SurfaceKind::DibSection : SurfaceKind::Memory;
                        Surface src(Size(7, 5), sd, palette.p, srcKind);
                        Surface dst(Size(6, 4), dd, palette.p, dstKind);
                        ASSERT_TRUE(src.HasPixels() && dst.HasPixels());
                        // Seeded by the depth pair alone, so the four storage combinations start
                        // from the same picture.
                        std::mt19937 rng(sd * 100 + dd);
                        for (int y = 0; y < 5; ++y) {
                            for (int i = 0; i < 7 * BytesPerPixel(sd); ++i) {
                                src.Row(y)[i] = uint8_t(rng());
                            }
                        }
                        // The result is not looked at, because the comparisons below would show a
                        // copy that failed.
                        CopyPixels(src, dst, &sr, &dstRect);
                        results[sk][dk] = TopDown(dst);
                    }
                }
                SCOPED_TRACE(testing::Message()
                             << sd << " -> " << dd << " rect " << sr.left << "," << sr.top);
                EXPECT_EQ(results[0][0], results[0][1]);
                EXPECT_EQ(results[0][0], results[1][0]);
                EXPECT_EQ(results[0][0], results[1][1]);
                // Four blank images would agree as well, so this makes sure that something was
                // copied.
                EXPECT_NE(results[0][0], std::vector<uint8_t>(results[0][0].size(), 0));
            }
        }
    }
}

} // namespace
