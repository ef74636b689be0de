#pragma once

#include "framework/String.h"
#include "stage/Page.h"

#include <cstdint>

class HtmlView;
class TileBoard;

// The game's five screens. Each builds its objects when opened and deletes them when left, so
// every visit starts afresh; the state they share lives in the game window.

// "mm:ss.mmm"; the empty text for 0x7FFFFFFF (no time).
String* FormatTime(int ms);

class IntroScreen : public Page {
public:
    void Build() override;
    // Keeps the typed name for the other screens.
    void DestroyContents() override;
};

class VideoChoiceScreen : public Page {
public:
    void Build() override;
    void DestroyContents() override;
    bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override;
};

class BoardScreen : public Page {
public:
    void Build() override;
    void DestroyContents() override;
    bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override;

    bool running = false;
    uint32_t startTime = 0;
    // How often the running time is shown anew while a game runs.
    static constexpr int RunningTimeStepMs = 50;

private:
    void StartGame();
    void ShowBestTime();
    void ShowRunningTime(int ms, bool final);
    void SetGrid(int cols, int rows, const char* sizeText);

    TileBoard* board = nullptr;
    HtmlView* bestTime = nullptr;
    HtmlView* runningTime = nullptr;
    int shownTime = -1;
    String sizeText{16};
};

class HighScoreScreen : public Page {
public:
    void Build() override;
    void DestroyContents() override;
    bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override;
};

class GoodbyeScreen : public Page {
public:
    void Build() override;
    void DestroyContents() override;
    bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override;

    static constexpr uint32_t QuitAfterMs = 10000;
    uint32_t firstTick = 0;

private:
    bool ticked = false;
};
