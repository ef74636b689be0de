#pragma once

// A headless run of the game: a temporary folder as the working directory (with Media/Tessra.MSF
// when asked) and as the settings folder, a chosen screen, the test clock, and a script run from the
// poll hook.

#include "framework/MsfFile.h"
#include "game/GameApp.h"
#include "game/GameWindow.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/headless/HeadlessBackend.h"
#include "stage/DisplayMode.h"
#include "tests/support/MsfWriter.h"
#include "tests/support/PictureWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace gamefixture {

constexpr const char* Title = "Tessra Demo";

inline std::vector<Rgb> Greys() {
    std::vector<Rgb> colours;
    for (int i = 0; i < 256; ++i) {
        colours.push_back(Rgb{uint8_t(i), uint8_t(i), uint8_t(i)});
    }
    return colours;
}

// The smallest media file the window needs: the palette and the title.
inline MsfWriter MinimalMedia() {
    MsfWriter msf;
    msf.Add(100, TypeCode("RCX "), PictureWriter::Rcx(Greys(), false, false));
    msf.AddText(7100, Title);
    return msf;
}

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        std::filesystem::create_directories(folder.PathOf("Media"));
        std::filesystem::create_directories(folder.PathOf("config"));
        setenv("TESSRA_PROFILE_DIR", folder.PathOf("config").c_str(), 1);
        setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 32});
        theDisplayMode.initialised = false;
        platform::TestClock::Install();
        platform::headless::SetClockStepPerPoll(1000);
    }
    void TearDown() override {
        platform::headless::SetPollHook(nullptr);
        platform::headless::SetClockStepPerPoll(0);
        platform::headless::Reset();
        platform::TestClock::Uninstall();
        theMsfFile->Close();
        std::filesystem::current_path(previousDir);
        unsetenv("TESSRA_PROFILE_DIR");
        unsetenv("TESSRA_INSTANCE_DIR");
    }

    void WriteMedia(const MsfWriter& msf) { ASSERT_TRUE(msf.WriteTo(folder.PathOf("Media/Tessra.MSF"))); }

    // Runs the game; the script sees every poll until it answers false. A run that goes on past
    // maxPolls is ended with the exit code 99.
    int Run(std::function<bool(GameApp&, uint64_t)> script, uint64_t maxPolls = 200000) {
        GameApp app;
        bool scripting = true;
        platform::headless::SetPollHook([&](uint64_t poll) {
            if (scripting) {
                scripting = script(app, poll);
            }
            if (poll > maxPolls) {
                platform::PostQuitMessage(99);
            }
        });
        const int code = app.Main();
        platform::headless::SetPollHook(nullptr);
        theMsfFile->Close();
        return code;
    }

    static GameWindow* Window(GameApp& app) { return dynamic_cast<GameWindow*>(app.mainWindow); }

    TempFolder folder;
    std::filesystem::path previousDir;
};

} // namespace gamefixture
