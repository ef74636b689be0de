/*
 * Plays whole headless runs of the game window and checks what comes out: message boxes, page ids,
 * answers to queries and the exit code. Most runs are steered by a lambda called on each poll,
 * which waits until poll 5, acts on the live window and then answers false, after which the run
 * has to end by itself. A run that does not end comes back as 99, so an expected code of 0 also
 * proves that the game quit. The media path and the time text are tested by direct calls, without
 * a run.
 */
#include "tests/game/GameFixture.h"

#include "framework/IniFile.h"
#include "game/GameScreens.h"
#include "game/HighScoreTable.h"
#include "stage/Page.h"

#include <memory>

namespace {

using gamefixture::GameTest;

class GameWindowTest : public GameTest {};

TEST_F(GameWindowTest, MissingMediaIsReportedAndFails) {
    testing::internal::CaptureStderr();
    // The script gives up at its first poll and never quits the game, so the failure has to come
    // from the start-up itself. As 99 is nonzero too, the single message box is what tells a
    // reported failure from an endless run.
    const int code = Run([](GameApp&, uint64_t) { return false; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(code, 0);
    EXPECT_NE(err.find("Media/Tessra.MSF"), std::string::npos) << err;
    ASSERT_EQ(platform::headless::MessageBoxes().size(), 1u);
    EXPECT_NE(platform::headless::MessageBoxes()[0].text.find("Media/Tessra.MSF"), std::string::npos);
}

TEST_F(GameWindowTest, MediaFolderFromTheSettingsIsTrimmedAndJoinedAsWritten) {
    // The second write happens only if the first fails, once the folder has been made. The comma
    // drops the result of create_directories, which is false for a folder that already exists.
    ASSERT_TRUE(gamefixture::MinimalMedia().WriteTo(folder.PathOf("elsewhere/Tessra.MSF")) ||
                (std::filesystem::create_directories(folder.PathOf("elsewhere")),
                 gamefixture::MinimalMedia().WriteTo(folder.PathOf("elsewhere/Tessra.MSF"))));
    ASSERT_TRUE(gamefixture::MinimalMedia().WriteTo(folder.PathOf("elsewhereTessra.MSF")));
    const IniFile ini(String("Tessra"));
    struct Case {
        std::string value;
        bool opens;
    };
    const Case cases[] = {
        {"  " + folder.PathOf("elsewhere/") + "  ", true},
        {folder.PathOf("elsewhere"), true}, // runs into the file name: elsewhereTessra.MSF
        {folder.PathOf("nowhere/"), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ini.WriteString(String("Paths"), String("MediaPath"), String(c.value.c_str())));
        EXPECT_EQ(GameApp::OpenMediaFile(), c.opens) << c.value;
        theMsfFile->Close();
    }
    // The setting still names the nowhere folder from the last case, so only the file under Media
    // in the working directory can make this open succeed.
    WriteMedia(gamefixture::MinimalMedia());
    EXPECT_TRUE(GameApp::OpenMediaFile()); // the relative file goes first
}

TEST_F(GameWindowTest, ScreensTooSmallOrTooFewColoursAreRefused) {
    struct Case {
        platform::ScreenMode mode;
        const char* message; // null: the intro opens
    };
    // The first case sits exactly on the limits. Each of the others breaks one limit alone: 4 bits
    // on a large enough screen, 400 lines, or a width one pixel short.
    const Case cases[] = {
        {{640, 480, 8}, nullptr},
        {{800, 600, 4}, GameWindow::ColourMessage},
        {{640, 400, 16}, GameWindow::SizeMessage},
        {{639, 480, 32}, GameWindow::SizeMessage},
    };
    WriteMedia(gamefixture::MinimalMedia());
    for (const Case& c : cases) {
        // Each case counts its own message boxes, so those of the case before must be gone. The
        // desktop mode is set after the reset, in the same order as in SetUp.
        platform::headless::Reset();
        platform::headless::SetDesktopMode(c.mode);
        theDisplayMode.initialised = false;
        // Filled in from inside the run, because the app is local to Run and its window cannot be
        // asked afterwards. A refused screen leaves these defaults.
        int activePage = 0;
        bool shown = false;
        Rect rect;
        const int code = Run([&](GameApp& app, uint64_t poll) {
            if (poll < 5) {
                return true;
            }
            if (GameWindow* w = Window(app)) {
                activePage = w->Root().activePage ? w->Root().activePage->id : 0;
                shown = w->Root().IsShownInTree();
                w->GetWindowRect(rect);
            }
            app.Quit();
            return false;
        });
        const auto& boxes = platform::headless::MessageBoxes();
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u) << c.mode.width;
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_FALSE(shown);
            EXPECT_NE(code, 0);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(activePage, GameScreen::IntroPage);
            EXPECT_TRUE(shown);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(rect, Rect::FromXywh(0, 0, 640, 480));
        }
    }
}

TEST_F(GameWindowTest, CloseBoxLeadsToGoodbyeAndQuitsThere) {
    WriteMedia(gamefixture::MinimalMedia());
    std::vector<int> pages;
    const int code = Run([&](GameApp& app, uint64_t poll) {
        GameWindow* w = Window(app);
        if (!w || poll < 5) {
            return true;
        }
        // The page is noted before acting, so each entry shows the effect of the previous close:
        // intro, still intro after the ignored close, then goodbye.
        pages.push_back(w->Root().activePage ? w->Root().activePage->id : 0);
        if (pages.size() == 1) {
            // A hidden page ignores the close box.
            w->Root().activePage->SetShown(false, false);
            platform::headless::WindowEvent(*w, SDL_WINDOWEVENT_CLOSE);
        } else if (pages.size() == 2) {
            w->Root().activePage->SetShown(true, false);
            platform::headless::WindowEvent(*w, SDL_WINDOWEVENT_CLOSE);
        } else if (pages.size() == 3) {
            platform::headless::WindowEvent(*w, SDL_WINDOWEVENT_CLOSE);
            return false;
        }
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pages,
              (std::vector<int>{GameScreen::IntroPage, GameScreen::IntroPage, GameScreen::GoodbyePage}));
}

TEST_F(GameWindowTest, SharedStateThroughEventsAndQueries) {
    WriteMedia(gamefixture::MinimalMedia());
    const int code = Run([&](GameApp& app, uint64_t poll) {
        GameWindow* w = Window(app);
        if (!w || poll < 5) {
            return true;
        }
        EventNode* events = w->Root().Events();
        QueryNode* queries = w->Root().Queries();
        // There is no score table until a grid size has been announced.
        EXPECT_EQ(queries->Ask(QueryCode::HighScores), 0);
        // The answer is the address of the window's own field, not a copy of its value.
        EXPECT_EQ(queries->Ask(QueryCode::VideoIndex), reinterpret_cast<intptr_t>(&w->videoIndex));
        EXPECT_EQ(queries->Ask(QueryCode::PlayerName), reinterpret_cast<intptr_t>(&w->playerName));
        EXPECT_EQ(queries->Ask(QueryCode::MusicOn), 0);
        intptr_t answer = 5;
        EXPECT_TRUE(w->OnRootQuery(QueryCode::VideoIndex, 0, 0, nullptr)); // answers with nowhere to write
        EXPECT_FALSE(w->OnRootQuery(QueryCode(99), 0, 0, &answer));
        EXPECT_EQ(answer, 5);

        EXPECT_TRUE(events->SendUp(int(EventCode::ToggledOn), GameObject::MusicToggle, 0));
        EXPECT_EQ(queries->Ask(QueryCode::MusicOn), 1);
        // A toggle with another id is not handled and leaves the music on.
        EXPECT_FALSE(events->SendUp(int(EventCode::ToggledOff), 1, 0));
        EXPECT_EQ(queries->Ask(QueryCode::MusicOn), 1);
        EXPECT_TRUE(events->SendUp(int(EventCode::ToggledOff), GameObject::MusicToggle, 0));
        EXPECT_EQ(queries->Ask(QueryCode::MusicOn), 0);

        const String size("4x4");
        EXPECT_TRUE(events->SendUp(int(EventCode::GridSizeChanged), reinterpret_cast<intptr_t>(&size), 0));
        auto* table = reinterpret_cast<HighScoreTable*>(queries->Ask(QueryCode::HighScores));
        EXPECT_NE(table, nullptr);
        // The section name is the title from text entry 7100, a space and the grid size.
        EXPECT_STREQ(table->Section().Text(), "Tessra Demo 4x4");
        table->Insert(1234, String("Ann"));
        EXPECT_TRUE(events->SendUp(int(EventCode::GridSizeChanged), 0, 0)); // keeps the table
        EXPECT_EQ(queries->Ask(QueryCode::HighScores), reinterpret_cast<intptr_t>(table));
        EXPECT_TRUE(events->SendUp(int(EventCode::GridSizeChanged), reinterpret_cast<intptr_t>(&size), 0));
        // Asked for again instead of reusing the old pointer, so the score check holds whether the
        // table was kept or rebuilt.
        table = reinterpret_cast<HighScoreTable*>(queries->Ask(QueryCode::HighScores));
        EXPECT_EQ(table->ScoreAt(0), 1234);

        EXPECT_TRUE(events->SendUp(int(EventCode::Command), GameObject::PlayButton, 0));
        EXPECT_EQ(w->Root().activePage->id, GameScreen::VideoChoicePage);
        EXPECT_FALSE(events->SendUp(int(EventCode::Command), 1, 0));
        EXPECT_TRUE(events->SendUp(int(EventCode::Command), GameObject::QuitButton, 0));
        return false;
    });
    EXPECT_EQ(code, 0);
}

TEST(FormatTimeTest, MinutesSecondsAndMilliseconds) {
    struct Case {
        int ms;
        const char* text;
    };
    // 75004 is 1 x 60000 + 15 x 1000 + 4, hence 01:15.004. Minutes may grow past two digits,
    // negative times count as zero, and the largest int gives an empty text.
    const Case cases[] = {
        {0, "00:00.000"},        {59999, "00:59.999"}, {75004, "01:15.004"},
        {6000000, "100:00.000"}, {0x7FFFFFFF, ""},     {-5, "00:00.000"},
    };
    for (const Case& c : cases) {
        // The caller owns the returned string, so the unique_ptr deletes it after each case.
        std::unique_ptr<String> text(FormatTime(c.ms));
        EXPECT_STREQ(text->Text(), c.text) << c.ms;
    }
}

} // namespace
