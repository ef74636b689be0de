// The game in a real window (Xvfb in CI) through the SDL backend, played with xdotool: what the
// screen shows on the still screens is what the headless run drew, and real clicks and keys play.
#include "tests/game/GameFixture.h"

#include "framework/Task.h"
#include "game/TileBoard.h"
#include "platform/Platform.h"
#include "stage/Page.h"
#include "tests/support/DesktopScript.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WindowPixels.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawnp, so that children see the variables the tests set with setenv.
extern char** environ;

namespace {

using Frame = std::vector<uint32_t>;
using Clock = std::chrono::steady_clock;

// Answers 0 while there is no main window or no page, so a script can ask from the very first
// poll.
int ActivePage(GameApp& app) {
    auto* w = dynamic_cast<GameWindow*>(app.mainWindow);
    return w && w->Root().activePage ? w->Root().activePage->id : 0;
}

// The arguments pass through a shell, so the caller quotes what the shell would otherwise expand.
// A tool that hangs is ended after ten seconds and counts as a failure, since its status is then
// not 0.
bool Xdotool(const std::string& args) {
    return std::system(("timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Pixels that differ outside a rectangle of the window; -1 when the sizes differ.
int DifferencesOutside(const Frame& a, const Frame& b, const Rect& skip) {
    // The answer -1 never equals the 0 the tests expect, so an empty or wrongly sized capture
    // fails instead of passing as equal.
    if (a.size() != b.size() || a.size() != 640u * 480u) {
        return -1;
    }
    int differ = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            differ += !skip.Contains(x, y) && a[size_t(y) * 640 + x] != b[size_t(y) * 640 + x];
        }
    }
    return differ;
}

// The first line a command prints, or empty.
std::string FirstLine(const std::string& command) {
    std::string line;
    if (FILE* pipe = popen(("timeout 10 " + command + " 2>/dev/null").c_str(), "r")) {
        for (int c = std::fgetc(pipe); c != EOF && c != '\n'; c = std::fgetc(pipe)) {
            line += char(c);
        }
        pclose(pipe);
    }
    return line;
}

// The condition is asked before the clock is read, so it runs at least once even with a wait of 0.
// A slow condition is not interrupted: if it turns true after the deadline, that still counts.
bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A real pixel is masked to 24 bits, so 0xFFFFFFFF cannot be mistaken for one. It stands for a
// failed screenshot or a point off the screen.
uint32_t ScreenPixel(int x, int y) {
    Screenshot shot;
    return shot.Take() && x >= 0 && y >= 0 && x < shot.width && y < shot.height ? shot.At(x, y) & 0xFFFFFF
                                                                                : 0xFFFFFFFF;
}

// A program started by a test, never left behind: it is asked to close twice (the game's first
// close leads to its goodbye screen), then killed.
class Child {
public:
    // The argument pointers refer into args, which lives until the spawn has returned. The program
    // is looked up on the PATH, and the output file, when given, is emptied first and takes
    // standard output only.
    explicit Child(const std::vector<std::string>& args, const std::string& output = "") {
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        if (!output.empty()) {
            posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) {
            // A failed spawn leaves no usable pid. With -1 here, Started answers false, Ended
            // answers true at once and Signal does nothing.
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&files);
    }
    // Runs also when an assertion leaves the test early. The last wait has no limit, so that the
    // killed process is reaped before the object goes.
    ~Child() {
        if (!Ended(0)) {
            Signal(SIGTERM);
            if (!Ended(1000)) {
                Signal(SIGTERM);
                if (!Ended(10000)) {
                    Signal(SIGKILL);
                    Ended(-1);
                }
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid > 0; }
    // True once the program has ended, waiting up to ms for it (forever when negative).
    bool Ended(int ms) {
        // Once waitpid has reaped the process its number may be given to another one, so it must
        // not be waited for or signalled again.
        if (pid <= 0 || ended) {
            return true;
        }
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // A negative wait blocks inside waitpid; otherwise the state is polled, with a sleep
            // of 20 ms between tries.
            const pid_t got = waitpid(pid, &status, ms < 0 ? 0 : WNOHANG);
            // An interrupted wait is tried again. Another error, such as no such child, counts as
            // ended but leaves status at -1, which does not read as a normal exit, so ExitedWith
            // stays false.
            if (got == pid || (got < 0 && errno != EINTR)) {
                ended = true;
                return true;
            }
            if (ms >= 0 && Clock::now() >= until) {
                return false;
            }
            if (got == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    // Has an answer only after Ended has returned true, because that call collects the status. A
    // program killed by a signal matches no code.
    bool ExitedWith(int code) const { return ended && WIFEXITED(status) && WEXITSTATUS(status) == code; }
    void Signal(int signal) const {
        // The check on pid matters: kill with -1 would signal every process the user is allowed to
        // signal.
        if (pid > 0 && !ended) {
            kill(pid, signal);
        }
    }

    pid_t pid = -1;

private:
    bool ended = false;
    int status = -1;
};

class GameDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the tools are looked for once in the process and each later test reuses the
        // answer. A failed assertion here keeps the test body from running.
        static const std::string missing = MissingDesktopPrerequisite();
        ASSERT_TRUE(missing.empty()) << missing;
        previousDir = std::filesystem::current_path();
        // Programs started by the tests inherit this directory and the variables set below, so
        // they share one folder with the test.
        std::filesystem::current_path(folder.Path());
        std::filesystem::create_directories(folder.PathOf("Media"));
        setenv("TESSRA_PROFILE_DIR", folder.Path().c_str(), 1);
        setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
        // The last argument 0 keeps a driver already chosen in the environment, while the two
        // folders above are overwritten.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_TRUE(gamefixture::GameMedia().WriteTo(folder.PathOf("Media/Tessra.MSF")));
    }
    void TearDown() override {
        // The platform is shut down while its folder is still there; the folder itself is removed
        // after this method, when the working directory is no longer inside it.
        platform::ShutdownPlatform();
        std::filesystem::current_path(previousDir);
    }
    TempFolder folder;
    std::filesystem::path previousDir;
};

// Plays once through SDL with real input, saving what the screen showed and what the window held,
// then visits the same still screens headless and compares the frames. Nearly all checks wait
// until both runs are over, because a failing assertion inside a step would not stop the game.
TEST_F(GameDesktopTest, PlayedWithTheMouseAndKeysInARealWindow) {
    ASSERT_TRUE(platform::SelectBackend(platform::BackendKind::Sdl)) << SDL_GetError();
    theDisplayMode.initialised = false;
    // Held by pointer so that it can be destroyed before the platform is switched to the headless
    // one.
    auto sdlApp = std::make_unique<GameApp>();
    GameApp& app = *sdlApp;
    Rect at{};
    Frame shownIntro, ownIntro, shownChoice, ownChoice, shownBoard, shownScores, shownGoodbye, ownGoodbye;
    Rect nameField{};
    bool toolsRan = true;
    int holeBefore = -1, slidTo = -1, mirrorCell = -1, mirrorBefore = -1;
    bool peekedWhileHeld = false, slid = false, mirrored = false;
    std::string typedName;
    GameWindow* w = nullptr;
    TileBoard* board = nullptr;
    // Takes window coordinates and adds the window's place on the screen. The old toolsRan stands
    // on the right of the && so that the tool runs even after an earlier failure, and one failure
    // is never forgotten.
    const auto clickAt = [&](int x, int y, int button = 1) {
        toolsRan = Xdotool("mousemove " + std::to_string(at.left + x) + " " + std::to_string(at.top + y) +
                           " click " + std::to_string(button)) &&
                   toolsRan;
    };
    const auto cellCentre = [&](int cell) {
        Rect r;
        board->WindowRect(r);
        // Cells are numbered row by row. With four columns of 100 by 90 pixels, cell 6 is column 2
        // of row 1, and its centre lies 250 right of and 135 below the board's corner.
        const int cw = r.Width() / board->cols, ch = r.Height() / board->rows;
        return Point{r.left + cw * (cell % board->cols) + cw / 2, r.top + ch * (cell / board->cols) + ch / 2};
    };
    // Declared before it is assigned because the steps capture the variable itself and call After
    // through it once the script runs.
    DesktopScript* script = nullptr;
    script = new DesktopScript(
        60, {
                {[&] { return ActivePage(app) == GameScreen::IntroPage; },
                 [&] {
                     // Steps before this one may use only app; w and at are filled here, and the
                     // later steps rely on both.
                     w = dynamic_cast<GameWindow*>(app.mainWindow);
                     w->GetWindowRect(at);
                     toolsRan = Xdotool("mousemove 5 5") && toolsRan;
                 }},
                // Before any typing. The screenshot must match the window's own pixels of this step, and the
                // headless run's outside the name field, whose caret need not be in step with this run's.
                {[&] { return script->After(800); },
                 [&] {
                     // If the field is not found the rectangle stays empty, and the check after
                     // both runs reports it.
                     if (View* field = w->Root().FindById(14369, false)) {
                         field->WindowRect(nameField);
                     }
                     ownIntro = WindowPixels(*w);
                     toolsRan = TakeScreenRect(at, shownIntro) && toolsRan;
                 }},
                {[&] { return script->After(200); },
                 [&] {
                     clickAt(100, 421);
                     toolsRan = Xdotool("type --delay 40 Xena") && toolsRan;
                 }},
                {[&] { return script->After(600); }, [&] { clickAt(470, 420); }},
                {[&] { return ActivePage(app) == GameScreen::VideoChoicePage; }, [] {}},
                {[&] { return script->After(800); },
                 [&] {
                     // Read on the page after the intro, so it shows that Play carried the typed
                     // name over to the window.
                     typedName = w->playerName.Text();
                     // The headless run moves no pointer, so the real one is taken off the objects
                     // before this screen is compared.
                     toolsRan = Xdotool("mousemove 5 5") && toolsRan;
                 }},
                {[&] { return script->After(600); },
                 [&] {
                     ownChoice = WindowPixels(*w);
                     toolsRan = TakeScreenRect(at, shownChoice) && toolsRan;
                     // The first thumbnail has its corner at 28, 133, and the click lands 30
                     // pixels inside it. The headless run picks the same one by its id, 14372.
                     clickAt(28 + 30, 133 + 30);
                 }},
                {[&] { return ActivePage(app) == GameScreen::BoardPage; },
                 [&] { board = dynamic_cast<TileBoard*>(w->Root().FindById(14363, false)); }},
                {[&] { return script->After(1000); },
                 [&] {
                     toolsRan = TakeScreenRect(at, shownBoard) && toolsRan;
                     holeBefore = board->hole;
                     // Picks a neighbour in the hole's own row. With four columns, hole 5 is in
                     // column 1 and gives cell 4; hole 4 is in column 0, has nothing to its left
                     // and gives cell 5.
                     slidTo = holeBefore % board->cols > 0 ? holeBefore - 1 : holeBefore + 1;
                     const Point p = cellCentre(slidTo);
                     clickAt(p.x, p.y);
                 }},
                {[&] { return script->After(400); },
                 [&] {
                     // The clicked tile moves into the hole, so the hole must now be where the
                     // tile was.
                     slid = board->hole == slidTo;
                     // The hole has no tile to turn, so cell 1 is used when the hole is at cell 0.
                     mirrorCell = board->hole == 0 ? 1 : 0;
                     mirrorBefore = board->mirrored[mirrorCell];
                     const Point p = cellCentre(mirrorCell);
                     clickAt(p.x, p.y, 3);
                 }},
                {[&] { return script->After(400); },
                 [&] {
                     // The button goes down here and comes up in a later step, because peek holds
                     // only while it is pressed and has to be read in between.
                     toolsRan = Xdotool("mousemove " + std::to_string(at.left + 250) + " " +
                                        std::to_string(at.top + 420) + " mousedown 1") &&
                                toolsRan;
                 }},
                {[&] { return script->After(400); },
                 [&] {
                     mirrored = board->mirrored[mirrorCell] != mirrorBefore;
                     peekedWhileHeld = board->peek;
                     toolsRan = Xdotool("mouseup 1") && toolsRan;
                 }},
                {[&] { return script->After(400); }, [&] { clickAt(30, 205); }}, // 4x4
                {[&] { return script->After(600); }, [&] { clickAt(26, 26); }},  // Highscores
                {[&] { return ActivePage(app) == GameScreen::HighScorePage; },
                 [&] { toolsRan = Xdotool("mousemove 5 5") && toolsRan; }},
                {[&] { return script->After(600); },
                 [&] {
                     toolsRan = TakeScreenRect(at, shownScores) && toolsRan;
                     clickAt(22, 26); // Back
                 }},
                {[&] { return ActivePage(app) == GameScreen::BoardPage; }, [] {}},
                {[&] { return script->After(600); }, [&] { clickAt(470, 420); }}, // Quit
                {[&] { return ActivePage(app) == GameScreen::GoodbyePage; },
                 [&] { toolsRan = Xdotool("mousemove 5 5") && toolsRan; }},
                {[&] { return script->After(600); },
                 [&] {
                     ownGoodbye = WindowPixels(*w);
                     toolsRan = TakeScreenRect(at, shownGoodbye) && toolsRan;
                     clickAt(320, 240);
                 }},
            });
    // Returns when the game has closed. If it stopped early, the step number in the message tells
    // how far the script came.
    EXPECT_EQ(app.Main(), 0) << "stopped at step " << script->next;
    // The media file is a global used by both runs, so each run closes it after its loop has
    // ended.
    theMsfFile->Close();
    // The app is destroyed while the platform it was made on is still up; the shutdown below comes
    // after it.
    sdlApp.reset();
    // The still screens again, headless, on a desktop of Xvfb's size. The real window goes first, so
    // that it runs as a program does, with no window made before it.
    platform::ShutdownPlatform();
    ASSERT_TRUE(platform::SelectBackend(platform::BackendKind::Headless));
    platform::headless::Reset();
    platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 24});
    theDisplayMode.initialised = false;
    Frame headlessIntro, headlessChoice, headlessScores, headlessGoodbye;
    Rect headlessField{};
    {
        GameApp app;
        int page = 0, polls = 0;
        // The board page is visited twice. This tells the first visit, which goes on to the
        // scores, from the second, which quits.
        bool scoresSeen = false;
        // Each screen is given some passes of the loop to settle, then read and left as the real run
        // leaves it.
        platform::headless::SetPollHook([&](uint64_t poll) {
            auto* w = dynamic_cast<GameWindow*>(app.mainWindow);
            // Keeps a run that gets stuck from going on for ever: the quit code 9 then fails the
            // check that Main returned 0.
            if (poll > 100000) {
                platform::PostQuitMessage(9);
            }
            if (!w) {
                return;
            }
            // The count starts again with each new page, so the settling time is measured from
            // when that page came up.
            if (ActivePage(app) != page) {
                page = ActivePage(app);
                polls = 0;
            }
            // Equality, not a minimum, makes each visit act exactly once, on its 30th poll. Later
            // polls on the same page do nothing.
            if (++polls != 30) {
                return;
            }
            // May be null while no page is active, but page is then 0 and no case below uses it.
            auto* active = static_cast<EventNode*>(w->Root().activePage);
            switch (page) {
            case GameScreen::IntroPage:
                headlessIntro = WindowPixels(*w);
                if (View* field = w->Root().FindById(14369, false)) {
                    field->WindowRect(headlessField);
                }
                w->Root().Events()->SendUp(int(EventCode::Command), GameObject::PlayButton, 0);
                break;
            case GameScreen::VideoChoicePage:
                headlessChoice = WindowPixels(*w);
                active->SendUp(int(EventCode::Command), 14372, 0);
                break;
            case GameScreen::BoardPage:
                if (scoresSeen) {
                    active->SendUp(int(EventCode::Command), GameObject::QuitButton, 0);
                } else {
                    active->SendUp(int(EventCode::ButtonDown), 14366, 0);
                }
                break;
            case GameScreen::HighScorePage:
                headlessScores = WindowPixels(*w);
                scoresSeen = true;
                active->SendUp(int(EventCode::ButtonDown), 14368, 0); // Back
                break;
            case GameScreen::GoodbyePage:
                headlessGoodbye = WindowPixels(*w);
                app.Quit();
                break;
            default:
                break;
            }
        });
        EXPECT_EQ(app.Main(), 0);
        platform::headless::SetPollHook(nullptr);
        theMsfFile->Close();
    }
    // Stops before the comparisons if the headless run never reached this screen and left its
    // frame empty.
    ASSERT_EQ(headlessChoice.size(), 640u * 480u);

    // Asserted only now, so that a failed tool does not leave the test while the first app and its
    // platform are still up.
    ASSERT_TRUE(toolsRan) << "xwd, convert or xdotool failed";
    EXPECT_EQ(at.Width(), 640);
    EXPECT_EQ(at.Height(), 480);
    // Still screens: the window shows what the headless run drew.
    ASSERT_FALSE(nameField.IsEmpty());
    EXPECT_EQ(nameField, headlessField);
    // This comparison includes the name field, since both captures come from one step. The two
    // below leave it out, because there the caret belongs to different runs.
    EXPECT_EQ(PixelDifferences(shownIntro, ownIntro), 0);
    EXPECT_EQ(DifferencesOutside(ownIntro, headlessIntro, nameField), 0);
    EXPECT_EQ(DifferencesOutside(shownIntro, headlessIntro, nameField), 0);
    EXPECT_EQ(PixelDifferences(ownChoice, headlessChoice), 0);
    EXPECT_EQ(PixelDifferences(shownChoice, headlessChoice), 0);
    EXPECT_EQ(PixelDifferences(shownScores, headlessScores), 0);
    EXPECT_EQ(PixelDifferences(ownGoodbye, headlessGoodbye), 0);
    EXPECT_EQ(PixelDifferences(shownGoodbye, headlessGoodbye), 0);
    // The board screen shows its pictures; the hole moved and a tile turned.
    ASSERT_EQ(shownBoard.size(), 640u * 480u);
    // Frames are stored row by row, 640 pixels each. This is the point 25, 91, five pixels inside
    // the 4x3 button, at index 91 * 640 + 25 = 58265.
    EXPECT_PRED2(NearColour, shownBoard[size_t(86 + 5) * 640 + 20 + 5],
                 Through555(gamefixture::PictureColour(2001)));
    // The point 630, 470 is near the bottom right corner, where the screen's background picture
    // shows.
    EXPECT_PRED2(NearColour, shownBoard[size_t(470) * 640 + 630],
                 Through555(gamefixture::PictureColour(1000)));
    EXPECT_EQ(shownScores.size(), 640u * 480u);
    // The expectation above does not stop the test, so the size is tested again before the frame
    // is indexed.
    if (shownScores.size() == 640u * 480u) {
        EXPECT_PRED2(NearColour, shownScores[size_t(470) * 640 + 630],
                     Through555(gamefixture::PictureColour(1001)));
    }
    EXPECT_EQ(typedName, "Xena");
    EXPECT_TRUE(slid);
    EXPECT_TRUE(mirrored);
    EXPECT_TRUE(peekedWhileHeld);
}

// The program itself, twice, sharing its instance and settings folders: the second start brings the
// first window to the front and ends without a window of its own.
TEST_F(GameDesktopTest, ASecondStartRaisesTheRunningWindowAndEnds) {
#ifndef TESSRA_PROGRAM
    GTEST_SKIP() << "built without the program";
#else
    ASSERT_TRUE(HaveTool("xev")) << "xev is missing (apt-get install x11-utils)";
    const std::string program = TESSRA_PROGRAM;
    const std::string log = folder.PathOf("windows.log");
    // Every window made on the screen shows up in the watcher's log.
    Child watcher({"xev", "-root", "-event", "substructure"}, log);
    ASSERT_TRUE(watcher.Started());
    Child first({program, "--sdl"});
    ASSERT_TRUE(first.Started());
    // With --all a window has to match both the pid and the exact title, so neither another
    // program's window nor another start of the game is taken for this one.
    const std::string ofFirst =
        "xdotool search --all --onlyvisible --pid " + std::to_string(first.pid) + " --name '^Tessra$'";
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = FirstLine(ofFirst)).empty(); }, 20000))
        << "the game's window did not appear";
    Point origin{};
    for (const char* axis : {"X", "Y"}) {
        const std::string line =
            FirstLine("xdotool getwindowgeometry --shell " + window + " | grep '^" + axis + "='");
        // A line such as X=192 has its number from the third character on, so a line of two
        // characters or fewer carries no value.
        ASSERT_GT(line.size(), 2u);
        (axis[0] == 'X' ? origin.x : origin.y) = std::atoi(line.c_str() + 2);
    }
    // A free corner of the intro and of the goodbye screen.
    const auto corner = [&] { return ScreenPixel(origin.x + 630, origin.y + 470); };
    // The corner's colour tells whether the game is in view: it shows this while the intro is on
    // top and something else while it is covered.
    const uint32_t intro = Through555(gamefixture::PictureColour(1004));
    ASSERT_TRUE(WaitFor([&] { return NearColour(corner(), intro); }, 10000)) << "the intro was not shown";

    // A window over the whole screen hides the game.
    Child cover({"xev", "-geometry", "1024x768+0+0", "-name", "Cover"}, "/dev/null");
    std::string coverWindow;
    ASSERT_TRUE(WaitFor(
        [&] {
            coverWindow = FirstLine("xdotool search --onlyvisible --name '^Cover$'");
            // Finding the window is not enough, as it may not be painted yet; the corner must also
            // have lost the intro's colour.
            return !coverWindow.empty() && !NearColour(corner(), intro);
        },
        10000))
        << "the covering window did not appear";
    const auto logged = [&] {
        std::ifstream in(log, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Taken once the cover is up and before the second start, so the lines about the first window
    // and the cover lie before this mark and are not counted below.
    const size_t before = logged().size();

    Child second({program, "--sdl"});
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(second.Ended(20000)) << "the second start went on running";
    EXPECT_TRUE(second.ExitedWith(0));
    EXPECT_TRUE(WaitFor([&] { return NearColour(corner(), intro); }, 10000)) << "the game was not raised";
    // The same window id shows that the running window was raised and not replaced by a new one.
    EXPECT_EQ(FirstLine(ofFirst), window);
    // The cover going away is the last thing the watcher is to see; what the second start made came
    // before it.
    ASSERT_TRUE(Xdotool("windowunmap " + coverWindow));
    char hex[32];
    // The search prints the id in decimal and the watcher logs it in hex: 4194305 has to be looked
    // for as 0x400001.
    std::snprintf(hex, sizeof hex, "window 0x%lx", std::strtoul(coverWindow.c_str(), nullptr, 10));
    std::string seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            seen = logged().substr(before);
            // The id is searched for from the unmap event onwards, because the cover's id may also
            // stand in earlier lines.
            const size_t unmap = seen.find("UnmapNotify");
            return unmap != std::string::npos && seen.find(hex, unmap) != std::string::npos;
        },
        10000));
    // Means something only after the wait above: the log has then caught up past all that the
    // second start did.
    EXPECT_EQ(seen.find("CreateNotify"), std::string::npos) << seen;

    // The running game closes through its goodbye screen.
    first.Signal(SIGTERM);
    const uint32_t goodbye = Through555(gamefixture::PictureColour(1005));
    // The second signal waits for the goodbye screen, so that the first one is known to have been
    // handled.
    EXPECT_TRUE(WaitFor([&] { return NearColour(corner(), goodbye); }, 10000)) << "no goodbye screen";
    first.Signal(SIGTERM);
    EXPECT_TRUE(first.Ended(10000));
    EXPECT_TRUE(first.ExitedWith(0));
#endif
}

// The display going away while the game runs, or while it is being closed, ends the game at once
// (status 1) instead of leaving it waiting on the dead display.
TEST_F(GameDesktopTest, TheGameEndsWhenItsDisplayGoesAway) {
#ifndef TESSRA_PROGRAM
    GTEST_SKIP() << "built without the program";
#else
    ASSERT_TRUE(HaveTool("Xvfb")) << "Xvfb is missing (apt-get install xvfb)";
    const std::string program = TESSRA_PROGRAM;
    const char* outer = std::getenv("DISPLAY");
    // Copied because setenv below may make the pointer from getenv invalid.
    const std::string outerDisplay = outer ? outer : "";
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "while closing" : "while playing");
        // A display of its own, on a number the server picks and writes to the file.
        const std::string number = folder.PathOf(closing ? "display-closing" : "display-playing");
        // The server writes its number to descriptor 1, which Child sends to the file. It is
        // declared before the game, so on leaving the scope the game is ended first.
        Child server({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, number);
        ASSERT_TRUE(server.Started());
        std::string display;
        ASSERT_TRUE(WaitFor(
            [&] {
                std::ifstream in(number);
                std::getline(in, display);
                return !display.empty();
            },
            10000))
            << "Xvfb did not start";
        setenv("DISPLAY", (":" + display).c_str(), 1);
        Child game({program, "--sdl"});
        const std::string ofGame =
            "xdotool search --all --onlyvisible --pid " + std::to_string(game.pid) + " --name '^Tessra$'";
        // Kept in a variable, not asserted here, so that DISPLAY is put back before a failure can
        // leave the test. The search has to run while DISPLAY still names the new server.
        const bool shown = WaitFor([&] { return !FirstLine(ofGame).empty(); }, 20000);
        setenv("DISPLAY", outerDisplay.c_str(), 1);
        ASSERT_TRUE(shown) << "the game's window did not appear";
        // The server is stopped right after this signal, with no wait for the goodbye screen, so
        // the display goes while the game is closing.
        if (closing) {
            game.Signal(SIGTERM);
        }
        server.Signal(SIGTERM);
        EXPECT_TRUE(game.Ended(5000)) << "the game went on without its display";
        EXPECT_TRUE(game.ExitedWith(1));
    }
#endif
}

} // namespace
