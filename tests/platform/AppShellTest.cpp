/*
 * Drives the application's message loop without a display and checks the order in which it handles
 * idle passes, posted messages, input, painting and quitting. The application and its window write
 * to one shared log, and a script run on each idle pass injects the next events, so a test is
 * mostly a comparison of that log. An idle pass that returns true asks for another; false lets the
 * loop wait. The fixture resets the headless backend around each test, since its state is shared.
 */
#include "platform/AppShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/SingleInstance.h"
#include "platform/Window.h"
#include "platform/headless/HeadlessBackend.h"

namespace platform {
namespace {

std::string Name(uint32_t message) {
    switch (message) {
    case WM_PAINT:
        return "paint";
    case WM_LBUTTONDOWN:
        return "ldown";
    case WM_MOUSEMOVE:
        return "move";
    case WM_CLOSE:
        return "close";
    case WM_USER + 1:
        return "user1";
    default:
        // Other messages appear by number, so an unexpected one can be read off the failed
        // comparison.
        return std::to_string(message);
    }
}

// Logs every idle pass ("idle N") and every message that reaches PreTranslateMessage ("pre name"),
// which is where the application ticks. The script decides what each idle pass does.
class LoggingApp : public AppShell {
public:
    std::vector<std::string> log;
    std::function<bool(long)> idle = [](long) { return true; };
    bool initResult = true;

    bool InitInstance() override {
        log.push_back("init");
        return initResult;
    }
    bool OnIdle(long count) override {
        log.push_back("idle " + std::to_string(count));
        // The pass is logged before the script runs, so whatever the script causes comes after it
        // in the log.
        return idle(count);
    }
    bool PreTranslateMessage(Message& msg) override {
        log.push_back("pre " + Name(msg.message));
        // False means not consumed, so the message goes on to its window; that is why "pre ldown"
        // is followed by "OnLButtonDown".
        return false;
    }
    int ExitInstance() override {
        log.push_back("exit");
        return AppShell::ExitInstance();
    }
};

class LoggingWindow : public Window {
public:
    // Holds a reference to the application's log, which puts both sides in one sequence. The
    // application must outlive the window, so the tests declare it first.
    explicit LoggingWindow(std::vector<std::string>& l) : log(l) {}
    std::vector<std::string>& log;

protected:
    void OnPaint() override {
        log.push_back("OnPaint");
        // Painting has to be begun to settle the invalid area; otherwise the window would keep
        // asking for WM_PAINT.
        BeginPaint();
    }
    // The base class is not called, so a close request is only logged and the window stays.
    void OnClose() override { log.push_back("OnClose"); }
    void OnLButtonDown(uint32_t, Point) override { log.push_back("OnLButtonDown"); }
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        if (message == WM_USER + 1) {
            log.push_back("OnStart");
            return 0;
        }
        return Window::WindowProc(message, wParam, lParam);
    }
};

class AppShellTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Reset(); }
    void TearDown() override { headless::Reset(); }

    void CreateShown(Window& w) {
        ASSERT_TRUE(w.CreateEx(0, WindowClass{}, "Test", WS_POPUP, 0, 0, 64, 48));
        w.ShowWindow(SW_SHOW);
        // Showing a window makes it due for painting. Validating it here keeps that first paint
        // out of the logs.
        w.ValidateRect(nullptr);
    }
};

TEST_F(AppShellTest, IdleRunsWithRisingCountThenEveryQueuedMessageTicksOnceBeforeIdleResumes) {
    LoggingApp app;
    int pass = 0;
    app.idle = [&](long count) {
        ++pass;
        // Pass 3 is "idle 2". Both messages posted there are handled back to back, and only then
        // does the count start again at 0. Pass 5 is therefore "idle 1", where the quit code 7 is
        // posted.
        if (pass == 3) {
            PostMessage(nullptr, WM_USER + 1, 0, 0);
            PostMessage(nullptr, WM_USER + 1, 0, 0);
        }
        if (pass == 5)
            PostMessage(nullptr, WM_QUIT, 7, 0);
        return count >= 0;
    };
    EXPECT_EQ(app.Main(), 7);
    std::vector<std::string> expected{"init",      "idle 0", "idle 1", "idle 2", "pre user1",
                                      "pre user1", "idle 0", "idle 1", "exit"};
    EXPECT_EQ(app.log, expected);
}

TEST_F(AppShellTest, FailedInitInstanceStillRunsExitInstanceAndNoPump) {
    LoggingApp app;
    app.initResult = false;
    app.Main();
    // No idle entry may appear between the two, as that would mean the loop had run.
    EXPECT_EQ(app.log, (std::vector<std::string>{"init", "exit"}));
}

TEST_F(AppShellTest, PostedMessagesComeBeforeInputAndPaintComesLast) {
    LoggingApp app;
    LoggingWindow window(app.log);
    CreateShown(window);
    int pass = 0;
    app.idle = [&](long) {
        if (++pass == 1) {
            // The three are raised in the reverse of the order expected: input first, then the
            // paint, then the posted message. Only the loop's own priorities can give the log
            // below.
            headless::MouseButton(window, SDL_BUTTON_LEFT, true, 5, 5);
            window.InvalidateRect(nullptr);
            PostMessage(&window, WM_USER + 1, 0, 0);
        } else {
            PostQuitMessage(0);
        }
        return true;
    };
    app.Main();
    std::vector<std::string> expected{"init",          "idle 0",    "pre user1", "OnStart", "pre ldown",
                                      "OnLButtonDown", "pre paint", "OnPaint",   "idle 0",  "exit"};
    EXPECT_EQ(app.log, expected);
}

TEST_F(AppShellTest, SentMessagesGiveNoTick) {
    LoggingApp app;
    LoggingWindow window(app.log);
    CreateShown(window);
    int pass = 0;
    app.idle = [&](long) {
        if (++pass == 1)
            headless::WindowEvent(window, SDL_WINDOWEVENT_CLOSE); // the close box
        else
            PostQuitMessage(0);
        return true;
    };
    app.Main();
    // The close request reaches the window without a "pre close", and the count goes on to 1
    // instead of returning to 0, so a sent message neither ticks nor counts as activity.
    EXPECT_EQ(app.log, (std::vector<std::string>{"init", "idle 0", "OnClose", "idle 1", "exit"}));
}

TEST_F(AppShellTest, QuitPostedToTheWindowEndsWithoutATickAndGivesItsCode) {
    LoggingApp app;
    LoggingWindow window(app.log);
    CreateShown(window);
    app.idle = [&](long) {
        // The quit message ends the loop even though it is addressed to a window, and its first
        // parameter becomes the result. The message posted after it must never be delivered.
        PostMessage(&window, WM_QUIT, 3, 0);
        PostMessage(&window, WM_USER + 1, 0, 0);
        return true;
    };
    EXPECT_EQ(app.Main(), 3);
    EXPECT_EQ(app.log, (std::vector<std::string>{"init", "idle 0", "exit"}));
}

TEST_F(AppShellTest, MessagesForADestroyedWindowAreDropped) {
    LoggingApp app;
    auto window = std::make_unique<LoggingWindow>(app.log);
    CreateShown(*window);
    int pass = 0;
    app.idle = [&](long) {
        if (++pass == 1) {
            // The message is already queued when its window goes away. It must vanish without
            // reaching PreTranslateMessage, and the idle count carries on to 1 as if nothing had
            // come.
            PostMessage(window.get(), WM_USER + 1, 0, 0);
            window.reset();
        } else {
            PostQuitMessage(0);
        }
        return true;
    };
    app.Main();
    EXPECT_EQ(app.log, (std::vector<std::string>{"init", "idle 0", "idle 1", "exit"}));
}

TEST_F(AppShellTest, WaitingWithNothingScriptedEndsTheHeadlessRun) {
    LoggingApp app;
    app.idle = [](long) { return false; };
    // With idle refused and no event scheduled, a wait could never end. The headless backend stops
    // the run with -1 instead, and ExitInstance is still called.
    EXPECT_EQ(app.Main(), -1);
    EXPECT_EQ(app.log, (std::vector<std::string>{"init", "idle 0", "exit"}));
}

TEST_F(AppShellTest, ScheduledInputArrivesWhileTheAppWaits) {
    LoggingApp app;
    LoggingWindow window(app.log);
    CreateShown(window);
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.windowID = window.nativeId;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 3;
    down.button.y = 4;
    // Due ten polls from now, which the loop reaches only by waiting, as the first idle pass
    // returns false.
    headless::Schedule(headless::PollCount() + 10, down);
    app.idle = [&](long count) {
        if (count > 0)
            PostQuitMessage(0);
        // On the first pass the log holds just "init" and "idle 0", so this is false and the loop
        // waits. After the click it holds five entries, so idling goes on to count 1, where the
        // script quits.
        return count == 0 && app.log.size() > 2;
    };
    app.Main();
    EXPECT_EQ(app.log, (std::vector<std::string>{"init", "idle 0", "pre ldown", "OnLButtonDown", "idle 0",
                                                 "idle 1", "exit"}));
}

TEST_F(AppShellTest, StillPointerMovesDoNotRestartTheIdleCount) {
    LoggingApp app;
    LoggingWindow window(app.log);
    CreateShown(window);
    std::vector<long> counts;
    app.idle = [&](long count) {
        counts.push_back(count);
        // The first two passes each send a move to the same point; the third ends the run.
        if (counts.size() <= 2)
            headless::MouseMove(window, 10, 10);
        else
            PostQuitMessage(0);
        return true;
    };
    app.Main();
    // The first move is new input (count back to 0); the second, at the same point, is not.
    EXPECT_EQ(counts, (std::vector<long>{0, 0, 1}));
}

} // namespace
} // namespace platform

namespace platform {
namespace {

TEST_F(AppShellTest, ASecondStartsRequestRestoresAndRaisesTheMainWindow) {
    char dir[] = "/tmp/tessra-shell-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // A fresh directory keeps this test away from any real instance. It must be set before the
    // instance is acquired and stay set until it is released.
    setenv("TESSRA_INSTANCE_DIR", dir, 1);
    ASSERT_TRUE(AcquireSingleInstance("ShellRestoreTest"));

    LoggingApp app;
    Window main, other;
    CreateShown(main);
    CreateShown(other);
    app.SetMainWindow(&main);
    // Sets up the opposite of all three conditions checked at the end: the main window is
    // minimised, the other one is on top and has the focus.
    main.ShowWindow(SW_MINIMIZE);
    other.BringWindowToTop();
    other.SetFocus();
    // Plays the part of a second start from within this process; the request waits until the loop
    // runs.
    ASSERT_TRUE(SignalRunningInstance("ShellRestoreTest"));
    app.idle = [&](long count) {
        // Gives the loop several idle passes to pick up the request before it quits.
        if (count == 3)
            PostQuitMessage(0);
        return true;
    };
    app.Main();
    EXPECT_FALSE(main.IsMinimized());
    EXPECT_EQ(GetTopWindow(), &main);
    EXPECT_TRUE(main.HasFocus());

    ReleaseSingleInstance();
    unsetenv("TESSRA_INSTANCE_DIR");
    std::string cleanup = std::string("rm -rf ") + dir;
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

} // namespace
} // namespace platform

namespace platform {
namespace {

// Each message carries its thread in the first parameter and its place in that thread's sequence
// in the second. How the threads interleave is left open; only the order within each one is
// checked.
TEST_F(AppShellTest, PostsFromOtherThreadsAllArriveInEachThreadsOrder) {
    constexpr int Threads = 4;
    constexpr int PerThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i)
                PostMessage(nullptr, WM_USER + 2, static_cast<uintptr_t>(t), i);
        });
    // Joining first means that everything is queued before reading begins, so an empty queue
    // really is the end and the total must be exactly 4 * 500 = 2000.
    for (std::thread& p : posters)
        p.join();
    std::vector<intptr_t> next(Threads, 0);
    Message msg;
    int total = 0;
    while (PeekMessage(&msg, true)) {
        ASSERT_EQ(msg.message, WM_USER + 2);
        // Has to come before the next line, which uses the value as an index.
        ASSERT_LT(msg.wParam, uintptr_t(Threads));
        // Holds the number expected next from each thread, so a lost, repeated or reordered
        // message breaks the match.
        EXPECT_EQ(msg.lParam, next[msg.wParam]++);
        ++total;
    }
    EXPECT_EQ(total, Threads * PerThread);
}

} // namespace
} // namespace platform

namespace platform {
namespace {

TEST_F(AppShellTest, InputScheduledByTickArrivesOnceTheStepwiseClockGetsThere) {
    ScopedTestClock clock;
    // The test clock moves only as the loop polls, which makes the arrival time repeatable.
    headless::SetClockStepPerPoll(1000);
    LoggingApp app;
    LoggingWindow window(app.log);
    CreateShown(window);
    uint32_t start = TickCount();
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.windowID = window.nativeId;
    down.button.button = SDL_BUTTON_LEFT;
    headless::ScheduleAtTick(start + 50, down);
    uint32_t arrived = 0;
    app.idle = [&](long) {
        // Notes the tick of the first idle pass after the click was handled, and the same pass
        // then quits.
        if (!arrived && std::find(app.log.begin(), app.log.end(), "OnLButtonDown") != app.log.end())
            arrived = TickCount();
        if (arrived)
            PostQuitMessage(0);
        // Past 1000 ticks idling stops, so a click that never comes fails the check below instead
        // of looping forever.
        return TicksSince(start) < 1000;
    };
    app.Main();
    ASSERT_NE(arrived, 0u);
    EXPECT_GE(TickDifference(arrived, start), 50);
    // The ten ticks above 50 allow for polls between the click coming due and the idle pass that
    // notices it.
    EXPECT_LE(TickDifference(arrived, start), 60);
}

} // namespace
} // namespace platform
