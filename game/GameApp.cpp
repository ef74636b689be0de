/*
 * Brings the game up and down around the stage's Application. The constructor registers the
 * screens, StartUp opens the media file before it makes the display and the sound, and
 * CreateMainWindow supplies the window that opens the first screen. A failure, found here or
 * reported by the window through SetFailed, is kept in one flag that ExitInstance turns into the
 * exit code.
 */
#include "game/GameApp.h"

#include "framework/FileSpec.h"
#include "framework/IniFile.h"
#include "framework/MsfFile.h"
#include "game/GameWindow.h"
#include "imagefiles/ImageFileReaders.h"
#include "sound/SampleFormat.h"
#include "stage/CrashGuard.h"
#include "stage/StageWindow.h"

#include <cstdio>

GameApp::GameApp() : crashGuard(new CrashGuard) {
    RegisterGameScreens();
}

GameApp::~GameApp() {
    delete crashGuard;
}

void GameApp::Quit() {
    Application::Quit();
}

bool GameApp::OpenMediaFile() {
    if (!theMsfFile) {
        return false;
    }
    if (theMsfFile->Open(FileSpec(String(MediaFile)))) {
        return true;
    }
    String folder(128);
    if (!IniFile(String("Tessra")).ReadString(String("Paths"), String("MediaPath"), folder, nullptr)) {
        return false;
    }
    // Blanks after the setting would otherwise end up in the middle of the path, between the
    // folder and the file name.
    folder.Trim();
    // The folder's own separator, if any, stands: the file name is appended as it is.
    folder.AppendText(MediaFileName);
    return theMsfFile->Open(FileSpec(folder));
}

bool GameApp::StartUp() {
    Application::StartUp();
    // The media set keeps some pictures as GIF, BMP, Photoshop, JPEG and Targa entries.
    RegisterImageFileReaders();
    if (!OpenMediaFile()) {
        // Ending silently would leave a player with nothing to go on.
        const String text("Tessra cannot start: the media file \"Media/Tessra.MSF\" could not be opened\r\n"
                          "(nor in the folder given by MediaPath in the [Paths] section of tessra.ini).");
        std::fprintf(stderr, "tessra: the media file Media/Tessra.MSF could not be opened (nor through "
                             "[Paths] MediaPath in tessra.ini)\n");
        ShowError(0, &text, 0);
        failed = true;
        return false;
    }
    CreateDisplay(false, false, 100, 1, 16, false, 0, 0, 0, 0);
    StartSound(SampleFormat(22050, 8, false), 1000, 16);
    AfterStartUp(0);
    return true;
}

void GameApp::Shutdown() {
    Application::Shutdown();
}

MainWindow* GameApp::CreateMainWindow(const Rect& screen) {
    // Adding both edges before halving centres the window even when the screen does not start at
    // 0. On a 1024 by 768 screen left is (1024 - 640) / 2 = 192 and top (768 - 480) / 2 = 144.
    const int top = (screen.top + screen.bottom - 480) >> 1;
    const int left = (screen.left + screen.right - 640) >> 1;
    const Rect rect = Rect::FromXywh(left, top, 640, 480);
    return new GameWindow(4096, 4096, &rect, true, true);
}

int GameApp::ExitInstance() {
    const int code = Application::ExitInstance();
    // A code from the base class is kept; failed only turns a 0 into 1.
    return failed && code == 0 ? 1 : code;
}
