// The scene demo on a real X display (Xvfb in CI) through the SDL backend: a real pointer hovers,
// presses and clicks the buttons, and the screen shows each face the window drew.
#include "tests/scene/SceneDemo.h"

#include "framework/Task.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "stage/DisplayMode.h"
#include "tests/support/DesktopScript.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace scenedemo;

// The list is searched from its start and never emptied during the run, so an event stays heard
// once it has occurred. A second occurrence of the same text cannot be waited for this way.
bool Heard(const char* what) {
    return std::find(theEvents.begin(), theEvents.end(), what) != theEvents.end();
}

class SceneDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Being static, the check runs once per process. The fatal ASSERT keeps the test body from
        // starting when something is missing.
        static const std::string missing = MissingDesktopPrerequisite();
        ASSERT_TRUE(missing.empty()) << missing;
        ::setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
        ASSERT_TRUE(folder.WriteBytes("demo.msf", BuildContainer()));
    }
    void TearDown() override { platform::ShutdownPlatform(); }
    TempFolder folder;
};

TEST_F(SceneDesktopTest, ARealPointerHoversPressesAndClicksTheButtons) {
    ASSERT_TRUE(platform::SelectBackend(platform::BackendKind::Sdl)) << SDL_GetError();
    theDisplayMode.initialised = false;
    DemoApp app(folder.PathOf("demo.msf"));
    // Stays zero until the first look fills it in. Points in the script are relative to the
    // window, and this offset turns them into screen positions.
    Rect at{};
    bool toolsWorked = true;
    // Per stage: the screen's pixel at the point looked at, and the window's own.
    std::map<std::string, std::pair<uint32_t, uint32_t>> seen;
    // Records the same point twice, from a screenshot and from the window's framebuffer, with the
    // top byte masked off the latter. A failed or too small screenshot stores 0 and clears
    // toolsWorked.
    const auto look = [&](const std::string& stage, Point p) {
        ::Screenshot shot;
        const bool taken = shot.Take() && at.left + p.x < shot.width && at.top + p.y < shot.height;
        toolsWorked = taken && toolsWorked;
        const platform::Framebuffer fb = app.mainWindow->GetFramebuffer();
        seen[stage] = {taken ? shot.At(at.left + p.x, at.top + p.y) : 0, fb.Row(p.y)[p.x] & 0xFFFFFF};
    };
    const auto xdotool = [&](const std::string& args) {
        // The time limit keeps a hanging tool from blocking the script. The command stands before
        // the && below, so it still runs after an earlier failure.
        const std::string command = "timeout 10 xdotool " + args + " >/dev/null 2>&1";
        toolsWorked = std::system(command.c_str()) == 0 && toolsWorked;
    };
    const auto moveTo = [&](Point p) {
        xdotool("mousemove " + std::to_string(at.left + p.x) + " " + std::to_string(at.top + p.y));
    };
    // With the maximum as start value the elapsed time is hugely negative, so after() stays false
    // until settle() has been called once.
    auto settled = std::chrono::steady_clock::time_point::max();
    const auto settle = [&] { settled = std::chrono::steady_clock::now(); };
    const auto after = [&](int ms) {
        return std::chrono::steady_clock::now() - settled > std::chrono::milliseconds(ms);
    };
    const auto always = [] { return true; };
    // Each step pairs a condition to wait for with an action. The lambdas hold the locals above by
    // reference, which works because Main() runs and returns within this function.
    new DesktopScript(30, {
                              {[&] { return Heard("started"); }, settle},
                              {[&] { return after(500); },
                               [&] {
                                   // Must come before look and moveTo, which both add this
                                   // position.
                                   app.mainWindow->GetWindowRect(at);
                                   look("normal", Centre(ReportAt));
                                   moveTo(Centre(ReportAt));
                                   settle();
                               }},
                              {[&] { return after(400); },
                               [&] {
                                   look("hover", Centre(ReportAt));
                                   xdotool("mousedown 1");
                                   settle();
                               }},
                              {[&] { return after(400); },
                               [&] {
                                   // The button is still held down here, so the pressed face
                                   // shows.
                                   look("pressed", Centre(ReportAt));
                                   xdotool("mouseup 1");
                                   settle();
                               }},
                              {[&] { return Heard("command 10") && after(400); },
                               [&] {
                                   // The pointer has not moved since the release, so the hover
                                   // face is expected rather than the normal one.
                                   look("after click", Centre(ReportAt));
                                   moveTo(Centre(ToggleAt));
                                   xdotool("click 1");
                                   settle();
                               }},
                              {[&] { return Heard("toggled on") && after(400); },
                               [&] {
                                   look("toggle on", Centre(ToggleAt));
                                   moveTo(Centre(NextAt));
                                   // No settle() here: the next page opens on the press itself,
                                   // and the following step starts its own delay once that page is
                                   // built.
                                   xdotool("click 1");
                               }},
                              {[&] { return Heard("second page built"); }, settle},
                              {[&] { return after(400); },
                               [&] {
                                   // Point (5, 470) is clear of the buttons on both pages, so it
                                   // shows the plain background.
                                   look("second page", Point{5, 470});
                                   moveTo(Centre(BackAt));
                                   xdotool("click 1");
                               }},
                              {[&] { return Heard("command 13"); }, settle},
                              {[&] { return after(400); },
                               [&] {
                                   // The wait was for "command 13" plus a delay, because "first
                                   // page built" was already in the list from the start.
                                   look("back", Point{5, 470});
                                   // The pointer now rests at (430, 215), away from the toggle, so
                                   // its normal "on" face 2094 is expected instead of the hover
                                   // face 2093.
                                   look("toggle kept", Centre(ToggleAt));
                                   // Posting the close message lets Main() return, after which the
                                   // collected pixels are compared.
                                   platform::PostMessage(app.mainWindow, platform::WM_CLOSE, 0, 0);
                               }},
                              {always, [] {}},
                          });
    EXPECT_EQ(app.Main(), 0);
    // Checked before the colours, so a failing tool is reported as such and not as a row of wrong
    // pixels.
    ASSERT_TRUE(toolsWorked) << "xwd, convert or xdotool failed";
    // The order is exact. The next button logs its press as "down 12" and no command follows,
    // while the report button logs only its command.
    EXPECT_EQ(theEvents,
              (std::vector<std::string>{"first page built", "started", "command 10", "toggled on", "down 12",
                                        "second page built", "command 13", "first page built"}));
    const std::pair<const char*, Rgb> expected[] = {
        {"normal", FaceColour(2001)},
        {"hover", FaceColour(2000)},
        {"pressed", FaceColour(2002)},
        {"after click", FaceColour(2000)},
        {"toggle on", FaceColour(2093)},
        {"second page", SecondBackground},
        {"back", Background},
        {"toggle kept", FaceColour(2094)},
    };
    for (const auto& [stage, colour] : expected) {
        // Indexing the map with an absent stage would insert a pair of zeros, and the equality
        // check below would then pass.
        ASSERT_EQ(seen.count(stage), 1u) << stage;
        // Screen and window must match exactly, while the window's colour need only be near the
        // face's, since it passed through a 15-bit buffer.
        EXPECT_EQ(seen[stage].first, seen[stage].second) << stage << ": the screen differs from the window";
        EXPECT_PRED2(Near, seen[stage].second, colour) << stage;
    }
}

} // namespace
