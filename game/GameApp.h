#pragma once

#include "stage/Application.h"

class CrashGuard;

// The game's application: opens the media file, sets up the display and the sound, and makes the
// game window.
class GameApp : public Application {
public:
    GameApp();
    ~GameApp() override;
    GameApp(const GameApp&) = delete;
    GameApp& operator=(const GameApp&) = delete;

    static constexpr const char* MediaFile = "Media/Tessra.MSF";
    static constexpr const char* MediaFileName = "Tessra.MSF";

    void Quit() override;
    bool StartUp() override;
    void Shutdown() override;
    MainWindow* CreateMainWindow(const Rect& screen) override;
    // Not 0 when the game could not start or could not run on this screen.
    int ExitInstance() override;

    // Opens the relative media file, else the one in the settings' media folder.
    static bool OpenMediaFile();
    // Marks the run as failed: the exit code is then not 0.
    void SetFailed() { failed = true; }

    CrashGuard* crashGuard;

private:
    bool failed = false;
};

// Registers the five screens with the current class registry (once per program).
void RegisterGameScreens();
