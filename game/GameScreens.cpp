/*
 * Builds the five screens and lets them decide which one comes next. Build lays out pictures,
 * buttons and texts and DestroyContents deletes them again, so what must survive a visit is asked
 * from the game window through queries. The usual path runs from the intro's typed name through
 * the video choice, which stores an index in the window, to the board, which reads that index,
 * times the puzzle and enters the result in the window's high-score table. OnEvent returns true to
 * keep an event and false to let it travel on.
 */
#include "game/GameScreens.h"

#include "framework/MsfFile.h"
#include "game/GameApp.h"
#include "game/GameWindow.h"
#include "game/HighScoreTable.h"
#include "game/TileBoard.h"
#include "graphics/PictureResource.h"
#include "movie/Movie.h"
#include "platform/Clock.h"
#include "scene/Picture.h"
#include "scene/StateButton.h"
#include "scene/TextField.h"
#include "scene/TextView.h"
#include "stage/ClassRegistry.h"
#include "stage/Font.h"
#include "stage/StageWindow.h"

namespace {

constexpr int PlainPicture = 12290;
constexpr int BackgroundEntry = 7000;
constexpr int FontEntry = 3000;
constexpr int HelpTitleEntry = 7100;
constexpr int FirstMovieEntry = 5000;
constexpr int FirstThumbnailEntry = 6000;
// Thumbnail, movie and button share one index below this count: 7 stands for picture 6007, movie
// 5007 and button 14379. The button ids end at 14381, clear of RunningTimeId.
constexpr int VideoCount = 10;

// QuitId, PlayId and MusicId must keep the same values as in GameObject, since the window
// recognises these buttons by them.
enum ObjectId : int {
    BoardId = 14363,
    QuitId = 14364,
    PeekId = 14365,
    HighscoresId = 14366,
    VideosId = 14367,
    BackId = 14368,
    NameFieldId = 14369,
    PlayId = 14370,
    MusicId = 14371,
    FirstThumbnailId = 14372,
    RunningTimeId = 14399,
    BestTimeId = 14400,
    TextViewId = 14401,
    Size4x3Id = 14402,
    Size4x4Id = 14403,
    Size5x5Id = 14404,
};

const char* const HelpText =
    "First enter your name, then click on \"Play\".<br>Choose the video you would like to play.<br>In the "
    "main screen you can choose the number of pieces by clicking on \"4x3\", \"4x4\" or \"5x5\". Clicking on "
    "the pieces with the right mouse button mirrors them.<br>Clicking on \"Highscores\" results in a list "
    "with best players.<br>When you click on \"Videos\" you will return to the screen where you can choose "
    "which video you would like to play.<br>Clicking on \"Peek\" shows you the solution.<br>Clicking on "
    "\"Quit\" closes the application.<br>Enjoy!";

View* OnPage() {
    return SceneObject::CurrentPageParent();
}

void AddPicture(int entry, int x, int y, int z) {
    new Picture(PlainPicture, entry, x, y, z, 0, 0, OnPage());
}

// A button of the four pictures n + 1 (normal and disabled), n + 2 (pressed) and n (hover).
PushButton* AddButton(int id, int n, int x, int y, Page* page) {
    // For Play, n is 2040: normal and disabled use 2041, pressed 2042 and hover 2040.
    const ButtonImage images[4] = {{n + 1, 0}, {n + 2, 0}, {n, 0}, {n + 1, 0}};
    return new PushButton(id, images, Point{x, y}, 10, 0, 0, page);
}

HtmlView* AddText(int id, int x, int y, int z, int width, int height, const Rgb& colour) {
    auto* view = new HtmlView(id, x, y, z, width, height, nullptr, Font::FromResource(FontEntry, 0), nullptr,
                              TextAlign::Left, 1, false, 0x7FFF, OnPage());
    view->transparent = true;
    view->textColour = colour;
    view->layoutStale = true;
    return view;
}

// The caller gives up the text: it goes to the view, or is deleted here when there is no view, so
// FormatTime's result can be passed straight in.
void SetText(HtmlView* view, String* text) {
    if (view) {
        view->SetHtmlText(text, true);
    } else {
        delete text;
    }
}

intptr_t AskWindow(Page& page, QueryCode code) {
    return static_cast<QueryNode&>(page).Ask(code);
}

// Null until the window has made a table. The pointer must not be kept across a change of board
// size, because the window then deletes the table and makes another.
HighScoreTable* Table(Page& page) {
    return reinterpret_cast<HighScoreTable*>(AskWindow(page, QueryCode::HighScores));
}

// Does nothing when the page's root view is not a PageContainer.
void OpenScreen(Page& page, int classId, int pageId) {
    if (auto* root = dynamic_cast<PageContainer*>(page.RootView())) {
        root->OpenPage(classId, pageId, true);
    }
}

void QuitGame() {
    if (theApp) {
        theApp->Quit();
    }
}

} // namespace

// The caller owns the new String and must pass it on or delete it.
String* FormatTime(int ms) {
    auto* text = new String(128);
    if (ms != HighScoreTable::EmptyScore) {
        AppendTime(*text, ms);
    }
    return text;
}

// ---- intro ----

void IntroScreen::Build() {
    AddPicture(BackgroundEntry, 0, 0, 0);
    AddPicture(1004, 0, 0, 1);
    AddButton(PlayId, 2040, 456, 409, this);
    auto* name = new TextField(NameFieldId, 40, 413, 8, 250, 20, nullptr, Font::FromResource(FontEntry, 0),
                               TextAlign::Left, false, 0, false, 0x7FFF, OnPage());
    name->transparent = true;
    name->textColour = Rgb{255, 255, 0};
    name->layoutStale = true;
    TextField::SetFocusField(name, false);
    HtmlView* help = AddText(TextViewId, 40, 80, 8, 600, 380, Rgb{0, 0, 0});
    auto* text = new String(2048);
    if (theMsfFile) {
        theMsfFile->ReadText(HelpTitleEntry, *text);
    }
    text->AppendText("<br><br>");
    text->AppendText(HelpText);
    SetText(help, text);
}

void IntroScreen::DestroyContents() {
    // The field is a child of this page, so its text has to be copied before DestroyChildren
    // deletes it. The String behind the query belongs to the window and stays.
    auto* field = dynamic_cast<TextField*>(FindById(NameFieldId, false));
    auto* name = reinterpret_cast<String*>(AskWindow(*this, QueryCode::PlayerName));
    if (field && name) {
        // The name goes into the settings file and into the score table's markup: no control characters.
        name->Assign(field->NameText());
    }
    DestroyChildren(static_cast<View*>(this));
}

// ---- video choice ----

void VideoChoiceScreen::Build() {
    AddPicture(BackgroundEntry, 0, 0, 0);
    AddPicture(1002, 0, 0, 1);
    for (int k = 0; k < VideoCount; ++k) {
        auto* thumbnail = new PictureResource(FirstThumbnailEntry + k);
        // A picture that cannot be loaded skips its button but not its number: the later ones keep
        // their places and still choose their own movie.
        if (!thumbnail->FirstSurface()) {
            thumbnail->Release();
            continue;
        }
        // Two rows of five: k = 7 gives column 2 and row 1, so the button stands at x = 28 + 252 =
        // 280 and y = 133 + 134 = 267.
        const int column = k % 5;
        const int row = k / 5;
        PictureResource* const images[4] = {thumbnail, thumbnail, thumbnail, thumbnail};
        new PushButton(FirstThumbnailId + k, images, Point{28 + 126 * column, 133 + 134 * row}, 2, 0, 0,
                       OnPage());
        // The button has been built from the picture by now, so the reference held since new is
        // given up.
        thumbnail->Release();
    }
    AddPicture(1003, 0, 0, 3);
}

void VideoChoiceScreen::DestroyContents() {
    DestroyChildren(static_cast<View*>(this));
}

bool VideoChoiceScreen::OnEvent(EventCode code, intptr_t data, EventNode*) {
    if (code != EventCode::Command) {
        return false;
    }
    if (data >= FirstThumbnailId && data < FirstThumbnailId + VideoCount) {
        // The index must be in the window before the board opens, as BoardScreen::Build picks its
        // movie by it.
        if (auto* index = reinterpret_cast<int32_t*>(AskWindow(*this, QueryCode::VideoIndex))) {
            *index = static_cast<int32_t>(data - FirstThumbnailId);
        }
        OpenScreen(*this, GameScreen::BoardClass, GameScreen::BoardPage);
    }
    // Other commands are kept here too and do not travel on to the window.
    return true;
}

// ---- board ----

void BoardScreen::Build() {
    AddPicture(BackgroundEntry, 0, 0, 0);
    AddPicture(1000, 0, 0, 1);
    AddPicture(1033, 584, 312, 2);
    bestTime = AddText(BestTimeId, 238, 28, 7, 120, 30, Rgb{54, 56, 74});
    runningTime = AddText(RunningTimeId, 473, 28, 7, 120, 30, Rgb{149, 0, 34});
    AddButton(Size4x3Id, 2000, 20, 86, this);
    AddButton(Size4x4Id, 2010, 20, 195, this);
    AddButton(Size5x5Id, 2020, 20, 316, this);
    AddButton(PeekId, 2030, 238, 409, this);
    AddButton(HighscoresId, 2070, 16, 16, this);
    AddButton(VideosId, 2060, 20, 409, this);
    AddButton(QuitId, 2050, 456, 409, this);
    // Two groups of four in the same order as AddButton's, based on 2090 and 2093, for the two
    // states of the switch.
    const ButtonImage musicImages[8] = {{2091, 0}, {2092, 0}, {2090, 0}, {2091, 0},
                                        {2094, 0}, {2095, 0}, {2093, 0}, {2094, 0}};
    auto* music = new ToggleButton(MusicId, musicImages, Point{589, 316}, 10, 0, 0, this);
    // The switch outlives the screen: show it as it stands, without telling anyone.
    music->SetToggled(AskWindow(*this, QueryCode::MusicOn) != 0, false);
    const auto* index = reinterpret_cast<const int32_t*>(AskWindow(*this, QueryCode::VideoIndex));
    // With no answer, or an index outside 0 to 9, the first movie is taken; index 3 gives entry
    // 5003.
    const int video = index && *index >= 0 && *index < VideoCount ? *index : 0;
    board = new TileBoard(BoardId, 5, FirstMovieEntry + video, 250, 98, 4, 0, 0, OnPage());
    // This also starts the game, so the board and both time views must exist by now. Every visit
    // begins at 4x3.
    SetGrid(4, 3, "4x3");
}

void BoardScreen::DestroyContents() {
    // The fields are cleared before the children are deleted, so an event that arrives during or
    // after the deletion finds null and no running game instead of a deleted object.
    running = false;
    board = nullptr;
    bestTime = nullptr;
    runningTime = nullptr;
    DestroyChildren(static_cast<View*>(this));
}

void BoardScreen::SetGrid(int cols, int rows, const char* size) {
    board->SetGridSize(cols, rows);
    sizeText.AssignText(size);
    // The size goes up before the best time is shown: the window answers by loading the table for
    // that size, which ShowBestTime then asks for. The other way round, the view would show the
    // best time of the previous size.
    static_cast<EventNode*>(this)->SendUp(static_cast<int>(EventCode::GridSizeChanged),
                                          reinterpret_cast<intptr_t>(&sizeText), 0);
    ShowBestTime();
    StartGame();
}

void BoardScreen::ShowBestTime() {
    const HighScoreTable* table = Table(*this);
    // Times ascend in the table, so place 0 is the best. Without a table or a time the view goes
    // blank.
    SetText(bestTime, FormatTime(table ? table->ScoreAt(0) : HighScoreTable::EmptyScore));
}

// With 1000 shown, 1049 is skipped and 1050 is drawn. A negative shownTime lets the first call
// through whatever its time; final lifts the 50 ms step but still skips a time that is already
// shown.
void BoardScreen::ShowRunningTime(int ms, bool final) {
    // The clock runs in milliseconds, but a view redrawn at every pass of the loop would cost more
    // than the board: it follows at a steady pace, and shows the final time exactly.
    if (ms == shownTime || (!final && shownTime >= 0 && ms - shownTime < RunningTimeStepMs)) {
        return;
    }
    shownTime = ms;
    SetText(runningTime, FormatTime(ms));
}

void BoardScreen::StartGame() {
    // The game counts as stopped until its clock is set, so a Tick or BoardSolved that arrives
    // during the setup is not measured from the previous game's start.
    running = false;
    board->Reset();
    board->SetDecodeAllPictures(true);
    board->SetLoop(1);
    board->SetBuffered(true);
    board->SetPeek(false);
    board->Play();
    board->Shuffle();
    startTime = platform::TickCount();
    // No time shown yet: the first tick of the new game draws at once, even if the last game ended
    // on a nearby time.
    shownTime = -1;
    running = true;
}

bool BoardScreen::OnEvent(EventCode code, intptr_t data, EventNode* sender) {
    switch (code) {
    case EventCode::Tick:
        if (running) {
            ShowRunningTime(static_cast<int>(platform::TickCount() - startTime), false);
        }
        // A movie that has come to its end is started again, whether or not the game is still
        // being timed.
        if (board && !board->IsPlaying()) {
            board->Restart();
        }
        return false;
    // Peek lasts while its button is held: this event turns it on, and either the Command or the
    // pointer leaving the button turns it off.
    case EventCode::ButtonDown:
        if (data == VideosId) {
            OpenScreen(*this, GameScreen::VideoChoiceClass, GameScreen::VideoChoicePage);
        } else if (data == HighscoresId) {
            OpenScreen(*this, GameScreen::HighScoreClass, GameScreen::HighScorePage);
        } else if (data == PeekId && board) {
            board->SetPeek(true);
        }
        return true;
    case EventCode::Command:
        if (data == PeekId && board) {
            board->SetPeek(false);
        } else if (data == Size4x3Id && board) {
            SetGrid(4, 3, "4x3");
        } else if (data == Size4x4Id && board) {
            SetGrid(4, 4, "4x4");
        } else if (data == Size5x5Id && board) {
            SetGrid(5, 5, "5x5");
        } else if (data == QuitId) {
            OpenScreen(*this, GameScreen::GoodbyeClass, GameScreen::GoodbyePage);
        }
        return true;
    case EventCode::ToggledOn:
    case EventCode::ToggledOff:
        if (data == MusicId && board) {
            if (code == EventCode::ToggledOn) {
                board->RestartMusic();
            } else {
                board->StopMusic();
            }
        }
        // The board only switches the sound. The event must travel on, because the window records
        // the switch in musicOn, from which the next visit sets the button.
        return false;
    case EventCode::MouseLeave:
        if (data == PeekId && board) {
            board->SetPeek(false);
        }
        return true;
    case EventCode::BoardSolved: {
        // Only the game being played is timed: a board solved again later scores nothing.
        if (!running) {
            return true;
        }
        running = false;
        // Measured once, so the time shown and the time entered in the table agree to the
        // millisecond.
        const int elapsed = static_cast<int>(platform::TickCount() - startTime);
        ShowRunningTime(elapsed, true);
        HighScoreTable* table = Table(*this);
        const auto* name = reinterpret_cast<const String*>(AskWindow(*this, QueryCode::PlayerName));
        if (table && name) {
            table->Insert(elapsed, *name);
            // The new time may have taken first place.
            ShowBestTime();
        }
        return true;
    }
    default:
        (void)sender;
        return false;
    }
}

// ---- high scores ----

void HighScoreScreen::Build() {
    AddPicture(BackgroundEntry, 0, 0, 0);
    AddPicture(1001, 0, 0, 1);
    auto* view = new HtmlView(TextViewId, 43, 109, 8, 556, 320, nullptr, Font::FromResource(FontEntry, 0),
                              nullptr, TextAlign::Left, 1, false, 0x7FFF, OnPage());
    // Without a table the view stays empty, but the Back button below is still added.
    if (const HighScoreTable* table = Table(*this)) {
        view->transparent = true;
        view->textColour = Rgb{255, 255, 255};
        view->lineSpacing = 2;
        view->layoutStale = true;
        view->SetHtmlText(table->ToHtml(), true);
    }
    AddButton(BackId, 2080, 12, 16, this);
}

void HighScoreScreen::DestroyContents() {
    DestroyChildren(static_cast<View*>(this));
}

bool HighScoreScreen::OnEvent(EventCode code, intptr_t data, EventNode*) {
    if (code != EventCode::ButtonDown) {
        return false;
    }
    if (data == BackId) {
        // The board is built anew, so Back leads to a fresh 4x3 game and not to the one that was
        // left.
        OpenScreen(*this, GameScreen::BoardClass, GameScreen::BoardPage);
    }
    return true;
}

// ---- goodbye ----

void GoodbyeScreen::Build() {
    AddPicture(BackgroundEntry, 0, 0, 0);
    AddPicture(1005, 0, 0, 1);
}

void GoodbyeScreen::DestroyContents() {
    DestroyChildren(static_cast<View*>(this));
}

bool GoodbyeScreen::OnEvent(EventCode code, intptr_t data, EventNode*) {
    if (code == EventCode::Tick) {
        const auto now = static_cast<uint32_t>(data);
        // The first tick only sets the start of the wait. A separate flag is needed because 0 is
        // itself a possible tick value.
        if (!ticked) {
            ticked = true;
            firstTick = now;
            return false;
        }
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x2700
        // it gives 0x2800, or 10240 ms, which is past the limit.
        if (now - firstTick > QuitAfterMs) {
            QuitGame();
            return true;
        }
        return false;
    }
    if (code == EventCode::PictureClicked) {
        QuitGame();
        return true;
    }
    return false;
}

// OpenPage is given these class ids, so the screens must be registered before the window opens its
// first page; GameApp's constructor sees to that.
void RegisterGameScreens() {
    RegisterClass<BoardScreen>(GameScreen::BoardClass);
    RegisterClass<HighScoreScreen>(GameScreen::HighScoreClass);
    RegisterClass<GoodbyeScreen>(GameScreen::GoodbyeClass);
    RegisterClass<IntroScreen>(GameScreen::IntroClass);
    RegisterClass<VideoChoiceScreen>(GameScreen::VideoChoiceClass);
}
