// The game in a real window (Xvfb in CI) through the SDL backend, played with xdotool: what the
// screen shows on the still screens is what the headless run drew, and real clicks and keys play.
#include "tests/game/GameFixture.h"

#include "framework/Task.h"
#include "game/TileBoard.h"
#include "platform/Platform.h"
#include "stage/Page.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WindowPixels.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<uint32_t>;
using Clock = std::chrono::steady_clock;

bool Shot(const Rect& at, Frame& out) {
    Screenshot shot;
    if (!shot.Take() || at.left < 0 || at.top < 0 || shot.width < at.right || shot.height < at.bottom) {
        return false;
    }
    out.clear();
    for (int y = at.top; y < at.bottom; ++y) {
        for (int x = at.left; x < at.right; ++x) {
            out.push_back(shot.At(x, y) & 0xFFFFFF);
        }
    }
    return true;
}

int ActivePage(GameApp& app) {
    auto* w = dynamic_cast<GameWindow*>(app.mainWindow);
    return w && w->Root().activePage ? w->Root().activePage->id : 0;
}

bool Xdotool(const std::string& args) {
    return std::system(("timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs on the loop's ticks: each step waits for its condition, then acts once.
class Script : public Task {
public:
    struct Action {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    explicit Script(std::vector<Action> steps)
        : Task(0, true, true, true, theRootTasks), steps(std::move(steps)) {}
    bool Step(int) override {
        if (Clock::now() - start > std::chrono::seconds(60)) {
            platform::PostQuitMessage(9); // hang guard
            return false;
        }
        if (next < steps.size() && steps[next].ready()) {
            steps[next++].act();
            since = Clock::now();
        }
        return true;
    }
    bool After(int ms) const { return Clock::now() - since > std::chrono::milliseconds(ms); }

    std::vector<Action> steps;
    size_t next = 0;
    Clock::time_point start = Clock::now();
    Clock::time_point since = Clock::now();
};

class GameDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const std::string missing = MissingDesktopPrerequisite();
        ASSERT_TRUE(missing.empty()) << missing;
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        std::filesystem::create_directories(folder.PathOf("Media"));
        setenv("TESSRA_PROFILE_DIR", folder.Path().c_str(), 1);
        setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_TRUE(gamefixture::GameMedia().WriteTo(folder.PathOf("Media/Tessra.MSF")));
    }
    void TearDown() override {
        platform::ShutdownPlatform();
        std::filesystem::current_path(previousDir);
    }
    TempFolder folder;
    std::filesystem::path previousDir;
};

TEST_F(GameDesktopTest, PlayedWithTheMouseAndKeysInARealWindow) {
    ASSERT_TRUE(platform::SelectBackend(platform::BackendKind::Sdl)) << SDL_GetError();
    theDisplayMode.initialised = false;
    auto sdlApp = std::make_unique<GameApp>();
    GameApp& app = *sdlApp;
    Rect at{};
    Frame shownChoice, ownChoice, shownBoard, shownScores;
    bool toolsRan = true;
    int holeBefore = -1, slidTo = -1, mirrorCell = -1, mirrorBefore = -1;
    bool peekedWhileHeld = false, slid = false, mirrored = false;
    std::string typedName;
    GameWindow* w = nullptr;
    TileBoard* board = nullptr;
    const auto clickAt = [&](int x, int y, int button = 1) {
        toolsRan = Xdotool("mousemove " + std::to_string(at.left + x) + " " + std::to_string(at.top + y) +
                           " click " + std::to_string(button)) &&
                   toolsRan;
    };
    const auto cellCentre = [&](int cell) {
        Rect r;
        board->WindowRect(r);
        const int cw = r.Width() / board->cols, ch = r.Height() / board->rows;
        return Point{r.left + cw * (cell % board->cols) + cw / 2, r.top + ch * (cell / board->cols) + ch / 2};
    };
    Script* script = nullptr;
    script = new Script({
        {[&] { return ActivePage(app) == GameScreen::IntroPage; },
         [&] {
             w = dynamic_cast<GameWindow*>(app.mainWindow);
             w->GetWindowRect(at);
         }},
        {[&] { return script->After(800); },
         [&] {
             clickAt(100, 421);
             toolsRan = Xdotool("type --delay 40 Xena") && toolsRan;
         }},
        {[&] { return script->After(600); }, [&] { clickAt(470, 420); }},
        {[&] { return ActivePage(app) == GameScreen::VideoChoicePage; }, [] {}},
        {[&] { return script->After(800); },
         [&] {
             typedName = w->playerName.Text();
             toolsRan = Xdotool("mousemove 5 5") && toolsRan;
         }},
        {[&] { return script->After(600); },
         [&] {
             ownChoice = WindowPixels(*w);
             toolsRan = Shot(at, shownChoice) && toolsRan;
             clickAt(28 + 30, 133 + 30);
         }},
        {[&] { return ActivePage(app) == GameScreen::BoardPage; },
         [&] { board = dynamic_cast<TileBoard*>(w->Root().FindById(14363, false)); }},
        {[&] { return script->After(1000); },
         [&] {
             toolsRan = Shot(at, shownBoard) && toolsRan;
             holeBefore = board->hole;
             slidTo = holeBefore % board->cols > 0 ? holeBefore - 1 : holeBefore + 1;
             const Point p = cellCentre(slidTo);
             clickAt(p.x, p.y);
         }},
        {[&] { return script->After(400); },
         [&] {
             slid = board->hole == slidTo;
             mirrorCell = board->hole == 0 ? 1 : 0;
             mirrorBefore = board->mirrored[mirrorCell];
             const Point p = cellCentre(mirrorCell);
             clickAt(p.x, p.y, 3);
         }},
        {[&] { return script->After(400); },
         [&] {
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
             toolsRan = Shot(at, shownScores) && toolsRan;
             clickAt(22, 26); // Back
         }},
        {[&] { return ActivePage(app) == GameScreen::BoardPage; }, [] {}},
        {[&] { return script->After(600); }, [&] { clickAt(470, 420); }}, // Quit
        {[&] { return ActivePage(app) == GameScreen::GoodbyePage; }, [] {}},
        {[&] { return script->After(600); }, [&] { clickAt(320, 240); }},
    });
    EXPECT_EQ(app.Main(), 0) << "stopped at step " << script->next;
    theMsfFile->Close();
    sdlApp.reset();
    // The still screens again, headless, on a desktop of Xvfb's size. The real window goes first, so
    // that it runs as a program does, with no window made before it.
    platform::ShutdownPlatform();
    ASSERT_TRUE(platform::SelectBackend(platform::BackendKind::Headless));
    platform::headless::Reset();
    platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 24});
    theDisplayMode.initialised = false;
    Frame headlessChoice, headlessScores;
    {
        GameApp app;
        int step = 0;
        platform::headless::SetPollHook([&](uint64_t poll) {
            auto* w = dynamic_cast<GameWindow*>(app.mainWindow);
            if (!w) {
                return;
            }
            if (step == 0 && ActivePage(app) == GameScreen::IntroPage) {
                w->Root().Events()->SendUp(int(EventCode::Command), GameObject::PlayButton, 0);
                step = 1;
            } else if (step == 1 && ActivePage(app) == GameScreen::VideoChoicePage) {
                step = 2;
            } else if (step >= 2 && step < 30 && ++step == 30) {
                headlessChoice = WindowPixels(*w);
                static_cast<EventNode*>(w->Root().activePage)->SendUp(int(EventCode::Command), 14372, 0);
            } else if (step == 30 && ActivePage(app) == GameScreen::BoardPage) {
                static_cast<EventNode*>(w->Root().activePage)->SendUp(int(EventCode::ButtonDown), 14366, 0);
                step = 31;
            } else if (step >= 31 && ActivePage(app) == GameScreen::HighScorePage && ++step == 60) {
                headlessScores = WindowPixels(*w);
                app.Quit();
            } else if (poll > 100000) {
                platform::PostQuitMessage(9);
            }
        });
        EXPECT_EQ(app.Main(), 0);
        platform::headless::SetPollHook(nullptr);
        theMsfFile->Close();
    }
    ASSERT_EQ(headlessChoice.size(), 640u * 480u);

    ASSERT_TRUE(toolsRan) << "xwd, convert or xdotool failed";
    EXPECT_EQ(at.Width(), 640);
    EXPECT_EQ(at.Height(), 480);
    // Still screens: the window shows what the headless run drew.
    EXPECT_EQ(PixelDifferences(ownChoice, headlessChoice), 0);
    EXPECT_EQ(PixelDifferences(shownChoice, headlessChoice), 0);
    EXPECT_EQ(PixelDifferences(shownScores, headlessScores), 0);
    // The board screen shows its pictures; the hole moved and a tile turned.
    ASSERT_EQ(shownBoard.size(), 640u * 480u);
    EXPECT_PRED2(NearColour, shownBoard[size_t(86 + 5) * 640 + 20 + 5],
                 Through555(gamefixture::PictureColour(2001)));
    EXPECT_PRED2(NearColour, shownBoard[size_t(470) * 640 + 630],
                 Through555(gamefixture::PictureColour(1000)));
    EXPECT_EQ(shownScores.size(), 640u * 480u);
    if (shownScores.size() == 640u * 480u) {
        EXPECT_PRED2(NearColour, shownScores[size_t(470) * 640 + 630],
                     Through555(gamefixture::PictureColour(1001)));
    }
    EXPECT_EQ(typedName, "Xena");
    EXPECT_TRUE(slid);
    EXPECT_TRUE(mirrored);
    EXPECT_TRUE(peekedWhileHeld);
}

} // namespace
