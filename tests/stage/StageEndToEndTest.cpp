/*
 * Runs the whole demo on the headless backend and checks its window, palette, events and pixels. A
 * poll hook acts as the user: it copies the first page, sends a click, later copies the second
 * page and asks the window to close. Main blocks until then, so the hook only collects values and
 * the checks follow after it returns. The hook and the display mode are global state, which the
 * fixture resets around the test.
 */
#include "tests/stage/StageDemo.h"

#include "graphics/Palette.h"
#include "platform/headless/HeadlessBackend.h"
#include "stage/DisplayMode.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowPixels.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace stagedemo;

// Packs a colour as 0xRRGGBB with the top byte zero, so 5, 35, 250 becomes 0x0523FA.
uint32_t Xrgb(const Rgb& c) {
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

class StageEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes before the desktop mode is set, so that it cannot undo that mode.
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 32});
        theDisplayMode.initialised = false;
        ::setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
        ASSERT_TRUE(folder.WriteBytes("demo.msf", BuildContainer()));
        theEvents.clear();
    }
    void TearDown() override {
        // The hook holds references to the test's local variables, which are gone by now, so it
        // must not be called again.
        platform::headless::SetPollHook(nullptr);
        platform::headless::Reset();
    }
    TempFolder folder;
};

TEST_F(StageEndToEndTest, OpensShowsClicksSwitchesPagesAndCloses) {
    DemoApp app(folder.PathOf("demo.msf"));
    std::vector<uint32_t> firstPage;
    std::vector<uint32_t> secondPage;
    Rect windowRect{};
    uint32_t paletteEntry = 0;
    const auto copy = [](platform::Window& w) {
        const platform::Framebuffer fb = w.GetFramebuffer();
        std::vector<uint32_t> pixels;
        for (int y = 0; y < fb.height; ++y) {
            // Copies row by row through Row and takes only the visible width, so the result is
            // packed at exactly fb.width pixels per row, whatever the spacing of rows in memory.
            pixels.insert(pixels.end(), fb.Row(y), fb.Row(y) + fb.width);
        }
        return pixels;
    };
    platform::headless::SetPollHook([&](uint64_t poll) {
        MainWindow* w = app.mainWindow;
        // There is no window before the application creates it or after it has closed, and the
        // hook may be polled at both times.
        if (!w) {
            return;
        }
        if (poll == 20) {
            w->GetWindowRect(windowRect);
            paletteEntry = theCurrentPalette ? Xrgb(theCurrentPalette->Entry(5)) : 0;
            // Copied before the click is sent, so it cannot show any of the second page.
            firstPage = copy(*w);
            platform::headless::MouseButton(*w, SDL_BUTTON_LEFT, true, PictureRect.left + 5,
                                            PictureRect.top + 5);
            platform::headless::MouseButton(*w, SDL_BUTTON_LEFT, false, PictureRect.left + 5,
                                            PictureRect.top + 5);
        } else if (poll == 40) {
            // The 20 polls since the click leave time for the page switch and the redraw.
            secondPage = copy(*w);
            platform::headless::WindowEvent(*w, SDL_WINDOWEVENT_CLOSE);
        } else if (poll > 400) {
            platform::PostQuitMessage(9); // a hang guard: the close request did not end the run
        }
    });
    EXPECT_EQ(app.Main(), 0);
    // The window is centred on the 1024 by 768 desktop: (1024 - 640) / 2 = 192 and (768 - 480) / 2
    // = 144.
    EXPECT_EQ(windowRect, (Rect::FromLtrb(192, 144, 832, 624)));
    // Entry 5 of the container's palette is 5, 5 * 7 = 35 and 255 - 5 = 250, so the palette in use
    // came from the file.
    EXPECT_EQ(paletteEntry, Xrgb(Rgb{5, 35, 250}));
    EXPECT_EQ(theEvents, (std::vector<std::string>{"first page built", "started", "click 205,105",
                                                   "second page built"}));
    ASSERT_EQ(firstPage.size(), 640u * 480u);
    ASSERT_EQ(secondPage.size(), 640u * 480u);
    const auto at = [](const std::vector<uint32_t>& fb, int x, int y) {
        // The top byte carries no colour and is masked off. The index relies on rows of exactly
        // 640 pixels, which the size checks above support.
        return fb[size_t(y) * 640 + x] & 0xFFFFFF;
    };
    // This point lies below both the text and the picture, so it shows the bare backdrop. A flat
    // fill can be compared exactly, unlike the dithered picture.
    EXPECT_EQ(at(firstPage, 5, 470), Through555(FirstBackground));
    // The picture's first band at its top-left, the third band further in (loaded at the buffer's depth,
    // dithered on the way).
    EXPECT_PRED2(NearColour, at(firstPage, PictureRect.left, PictureRect.top), Xrgb(Rgb{0, 255, 0}));
    // Column 25 falls in the third band: blue 2 * 80 = 160, green 255 - 160 = 95, and row 2 gives
    // red 16.
    EXPECT_PRED2(NearColour, at(firstPage, PictureRect.left + 25, PictureRect.top + 2),
                 Xrgb(Rgb{16, 95, 160}));
    // The right edge is exclusive, so column 240 is the first one past the picture and shows the
    // backdrop.
    EXPECT_EQ(at(firstPage, PictureRect.right, PictureRect.top), Through555(FirstBackground));
    // The text's first glyph: rows baseline - ascent .. + height, five columns.
    EXPECT_EQ(at(firstPage, TextX, TextBaseline - 6), Through555(TextColour));
    // With the baseline at 40 the glyph covers rows 34 to 41 and columns 20 to 24. This is its
    // last pixel, and the row below is backdrop again.
    EXPECT_EQ(at(firstPage, TextX + 4, TextBaseline + 1), Through555(TextColour));
    EXPECT_EQ(at(firstPage, TextX, TextBaseline + 2), Through555(FirstBackground));
    EXPECT_EQ(at(secondPage, 5, 470), Through555(SecondBackground));
    // The picture's old place now shows the second backdrop, so nothing of the first page is left
    // there.
    EXPECT_EQ(at(secondPage, PictureRect.left, PictureRect.top), Through555(SecondBackground));
    EXPECT_EQ(app.mainWindow, nullptr); // the display went with the shutdown
}

} // namespace
