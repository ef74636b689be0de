// The stage demo on a real X display (Xvfb in CI) through the SDL backend: what the screen shows is
// what the headless run drew, pixel for pixel, and a real click switches the page.
#include "tests/stage/StageDemo.h"

#include "framework/Task.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessBackend.h"
#include "stage/DisplayMode.h"
#include "tests/support/DesktopScript.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowPixels.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace stagedemo;
using Frame = std::vector<uint32_t>;

// Stays true once the line has been recorded, so theEvents must be cleared before a second run
// waits for the same text.
bool Built(const char* what) {
    return std::find(theEvents.begin(), theEvents.end(), what) != theEvents.end();
}

class StageDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Being static, the check runs once per process. A missing tool fails the test with its
        // name and does not skip it.
        static const std::string missing = MissingDesktopPrerequisite();
        ASSERT_TRUE(missing.empty()) << missing;
        ::setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
        ASSERT_TRUE(folder.WriteBytes("demo.msf", BuildContainer()));
    }
    void TearDown() override { platform::ShutdownPlatform(); }
    TempFolder folder;
};

TEST_F(StageDesktopTest, TheScreenShowsWhatTheHeadlessRunDrewAndARealClickSwitchesThePage) {
    // The headless run, on a desktop of the size Xvfb has.
    ASSERT_TRUE(platform::SelectBackend(platform::BackendKind::Headless));
    platform::headless::Reset();
    platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 24});
    // The display mode is a global that outlives a run, so its flag is cleared again after each
    // change of backend.
    theDisplayMode.initialised = false;
    theEvents.clear();
    Frame headless;
    {
        // The inner block ends this application before the other backend is selected.
        DemoApp app(folder.PathOf("demo.msf"));
        platform::headless::SetPollHook([&](uint64_t poll) {
            // By poll 20 the window is expected to have drawn its first page. The pixels are taken
            // before the close is posted, since the window is gone once Main returns.
            if (poll == 20 && app.mainWindow) {
                headless = WindowPixels(*app.mainWindow);
                platform::PostMessage(app.mainWindow, platform::WM_CLOSE, 0, 0);
            } else if (poll > 200) {
                // Ends a run that did not close by itself. The exit code 9 makes the check on Main
                // fail, where the test would otherwise hang.
                platform::PostQuitMessage(9);
            }
        });
        EXPECT_EQ(app.Main(), 0);
        // The hook refers to app and headless by reference, so it is removed while both still
        // exist.
        platform::headless::SetPollHook(nullptr);
    }
    ASSERT_EQ(headless.size(), 640u * 480u);

    // The same program on the display.
    ASSERT_TRUE(platform::SelectBackend(platform::BackendKind::Sdl)) << SDL_GetError();
    theDisplayMode.initialised = false;
    theEvents.clear();
    Frame shownFirst;
    Frame ownFirst;
    Frame shownSecond;
    Frame ownSecond;
    Rect at{};
    bool shotsTaken = true;
    DemoApp app(folder.PathOf("demo.msf"));
    // Until a step stores a time, this lies later than any current time. The difference in after()
    // is then negative, and no waiting step can fire early.
    auto settled = std::chrono::steady_clock::time_point::max();
    const auto after = [&](int ms) {
        return std::chrono::steady_clock::now() - settled > std::chrono::milliseconds(ms);
    };
    // Each step pairs a condition with an action. The script waits for the start, lets the screen
    // settle for 600 ms, takes the pictures and clicks, then does the same for the second page
    // before closing. It is set up first because Main does not return until the window closes.
    new DesktopScript(
        20,
        {
            {[&] { return Built("started"); }, [&] { settled = std::chrono::steady_clock::now(); }},
            {[&] { return after(600); },
             [&] {
                 app.mainWindow->GetWindowRect(at);
                 ownFirst = WindowPixels(*app.mainWindow);
                 // The call stands to the left of && so that it still runs when an earlier step
                 // has failed; the flag remembers the failure.
                 shotsTaken = TakeScreenRect(at, shownFirst) && shotsTaken;
                 // The pointer tool works in screen coordinates, so the window's corner is added
                 // to the picture's place, 5 pixels inside its edges. The time limit keeps a stuck
                 // tool from blocking the run.
                 const std::string click =
                     "timeout 10 xdotool mousemove " + std::to_string(at.left + PictureRect.left + 5) + " " +
                     std::to_string(at.top + PictureRect.top + 5) + " click 1 >/dev/null 2>&1";
                 shotsTaken = std::system(click.c_str()) == 0 && shotsTaken;
             }},
            {[&] { return Built("second page built"); }, [&] { settled = std::chrono::steady_clock::now(); }},
            {[&] { return after(600); },
             [&] {
                 ownSecond = WindowPixels(*app.mainWindow);
                 shotsTaken = TakeScreenRect(at, shownSecond) && shotsTaken;
                 platform::PostMessage(app.mainWindow, platform::WM_CLOSE, 0, 0);
             }},
        });
    EXPECT_EQ(app.Main(), 0);
    // Checked before the pixels are compared, because a failed capture would make those
    // differences meaningless.
    ASSERT_TRUE(shotsTaken) << "xwd, convert or xdotool failed";
    EXPECT_EQ(at.Width(), 640);
    EXPECT_EQ(at.Height(), 480);
    EXPECT_EQ(PixelDifferences(ownFirst, headless), 0);
    // Together with the line above this separates two faults: a difference in ownFirst means the
    // drawing changed, one in shownFirst alone means it was lost on the way to the screen.
    EXPECT_EQ(PixelDifferences(shownFirst, headless), 0);
    EXPECT_EQ(PixelDifferences(shownSecond, ownSecond), 0);
    // Guards against comparing the first page with itself: the two backdrops differ in colour, so
    // far more than 1000 of the 307200 pixels must change.
    EXPECT_GT(PixelDifferences(ownSecond, ownFirst), 1000);
    EXPECT_TRUE(Built("second page built"));
}

} // namespace
