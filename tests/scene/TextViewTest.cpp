/*
 * Drives HtmlView and TextView through a small off-screen scene and checks what comes out: pixels
 * in the host's buffer, laid-out runs, reported links, scroll positions and the current cursor. A
 * test builds a Screen, attaches views to its catcher, then either redraws from the root or feeds
 * mouse events into the root, so drawing and input take the path through the parent down to the
 * view. The last test uses a StageWindow on the headless platform instead, because it needs a
 * pointer that stays put between events. The media directory, the cursor and the display mode
 * outlive a single test, so the tests that change them put them back or reset them first.
 */
#include "tests/scene/RichTextFixture.h"

#include "platform/Cursor.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/headless/HeadlessBackend.h"
#include "stage/DisplayMode.h"
#include "stage/StageWindow.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using richtext::InkMap;
using richtext::Mouse;
using richtext::Pixel15;
using richtext::Runs;
using richtext::Screen;
using Strings = std::vector<std::string>;

// As read back from 15 bits.
const Rgb kWhite{248, 248, 248};
const Rgb kBlack{0, 0, 0};
// A full 5-bit channel reads back as 31 * 8 = 248, not 255. Using 248 for fills as well lets a
// filled pixel compare equal after its trip through the 15-bit buffer.
const Rgb kGreen{0, 248, 0};
const Rgb kRed{248, 0, 0};

// The font comes from FontFixture; the coordinates in the tests rest on its 8 x 14 glyph boxes and
// its line step of 18.
class TextViewTest : public richtext::FontFixture {
protected:
    // The view hangs under screen.catcher, which is how its links reach catcher->links. No test
    // deletes a view, and the loops that build one per case call Dispose before the next.
    HtmlView* Html(Screen& screen, const std::string& markup, int width, int height, int x = 0, int y = 0) {
        return new HtmlView(1, x, y, 1, width, height, new String(markup.c_str()), font, nullptr,
                            TextAlign::Left, 0, false, 0, screen.catcher);
    }
    static void DrawAll(Screen& screen) { screen.root.Redraw(nullptr, nullptr, false, false); }
};

TEST_F(TextViewTest, TextDrawsInItsColourOverTheBackground) {
    // The host starts green so that the white found beside the glyphs must have been painted by
    // the view.
    Screen screen(40, 20, kGreen);
    HtmlView* view = Html(screen, "a<font color=#ff0000>b</font>", 40, 20);
    DrawAll(screen);
    const Surface& s = *screen.host.buffer;
    // Glyph boxes 8 x 14 from the top: black 'a', red 'b', white background elsewhere.
    EXPECT_EQ(Pixel15(s, 0, 0), kBlack);
    // The far corner of the 'a' box: 8 x 14 pixels from 0 end at x 7, y 13, so x 8 is already the
    // red 'b' and y 14 is background.
    EXPECT_EQ(Pixel15(s, 7, 13), kBlack);
    EXPECT_EQ(Pixel15(s, 8, 0), kRed);
    EXPECT_EQ(Pixel15(s, 15, 13), kRed);
    EXPECT_EQ(Pixel15(s, 16, 0), kWhite);
    EXPECT_EQ(Pixel15(s, 0, 14), kWhite);
    // Transparent: the background stays.
    view->transparent = true;
    // The first draw left white behind. Without this refill the transparent view would be drawn
    // over that white and the next check could not tell the two modes apart.
    screen.host.buffer->FillRect(nullptr, &kGreen);
    DrawAll(screen);
    EXPECT_EQ(Pixel15(s, 16, 0), kGreen);
    EXPECT_EQ(Pixel15(s, 0, 0), kBlack);
}

TEST_F(TextViewTest, ABorderFramesTheViewAndInsetsTheText) {
    Screen screen(30, 20);
    // Built directly because Html passes false for the border argument, which is true here.
    new HtmlView(1, 0, 0, 1, 30, 20, new String("ab"), font, nullptr, TextAlign::Left, 0, true, 0,
                 screen.catcher);
    DrawAll(screen);
    const Surface& s = *screen.host.buffer;
    // Three rows reach from the frame at row 0 to row 2, the first row with glyph pixels; two
    // glyphs of 8 make the 16 marks expected there.
    const Strings map = InkMap(s, kBlack, Rect::FromXywh(0, 0, 30, 3));
    EXPECT_EQ(map[0], std::string(30, '#'));
    // The left frame, a column of inset, then 'a' and 'b' from x 2, the right frame at 29.
    EXPECT_EQ(map[2], "#." + std::string(16, '#') + std::string(11, '.') + "#");
    EXPECT_EQ(InkMap(s, kBlack, Rect::FromXywh(0, 19, 30, 1))[0], std::string(30, '#'));
}

// The view is 20 x 10 at (5, 5) and scrolled by 3, so content row y lands on screen row 5 + y - 3.
// The picture covers content rows 8..13, which puts it on screen rows 10..15, and the view's edge
// at 15 cuts off its last row. The line with "abc" starts at content row 18, screen row 20, so
// none of it may show.
TEST_F(TextViewTest, PicturesAndTextAreClippedToTheView) {
    Screen screen(40, 30, kGreen);
    HtmlView* view = Html(screen, "<img resid=4000><br>abc", 20, 10, 5, 5);
    // With an opaque background the view's rect would turn white, and the green checks beside and
    // above the picture would fail.
    view->transparent = true;
    view->ScrollTo(3, 0);
    DrawAll(screen);
    const Surface& s = *screen.host.buffer;
    // Nothing outside the view's rect (5..25 x 5..15) changed.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 5 && x < 25 && y >= 5 && y < 15;
            if (!inside) {
                // ASSERT stops at the first stray pixel; otherwise a clipping error could report
                // up to 1000 of them.
                ASSERT_EQ(Pixel15(s, x, y), kGreen) << x << "," << y;
            }
        }
    }
    // The picture sits on its line's bottom (14), scrolled up by 3: rows 10..15, cut at 15.
    EXPECT_EQ(Pixel15(s, 5, 10), kRed);
    // Last column of the picture and last visible row; x 15 is the first column past it.
    EXPECT_EQ(Pixel15(s, 14, 14), kRed);
    EXPECT_EQ(Pixel15(s, 5, 9), kGreen);
    EXPECT_EQ(Pixel15(s, 15, 12), kGreen);
}

TEST_F(TextViewTest, ReferencesThatCouldFormMarkupSurviveDecodingAndShowAsText) {
    // `decoded` is the text the view stores, `shown` is what its runs put on the screen. They
    // differ where a reference has to stay encoded: the stored text is still parsed for tags and
    // references, so a decoded "<" would open a tag, and a decoded "&" before "lt;" would be read
    // as a second reference. A ">" opens nothing on its own and is decoded at once.
    struct Case {
        const char* source;
        const char* decoded;
        const char* shown;
    };
    const Case cases[] = {
        {"&lt;b&gt;x", "&lt;b>x", "<b>x"},
        {"&#060;b&#62;", "&#060;b>", "<b>"},
        {"&#0038;lt;", "&#0038;lt;", "&lt;"},
        {"a &amp; b", "a &amp; b", "a & b"},
        {"Tom&Jerry x", "Tom  x", "Tom  x"},
        {"caf&eacute;", "caf\xE9", "caf\xE9"},
        {"a  \t b", "a b", "a b"},
    };
    Screen screen(400, 40);
    for (const Case& c : cases) {
        HtmlView* view = Html(screen, c.source, 400, 40);
        EXPECT_STREQ(view->GetText()->Text(), c.decoded) << c.source;
        std::string shown;
        for (int i = 0; i < view->topBlock->RunCount(); ++i) {
            // The leading :: is needed because testing::Test has a member function Run, which
            // hides the global type inside a test body.
            const ::Run& r = *view->topBlock->RunAt(i);
            // An Entity run points at the reference in the stored text, so its character has to be
            // decoded here, as opposed to being copied like plain text.
            if (r.flags & RunFlag::Entity) {
                shown += std::string(view->DecodeEntity(view->Characters() + r.textOffset));
            } else if (r.flags != RunFlag::Hidden) {
                // Characters() is the start of the whole text, so the run's end has to come from
                // `consumed`; without the length the copy would run on into the following runs.
                shown += std::string(view->Characters() + r.textOffset, static_cast<size_t>(r.consumed));
            }
        }
        EXPECT_EQ(shown, c.shown) << c.source;
        view->Dispose();
    }
}

TEST_F(TextViewTest, AViewTakesItsOwnTextBackWithoutFreeingIt) {
    Screen screen(100, 40);
    HtmlView* html = Html(screen, "a&eacute; <b>b</b>", 100, 40);
    // The argument is the very String the view holds. A setter that freed the old text before
    // reading the new one would read freed memory here.
    html->SetText(html->GetText(), false);
    // Only the reference was decoded; the tags stay in the stored text, so setting it a second
    // time gives the same result.
    EXPECT_STREQ(html->GetText()->Text(), "a\xE9 <b>b</b>");
    auto* plain = new TextView(2, 0, 0, 1, 100, 40, new String("xy"), font, TextAlign::Left, 0, false, 0,
                               screen.catcher);
    plain->SetText(plain->GetText(), true);
    EXPECT_STREQ(plain->GetText()->Text(), "xy");
    plain->ClearText();
    // GetText is dereferenced right after ClearText, so clearing must leave an empty String and
    // not a null pointer.
    EXPECT_STREQ(plain->GetText()->Text(), "");
    // A view without a font falls back to the system face.
    auto* fallback =
        new TextView(3, 0, 0, 1, 100, 40, nullptr, nullptr, TextAlign::Left, 0, false, 0, screen.catcher);
    ASSERT_NE(fallback->GetFont(0), nullptr);
    EXPECT_STREQ(fallback->GetFont(0)->faceName.Text(), "Times");
    EXPECT_EQ(fallback->GetFont(0)->height, 12);
}

TEST_F(TextViewTest, AnUnchangedTextIsNotLaidOutAgain) {
    Screen screen(120, 30);
    HtmlView* view = Html(screen, "00:01.000", 120, 30);
    const int layouts = view->layoutCount;
    // A different String object with equal characters: the comparison has to go by content, not by
    // pointer.
    view->SetHtmlText(new String("00:01.000"), true);
    EXPECT_EQ(view->layoutCount, layouts);
    view->SetHtmlText(new String("00:01.001"), true);
    EXPECT_EQ(view->layoutCount, layouts + 1);
    view->SetFont(font, 0);
    view->SetHtmlText(new String("00:01.001"), false);
    // SetFont and the unchanged text after it add exactly one layout between them, so a new font
    // is not missed just because the text stayed the same.
    EXPECT_EQ(view->layoutCount, layouts + 2);
}

// A link counts when both the press and the release are on it. Leaving it with the button held and
// coming back still counts, while a press on "x" released over the link does not.
TEST_F(TextViewTest, ALinkIsReportedOnlyWhenReleasedOverIt) {
    Screen screen(200, 60);
    Html(screen, "x <a href=next>go on</a> y", 200, 60);
    // "go on" spans x 16..56 on the line 0..14.
    struct Step {
        int x;
        int y;
        bool button;
        char what; // d(own), m(ove), u(p)
    };
    struct Case {
        std::vector<Step> steps;
        Strings links;
    };
    const Case cases[] = {
        {{{20, 5, true, 'd'}, {20, 5, false, 'u'}}, {"next"}},
        {{{20, 5, true, 'd'}, {150, 40, true, 'm'}, {150, 40, false, 'u'}}, {}},
        {{{20, 5, true, 'd'}, {150, 40, true, 'm'}, {50, 5, true, 'm'}, {50, 5, false, 'u'}}, {"next"}},
        {{{4, 5, true, 'd'}, {20, 5, false, 'u'}}, {}},
    };
    for (const Case& c : cases) {
        // One view and one catcher serve all the cases, so links from the case before must be
        // dropped before comparing.
        screen.catcher->links.clear();
        for (const Step& s : c.steps) {
            InputEvent e = Mouse(s.x, s.y, s.button);
            if (s.what == 'd') {
                screen.root.OnWindowMouseDown(&e);
            } else if (s.what == 'm') {
                screen.root.OnWindowMouseMove(&e);
            } else {
                screen.root.OnWindowMouseUp(&e);
            }
        }
        EXPECT_EQ(screen.catcher->links, c.links);
    }
}

TEST_F(TextViewTest, AnAnchorLinkScrollsTheViewInsteadOfReachingTheParent) {
    Screen screen(200, 40);
    std::string markup = "<a href=#end>down</a>";
    for (int i = 0; i < 10; ++i) {
        markup += "<br>line";
    }
    // No <br> comes before the anchor, so it shares the tenth "line" and the text has 11 lines: 11
    // * 18 - 4 = 194.
    markup += "<a name=end>end</a>";
    HtmlView* view = Html(screen, markup, 200, 40);
    // (10, 5) is on "down", which covers x 0..32 of the first line.
    InputEvent down = Mouse(10, 5, true);
    InputEvent up = Mouse(10, 5, false);
    screen.root.OnWindowMouseDown(&down);
    screen.root.OnWindowMouseUp(&up);
    EXPECT_TRUE(screen.catcher->links.empty());
    // The anchor's line bottom (11 lines of 18 less the last spacing: 194) is kept 40 below the top,
    // clamped by the content height.
    EXPECT_EQ(view->verticalPosition, std::min(194 - 40, view->MaxPosition(0)));
    // If MaxPosition were 0, the comparison above would hold without any scrolling; this rules
    // that out.
    EXPECT_GT(view->verticalPosition, 0);
}

TEST_F(TextViewTest, PictureNamesAreConfinedToTheMediaDirectory) {
    struct Case {
        const char* name;
        const char* path;
    };
    // An empty path means the name was refused. Both slashes count as separators, yet an accepted
    // name keeps the one it came with. Dots are refused as a whole component, so "a..b.bmp" passes
    // while ".." does not.
    const Case cases[] = {
        {"a.bmp", "media/a.bmp"},
        {"dir/a.gif", "media/dir/a.gif"},
        {"dir\\a.gif", "media/dir\\a.gif"},
        {"/etc/passwd", ""},
        {"\\x.bmp", ""},
        {"..\\x.bmp", ""},
        {"a/../../x.bmp", ""},
        {"C:x.bmp", ""},
        {"c:\\x.bmp", ""},
        {"\\\\server\\x.bmp", ""},
        {"..", ""},
        {"", ""},
        {"a..b.bmp", "media/a..b.bmp"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(PicturePathUnder(String("media"), String(c.name)).Text(), c.path) << c.name;
    }
    // With no directory the name stands alone; a joining slash in front would turn it into an
    // absolute path.
    EXPECT_STREQ(PicturePathUnder(String(""), String("a.bmp")).Text(), "a.bmp");
    // Only a regular file under the directory opens; a directory or a missing file gives nothing.
    const std::string media = folder.PathOf("media");
    // Creates media and sub in one call; sub is the directory that LoadPicture has to turn down.
    ASSERT_TRUE(platform::CreateDirectories(media + "/sub"));
    HtmlView::theMediaDirectory.AssignText(media.c_str());
    Screen screen(100, 40);
    HtmlView* view = Html(screen, "", 100, 40);
    EXPECT_EQ(view->LoadPicture(String("sub")), nullptr);
    EXPECT_EQ(view->LoadPicture(String("missing.bmp")), nullptr);
    EXPECT_EQ(view->LoadPicture(String("../richtext.msf")), nullptr);
    // The directory is static and shared by the views, so a value left here would carry over into
    // later tests.
    HtmlView::theMediaDirectory.Empty();
}

// Points img src at a folder for one test.
struct MediaDirectory {
    explicit MediaDirectory(const std::string& path) { HtmlView::theMediaDirectory.AssignText(path.c_str()); }
    // As a destructor this also runs when a failed ASSERT returns from the test early.
    ~MediaDirectory() { HtmlView::theMediaDirectory.Empty(); }
};

TEST_F(TextViewTest, APictureNamedBySrcIsReadFromTheMediaDirectoryUpToItsSizeCap) {
    const std::string media = folder.PathOf("media");
    ASSERT_TRUE(platform::CreateDirectories(media));
    // 4 x 2 at the views' depth: a green row over a red one.
    PictureWriter::Layer layer;
    layer.width = 4;
    layer.height = 2;
    layer.depth = 15;
    layer.format = Rgb555;
    for (int i = 0; i < 4; ++i) {
        // Low byte first: 0x03E0 sets the five green bits, and 0x7C00 below sets the five red
        // ones.
        layer.pixels.insert(layer.pixels.end(), {0xE0, 0x03});
    }
    for (int i = 0; i < 4; ++i) {
        layer.pixels.insert(layer.pixels.end(), {0x00, 0x7C});
    }
    const PictureWriter::Bytes rix = PictureWriter::Rix({layer});
    // The same picture padded to the cap, and one byte past it.
    for (const char* name : {"pic.rix", "atcap.rix", "over.rix"}) {
        ASSERT_TRUE(folder.WriteBytes(std::string("media/") + name, rix));
    }
    // Growing a file this way appends zero bytes, so the picture data at its start stays intact
    // and only the size differs between the three files.
    std::filesystem::resize_file(media + "/atcap.rix", HtmlView::MaxPictureFileSize);
    std::filesystem::resize_file(media + "/over.rix", HtmlView::MaxPictureFileSize + 1);
    MediaDirectory use(media);

    Screen screen(40, 20);
    Html(screen, "a<img src=pic.rix>b", 40, 20);
    DrawAll(screen);
    const Surface& s = *screen.host.buffer;
    // The picture stands on the line's bottom (14) between the two glyph boxes.
    EXPECT_EQ(InkMap(s, kGreen, Rect::FromXywh(7, 11, 6, 3)), (Strings{"......", ".####.", "......"}));
    // The 6 x 3 window starts at (7, 11). The picture is 2 high on a bottom of 14, so green is at
    // y 12 and red at y 13; its columns 8..11 leave one column of each neighbouring glyph at the
    // sides.
    EXPECT_EQ(InkMap(s, kRed, Rect::FromXywh(7, 11, 6, 3)), (Strings{"......", "......", ".####."}));
    EXPECT_EQ(Pixel15(s, 8, 11), kWhite);
    EXPECT_EQ(Pixel15(s, 7, 12), kBlack);
    EXPECT_EQ(Pixel15(s, 12, 12), kBlack);

    struct Case {
        const char* markup;
        Strings runs;
    };
    // A run reads as its text @ x, line bottom, and a picture adds its size. With the picture 'b'
    // starts at 8 + 4 = 12, without it at 8. The last name leads back to a file that exists, so it
    // is the ".." that refuses it and not a missing file.
    const Case cases[] = {
        {"a<img src=pic.rix>b", {"a@0,14", "[128]@8,14 4x2", "b@12,14"}},
        {"a<img src=atcap.rix>b", {"a@0,14", "[128]@8,14 4x2", "b@12,14"}},
        // Past the cap there is no picture, and the text goes on.
        {"a<img src=over.rix>b", {"a@0,14", "b@8,14"}},
        {"a<img src=../media/pic.rix>b", {"a@0,14", "b@8,14"}},
    };
    for (const Case& c : cases) {
        HtmlView* view = Html(screen, c.markup, 40, 20);
        EXPECT_EQ(Runs(*view), c.runs) << c.markup;
        view->Dispose();
    }
}

TEST_F(TextViewTest, ALinkShowsTheClickableCursorAndTheRestTheViewsOwn) {
    Screen screen(200, 60);
    HtmlView* view = Html(screen, "x <a href=next>go on</a> y", 200, 60);
    // "go on" spans x 16..56 on the line 0..14.
    struct Case {
        int x;
        int y;
        int cursor;
    };
    // (55, 13) is the last pixel inside the link's box. The first point comes again at the end to
    // show that the cursor changes back after leaving the link.
    const Case cases[] = {
        {20, 5, 107}, {55, 13, 107}, {4, 5, 0}, {57, 5, 0}, {60, 5, 0}, {20, 30, 0}, {20, 5, 107},
    };
    for (const Case& c : cases) {
        InputEvent e = Mouse(c.x, c.y, false);
        EXPECT_TRUE(screen.root.OnWindowSetCursor(&e));
        EXPECT_EQ(platform::CurrentCursorId(), c.cursor) << c.x << "," << c.y;
    }
    // Off the link the view's own cursor shows, whatever it is.
    view->cursorId = platform::IDC_WAIT;
    InputEvent off = Mouse(4, 5, false);
    screen.root.OnWindowSetCursor(&off);
    EXPECT_EQ(platform::CurrentCursorId(), platform::IDC_WAIT);
    // The current cursor is global to the platform layer, so it is put back for the tests that
    // follow.
    SetCursorById(0);
}

// A window of the headless layer, so that the pointer has a place on the screen.
class TextViewWindowTest : public richtext::FontFixture {
protected:
    // The desktop mode is set and the global display mode marked uninitialised before the base
    // SetUp runs, so nothing there builds on the state of an earlier test.
    void SetUp() override {
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 16});
        theDisplayMode.initialised = false;
        richtext::FontFixture::SetUp();
    }
    void TearDown() override {
        SetCursorById(0);
        richtext::FontFixture::TearDown();
        platform::headless::Reset();
    }
    // Handles what is queued and returns once the queue is empty, so it does not wait for input.
    // WM_QUIT is taken off the queue but not dispatched.
    static void Pump() {
        platform::Message m;
        while (platform::PeekMessage(&m, true)) {
            if (m.message != platform::WM_QUIT) {
                platform::DispatchMessage(m);
            }
        }
    }
};

TEST_F(TextViewWindowTest, ScrollingALinkUnderAStillPointerChangesTheCursor) {
    const Rect r = Rect::FromLtrb(100, 100, 300, 200);
    StageWindow window(1, 0, &r, true, nullptr, false, false);
    window.ShowWindow(platform::SW_SHOW);
    window.Root().shown = true;
    // Lines of 18; the link is on the third (content 36..50). The view shows two lines.
    auto* view =
        new HtmlView(1, 10, 10, 1, 100, 36, new String("a<br>b<br><a href=x>link</a><br>c<br>d<br>e"), font,
                     nullptr, TextAlign::Left, 0, false, 0, &window.Root());
    ASSERT_EQ(view->GetWindow(), &window);
    // The pointer rests over "a"; no input follows it.
    platform::headless::MouseMove(window, 14, 15);
    // Window (14, 15) is (4, 5) inside the view at (10, 10), so the content row under the pointer
    // is the scroll position plus 5.
    Pump();
    EXPECT_EQ(platform::CurrentCursorId(), 0);
    struct Step {
        int position;
        int cursor;
    };
    // Position 36 puts row 41 under the pointer and 40 puts row 45, both in the link's 36..50.
    // Position 20 gives row 25 on "b", and 0 gives row 5 on "a".
    const Step steps[] = {{36, 107}, {20, 0}, {40, 107}, {0, 0}};
    for (const Step& step : steps) {
        view->ScrollTo(step.position, 0);
        // Nothing is pumped between the scroll and this check, so ScrollTo itself has to update
        // the cursor.
        EXPECT_EQ(platform::CurrentCursorId(), step.cursor) << step.position;
    }
    // A pointer outside the view leaves the cursor alone.
    platform::headless::MouseMove(window, 150, 80);
    Pump();
    SetCursorById(platform::IDC_WAIT);
    // The same scroll from 0 to 36 set the link cursor above; the wait cursor set by hand would be
    // lost if the view ignored where the pointer is.
    view->ScrollTo(36, 0);
    EXPECT_EQ(platform::CurrentCursorId(), platform::IDC_WAIT);
}

} // namespace
