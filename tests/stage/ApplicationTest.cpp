/*
 * Runs Application over the headless platform and checks the order in which things happen. TestApp
 * overrides the virtual hooks so that calls leave a word in its log, and a Recorder hung under the
 * root tasks adds an entry per tick, so one vector shows ticks, messages, idle passes and teardown
 * interleaved. A TestApp has to exist before any task is made, because its constructor sets
 * theRootTasks, which the tasks take as their parent. The fixture resets the headless state, the
 * fake second instance and the instance claim, so that one test's leftovers do not reach the next.
 */
#include "stage/Application.h"

#include "platform/CpuFeatures.h"
#include "platform/Cursor.h"
#include "platform/Messages.h"
#include "platform/SingleInstance.h"
#include "platform/Window.h"
#include "platform/headless/HeadlessBackend.h"
#include "stage/SceneObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t ScriptMessage = platform::WM_USER + 5;

// A run of the loop written down as it happened.
struct Recorder : Task {
    // Reads theRootTasks at construction, so an Application must already be alive. The log is
    // borrowed and has to outlive the task.
    explicit Recorder(std::vector<std::string>* log) : Task(0, true, true, true, theRootTasks), log(log) {}
    bool Step(int counter) override {
        log->push_back("tick" + std::to_string(counter));
        return true;
    }
    std::vector<std::string>* log;
};

// The log words are placed around the base calls on purpose: their position relative to those
// calls decides the order the tests compare.
class TestApp : public Application {
public:
    TestApp() : Application("Tessra test") {}

    // With no main window the loop runs on posted messages and idle passes alone.
    MainWindow* CreateMainWindow(const Rect&) override { return nullptr; }
    bool StartUp() override {
        log.push_back("startup");
        // Gives the teardown a display to destroy, which is how a test makes destroyDisplay appear
        // in the log.
        if (createDisplay) {
            CreateDisplay(false, false, 100, 1, 16, false, 0, 0, 0, 0);
        }
        return startUpResult;
    }
    bool OnIdle(long count) override {
        // The base ticks first, so the tick of a pass is logged before its "idle". The callback
        // comes last and sees passes numbered from 1; what it posts is handled after this pass.
        const bool more = Application::OnIdle(count);
        log.push_back("idle");
        if (onIdle) {
            onIdle(++idlePasses);
        }
        return more;
    }
    bool PreTranslateMessage(platform::Message& msg) override {
        const bool handled = Application::PreTranslateMessage(msg);
        log.push_back("msg");
        return handled;
    }
    int ExitInstance() override {
        log.push_back("exit");
        return Application::ExitInstance();
    }
    void DestroyDisplay() override {
        log.push_back("destroyDisplay");
        Application::DestroyDisplay();
    }
    void Shutdown() override {
        // Must be read before the base call, which clears started. A repeated call therefore logs
        // nothing, and a second "shutdown" in a log would mean the teardown really ran twice.
        if (started) {
            log.push_back("shutdown");
        }
        Application::Shutdown();
    }

    std::vector<std::string> log;
    bool startUpResult = true;
    bool createDisplay = false;
    int idlePasses = 0;
    std::function<void(int)> onIdle;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::Reset();
        // The process id in the name keeps test processes running at the same time from sharing
        // one instance directory.
        instanceDir =
            std::filesystem::temp_directory_path() / ("tessra-app-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(instanceDir);
        ::setenv("TESSRA_INSTANCE_DIR", instanceDir.c_str(), 1);
        platform::SetFakeOtherInstance(false);
    }
    void TearDown() override {
        platform::SetFakeOtherInstance(false);
        // The claim is given up while its directory still exists; the directory is removed last.
        platform::ReleaseSingleInstance();
        platform::ClearInjectedCpu();
        std::filesystem::remove_all(instanceDir);
    }
    std::filesystem::path instanceDir;
};

} // namespace

TEST_F(ApplicationTest, ConstructionSetsUpRootTasksAndWaitCursor) {
    TestApp app;
    EXPECT_EQ(theApp, &app);
    EXPECT_EQ(theRootTasks, &app.rootTasks);
    EXPECT_TRUE(app.started);
    EXPECT_TRUE(theQuickTimeStarted);
    EXPECT_EQ(app.rootTasks.parent, nullptr);
    EXPECT_TRUE(app.rootTasks.ownedByParent);
    EXPECT_EQ(platform::CurrentCursorId(), platform::IDC_WAIT);
}

// Idle pass 1 posts two messages and pass 2 posts quit with code 3. That makes ticks 1 and 4 for
// the idle passes and ticks 2 and 3 for the messages; the quit message ends the loop with no fifth
// tick, and its code becomes the result of Main.
TEST_F(ApplicationTest, OneTickPerMessageAndPerIdlePassQuitNotTicked) {
    TestApp app;
    // Not deleted here: the root tasks own it and free it during shutdown.
    auto* recorder = new Recorder(&app.log);
    app.onIdle = [](int pass) {
        if (pass == 1) {
            platform::PostMessage(nullptr, ScriptMessage, 0, 0);
            platform::PostMessage(nullptr, ScriptMessage, 1, 0);
        } else if (pass == 2) {
            platform::PostQuitMessage(3);
        }
    };
    EXPECT_EQ(app.Main(), 3);
    (void)recorder;
    const std::vector<std::string> expected = {"startup", "tick1", "idle", "tick2", "msg",     "tick3",
                                               "msg",     "tick4", "idle", "exit",  "shutdown"};
    EXPECT_EQ(app.log, expected);
    EXPECT_EQ(platform::CurrentCursorId(), platform::IDC_ARROW);
    EXPECT_FALSE(app.started);
    EXPECT_EQ(app.rootTasks.FirstChild(), nullptr); // the owned recorder went with the shutdown
}

TEST_F(ApplicationTest, IdleAlwaysAsksForMore) {
    TestApp app;
    // The idle count has no influence on the answer, however large it is. Each of the four calls
    // also ticks once, hence the counter of 4.
    for (long count : {0L, 1L, 100L, 1L << 30}) {
        EXPECT_TRUE(app.OnIdle(count));
    }
    EXPECT_EQ(app.tickCounter, 4u);
}

// The counter is unsigned and goes to Step as an int. 0x7FFFFFFF steps to 0x80000000, which
// arrives as -2147483648, and 0xFFFFFFFF steps to 0.
TEST_F(ApplicationTest, TickCounterWrapsWithoutOverflow) {
    TestApp app;
    std::vector<std::string> log;
    new Recorder(&log);
    app.tickCounter = 0x7FFFFFFF;
    app.Tick();
    app.tickCounter = 0xFFFFFFFF;
    app.Tick();
    EXPECT_EQ(log, (std::vector<std::string>{"tick-2147483648", "tick0"}));
}

// A movie-like object steps through a task of its own; its step may close the screen that holds it.
TEST_F(ApplicationTest, ATaskStepMayDisposeTheObjectThatHoldsIt) {
    // The ticker is a member of its holder, so destroying the holder inside Step would destroy the
    // running task as well. Dispose must therefore put the deletion off until the step has
    // returned.
    struct Holder : SceneObject {
        struct Ticker : Task {
            explicit Ticker(Holder* owner) : Task(0, true, false, false, theRootTasks), owner(owner) {}
            bool Step(int) override {
                owner->Dispose();
                ++owner->steps; // the holder is still alive while its step runs
                return true;
            }
            Holder* owner;
        };
        explicit Holder(std::vector<std::string>* log)
            : SceneObject(0, 0, 0, 0, 0, 10, 10, nullptr), ticker(this), log(log) {}
        // Members are still alive in the destructor body, so steps can be read here. The 1 it
        // reports proves that the increment after Dispose reached a living object.
        ~Holder() override { log->push_back("~holder after " + std::to_string(steps) + " step"); }
        Ticker ticker;
        int steps = 0;
        std::vector<std::string>* log;
    };
    TestApp app;
    std::vector<std::string> log;
    new Holder(&log);
    new Recorder(&log);
    app.Tick();
    app.Tick();
    // The holder dies after the Recorder's first step and before its second, so the deletion waits
    // at least until the other task has had its turn.
    EXPECT_EQ(log, (std::vector<std::string>{"tick1", "~holder after 1 step", "tick2"}));
}

// Main returns 0 without reaching StartUp, yet ExitInstance and Shutdown still run, because the
// constructor has already started things that need ending.
TEST_F(ApplicationTest, SecondInstanceSignalsTheFirstAndNeverStarts) {
    platform::SetFakeOtherInstance(true);
    TestApp app;
    EXPECT_EQ(app.Main(), 0);
    EXPECT_EQ(app.log, (std::vector<std::string>{"exit", "shutdown"}));
    EXPECT_EQ(platform::FakeRestoreRequestsSent(), 1);
}

TEST_F(ApplicationTest, RunningInstanceRestoresAndRaisesItsWindowWhenAsked) {
    TestApp app;
    platform::Window window;
    ASSERT_TRUE(window.CreateEx(0, platform::WindowClass{}, "main", platform::WS_POPUP, 0, 0, 64, 48));
    window.ShowWindow(platform::SW_SHOW);
    window.ShowWindow(platform::SW_MINIMIZE);
    // The qualified call runs the AppShell version itself, without virtual dispatch, so a plain
    // platform::Window can stand in as main window.
    app.platform::AppShell::SetMainWindow(&window);
    // Pass 1 sends the request and later passes wait for the window to come back. The limit of
    // 1000 passes ends the loop with code 1, so a lost request fails the test instead of hanging
    // it.
    app.onIdle = [&](int pass) {
        if (pass == 1) {
            EXPECT_TRUE(platform::SignalRunningInstance("Tessra test"));
        } else if (pass > 1 && !window.IsMinimized()) {
            platform::PostQuitMessage(0);
        } else if (pass > 1000) {
            platform::PostQuitMessage(1);
        }
    };
    app.startUpResult = true;
    EXPECT_EQ(app.InitInstance(), true);
    platform::Message ignored;
    while (platform::PeekMessage(&ignored, true)) {
        // the start message had no window to go to
    }
    EXPECT_EQ(app.Run(), 0);
    EXPECT_FALSE(window.IsMinimized());
    // The window was declared after app and is destroyed before it, so app has to let go of the
    // pointer first.
    app.SetMainWindow(nullptr);
    EXPECT_EQ(app.GetMainWindow(), nullptr);
}

TEST_F(ApplicationTest, FailedStartUpStillExitsAndTearsDownOnlyWhatWasSetUp) {
    struct Case {
        bool createDisplay;
        std::vector<std::string> expected;
    };
    // destroyDisplay is expected only where StartUp made a display, and it follows "shutdown"
    // because the base Shutdown calls it.
    const Case cases[] = {
        {false, {"startup", "exit", "shutdown"}},
        {true, {"startup", "exit", "shutdown", "destroyDisplay"}},
    };
    for (const Case& c : cases) {
        TestApp app;
        app.startUpResult = false;
        app.createDisplay = c.createDisplay;
        EXPECT_EQ(app.Main(), 0);
        EXPECT_EQ(app.log, c.expected);
        // Both cases run in one process, so the claim is released before the next app asks for it.
        platform::ReleaseSingleInstance();
    }
}

TEST_F(ApplicationTest, ShutdownRunsOnce) {
    std::vector<std::string> log;
    {
        TestApp app;
        app.CreateDisplay(false, false, 0, 1, 16, false, 0, 0, 0, 0);
        app.Shutdown();
        // The second call finds started cleared and does nothing; ExitInstance afterwards adds its
        // own word but no further teardown.
        app.Shutdown();
        app.ExitInstance();
        EXPECT_EQ(app.log, (std::vector<std::string>{"shutdown", "destroyDisplay", "exit"}));
        EXPECT_FALSE(theQuickTimeStarted);
        log = app.log;
    }
    EXPECT_EQ(theApp, nullptr);
    EXPECT_EQ(theRootTasks, nullptr);
}

TEST_F(ApplicationTest, QuitWithoutMainWindowPostsNothing) {
    TestApp app;
    platform::Message pending;
    // Empties the queue first, so that a message found after Quit could only have come from Quit.
    while (platform::PeekMessage(&pending, true)) {
    }
    app.Quit();
    EXPECT_FALSE(platform::PeekMessage(&pending, false));
}

TEST_F(ApplicationTest, DeleteOwnedObjectDeletesOnce) {
    // Static because a local struct cannot use an automatic variable of the function. It keeps its
    // value when the test is repeated in one process, hence the reset below.
    static int deleted = 0;
    struct Owned : Application::OwnedObject {
        ~Owned() override { ++deleted; }
    };
    deleted = 0;
    TestApp app;
    app.ownedObject = new Owned;
    app.DeleteOwnedObject();
    app.DeleteOwnedObject();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(app.ownedObject, nullptr);
}

TEST_F(ApplicationTest, CursorPositionInScreenOrClientCoordinates) {
    platform::Window window;
    ASSERT_TRUE(window.CreateEx(0, platform::WindowClass{}, "w", platform::WS_POPUP, 100, 50, 64, 48));
    window.ShowWindow(platform::SW_SHOW);
    platform::headless::MouseMove(window, 10, 20);
    // Starts at a value neither call should give, so an untouched result shows up.
    Point out{-1, -1};
    EXPECT_EQ(&GetCursorPosition(out, &window), &out);
    EXPECT_EQ(out, (Point{10, 20}));
    GetCursorPosition(out, nullptr);
    // Without a window the answer is in screen coordinates: the window origin 100,50 plus the
    // client position 10,20 gives 110,70.
    EXPECT_EQ(out, (Point{110, 70}));
}

TEST_F(ApplicationTest, MmxIsAskedOnlyOfThe586Class) {
    struct Case {
        int cpuClass;
        bool mmx;
        bool expected;
        int probes;
    };
    const Case cases[] = {{0x40000, true, false, 0},
                          {0x80000, true, false, 0},
                          {0, true, false, 0},
                          {0x100000, true, true, 1},
                          {0x100000, false, false, 1}};
    for (const Case& c : cases) {
        platform::CpuFeatures features;
        features.mmx = c.mmx;
        platform::InjectCpu(c.cpuClass, features);
        // Taken before GetCpuClass, so the difference covers both calls. Only class 0x100000 leads
        // to a probe, and exactly one; the other classes answer false even with mmx injected as
        // true.
        const int before = platform::CpuMmxProbeCount();
        EXPECT_EQ(GetCpuClass(), c.cpuClass);
        EXPECT_EQ(HasMmx(), c.expected);
        EXPECT_EQ(platform::CpuMmxProbeCount() - before, c.probes);
    }
}
