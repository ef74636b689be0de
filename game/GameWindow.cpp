/*
 * Holds the state that outlives a screen and handles what the pages leave to the window. OnStart
 * either opens the intro or refuses to run, and events that a page lets through arrive in
 * OnRootEvent, which changes page, stores the music switch or loads a score table. Screens reach
 * the shared state through OnRootQuery, partly as pointers into this object, so they can write to
 * it directly.
 */
#include "game/GameWindow.h"

#include "game/GameApp.h"
#include "game/HighScoreTable.h"
#include "stage/DisplayMode.h"
#include "stage/Page.h"

GameWindow::GameWindow(int id, int reserved, const Rect* rect, bool topmost, bool followsApp)
    : MainWindow(id, reserved, rect, topmost, followsApp) {
    root.classId = StageRootClass::Game;
    root.clipsChildren = false;
}

GameWindow::~GameWindow() {
    delete highScores;
    highScores = nullptr;
}

void GameWindow::OnStart() {
    int width = 0;
    int height = 0;
    int bits = 0;
    theDisplayMode.GetScreen(width, height, bits);
    // Eight bits are the 256 colours asked for. Depth is reported ahead of size: 4 bits at 320 by
    // 200 gets the colour message.
    if (bits > 7 && width > 639 && height > 479) {
        Root().OpenPage(GameScreen::IntroClass, GameScreen::IntroPage, true);
        Root().SetShown(true, true);
    } else if (bits <= 7) {
        Refuse(ColourMessage);
    } else {
        Refuse(SizeMessage);
    }
}

void GameWindow::Refuse(const char* message) {
    const String text(message);
    ShowError(0, &text, 0);
    if (auto* game = dynamic_cast<GameApp*>(theApp)) {
        // Set before Quit, so that ExitInstance finds the flag and returns 1.
        game->SetFailed();
    }
    if (theApp) {
        theApp->Quit();
    }
}

void GameWindow::OnClose() {
    Page* page = Root().activePage;
    if (!page) {
        return;
    }
    // On the goodbye page a second close ends the program at once. On other pages a close is
    // ignored while the page is hidden or disabled.
    if (page->id == GameScreen::GoodbyePage) {
        if (theApp) {
            theApp->Quit();
        }
    } else if (page->IsShownInTree() && page->IsEnabledInTree()) {
        Root().OpenPage(GameScreen::GoodbyeClass, GameScreen::GoodbyePage, true);
    }
}

bool GameWindow::OnRootEvent(EventCode code, intptr_t data, EventNode* sender) {
    switch (code) {
    case EventCode::Command:
        if (data == GameObject::QuitButton) {
            if (theApp) {
                theApp->Quit();
            }
            return true;
        }
        if (data == GameObject::PlayButton) {
            // The intro has no OnEvent of its own, so its Play button is answered here.
            Root().OpenPage(GameScreen::VideoChoiceClass, GameScreen::VideoChoicePage, true);
            return true;
        }
        return false;
    case EventCode::ToggledOn:
    case EventCode::ToggledOff:
        if (data != GameObject::MusicToggle) {
            return false;
        }
        musicOn = code == EventCode::ToggledOn;
        return true;
    case EventCode::GridSizeChanged:
        // The data is the board screen's size text, a String.
        if (data != 0) {
            // The old table goes first: its destructor writes times that are still unsaved, and
            // the new table may read the same section. Pointers handed out earlier for HighScores
            // end here.
            delete highScores;
            highScores =
                new HighScoreTable(*reinterpret_cast<const String*>(data), HighScoreTable::MaxEntries);
        }
        return true;
    default:
        return MainWindow::OnRootEvent(code, data, sender);
    }
}

bool GameWindow::OnRootQuery(QueryCode code, intptr_t a, intptr_t b, intptr_t* out) {
    intptr_t answer = 0;
    switch (code) {
    case QueryCode::HighScores:
        // Null until a board has announced its size.
        answer = reinterpret_cast<intptr_t>(highScores);
        break;
    case QueryCode::VideoIndex:
        answer = reinterpret_cast<intptr_t>(&videoIndex);
        break;
    case QueryCode::PlayerName:
        answer = reinterpret_cast<intptr_t>(&playerName);
        break;
    case QueryCode::MusicOn:
        answer = musicOn ? 1 : 0;
        break;
    default:
        return MainWindow::OnRootQuery(code, a, b, out);
    }
    if (out) {
        *out = answer;
    }
    return true;
}
