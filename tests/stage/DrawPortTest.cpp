/*
 * Checks drawing from the bottom up: DeviceContext shapes on surfaces of several depths, then
 * DrawPort modes, clips, layered pictures and text, then drawing into a StageWindow, and last the
 * switching of the screen mode. Surfaces from MakeSurface start white, so whatever was drawn can
 * be found by comparing pixels. Picture and Count turn a surface into text or a number for one
 * colour, which lets one expectation serve every depth. A DrawPort keeps its surface locked while
 * it lives, whereas tests that use a DeviceContext directly take a SurfaceLock themselves.
 */
#include "stage/DrawPort.h"

#include "graphics/Palette.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "platform/Display.h"
#include "platform/GdiFont.h"
#include "platform/headless/HeadlessBackend.h"
#include "stage/DeviceContext.h"
#include "stage/DisplayMode.h"
#include "stage/Font.h"
#include "stage/StageStartup.h"
#include "stage/StageWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kWhite{255, 255, 255};

// 8-bit surfaces get the default preset, which holds pure red, blue, black and white.
Palette* Preset() {
    // One palette shared by the 8-bit surfaces and never deleted, so it outlives them all.
    static Palette* preset = new Palette(PalettePreset::Default);
    return preset;
}

std::unique_ptr<Surface> MakeSurface(SurfaceKind kind, int depth, int width = 16, int height = 12) {
    auto s = std::make_unique<Surface>(Rect::FromXywh(0, 0, width, height), depth,
                                       depth == 8 ? Preset() : nullptr, kind);
    s->FillRect(nullptr, &kWhite);
    return s;
}

// The bytes a colour takes in the surface's own form.
std::vector<uint8_t> ColourBytes(const Surface& s, const Rgb& colour) {
    // The surface's own fill code renders the colour, so the bytes follow its depth, format and
    // palette. Four bytes hold the widest pixel, and only the first BytesPerPixel are returned,
    // for example 3 at 24 bits.
    uint8_t scratch[4] = {};
    Surface::FillRect(scratch, 4, 1, s.Depth(), s.Format(), false, nullptr, colour, s.PaletteAttachment());
    return std::vector<uint8_t>(scratch, scratch + BytesPerPixel(s.Depth()));
}

// Compares stored bytes, not Rgb values. Two colours that land on the same palette entry would
// count as equal, which is why the tests keep to colours the preset holds exactly.
bool Is(const Surface& s, int x, int y, const Rgb& colour) {
    const int bpp = BytesPerPixel(s.Depth());
    const std::vector<uint8_t> want = ColourBytes(s, colour);
    return std::memcmp(s.Row(y) + x * bpp, want.data(), bpp) == 0;
}

// The surface as text: '#' for the colour, '.' for anything else.
std::string Picture(const Surface& s, const Rgb& colour) {
    // One line of text per row, top row first, so a failed comparison prints both pictures in
    // readable form.
    std::string out;
    for (int y = 0; y < s.Height(); ++y) {
        for (int x = 0; x < s.Width(); ++x) {
            out += Is(s, x, y, colour) ? '#' : '.';
        }
        out += '\n';
    }
    return out;
}

int Count(const Surface& s, const Rgb& colour) {
    int n = 0;
    for (int y = 0; y < s.Height(); ++y) {
        for (int x = 0; x < s.Width(); ++x) {
            n += Is(s, x, y, colour);
        }
    }
    return n;
}

struct DepthCase {
    int depth;
    SurfaceKind kind;
};

class DeviceContextShapes : public ::testing::TestWithParam<DepthCase> {};

// Shapes land on the same pixels whatever the depth and the row order.
TEST_P(DeviceContextShapes, FramesFillsEllipsesAndLinesInImageCoordinates) {
    auto s = MakeSurface(GetParam().kind, GetParam().depth, 8, 6);
    SurfaceLock lock(s.get());
    DeviceContext dc(s.get());
    ASSERT_TRUE(dc.HasPixels());
    // Pen 0 still draws a frame 1 pixel wide. Right and bottom edges are exclusive: a 5 by 4 rect
    // marks columns 0 to 4 and rows 0 to 3.
    dc.FrameRect(Rect::FromXywh(0, 0, 5, 4), kRed, 0);
    EXPECT_EQ(Picture(*s, kRed), "#####...\n"
                                 "#...#...\n"
                                 "#...#...\n"
                                 "#####...\n"
                                 "........\n"
                                 "........\n");
    // 2 by 2 pixels, the last one at 7,5. The count has to be taken before the line below adds
    // more blue.
    dc.FillSolidRect(Rect::FromLtrb(6, 4, 8, 6), kBlue);
    EXPECT_EQ(Count(*s, kBlue), 4);
    EXPECT_TRUE(Is(*s, 7, 5, kBlue));
    // The last point is left out, as LineTo does.
    dc.Line(Point{0, 5}, Point{4, 5}, kBlue, 1);
    EXPECT_TRUE(Is(*s, 0, 5, kBlue) && Is(*s, 3, 5, kBlue));
    EXPECT_FALSE(Is(*s, 4, 5, kBlue));
}

TEST_P(DeviceContextShapes, EllipseIsSymmetricAndInsideItsRect) {
    auto s = MakeSurface(GetParam().kind, GetParam().depth, 12, 10);
    SurfaceLock lock(s.get());
    DeviceContext dc(s.get());
    // The first colour fills and the second outlines; null leaves that part out.
    dc.Ellipse(Rect::FromLtrb(1, 1, 11, 9), &kRed, nullptr, 1);
    const std::string picture = Picture(*s, kRed);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool set = Is(*s, x, y, kRed);
            // The rect covers columns 1 to 10 and rows 1 to 8, so 11 - x and 9 - y mirror it onto
            // itself: column 1 meets column 10, row 1 meets row 8. The outermost pixels lie
            // outside the rect and must stay clear.
            EXPECT_EQ(set, Is(*s, 11 - x, y, kRed)) << picture;
            EXPECT_EQ(set, Is(*s, x, 9 - y, kRed)) << picture;
            if (x == 0 || y == 0 || x == 11 || y == 9) {
                EXPECT_FALSE(set) << picture;
            }
        }
    }
    EXPECT_TRUE(Is(*s, 6, 5, kRed));
    // The corner belongs to the rect but lies outside the curve, so a plain filled rect would fail
    // here.
    EXPECT_FALSE(Is(*s, 1, 1, kRed));
}

INSTANTIATE_TEST_SUITE_P(
    Depths, DeviceContextShapes,
    ::testing::Values(DepthCase{8, SurfaceKind::DibSection}, DepthCase{15, SurfaceKind::DibSection},
                      DepthCase{16, SurfaceKind::Memory}, DepthCase{24, SurfaceKind::DibSection},
                      DepthCase{24, SurfaceKind::Memory}, DepthCase{32, SurfaceKind::Memory}));

TEST(DeviceContextTest, InvertTwiceGivesThePixelsBackAndKeepsTheUnusedBitOf555) {
    auto s = MakeSurface(SurfaceKind::DibSection, 15, 4, 2);
    SurfaceLock lock(s.get());
    DeviceContext dc(s.get());
    dc.InvertRect(Rect::FromXywh(0, 0, 2, 1));
    // The two bytes are joined low byte first. White is 0x7FFF in this format and becomes 0;
    // inverting all sixteen bits would leave 0x8000.
    const uint16_t inverted = s->Row(0)[0] | s->Row(0)[1] << 8;
    EXPECT_EQ(inverted, 0);
    EXPECT_TRUE(Is(*s, 2, 0, kWhite));
    dc.InvertRect(Rect::FromXywh(0, 0, 2, 1));
    // All 8 pixels of the 4 by 2 surface are white again, including the two that were inverted
    // twice.
    EXPECT_EQ(Count(*s, kWhite), 8);
}

TEST(DeviceContextTest, ClipCutsEveryShape) {
    auto s = MakeSurface(SurfaceKind::DibSection, 24, 8, 8);
    SurfaceLock lock(s.get());
    DeviceContext dc(s.get());
    // The clip is half-open as well: columns 2 and 3 by rows 2 and 3, so 4 pixels. All three
    // shapes use red, so a leak from any of them raises the count.
    const Rect clip = Rect::FromLtrb(2, 2, 4, 4);
    dc.SelectClipRect(&clip);
    dc.FillSolidRect(Rect::FromXywh(0, 0, 8, 8), kRed);
    dc.Line(Point{0, 0}, Point{8, 8}, kRed, 3);
    dc.Ellipse(Rect::FromXywh(0, 0, 8, 8), &kRed, &kRed, 2);
    EXPECT_EQ(Count(*s, kRed), 4);
    EXPECT_TRUE(Is(*s, 2, 2, kRed) && Is(*s, 3, 3, kRed));
}

// Shapes reaching far past the surface walk only what can land on it: no overflow, no endless loop.
TEST(DeviceContextTest, ShapesAtExtremeCoordinatesEndAndStayOnTheSurface) {
    auto s = MakeSurface(SurfaceKind::DibSection, 24, 8, 6);
    SurfaceLock lock(s.get());
    DeviceContext dc(s.get());
    const int lo = std::numeric_limits<int>::min();
    const int hi = std::numeric_limits<int>::max();
    // The distance from lo to hi does not fit in an int, so the width and height of these shapes
    // cannot be computed in that type. The surface has 8 by 6 pixels, and a count of 48 means it
    // is fully covered.
    dc.Line(Point{lo, lo}, Point{hi, hi}, kRed, hi);
    EXPECT_EQ(Count(*s, kRed), 48);
    // The colours alternate so that each full count can only come from the shape just drawn, not
    // from the one before it.
    dc.FrameRect(Rect::FromLtrb(lo, lo, hi, hi), kBlue, hi);
    EXPECT_EQ(Count(*s, kBlue), 48);
    // The outline runs far off the surface, so only the fill shows; in the next call there is no
    // fill and the huge pen covers everything.
    dc.Ellipse(Rect::FromLtrb(lo, lo, hi, hi), &kRed, &kWhite, 1);
    EXPECT_EQ(Count(*s, kRed), 48);
    dc.Ellipse(Rect::FromLtrb(lo, lo, hi, hi), nullptr, &kBlue, hi);
    EXPECT_EQ(Count(*s, kBlue), 48);
    // Only has to come to an end; the white fill after it resets the surface for the line.
    dc.InvertRect(Rect::FromLtrb(lo, lo, hi, hi));
    dc.FillSolidRect(Rect::FromLtrb(lo, lo, hi, hi), kWhite);
    dc.Line(Point{-2000000000, 3}, Point{2000000000, 3}, kRed, 1);
    EXPECT_EQ(Picture(*s, kRed), "........\n"
                                 "........\n"
                                 "........\n"
                                 "########\n"
                                 "........\n"
                                 "........\n");
}

// A line starting and ending far off the surface puts the same pixels on it as the whole line does.
TEST(DeviceContextTest, LineReachingPastTheSurfaceKeepsItsPixels) {
    struct LineCase {
        Point from, to;
        int pen;
    };
    // The second case is the first one reversed, since the direction of travel may decide which
    // pixel is chosen on a tie. The others vary the pen width and the slope.
    const LineCase cases[] = {{{-50, -13}, {70, 23}, 1},
                              {{70, 23}, {-50, -13}, 1},
                              {{-7, 40}, {12, -33}, 3},
                              {{15, -20}, {-4, 31}, 2},
                              {{-300, 2}, {300, 5}, 1}};
    for (const LineCase& c : cases) {
        // The whole line on a big surface, offset so that all of it lands there.
        const int ox = 400;
        // The ends reach from -300 to 300 in x and from -33 to 40 in y. Shifted by 400 and 100
        // they become 100 to 700 and 67 to 140, well inside 808 by 206, so the whole line is drawn
        // uncut.
        const int oy = 100;
        auto whole = MakeSurface(SurfaceKind::Memory, 24, 808, 206);
        auto part = MakeSurface(SurfaceKind::Memory, 24, 8, 6);
        {
            SurfaceLock wholeLock(whole.get());
            DeviceContext dc(whole.get());
            dc.Line(Point{c.from.x + ox, c.from.y + oy}, Point{c.to.x + ox, c.to.y + oy}, kRed, c.pen);
            SurfaceLock partLock(part.get());
            DeviceContext cut(part.get());
            cut.Line(c.from, c.to, kRed, c.pen);
        }
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Pixel x,y of the small surface corresponds to x + 400, y + 100 of the big one.
                // Clipping may shorten the walk along the line, but it must not change the
                // rounding of the steps that remain.
                EXPECT_EQ(Is(*part, x, y, kRed), Is(*whole, x + ox, y + oy, kRed))
                    << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y << " at " << x << ","
                    << y;
            }
        }
    }
}

// One DrawRect call and the pixels it should leave. The name is only for failure messages: test
// names allow no spaces or commas, so the suite numbers its cases instead.
struct RectCase {
    const char* name;
    SurfaceKind kind;
    bool fill;
    bool frame;
    int penWidth;
    int fillMode;
    int frameMode;
    int redPixels;  // fill colour
    int bluePixels; // frame colour
};

class DrawRectModes : public ::testing::TestWithParam<RectCase> {};

TEST_P(DrawRectModes, PaintWhatTheModesSay) {
    const RectCase& c = GetParam();
    // DibSection and Memory surfaces differ here because a port on a Memory surface has no device
    // context: a plain fill still works, but a frame is not drawn.
    auto s = MakeSurface(c.kind, 24, 10, 10);
    {
        DrawPort port(s.get());
        // A null colour and a mode are separate ways to leave a part out: fill mode 3 and frame
        // mode 5 suppress their part even when a colour is given.
        port.DrawRect(Rect::FromLtrb(1, 1, 9, 7), c.fill ? &kRed : nullptr, c.frame ? &kBlue : nullptr,
                      c.penWidth, c.fillMode, c.frameMode);
    }
    // The frame is painted over the edge of the fill. With pen 1 the inside is 6 by 4, so 24 red
    // pixels remain of the 48 and the other 24 turn blue.
    EXPECT_EQ(Count(*s, kRed), c.redPixels) << c.name;
    EXPECT_EQ(Count(*s, kBlue), c.bluePixels) << c.name;
}

// The rect is 8 wide and 6 tall: 48 pixels, a 1-pixel frame takes 24 of them, a 2-pixel frame 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawRectModes,
    ::testing::Values(
        RectCase{"fill and frame", SurfaceKind::DibSection, true, true, 1, 0, 0, 24, 24},
        RectCase{"frame only, fill mode none", SurfaceKind::DibSection, true, true, 1, 3, 0, 0, 24},
        RectCase{"pen 0 is 1 pixel", SurfaceKind::DibSection, false, true, 0, 0, 0, 0, 24},
        RectCase{"pen 2", SurfaceKind::DibSection, false, true, 2, 0, 0, 0, 40},
        RectCase{"frame mode 5 draws no frame", SurfaceKind::DibSection, true, true, 1, 0, 5, 48, 0},
        RectCase{"memory: fill, no frame", SurfaceKind::Memory, true, true, 1, 0, 0, 48, 0},
        RectCase{"memory: frame only draws nothing", SurfaceKind::Memory, false, true, 1, 0, 0, 0, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(DrawPortTest, InvertFillModeInvertsTheRect) {
    auto s = MakeSurface(SurfaceKind::DibSection, 24, 4, 4);
    {
        DrawPort port(s.get());
        // Fill mode 5 needs no colour. It turns the 2 by 2 white pixels black and leaves the other
        // 12 of the 16 as they were.
        port.DrawRect(Rect::FromXywh(0, 0, 2, 2), nullptr, nullptr, 1, 5, 3);
    }
    EXPECT_EQ(Count(*s, Rgb{0, 0, 0}), 4);
    EXPECT_EQ(Count(*s, kWhite), 12);
}

TEST(DrawPortTest, MemorySurfacePortHasNoContextAndDrawsNoShapes) {
    auto s = MakeSurface(SurfaceKind::Memory, 24, 6, 6);
    DrawPort port(s.get());
    // Callers must expect null here. Ellipses, lines and text depend on the context, so on such a
    // port they do nothing and a text width comes back as 0.
    EXPECT_EQ(port.Context(), nullptr);
    EXPECT_EQ(port.TargetSurface(), s.get());
    port.DrawEllipse(Rect::FromXywh(0, 0, 6, 6), &kRed, &kRed, 1, 0, 0);
    port.DrawLine(Point{0, 0}, Point{5, 5}, &kRed, 1);
    EXPECT_EQ(Count(*s, kRed), 0);
    EXPECT_EQ(port.TextWidth("abc", 3, nullptr), 0);
    EXPECT_FALSE(port.IsPrinting());
}

// The lock lasts exactly as long as the port: taken by the constructor and given back by the
// destructor, which is why tests close the port's scope before relying on the surface being free.
TEST(DrawPortTest, SurfacePortHoldsTheSurfaceLocked) {
    auto s = MakeSurface(SurfaceKind::DibSection, 8, 4, 4);
    {
        DrawPort port(s.get());
        EXPECT_EQ(s->LockCount(), 1);
    }
    EXPECT_EQ(s->LockCount(), 0);
}

TEST(ClipGuardTest, PutsBackTheClipItFoundOrNone) {
    auto s = MakeSurface(SurfaceKind::DibSection, 24, 8, 8);
    DrawPort port(s.get());
    DeviceContext* dc = port.Context();
    ASSERT_NE(dc, nullptr);
    {
        // There was no clip before, so the guard has to return the context to no clip at all, not
        // to an empty or full-size rect.
        ClipGuard guard(port, Rect::FromXywh(0, 0, 2, 2));
        ASSERT_TRUE(dc->ClipRegion().has_value());
        EXPECT_EQ(*dc->ClipRegion(), (Rect::FromXywh(0, 0, 2, 2)));
    }
    EXPECT_FALSE(dc->ClipRegion().has_value());
    // The second half starts from an existing clip, which must come back unchanged after a smaller
    // one was in force.
    const Rect outer = Rect::FromLtrb(1, 1, 7, 7);
    dc->SelectClipRect(&outer);
    { ClipGuard guard(port, Rect::FromLtrb(2, 2, 3, 3)); }
    ASSERT_TRUE(dc->ClipRegion().has_value());
    EXPECT_EQ(*dc->ClipRegion(), outer);
}

TEST(PictureDrawTest, VisibleLayersDrawAtTheirOffsetsCutToTheClip) {
    StartStage(); // surfaces reach ports through the stage's hooks
    PictureResource picture(Rect::FromXywh(0, 0, 4, 4), 24, nullptr);
    picture.FirstSurface()->FillRect(nullptr, &kRed);
    auto* layer = new Surface(Rect::FromXywh(0, 0, 2, 2), 24, nullptr);
    layer->FillRect(nullptr, &kBlue);
    layer->offset = Point{1, 1};
    picture.surfaces.Append(layer);
    // Green, as large as the picture and appended last: if it were drawn, it would cover both
    // other layers.
    auto* hidden = new Surface(Rect::FromXywh(0, 0, 4, 4), Rgb{0, 255, 0});
    hidden->visible = false;
    picture.surfaces.Append(hidden);
    auto s = MakeSurface(SurfaceKind::DibSection, 24, 8, 6);
    {
        DrawPort port(s.get());
        const Rect clip = Rect::FromXywh(0, 0, 5, 6);
        // The target is 4 by 4, the size of the picture, so nothing is scaled. The clip ends at
        // column 5 and cuts off the picture's last column, leaving columns 2 to 4. The blue layer
        // at offset 1,1 lands on columns 3 and 4 of rows 2 and 3, over the red one.
        picture.Draw(port, Rect::FromLtrb(2, 1, 6, 5), &clip);
    }
    EXPECT_EQ(Picture(*s, kRed), "........\n"
                                 "..###...\n"
                                 "..#.....\n"
                                 "..#.....\n"
                                 "..###...\n"
                                 "........\n");
    EXPECT_EQ(Picture(*s, kBlue), "........\n"
                                  "........\n"
                                  "...##...\n"
                                  "...##...\n"
                                  "........\n"
                                  "........\n");
}

class GdiTextTest : public ::testing::Test {
protected:
    // Fonts made through FindOrCreate are kept beyond the test, so they are freed here. Pointers
    // to them are invalid afterwards.
    void TearDown() override { Font::FreeAll(); }
};

TEST_F(GdiTextTest, TextSitsOnItsBaselineAndTheContextIsLeftAsItWas) {
    Font* font = Font::FindOrCreate("Sans", 16, 0, nullptr, true);
    ASSERT_NE(font->GdiObject(), nullptr);
    const platform::FontMetrics& m = font->GdiObject()->Metrics();
    auto s = MakeSurface(SurfaceKind::DibSection, 24, 60, 40);
    DrawPort port(s.get());
    const int width = port.TextWidth("Hi", 2, font);
    EXPECT_EQ(width, font->GdiObject()->TextWidth(reinterpret_cast<const uint8_t*>("Hi"), 2));
    // 5,25 is the left end of the baseline, not the top corner: glyphs rise up to ascent rows
    // above row 25 and reach less than descent rows below it.
    port.DrawText("Hi", 2, 5, 25, font, &kRed, true, nullptr);
    int inked = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (Is(*s, x, y, kRed)) {
                ++inked;
                EXPECT_GE(y, 25 - m.ascent);
                EXPECT_LT(y, 25 + m.descent);
                EXPECT_GE(x, 5);
                EXPECT_LT(x, 5 + width);
            }
        }
    }
    // Without this the loop above would also pass when no text was drawn at all.
    EXPECT_GT(inked, 20);
    // Drawing selects a font and a colour for the time of the call; both are back at their
    // defaults, so one call cannot affect the next.
    EXPECT_EQ(port.Context()->SelectedFont(), nullptr);
    EXPECT_EQ(port.Context()->TextColor(), (Rgb{0, 0, 0}));
}

// As with bitmap fonts and as DrawText draws it, system-font text ends at the count or a NUL.
TEST_F(GdiTextTest, TextWidthStopsAtTheCountOrANul) {
    Font* font = Font::FindOrCreate("Sans", 16, 0, nullptr, true);
    auto s = MakeSurface(SurfaceKind::DibSection, 24, 60, 40);
    DrawPort port(s.get());
    const std::unique_ptr<char[]> text(new char[3]{'H', 'i', '\0'}); // nothing may be read past it
    // The count of 40 is larger than the array, so measuring has to stop at the NUL. A count of 1
    // stops before the second letter, and a negative count gives 0.
    EXPECT_EQ(port.TextWidth(text.get(), 40, font), port.TextWidth("Hi", 2, font));
    EXPECT_EQ(port.TextWidth(text.get(), 1, font), port.TextWidth("H", 1, font));
    EXPECT_EQ(port.TextWidth(text.get(), -1, font), 0);
}

TEST_F(GdiTextTest, OpaqueTextFillsItsCellAndAClipCutsIt) {
    Font* font = Font::FindOrCreate("Sans", 16, 0, nullptr, true);
    const platform::FontMetrics& m = font->GdiObject()->Metrics();
    auto s = MakeSurface(SurfaceKind::DibSection, 24, 60, 40);
    s->FillRect(nullptr, &kBlue);
    DrawPort port(s.get());
    const int width = port.TextWidth("Hi", 2, font);
    port.DrawText("Hi", 2, 5, 25, font, &kRed, false, nullptr);
    // Counts what is no longer blue, so glyph and background pixels are both included: the whole
    // cell, text width by ascent plus descent.
    EXPECT_EQ(60 * 40 - Count(*s, kBlue), width * (m.ascent + m.descent));
    s->FillRect(nullptr, &kBlue);
    const Rect clip = Rect::FromLtrb(0, 10, 8, 20);
    port.DrawText("Hi", 2, 5, 25, font, &kRed, false, &clip);
    // The text starts at x 5 and the clip ends at x 8, which leaves columns 5 to 7; rows 10 to 19
    // lie within the cell. That makes 3 by 10 pixels.
    EXPECT_EQ(60 * 40 - Count(*s, kBlue), 3 * 10);
    EXPECT_FALSE(port.Context()->ClipRegion().has_value());
}

TEST(WindowPortTest, DrawsIntoTheFramebufferAndPresentsWhatItDrew) {
    platform::headless::Reset();
    const Rect r = Rect::FromXywh(0, 0, 80, 50);
    StageWindow w(1, 0, &r, true, nullptr, false, false);
    std::vector<Rect> presented;
    // Takes the areas already waiting from the window's creation, so that the rect examined at the
    // end comes from the drawing.
    w.TakePresentRects(presented);
    {
        DrawPort port(&w);
        // A port on a window draws into its framebuffer and has no surface to report.
        EXPECT_EQ(port.TargetSurface(), nullptr);
        port.DrawRect(Rect::FromLtrb(20, 10, 30, 15), &kRed, nullptr, 0, 0, 3);
    }
    // The mask ignores the top byte of the pixel. Row 12 lies inside the rect, which ends before
    // row 15; row 16 lies below it.
    EXPECT_EQ(w.GetFramebuffer().Row(12)[25] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(w.GetFramebuffer().Row(16)[25] & 0xFFFFFF, 0u);
    w.TakePresentRects(presented);
    ASSERT_FALSE(presented.empty());
    EXPECT_EQ(presented.back(), (Rect::FromLtrb(20, 10, 30, 15)));
}

TEST(WindowPortTest, SurfacesReachTheWindowOnlyAsDibSectionsOrSolidFills) {
    platform::headless::Reset();
    const Rect r = Rect::FromXywh(0, 0, 20, 20);
    StageWindow w(1, 0, &r, true, nullptr, false, false);
    // The root has to be shown for anything to reach the window, as the last step of this test
    // confirms.
    w.Root().shown = true;
    auto memory = MakeSurface(SurfaceKind::Memory, 24, 4, 4);
    memory->FillRect(nullptr, &kRed);
    DrawSurfaceToWindow(*memory, w, Rect::FromXywh(0, 0, 4, 4), Rect::FromXywh(0, 0, 4, 4));
    // The Memory surface is red, yet the framebuffer stays black: the call is accepted but draws
    // nothing.
    EXPECT_EQ(w.GetFramebuffer().Row(1)[1] & 0xFFFFFF, 0u);
    auto dib = MakeSurface(SurfaceKind::DibSection, 8, 4, 4);
    dib->FillRect(nullptr, &kRed);
    DrawSurfaceToWindow(*dib, w, Rect::FromXywh(0, 0, 4, 4), Rect::FromLtrb(2, 2, 6, 6));
    // The 8-bit pixels are translated through their palette on the way to the 32-bit framebuffer.
    EXPECT_EQ(w.GetFramebuffer().Row(3)[3] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(w.GetFramebuffer().Row(1)[1] & 0xFFFFFF, 0u);
    Surface solid(Rect::FromXywh(0, 0, 3, 3), kBlue);
    // The source rect asks for 10 by 10, but the solid surface is 3 by 3, so only 15 to 17 is
    // painted in both directions. Pixel 17,17 is the last one and 18,18 stays black, although the
    // target rect continues beyond the window.
    DrawSurfaceToWindow(solid, w, Rect::FromXywh(0, 0, 10, 10), Rect::FromLtrb(15, 15, 25, 25));
    EXPECT_EQ(w.GetFramebuffer().Row(17)[17] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(w.GetFramebuffer().Row(18)[18] & 0xFFFFFF, 0u);
    // A hidden root puts nothing on its window.
    w.Root().shown = false;
    DrawSurfaceToWindow(solid, w, Rect::FromXywh(0, 0, 3, 3), Rect::FromXywh(0, 0, 3, 3));
    EXPECT_EQ(w.GetFramebuffer().Row(0)[0] & 0xFFFFFF, 0u);
}

class DisplayModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 16});
        // Cleared after the desktop mode is set, so the log holds only what the test itself
        // causes.
        platform::ClearDisplayCallLog();
        Fresh();
    }
    void TearDown() override {
        // The mode is put back while the headless display still knows about the change; the reset
        // follows.
        mode.Restore();
        platform::headless::Reset();
    }
    // Puts the object under test in the state before Init: nothing read yet, the desktop showing
    // and no mode remembered.
    void Fresh() {
        mode.initialised = false;
        mode.inDesktopMode = true;
        mode.rememberResolution = mode.rememberDepth = false;
    }
    // Looks for a part of a line, so "800x600" matches whatever depth follows it.
    bool Logged(const std::string& text) {
        for (const std::string& line : platform::DisplayCallLog()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    DisplayMode mode;
};

TEST_F(DisplayModeTest, InitReadsTheDesktopWithSixteenBitsAsFifteen) {
    mode.Init();
    EXPECT_EQ(mode.currentWidth, 1024);
    EXPECT_EQ(mode.currentHeight, 768);
    // The desktop was set to 16 bits; DisplayMode counts that as 15, both for the current mode and
    // for the desktop.
    EXPECT_EQ(mode.currentBits, 15);
    EXPECT_EQ(mode.desktopBits, 15);
    EXPECT_EQ(mode.ScreenRect(), (Rect::FromXywh(0, 0, 1024, 768)));
}

TEST_F(DisplayModeTest, AllZeroClearsTheRememberFlagsAndChangesNothing) {
    ASSERT_TRUE(mode.SetMode(800, 600, 8, true));
    EXPECT_TRUE(mode.rememberResolution && mode.rememberDepth);
    platform::ClearDisplayCallLog();
    // Returns false although nothing failed: there was no mode to set. The fourth argument is true
    // here as well, yet the flags are cleared.
    EXPECT_FALSE(mode.SetMode(0, 0, 0, true));
    EXPECT_FALSE(mode.rememberResolution || mode.rememberDepth);
    EXPECT_TRUE(platform::DisplayCallLog().empty());
}

TEST_F(DisplayModeTest, FifteenBitsAreAskedAsSixteenAndRecordedAsFifteen) {
    ASSERT_TRUE(mode.SetMode(640, 480, 15, true));
    // The translation works in both directions: the display is asked for 16 bits while the
    // recorded depth stays 15.
    EXPECT_TRUE(Logged("640x480x16"));
    EXPECT_EQ(mode.currentBits, 15);
    EXPECT_FALSE(mode.inDesktopMode);
    mode.Restore();
    EXPECT_TRUE(mode.inDesktopMode);
    EXPECT_TRUE(Logged("restore"));
}

TEST_F(DisplayModeTest, RefusedModeKeepsEverything) {
    platform::headless::SetAvailableModes({platform::ScreenMode{1024, 768, 16}});
    EXPECT_FALSE(mode.SetMode(800, 600, 16, true));
    // Init was not called by the test, so SetMode read the desktop itself before trying. The
    // refused width of 800 has not replaced it.
    EXPECT_EQ(mode.currentWidth, 1024);
    EXPECT_TRUE(mode.inDesktopMode);
}

TEST_F(DisplayModeTest, ActivationPutsTheDesktopBackAndTheRememberedModeAgain) {
    mode.OnAppActivate(true); // before Init: nothing
    EXPECT_FALSE(mode.initialised);
    // Only a resolution is asked for, and the fourth argument has it remembered for the next
    // activation.
    ASSERT_TRUE(mode.SetMode(800, 600, 0, true));
    mode.OnAppActivate(false);
    EXPECT_TRUE(mode.inDesktopMode);
    // Without this the 800x600 entry from SetMode would satisfy the check below, even if
    // activation did nothing.
    platform::ClearDisplayCallLog();
    mode.OnAppActivate(true);
    EXPECT_FALSE(mode.inDesktopMode);
    EXPECT_TRUE(Logged("800x600"));
    EXPECT_EQ(mode.currentWidth, 800);
}

} // namespace
