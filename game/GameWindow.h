#pragma once

#include "framework/String.h"
#include "stage/StageWindow.h"

class HighScoreTable;

// Screen classes and pages of the game.
namespace GameScreen {
enum : int {
    BoardClass = 2048,
    HighScoreClass = 2049,
    GoodbyeClass = 2050,
    IntroClass = 2051,
    VideoChoiceClass = 2052,
    BoardPage = 8192,
    HighScorePage = 8197,
    GoodbyePage = 8198,
    IntroPage = 8199,
    VideoChoicePage = 8200,
};
}

// Object ids the window itself reacts to.
namespace GameObject {
enum : int {
    QuitButton = 14364,
    PlayButton = 14370,
    MusicToggle = 14371,
};
}

// The game's main window: checks the screen, opens the intro, leads the close box to the goodbye
// screen, and keeps what the screens share (the high-score table of the board size being played,
// the chosen video, the player's name, the music switch), which they reach through queries.
class GameWindow : public MainWindow {
public:
    GameWindow(int id, int reserved, const Rect* rect, bool topmost, bool followsApp);
    ~GameWindow() override;

    static constexpr const char* ColourMessage = "Sorry, dit programma vereist een beeldscherm\r\n"
                                                 "met minimaal 256 kleuren.";
    static constexpr const char* SizeMessage = "Sorry, dit programma vereist een beeldscherm\r\n"
                                               "met minimaal 640 bij 480 pixels.";

    void OnStart() override;
    bool OnRootEvent(EventCode code, intptr_t data, EventNode* sender) override;
    bool OnRootQuery(QueryCode code, intptr_t a, intptr_t b, intptr_t* out) override;
    // The close box and Alt+F4.
    void OnClose() override;

    HighScoreTable* highScores = nullptr;
    int32_t videoIndex = 0;
    String playerName{128};
    bool musicOn = false;

private:
    void Refuse(const char* message);
};
