// The scene demo headless: real input records through the window, the press time on the test clock.
#include "tests/scene/SceneDemo.h"

#include "platform/headless/HeadlessBackend.h"
#include "stage/DisplayMode.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <map>

namespace {

using namespace scenedemo;

// Gives the test a reset backend with a 1024x768 32-bit desktop, a cleared display mode flag and a
// freshly written container in its own folder.
class SceneEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 32});
        theDisplayMode.initialised = false;
        ::setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
        // A fatal failure in SetUp keeps the test body from running, so the app is never started
        // on a missing container.
        ASSERT_TRUE(folder.WriteBytes("demo.msf", BuildContainer()));
    }
    void TearDown() override {
        // The hook holds references to locals of the test body, which are gone by now, so it must
        // not be polled again.
        platform::headless::SetPollHook(nullptr);
        platform::headless::Reset();
    }
    TempFolder folder;
};

TEST_F(SceneEndToEndTest, ButtonsShowTheirStatesReportAndSwitchPagesFromTheirOwnEvents) {
    platform::ScopedTestClock clock;
    platform::headless::SetClockStepPerPoll(1000);
    DemoApp app(folder.PathOf("demo.msf"));
    std::map<std::string, uint32_t> seen; // pixel at a point of interest per stage
    const auto pixel = [](platform::Window& w, Point p) {
        // The mask drops the top byte, so comparisons rest on the 24 colour bits alone.
        return w.GetFramebuffer().Row(p.y)[p.x] & 0xFFFFFF;
    };
    const auto move = [](platform::Window& w, Point p) { platform::headless::MouseMove(w, p.x, p.y); };
    const auto button = [](platform::Window& w, Point p, bool down) {
        platform::headless::MouseButton(w, SDL_BUTTON_LEFT, down, p.x, p.y);
    };
    // Main blocks until the app quits, so input and sampling both happen in this hook, driven by
    // the poll number. The window may not exist yet on early polls.
    platform::headless::SetPollHook([&](uint64_t poll) {
        MainWindow* w = app.mainWindow;
        if (!w) {
            return;
        }
        // Each step first samples what the previous step's input led to, then sends the next
        // input. The 20 polls between steps leave the app time to handle and draw: the move sent
        // at 20 is read as "hover" at 40.
        switch (poll) {
        case 20:
            seen["normal"] = pixel(*w, Centre(ReportAt));
            seen["background"] = pixel(*w, Point{5, 470});
            seen["toggle off"] = pixel(*w, Centre(ToggleAt));
            move(*w, Centre(ReportAt));
            break;
        case 40:
            seen["hover"] = pixel(*w, Centre(ReportAt));
            button(*w, Centre(ReportAt), true);
            break;
        case 60:
            seen["pressed"] = pixel(*w, Centre(ReportAt));
            button(*w, Centre(ReportAt), false);
            break;
        case 80:
            seen["after click"] = pixel(*w, Centre(ReportAt));
            move(*w, Centre(ToggleAt));
            button(*w, Centre(ToggleAt), true);
            button(*w, Centre(ToggleAt), false);
            break;
        case 100:
            seen["toggle on hover"] = pixel(*w, Centre(ToggleAt));
            move(*w, Centre(NextAt));
            button(*w, Centre(NextAt), true);
            button(*w, Centre(NextAt), false);
            break;
        case 120:
            seen["second page"] = pixel(*w, Point{5, 470});
            move(*w, Centre(BackAt));
            button(*w, Centre(BackAt), true);
            button(*w, Centre(BackAt), false);
            break;
        case 140:
            seen["back"] = pixel(*w, Point{5, 470});
            // The pointer was last sent to the Back button, so the toggle is read unhovered here
            // and is expected to show another face than "toggle on hover".
            seen["toggle kept"] = pixel(*w, Centre(ToggleAt));
            platform::headless::WindowEvent(*w, SDL_WINDOWEVENT_CLOSE);
            break;
        default:
            if (poll > 600) {
                // Exit code 9 makes the check for 0 below fail, so a stuck run ends as a failure
                // instead of looping.
                platform::PostQuitMessage(9); // hang guard
            }
        }
    });
    EXPECT_EQ(app.Main(), 0);
    // "down 12" is followed by the second page with no "command 12": that page change happens on
    // the press, and the release queued behind it reports nothing. The way back happens on a
    // command.
    EXPECT_EQ(theEvents,
              (std::vector<std::string>{"first page built", "started", "command 10", "toggled on", "down 12",
                                        "second page built", "command 13", "first page built"}));
    // A step that never ran leaves its key out of the map, and operator[] then yields 0.
    EXPECT_EQ(seen["background"], Through555(Background));
    EXPECT_PRED2(Near, seen["normal"], FaceColour(2001));
    EXPECT_PRED2(Near, seen["hover"], FaceColour(2000));
    EXPECT_PRED2(Near, seen["pressed"], FaceColour(2002));
    // The pointer has not left the button after the release, so it returns to the hover face, not
    // the normal one.
    EXPECT_PRED2(Near, seen["after click"], FaceColour(2000));
    EXPECT_PRED2(Near, seen["toggle off"], FaceColour(2091));
    EXPECT_PRED2(Near, seen["toggle on hover"], FaceColour(2093));
    EXPECT_EQ(seen["second page"], Through555(SecondBackground));
    EXPECT_EQ(seen["back"], Through555(Background));
    // The rebuilt page shows the toggle on, as it was left.
    EXPECT_PRED2(Near, seen["toggle kept"], FaceColour(2094));
    // The click came 1 ms after the press; the Command waited out the pressed picture's 100 ms.
    EXPECT_GE(platform::TickDifference(theCommandTick, thePressTick), 100);
    // The upper bound catches a wait that starts over at the release or runs on too long.
    EXPECT_LT(platform::TickDifference(theCommandTick, thePressTick), 110);
}

} // namespace
