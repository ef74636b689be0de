/*
 * Checks bitmap fonts read from a small resource file and fonts made from the system's faces.
 * FontTest writes glyph strips with known widths to a temporary file, opens it through theMsfFile,
 * loads fonts with Font::FromResource and inspects the pixels DrawPort leaves on a white surface.
 * SystemFontTest needs no file and takes most of its expected numbers from the GDI font object
 * itself, so they hold for whatever face the machine supplies. Fonts are shared between callers,
 * so both fixtures end with Font::FreeAll.
 */
#include "stage/Font.h"

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "graphics/AlphaMask.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "platform/GdiFont.h"
#include "stage/DrawPort.h"
#include "tests/support/TempFolder.h"
#include "writers/FontWriter.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace {

constexpr int kGlyphHeight = 6;

// Codes not set here keep width 0. The strip is 1 + 3 + 4 + 2 = 10 columns wide with the glyphs in
// code order, and no two widths are equal, so a width looked up for the wrong character changes
// the sums tested.
FontWriter::Widths TestWidths() {
    FontWriter::Widths w{};
    w['a'] = 3;
    w['b'] = 4;
    w['c'] = 2;
    w[' '] = 1;
    return w;
}

uint8_t FullAlpha(int c) {
    return c == ' ' ? 0 : 63;
}

// Glyph c of the 'RIX ' strip is grey c.
uint8_t GreyOf(int c) {
    return static_cast<uint8_t>(c);
}

std::unique_ptr<Surface> Canvas(int width = 20, int height = 10) {
    auto s = std::make_unique<Surface>(Rect::FromXywh(0, 0, width, height), 24, nullptr, SurfaceKind::Memory);
    const Rgb white{255, 255, 255};
    s->FillRect(nullptr, &white);
    return s;
}

// Checks no bounds, so x and y must lie on the surface, and the step of three bytes fits 24-bit
// surfaces only.
Rgb At(const Surface& s, int x, int y) {
    const uint8_t* p = s.Row(y) + x * 3;
    return Rgb{p[2], p[1], p[0]}; // blue, green, red in memory
}

int CountNot(const Surface& s, const Rgb& colour) {
    int n = 0;
    for (int y = 0; y < s.Height(); ++y) {
        for (int x = 0; x < s.Width(); ++x) {
            n += !(At(s, x, y) == colour);
        }
    }
    return n;
}

class FontTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes googletest skip the test body, so no test runs against a file
    // that did not open.
    void SetUp() override {
        const FontWriter::Widths widths = TestWidths();
        const int stripWidth = FontWriter::StripWidth(widths);
        MsfWriter msf;
        // 10: coverage glyphs with their metrics in a 'FONT' entry of the same id.
        msf.Add(
            10, TypeCode("RAX "),
            PictureWriter::Rax(stripWidth, kGlyphHeight, FontWriter::Strip(widths, kGlyphHeight, FullAlpha)));
        msf.Add(10, TypeCode("FONT"), FontWriter::Font(5, 1, widths, "Strip Sans", 3));
        // 20: coloured glyphs, metrics at 21.
        PictureWriter::Layer layer;
        layer.width = stripWidth;
        layer.height = kGlyphHeight;
        layer.depth = 24;
        layer.format = Bgr24;
        const PictureWriter::Bytes grey = FontWriter::Strip(widths, kGlyphHeight, GreyOf);
        for (uint8_t g : grey) {
            layer.pixels.insert(layer.pixels.end(), {g, g, g});
        }
        msf.Add(20, TypeCode("RIX "), PictureWriter::Rix({layer}));
        // Ascent 4 differs from the 5 of font 10, which shows that the metrics came from this
        // entry; it carries no face name.
        msf.Add(21, TypeCode("RDX "), FontWriter::Rdx(4, 2, widths));
        // 30: glyphs of a type no font takes.
        msf.Add(30, TypeCode("WAVE"), PictureWriter::Bytes(16, 0));
        const std::string path = folder.PathOf("fonts.msf");
        ASSERT_TRUE(msf.WriteTo(path));
        ASSERT_TRUE(theMsfFile->Open(FileSpec(String(path.c_str()))));
    }
    void TearDown() override {
        // Fonts go before the file they were read from is closed, and none is left over for the
        // next test, which opens a file of its own.
        Font::FreeAll();
        theMsfFile->Close();
    }
    TempFolder folder;
};

TEST_F(FontTest, ACoverageFontTakesItsMetricsFaceAndStyleFromTheFontEntry) {
    BitmapFont* font = Font::FromResource(10, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->IsGdiFont());
    ASSERT_TRUE(font->HasGlyphs());
    EXPECT_EQ(font->height, kGlyphHeight);
    EXPECT_EQ(font->ascent, 5);
    EXPECT_EQ(font->descent, 1);
    EXPECT_STREQ(font->faceName.Text(), "Strip Sans");
    EXPECT_EQ(font->style, 3);
    // A position is the sum of the widths before it: 0, then 1, 1 + 3 = 4, 4 + 4 = 8. 'd' has no
    // width but still gets 8 + 2 = 10, the column where 'c' ends.
    EXPECT_EQ(font->positions[uint8_t(' ')], 0);
    EXPECT_EQ(font->positions[uint8_t('a')], 1);
    EXPECT_EQ(font->positions[uint8_t('b')], 4);
    EXPECT_EQ(font->positions[uint8_t('c')], 8);
    EXPECT_EQ(font->positions[uint8_t('d')], 10);
    EXPECT_EQ(Font::FromResource(10, 0), font);
    EXPECT_EQ(Font::FromResource(0, 0), nullptr);
}

TEST_F(FontTest, TextWidthStopsAtTheCountOrANul) {
    BitmapFont* font = Font::FromResource(10, 0);
    EXPECT_EQ(font->TextWidth("ab", 1), 3);
    EXPECT_EQ(font->TextWidth("ab", 2), 7);
    // The NUL ends the text after 'a' though the count allows three characters, so the result is 3
    // and not 7.
    EXPECT_EQ(font->TextWidth("a\0b", 3), 3);
    EXPECT_EQ(font->TextWidth(nullptr, 3), 0);
    auto canvas = Canvas();
    DrawPort port(canvas.get());
    EXPECT_EQ(port.TextWidth("abc", 3, font), 9);
}

TEST_F(FontTest, ACoverageFontDrawsInTheColourItIsGiven) {
    BitmapFont* font = Font::FromResource(10, 0);
    auto canvas = Canvas();
    const Rgb red{255, 0, 0};
    {
        DrawPort port(canvas.get());
        port.DrawText("ab", 2, 2, 6, font, &red, true, nullptr);
    }
    // The box is rows 1..6 (baseline 6, ascent 5), columns 2..8.
    EXPECT_EQ(At(*canvas, 2, 1), red);
    EXPECT_EQ(At(*canvas, 8, 6), red);
    EXPECT_EQ(At(*canvas, 1, 3), (Rgb{255, 255, 255}));
    EXPECT_EQ(At(*canvas, 9, 3), (Rgb{255, 255, 255}));
    EXPECT_EQ(At(*canvas, 4, 0), (Rgb{255, 255, 255}));
    // Exactly 42 pixels, which catches gaps inside the box as well as strays that the sampled
    // points miss.
    EXPECT_EQ(CountNot(*canvas, Rgb{255, 255, 255}), 7 * kGlyphHeight);
}

TEST_F(FontTest, AColouredFontDrawsItsOwnColoursWhateverIsAsked) {
    BitmapFont* font = Font::FromResource(20, 21);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->HasGlyphs());
    EXPECT_EQ(font->ascent, 4);
    EXPECT_STREQ(font->faceName.Text(), "");
    auto canvas = Canvas();
    const Rgb red{255, 0, 0};
    {
        DrawPort port(canvas.get());
        port.DrawText("b", 1, 0, 4, font, &red, true, nullptr);
    }
    // Baseline 4 less ascent 4 puts the top at row 0, and 'b' is 4 wide, so these two points are
    // opposite corners of the 4 x 6 glyph. They hold the strip's grey, 98, and not the red passed
    // in.
    EXPECT_EQ(At(*canvas, 0, 0), (Rgb{'b', 'b', 'b'}));
    EXPECT_EQ(At(*canvas, 3, 5), (Rgb{'b', 'b', 'b'}));
}

TEST_F(FontTest, WithoutGlyphsAFontDrawsNothingAndMeasuresZero) {
    BitmapFont* font = Font::FromResource(30, 0);
    // An unusable glyph type still yields a font object, so a non-null result does not promise
    // visible text; HasGlyphs tells the two apart.
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->HasGlyphs());
    EXPECT_EQ(font->TextWidth("abc", 3), 0);
    auto canvas = Canvas();
    DrawPort port(canvas.get());
    port.DrawText("abc", 3, 0, 5, font, nullptr, true, nullptr);
    EXPECT_EQ(CountNot(*canvas, Rgb{255, 255, 255}), 0);
}

TEST_F(FontTest, ClippedTextDrawsOnlyInsideTheClip) {
    BitmapFont* font = Font::FromResource(10, 0);
    const Rgb black{0, 0, 0};
    auto whole = Canvas();
    auto inside = Canvas();
    auto cut = Canvas();
    {
        DrawPort a(whole.get());
        a.DrawText("abc", 3, 1, 6, font, &black, true, nullptr);
        DrawPort b(inside.get());
        const Rect roomy = Rect::FromXywh(0, 0, 20, 10);
        b.DrawText("abc", 3, 1, 6, font, &black, true, &roomy);
        DrawPort c(cut.get());
        // The text covers columns 1..9 and rows 1..6: 'a' on 1..3, 'b' on 4..7, 'c' on 8..9. Right
        // and bottom are exclusive, so the clip leaves columns 3..8 and rows 2..4, 18 pixels. It
        // cuts into 'a' on the left and 'c' on the right, and trims rows above and below.
        const Rect clip = Rect::FromLtrb(3, 2, 9, 5);
        c.DrawText("abc", 3, 1, 6, font, &black, true, &clip);
    }
    EXPECT_EQ(CountNot(*inside, Rgb{255, 255, 255}), CountNot(*whole, Rgb{255, 255, 255}));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inClip = y >= 2 && y < 5 && x >= 3 && x < 9;
            EXPECT_EQ(At(*cut, x, y), inClip ? At(*whole, x, y) : (Rgb{255, 255, 255})) << x << "," << y;
        }
    }
}

// Text placed at the ends of the coordinate range lands nowhere and wraps nowhere, unclipped, clipped
// to the target, or clipped to the whole range (where the clip's cut lies at the range's end too).
TEST_F(FontTest, TextAtTheEndsOfTheCoordinateRangeDrawsNothing) {
    BitmapFont* font = Font::FromResource(10, 0);
    ASSERT_NE(font, nullptr);
    const int lo = std::numeric_limits<int>::min();
    const int hi = std::numeric_limits<int>::max();
    const Rgb black{0, 0, 0};
    const Rect target = Rect::FromLtrb(0, 0, 20, 10);
    // The width of this rectangle, hi - lo, does not fit in an int, so it must not be computed as
    // one.
    const Rect everywhere = Rect::FromLtrb(lo, lo, hi, hi);
    const Rect* clips[] = {nullptr, &target, &everywhere};
    // The text is 18 wide. From hi - 4 it passes the largest int within the first 'b'; from hi - 7
    // that 'b' ends exactly on it. Baseline lo + 2 less ascent 5 falls below the smallest int.
    // Signed overflow is undefined in C++, and a wrapped coordinate could land on the canvas.
    const Point places[] = {{hi - 4, 6}, {hi - 7, 20}, {hi, 6},         {1, lo + 2},
                            {1, hi},     {lo, 6},      {lo + 3, hi - 1}};
    auto canvas = Canvas();
    DrawPort port(canvas.get());
    for (const Point& p : places) {
        for (const Rect* clip : clips) {
            port.DrawText("abcabc", 6, p.x, p.y, font, &black, true, clip);
        }
    }
    // One count covers the 21 draws, so a failure does not tell which place or clip caused it.
    EXPECT_EQ(CountNot(*canvas, Rgb{255, 255, 255}), 0);
}

class SystemFontTest : public ::testing::Test {
protected:
    void TearDown() override { Font::FreeAll(); }
};

TEST_F(SystemFontTest, FontsAreSharedByExactFaceHeightAndStyle) {
    Font* times = Font::FindOrCreate("Times", 12, 0, nullptr, true);
    ASSERT_NE(times, nullptr);
    EXPECT_TRUE(times->IsGdiFont());
    EXPECT_EQ(Font::FindOrCreate("Times", 12, 0, nullptr, true), times);
    // Case matters in the face name, so this is a separate font even if the system picks the same
    // typeface for both.
    EXPECT_NE(Font::FindOrCreate("times", 12, 0, nullptr, true), times);
    EXPECT_NE(Font::FindOrCreate("Times", 13, 0, nullptr, true), times);
    EXPECT_NE(Font::FindOrCreate("Times", 12, 1, nullptr, true), times);
    EXPECT_EQ(Font::FindOrCreate(nullptr, 12, 0, nullptr, true), nullptr);
}

TEST_F(SystemFontTest, ABitmapFontIsRenderedFromTheGdiFontAlreadyThere) {
    Font* gdi = Font::FindOrCreate("Sans", 14, 0, nullptr, true);
    ASSERT_NE(gdi->GdiObject(), nullptr);
    Font* bitmap = Font::FindOrCreate("Sans", 14, 0, nullptr, false);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FALSE(bitmap->IsGdiFont());
    int gdiFonts = 0;
    // The GDI font was made first, so the bitmap font has one to render from. Had it made another
    // for itself, the count would be 2.
    for (Font* f = Font::First(); f; f = f->next) {
        gdiFonts += f->IsGdiFont() && f->height == 14 && std::string(f->faceName.Text()) == "Sans";
    }
    EXPECT_EQ(gdiFonts, 1);
    EXPECT_EQ(Font::FindOrCreate("Sans", 14, 0, nullptr, false), bitmap);
    // Its widths and metrics are the system font's.
    for (int c = 32; c < 256; ++c) {
        EXPECT_EQ(bitmap->widths[c], gdi->CharWidths(nullptr)[c]) << c;
    }
    EXPECT_EQ(bitmap->ascent, gdi->Ascent(nullptr));
    EXPECT_EQ(bitmap->descent, gdi->Descent(nullptr));
    // 'H' comes out solid somewhere and clear at its far corners.
    auto canvas = Canvas(40, 20);
    const Rgb black{0, 0, 0};
    {
        DrawPort port(canvas.get());
        port.DrawText("H", 1, 2, 15, bitmap, &black, true, nullptr);
    }
    EXPECT_GT(CountNot(*canvas, Rgb{255, 255, 255}), 10);
    EXPECT_EQ(At(*canvas, 39, 0), (Rgb{255, 255, 255}));
}

TEST_F(SystemFontTest, MetricsComeFromTheRasteriserEvenWithoutAContext) {
    Font* font = Font::FindOrCreate("Sans", 20, 0, nullptr, true);
    ASSERT_NE(font->GdiObject(), nullptr);
    const platform::FontMetrics& m = font->GdiObject()->Metrics();
    auto memory = Canvas();
    DrawPort noContext(memory.get());
    // Without a context, Measure has to get its numbers from the font object; the assertion keeps
    // that condition true.
    ASSERT_EQ(noContext.Context(), nullptr);
    font->Measure(&noContext);
    // Internal leading is left out of the ascent, so ascent plus descent comes near the 20 asked
    // for; the range 18 to 26 leaves room for differences between faces.
    EXPECT_EQ(font->ascent, m.ascent - m.internalLeading);
    EXPECT_EQ(font->descent, m.descent);
    EXPECT_GT(font->ascent, 0);
    EXPECT_GE(font->ascent + font->descent, 18);
    EXPECT_LE(font->ascent + font->descent, 26);
    const uint8_t text[] = "Wide mill";
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(font->widths[text[i]], font->GdiObject()->CharWidth(text[i]));
        sum += font->widths[text[i]];
    }
    // The width of a run is the plain sum of its character widths, with no kerning added.
    EXPECT_EQ(sum, font->GdiObject()->TextWidth(text, 9));
    EXPECT_GT(font->widths[uint8_t('W')], font->widths[uint8_t('i')]);
}

// The mask counts, per block of 2^q x 2^q samples, the pixels the big font inks.
TEST_F(SystemFontTest, TextMaskCountsTheInkOfEachBlock) {
    const int h = 12;
    const int q = 2;
    Font* font = Font::FindOrCreate("Sans", h, 0, nullptr, true);
    Font* big = Font::FindOrCreate("Sans", h << q, 0, nullptr, true);
    ASSERT_NE(big->GdiObject(), nullptr);
    auto probe = std::make_unique<Surface>(Rect::FromXywh(0, 0, 1, 1), 8, nullptr, SurfaceKind::DibSection);
    DrawPort port(probe.get());
    AlphaMask* mask = port.MakeTextMask(&port, "Ag", 2, font, q);
    ASSERT_NE(mask, nullptr);
    const int w = port.TextWidth("Ag", 2, font);
    ASSERT_EQ(mask->surface.Width(), w);
    ASSERT_EQ(mask->surface.Height(), h);
    const platform::TextCoverage ink =
        big->GdiObject()->Rasterize(reinterpret_cast<const uint8_t*>("Ag"), 2, false);
    // Row of the baseline in the grid of 12 << 2 = 48 sample rows, with the big font's descent
    // kept below it.
    const int baseline = (h << q) - big->Descent(nullptr);
    int inked = 0;
    for (int my = 0; my < h; ++my) {
        for (int mx = 0; mx < w; ++mx) {
            int c = 0;
            for (int sy = 0; sy < (1 << q); ++sy) {
                for (int sx = 0; sx < (1 << q); ++sx) {
                    // Moves a sample from the mask's grid to the ink bitmap, which has an origin
                    // and baseline of its own. Samples outside the bitmap count as clear, and the
                    // bounds test keeps At within its data.
                    const int col = (mx << q) + sx + ink.originX;
                    const int row = (my << q) + sy - baseline + ink.baseline;
                    if (col >= 0 && col < ink.width && row >= 0 && row < ink.height) {
                        c += ink.At(col, row) >= 128;
                    }
                }
            }
            // Scales the count of 16 samples to 0..63, then lifts partial coverage by 5. A count
            // of 8 gives 504 >> 4 = 31, then 36; 1 gives 3, then 8; 15 gives 59 and stays; 16
            // gives 63 and stays. The limit of 58 keeps the sum within 63, and an empty block
            // stays 0.
            int want = (c * 63) >> (2 * q);
            want += want >= 1 && want <= 58 ? 5 : 0;
            EXPECT_EQ(mask->AlphaAt(mx, my), want) << mx << "," << my;
            inked += c;
        }
    }
    // Guards against a blank mask matching a blank expectation.
    EXPECT_GT(inked, 0);
    // The caller lets go of the mask with Release. The two calls below return null, for a shift of
    // 4 and for no font, so they leave nothing to release.
    mask->Release();
    EXPECT_EQ(port.MakeTextMask(&port, "Ag", 2, font, 4), nullptr);
    EXPECT_EQ(port.MakeTextMask(&port, "Ag", 2, nullptr, 2), nullptr);
}

} // namespace
