/*
 * Plays complete games headless, from typing a name to the goodbye screen, and then starts again
 * to see the best time kept. A Script holds the steps; the run's poll hook calls Poll, which
 * performs at most one step per poll and lets input settle in between. Steps inject mouse and key
 * input and read the result from the window's own objects in a later step. Time comes from the
 * test clock, so minutes of play need no real waiting, and the settings file carries the score
 * from the first run to the second.
 */
#include "tests/game/GameFixture.h"

#include "framework/IniFile.h"
#include "game/GameScreens.h"
#include "game/HighScoreTable.h"
#include "game/TileBoard.h"
#include "platform/Profile.h"
#include "platform/sound/HeadlessSoundOutput.h"
#include "scene/StateButton.h"
#include "scene/TextField.h"
#include "scene/TextView.h"
#include "stage/Page.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using gamefixture::GameTest;

// A script of steps run one a poll; a step answers true when done, false to be asked again at the
// next poll. Between steps a few polls pass so that input is delivered and handled.
class Script {
public:
    using Step = std::function<bool(GameWindow&)>;

    // Only stores the step; nothing happens until Poll reaches it. Steps run in the order they
    // were added.
    Script& Then(std::string name, Step step) {
        steps.push_back({std::move(name), std::move(step)});
        return *this;
    }
    Script& Click(std::string name, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
        // Captures by value, since the step runs long after Click has returned. Move, press and
        // release all go out in one poll.
        return Then(std::move(name), [=](GameWindow& w) {
            platform::headless::MouseMove(w, x, y);
            platform::headless::MouseButton(w, button, true, x, y);
            platform::headless::MouseButton(w, button, false, x, y);
            return true;
        });
    }
    // Leaves the button down, so a later step has to release it before the next click.
    Script& Press(std::string name, int x, int y) {
        return Then(std::move(name), [=](GameWindow& w) {
            platform::headless::MouseMove(w, x, y);
            platform::headless::MouseButton(w, SDL_BUTTON_LEFT, true, x, y);
            return true;
        });
    }
    Script& Release(std::string name, int x, int y) {
        return Then(std::move(name), [=](GameWindow& w) {
            platform::headless::MouseButton(w, SDL_BUTTON_LEFT, false, x, y);
            return true;
        });
    }
    // The same as Then: a condition is simply a step that is asked again until it holds.
    Script& WaitFor(std::string name, std::function<bool(GameWindow&)> condition) {
        return Then(std::move(name), std::move(condition));
    }

    // Runs from the poll hook; false when the script is over.
    bool Poll(GameApp& app) {
        GameWindow* w = dynamic_cast<GameWindow*>(app.mainWindow);
        // Before the game has made its window there is nothing to play on, so the script waits
        // without using up a step.
        if (!w || next >= steps.size()) {
            return next < steps.size();
        }
        // After each finished step, 150 polls go by before the next one is tried.
        if (settle > 0) {
            --settle;
            return true;
        }
        current = steps[next].name;
        if (steps[next].step(*w)) {
            ++next;
            settle = 150;
        } else if (++waited > 20000) {
            ADD_FAILURE() << "step never finished: " << current;
            // Jumping to the end makes the script stop here and not run later steps on the wrong
            // screen. Finished is then true as well; the failure added above is what marks the
            // test.
            next = steps.size();
        }
        if (next < steps.size()) {
            return true;
        }
        return false;
    }

    bool Finished() const { return next >= steps.size(); }
    const std::string& Current() const { return current; }

private:
    struct Named {
        std::string name;
        Step step;
    };
    std::vector<Named> steps;
    size_t next = 0;
    int settle = 5;
    int waited = 0;
    std::string current;
};

int ActivePage(GameWindow& w) {
    return w.Root().activePage ? w.Root().activePage->id : 0;
}

template <class T> T* Find(GameWindow& w, int id) {
    // Null both when no object has the id and when it is of another type.
    return dynamic_cast<T*>(w.Root().FindById(id, false));
}

// Null until the board screen has made its objects, so the waits for that screen ask for the board
// too.
TileBoard* Board(GameWindow& w) {
    return Find<TileBoard>(w, 14363);
}

std::string ViewText(GameWindow& w, int id) {
    auto* view = Find<TextView>(w, id);
    // The marker keeps a missing view apart from one that shows an empty text, which the best time
    // is expected to do at first.
    return view && view->GetText() ? view->GetText()->Text() : std::string("<none>");
}

// Centre of a cell of the board, in window coordinates.
Point CellCentre(TileBoard& board, int cell) {
    Rect r;
    board.WindowRect(r);
    // With four columns, cell 11 is column 3 of row 2, so its centre is three and a half cells
    // right and two and a half down.
    const int cw = r.Width() / board.cols;
    const int ch = r.Height() / board.rows;
    return Point{r.left + cw * (cell % board.cols) + cw / 2, r.top + ch * (cell / board.cols) + ch / 2};
}

// A generator for the shuffle that moves the hole one cell left and then only against the bottom
// edge, and mirrors nothing: the board is one slide from solved.
TileBoard::RandomSource OneSlideFromSolved(int steps) {
    // Shared, so that copies of the function go on with one count instead of each starting from
    // zero.
    auto calls = std::make_shared<int>(0);
    return [calls, steps]() {
        // Call 0 gives 0, the move to the left; calls 1 to steps - 1 give 3, the blocked move;
        // each later call gives 0, which mirrors no tile.
        const int n = (*calls)++;
        return n == 0 || n >= steps ? 0 : 3;
    };
}

// A point inside the Play button of the intro, which the Quit button of the board screen also
// covers.
const int PlayX = 460, PlayY = 415;

class GameEndToEndTest : public GameTest {};

TEST_F(GameEndToEndTest, APlayerPlaysTheWholeGame) {
    WriteMedia(gamefixture::GameMedia());
    Script script;
    // These carry values from one step to a later one. The steps hold references to them, so they
    // have to outlive the run.
    uint32_t solvedElapsed = 0;
    int expectHole = 0;
    int expectCell = 0;
    int expectTile = 0;
    int layouts = 0;
    script
        .WaitFor(
            "intro shown",
            [](GameWindow& w) { return ActivePage(w) == GameScreen::IntroPage && w.Root().IsShownInTree(); })
        .Then("intro objects",
              [](GameWindow& w) {
                  EXPECT_NE(Find<TextField>(w, 14369), nullptr);
                  EXPECT_NE(ViewText(w, 14401).find(gamefixture::Title), std::string::npos);
                  EXPECT_NE(ViewText(w, 14401).find("Enjoy!"), std::string::npos);
                  platform::headless::TypeText(w, "Ann");
                  return true;
              })
        .Click("play", PlayX, PlayY)
        .WaitFor("video choice", [](GameWindow& w) { return ActivePage(w) == GameScreen::VideoChoicePage; })
        .Then("name kept and thumbnails placed",
              [](GameWindow& w) {
                  EXPECT_STREQ(w.playerName.Text(), "Ann");
                  // Five columns, 126 pixels apart, in two rows. Thumbnail 7 is column 2 of the
                  // second row, at 280, 267.
                  const int xs[] = {28, 154, 280, 406, 532};
                  for (int k = 0; k < 10; ++k) {
                      View* thumbnail = w.Root().FindById(14372 + k, false);
                      EXPECT_NE(thumbnail, nullptr) << k;
                      // An expectation does not end the step, so the pointer is tested again
                      // before it is used.
                      if (thumbnail) {
                          Rect r;
                          thumbnail->WindowRect(r);
                          EXPECT_EQ(r.left, xs[k % 5]);
                          EXPECT_EQ(r.top, k < 5 ? 133 : 267);
                      }
                  }
                  return true;
              })
        .Click("thumbnail 3", 406 + 20, 133 + 20)
        .WaitFor("board", [](GameWindow& w) { return ActivePage(w) == GameScreen::BoardPage && Board(w); })
        .Then("board objects",
              [](GameWindow& w) {
                  // The click at 426, 153 fell in column 3 of the first row.
                  EXPECT_EQ(w.videoIndex, 3);
                  TileBoard* board = Board(w);
                  Rect r;
                  board->WindowRect(r);
                  EXPECT_EQ(r.left, 250);
                  EXPECT_EQ(r.top, 98);
                  EXPECT_EQ(board->cols, 4);
                  EXPECT_EQ(board->rows, 3);
                  EXPECT_NE(w.highScores, nullptr);
                  EXPECT_STREQ(w.highScores->Section().Text(), "Tessra Demo 4x3");
                  EXPECT_EQ(ViewText(w, 14400), "");
                  EXPECT_GE(board->hole, 0);
                  // The board's picture (a BMP entry) covers the screen around the board.
                  const platform::Framebuffer fb = w.GetFramebuffer();
                  const uint32_t shown = fb.Row(470)[320] & 0xFFFFFF;
                  const Rgb want = gamefixture::PictureColour(1000);
                  EXPECT_NEAR(int(shown >> 16), want.red, 12);
                  EXPECT_NEAR(int(shown >> 8 & 0xFF), want.green, 12);
                  EXPECT_NEAR(int(shown & 0xFF), want.blue, 12);
                  return true;
              })
        .WaitFor("running time counts",
                 [](GameWindow& w) { return ViewText(w, 14399).rfind("00:0", 0) == 0; })
        .Then("running time laid out",
              [&](GameWindow& w) {
                  // The 150 polls that pass before the next step are the interval it measures, so
                  // no other step may come between the two.
                  layouts = Find<TextView>(w, 14399)->layoutCount;
                  return true;
              })
        .Then("150 ms later",
              [&](GameWindow& w) {
                  // 150 passes of a millisecond each: shown anew a few times, not at every pass.
                  const int more = Find<TextView>(w, 14399)->layoutCount - layouts;
                  EXPECT_GE(more, 2);
                  EXPECT_LE(more, 5);
                  return true;
              })
        .Then("slide a tile into the hole",
              [&](GameWindow& w) {
                  TileBoard* board = Board(w);
                  // With four columns and the hole at 5, tile 4 is clicked: the hole should move
                  // to 4, and cell 5 should hold the tile that was in 4.
                  expectHole = board->hole % board->cols > 0 ? board->hole - 1 : board->hole + 1;
                  expectCell = board->hole;
                  expectTile = board->tileAt[expectHole];
                  const Point p = CellCentre(*board, expectHole);
                  platform::headless::MouseMove(w, p.x, p.y);
                  platform::headless::MouseButton(w, SDL_BUTTON_LEFT, true, p.x, p.y);
                  platform::headless::MouseButton(w, SDL_BUTTON_LEFT, false, p.x, p.y);
                  return true;
              })
        .Then("slid",
              [&](GameWindow& w) {
                  EXPECT_EQ(Board(w)->hole, expectHole);
                  EXPECT_EQ(Board(w)->tileAt[expectCell], expectTile);
                  return true;
              })
        .Then("mirror a tile",
              [&](GameWindow& w) {
                  TileBoard* board = Board(w);
                  // The hole's cell has no tile to mirror, so cell 1 stands in when the hole is at
                  // 0.
                  expectCell = board->hole == 0 ? 1 : 0;
                  expectTile = board->mirrored[expectCell];
                  const Point p = CellCentre(*board, expectCell);
                  platform::headless::MouseMove(w, p.x, p.y);
                  platform::headless::MouseButton(w, SDL_BUTTON_RIGHT, true, p.x, p.y);
                  platform::headless::MouseButton(w, SDL_BUTTON_RIGHT, false, p.x, p.y);
                  return true;
              })
        .Then("mirrored",
              [&](GameWindow& w) {
                  EXPECT_NE(Board(w)->mirrored[expectCell], expectTile);
                  return true;
              })
        .Press("peek down", 238 + 10, 409 + 10)
        .Then("peeking", [](GameWindow& w) { return Board(w)->peek; })
        .Release("peek up", 238 + 10, 409 + 10)
        .Then("peek over", [](GameWindow& w) { return !Board(w)->peek; })
        .Press("peek down again", 238 + 10, 409 + 10)
        .Then("drag off peek",
              [](GameWindow& w) {
                  EXPECT_TRUE(Board(w)->peek);
                  // Leaves the button while it is still held down, so it is the leaving, not a
                  // release, that has to end the peek.
                  platform::headless::MouseMove(w, 100, 300);
                  return true;
              })
        .Then("peek ended by leaving",
              [](GameWindow& w) {
                  EXPECT_FALSE(Board(w)->peek);
                  // The press is still open; without this release the next click would begin with
                  // the button already down.
                  platform::headless::MouseButton(w, SDL_BUTTON_LEFT, false, 100, 300);
                  return true;
              })
        .Click("4x4", 20 + 10, 195 + 10)
        .Then("4x4 game",
              [](GameWindow& w) {
                  EXPECT_EQ(Board(w)->cols, 4);
                  EXPECT_EQ(Board(w)->rows, 4);
                  EXPECT_STREQ(w.highScores->SizeText().Text(), "4x4");
                  return true;
              })
        .Click("5x5", 20 + 10, 316 + 10)
        .Then("5x5 game",
              [](GameWindow& w) {
                  EXPECT_EQ(Board(w)->cols, 5);
                  EXPECT_STREQ(w.highScores->SizeText().Text(), "5x5");
                  // The next shuffle leaves the board one slide from solved.
                  Board(w)->SetRandomSource(OneSlideFromSolved(TileBoard::StepsPerCell * 4 * 3));
                  return true;
              })
        .Click("4x3", 20 + 10, 86 + 10)
        .Then("solve",
              [&](GameWindow& w) {
                  TileBoard* board = Board(w);
                  EXPECT_EQ(board->cols, 4);
                  // Solved, the hole is in the last cell, 11. The prepared shuffle took it one to
                  // the left, so clicking the tile in 11 solves the board.
                  EXPECT_EQ(board->hole, 10);
                  // The clock moves before the winning click, so these seconds are part of the
                  // time played.
                  platform::TestClock::Advance(65000);
                  const Point p = CellCentre(*board, 11);
                  platform::headless::MouseMove(w, p.x, p.y);
                  platform::headless::MouseButton(w, SDL_BUTTON_LEFT, true, p.x, p.y);
                  platform::headless::MouseButton(w, SDL_BUTTON_LEFT, false, p.x, p.y);
                  return true;
              })
        .Then("the time enters the table",
              [&](GameWindow& w) {
                  EXPECT_TRUE(Board(w)->IsSolvedArrangement());
                  // Whole seconds are compared, because the polls since the shuffle add some
                  // milliseconds to the 65000.
                  EXPECT_EQ(w.highScores->ScoreAt(0) / 1000, 65);
                  EXPECT_STREQ(w.highScores->NameAt(0).Text(), "Ann");
                  // The exact milliseconds are kept for the checks on the settings file and the
                  // second start.
                  solvedElapsed = uint32_t(w.highScores->ScoreAt(0));
                  // FormatTime hands over a new String, which has to be deleted by the caller.
                  std::unique_ptr<String> best(FormatTime(int(solvedElapsed)));
                  EXPECT_EQ(ViewText(w, 14400), best->Text());
                  EXPECT_EQ(ViewText(w, 14399), best->Text());
                  return true;
              })
        .Then("mirror a solved tile",
              [](GameWindow& w) {
                  const Point p = CellCentre(*Board(w), 0);
                  platform::headless::MouseMove(w, p.x, p.y);
                  platform::headless::MouseButton(w, SDL_BUTTON_RIGHT, true, p.x, p.y);
                  platform::headless::MouseButton(w, SDL_BUTTON_RIGHT, false, p.x, p.y);
                  return true;
              })
        .Then("mirror it back",
              [](GameWindow& w) {
                  const Point p = CellCentre(*Board(w), 0);
                  // Turning the tile back completes the picture a second time, which must not
                  // enter the table again.
                  platform::headless::MouseButton(w, SDL_BUTTON_RIGHT, true, p.x, p.y);
                  platform::headless::MouseButton(w, SDL_BUTTON_RIGHT, false, p.x, p.y);
                  return true;
              })
        .Then("no second score",
              [&](GameWindow& w) {
                  EXPECT_EQ(w.highScores->ScoreAt(1), HighScoreTable::EmptyScore);
                  std::unique_ptr<String> best(FormatTime(int(solvedElapsed)));
                  EXPECT_EQ(ViewText(w, 14399), best->Text()); // the running time stays on the final time
                  return true;
              })
        .Click("music on", 589 + 10, 316 + 10)
        .Then("music plays",
              [](GameWindow& w) {
                  EXPECT_TRUE(w.musicOn);
                  EXPECT_NE(Board(w)->musicChannel, nullptr);
                  return true;
              })
        .Press("highscores", 16 + 10, 16 + 10)
        .WaitFor("high-score screen",
                 [](GameWindow& w) { return ActivePage(w) == GameScreen::HighScorePage; })
        .Then("the table shown",
              [](GameWindow& w) {
                  // The screen changed on the press alone, so the release is sent here, at the
                  // same point, now over the high-score screen.
                  platform::headless::MouseButton(w, SDL_BUTTON_LEFT, false, 26, 26);
                  std::unique_ptr<String> html(w.highScores->ToHtml());
                  EXPECT_EQ(ViewText(w, 14401).find("Ann") != std::string::npos, true);
                  EXPECT_NE(std::string(html->Text()).find("1."), std::string::npos);
                  return true;
              })
        .Press("back", 12 + 10, 16 + 10)
        .WaitFor("board again",
                 [](GameWindow& w) { return ActivePage(w) == GameScreen::BoardPage && Board(w); })
        .Then("the music toggle shows the music",
              [](GameWindow& w) {
                  platform::headless::MouseButton(w, SDL_BUTTON_LEFT, false, 22, 26);
                  auto* toggle = Find<ToggleButton>(w, 14371);
                  EXPECT_NE(toggle, nullptr);
                  // The screen was left and entered again with the music on, so the toggle has to
                  // come up already switched on.
                  EXPECT_TRUE(toggle && toggle->IsOn());
                  EXPECT_TRUE(w.musicOn);
                  EXPECT_NE(Board(w)->musicChannel, nullptr);
                  return true;
              })
        .Click("music off", 589 + 10, 316 + 10)
        .Then("music stopped",
              [](GameWindow& w) {
                  EXPECT_FALSE(w.musicOn);
                  return true;
              })
        .Press("videos", 20 + 10, 409 + 10)
        .WaitFor("video choice again",
                 [](GameWindow& w) { return ActivePage(w) == GameScreen::VideoChoicePage; })
        .Then("release",
              [](GameWindow& w) {
                  platform::headless::MouseButton(w, SDL_BUTTON_LEFT, false, 30, 419);
                  return true;
              })
        .Click("thumbnail 7", 280 + 20, 267 + 20)
        .WaitFor("another video",
                 [](GameWindow& w) { return ActivePage(w) == GameScreen::BoardPage && Board(w); })
        .Then("video 7",
              [](GameWindow& w) {
                  // The click at 300, 287 is column 2 of the second row: 5 + 2 = 7.
                  EXPECT_EQ(w.videoIndex, 7);
                  return true;
              })
        .Click("quit", PlayX, PlayY)
        .WaitFor("goodbye", [](GameWindow& w) { return ActivePage(w) == GameScreen::GoodbyePage; })
        .Then("wait for the end",
              [](GameWindow&) {
                  // Five seconds now and six more later make eleven: the goodbye screen must
                  // outlast the first part, and the second takes it past ten.
                  platform::TestClock::Advance(5000);
                  return true;
              })
        .Then("still there after five seconds",
              [](GameWindow& w) { return ActivePage(w) == GameScreen::GoodbyePage; })
        .Then("more than ten seconds", [](GameWindow&) {
            platform::TestClock::Advance(6000);
            return true;
        });
    // The sound output is shared by the whole process, so calls logged by earlier tests are
    // cleared first.
    platform::TheHeadlessSoundOutput().ResetState();
    const int code = Run([&](GameApp& app, uint64_t) { return script.Poll(app); });
    // The sound went out at 22050 Hz, 8 bits, mono, and was not all silence.
    const auto calls = platform::TheHeadlessSoundOutput().CallLog();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "open 22050 8 1 u"), calls.end());
    const auto written = platform::TheHeadlessSoundOutput().Captured();
    // In unsigned 8-bit sound the level 0x80 is silence, so one other byte proves that something
    // was played.
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [](uint8_t b) { return b != 0x80; }));
    // The name is that of the last step tried, which tells where a run with a wrong exit code
    // stopped.
    EXPECT_EQ(code, 0) << "at " << script.Current();
    EXPECT_TRUE(script.Finished());

    // The scores of the size that changed are kept; a new start shows the best time.
    const auto bytes = folder.ReadBytes("config/tests_game.ini");
    const platform::ProfileText ini(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(ini.Find("Tessra Demo 4x3", "score0"), std::to_string(solvedElapsed));
    EXPECT_EQ(ini.Find("Tessra Demo 4x3", "name0"), "Ann");
    // The 5x5 board was started but never solved, so no score may have been written for it.
    EXPECT_FALSE(ini.Find("Tessra Demo 5x5", "score0").has_value());

    // A new run on the same settings folder, with a new script, so the best time it shows can come
    // only from the file.
    Script again;
    std::string bestShown;
    again.WaitFor("intro", [](GameWindow& w) { return ActivePage(w) == GameScreen::IntroPage; })
        .Click("play", PlayX, PlayY)
        .WaitFor("video choice", [](GameWindow& w) { return ActivePage(w) == GameScreen::VideoChoicePage; })
        .Click("thumbnail 0", 28 + 20, 133 + 20)
        .WaitFor("board", [](GameWindow& w) { return ActivePage(w) == GameScreen::BoardPage && Board(w); })
        .Then("best time", [&](GameWindow& w) {
            bestShown = ViewText(w, 14400);
            // Quits by reporting the button's event; the text has to be read first, while the
            // board screen is still there.
            w.Root().Events()->SendUp(int(EventCode::Command), GameObject::QuitButton, 0);
            return true;
        });
    EXPECT_EQ(Run([&](GameApp& app, uint64_t) { return again.Poll(app); }), 0);
    std::unique_ptr<String> best(FormatTime(int(solvedElapsed)));
    EXPECT_EQ(bestShown, best->Text());
}

} // namespace
