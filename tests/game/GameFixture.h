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
#include "tests/support/MpegVideoWriter.h"
#include "tests/support/TempFolder.h"
#include "writers/FontWriter.h"
#include "writers/ImageFileWriter.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"
#include "writers/SoundWriter.h"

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

// The colour a fixture picture is filled with: told apart by its entry id.
inline Rgb PictureColour(int entry) {
    return Rgb{uint8_t(entry * 37 % 224 + 16), uint8_t(entry * 91 % 224 + 16),
               uint8_t(entry * 53 % 224 + 16)};
}

inline uint16_t To555(const Rgb& c) {
    return uint16_t((c.red >> 3) << 10 | (c.green >> 3) << 5 | (c.blue >> 3));
}

constexpr Rgb KeyColour{255, 0, 255};

// A 15-bit picture of its own colour; keyed pictures show it only where lines(x, y) holds.
inline PictureWriter::Bytes SolidPicture(int entry, int width, int height,
                                         bool (*lines)(int, int, int, int) = nullptr) {
    PictureWriter::Layer layer;
    layer.width = width;
    layer.height = height;
    layer.depth = 15;
    layer.format = 0x8003;
    const uint16_t colour = To555(PictureColour(entry));
    const uint16_t key = To555(KeyColour);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint16_t v = !lines || lines(x, y, width, height) ? colour : key;
            layer.pixels.push_back(uint8_t(v & 0xFF));
            layer.pixels.push_back(uint8_t(v >> 8));
        }
    }
    if (lines) {
        layer.modeFlags = 2;
        layer.keyColor = KeyColour;
    }
    return PictureWriter::Rix({layer});
}

constexpr int MovieWidth = 160;
constexpr int MovieHeight = 120;
constexpr int FontHeight = 12;

inline uint8_t GlyphCoverage(int c) {
    return c == ' ' ? 0 : 63;
}

inline MsfWriter::Bytes Movie(uint32_t seed) {
    MpegVideoWriterOptions options;
    options.width = MovieWidth;
    options.height = MovieHeight;
    options.mpeg1 = true;
    options.seed = seed;
    options.sequenceEnd = true;
    MpegVideoWriter writer(options);
    writer.BeginSequence();
    writer.Gop(true);
    for (int i = 0; i < 12; ++i) {
        writer.Picture(i % 4 == 0 ? MpegVideoWriter::I : MpegVideoWriter::P, MpegVideoWriter::Frame, i,
                       MpegVideoWriter::FrameMotion);
    }
    return writer.Finish();
}

inline MsfWriter::Bytes Tone(int samples, int period) {
    MsfWriter::Bytes pcm;
    for (int i = 0; i < samples; ++i) {
        pcm.push_back(uint8_t(i % period < period / 2 ? 96 : 160));
    }
    return SoundWriter::PcmWave(22050, 8, 1, pcm);
}

// Every entry the game reads, small: the screens' pictures in colours of their own, keyed grid
// overlays, a coverage font, three sounds and ten short movies. Entries that keep answers false for
// are left out.
inline MsfWriter GameMedia(const std::function<bool(int entry)>& keep = {}) {
    MsfWriter all = MinimalMedia();
    MsfWriter& msf = all;
    // The board's picture is a 24-bit BMP entry: pictures of other formats are on the game's path.
    ImageFileWriter::Bmp bmp;
    bmp.width = 640;
    bmp.height = 480;
    bmp.bits = 24;
    const Rgb board = PictureColour(1000);
    bmp.pixels = ImageFileWriter::BmpRows(
        std::vector<uint32_t>(640 * 480, uint32_t(board.red) << 16 | uint32_t(board.green) << 8 | board.blue),
        640, 480, 24, false);
    msf.Add(1000, TypeCode(".BMP"), ImageFileWriter::WriteBmp(bmp));
    for (int entry : {7000, 1001, 1002, 1004, 1005}) {
        msf.Add(uint16_t(entry), TypeCode("RIX "), SolidPicture(entry, 640, 480));
    }
    // The overlay of the video choice is open where the thumbnails are.
    msf.Add(1003, TypeCode("RIX "),
            SolidPicture(1003, 640, 480, [](int, int y, int, int) { return y < 120 || y > 410; }));
    msf.Add(1033, TypeCode("RIX "), SolidPicture(1033, 50, 60));
    const int grids[][3] = {{1010, 4, 3}, {1020, 4, 4}, {1030, 5, 5}};
    for (const auto& g : grids) {
        // Grid lines only; the lines' spacing does not matter to the game.
        msf.Add(uint16_t(g[0]), TypeCode("RIX "),
                SolidPicture(g[0], MovieWidth, MovieHeight,
                             [](int x, int y, int, int) { return x % 40 == 0 || y % 40 == 0; }));
        msf.Add(uint16_t(g[0] + 2), TypeCode("RIX "),
                SolidPicture(g[0] + 2, (MovieWidth + g[1] - 1) / g[1], (MovieHeight + g[2] - 1) / g[2]));
    }
    for (int n = 2000; n <= 2080; n += 10) {
        for (int k = 0; k < 3; ++k) {
            msf.Add(uint16_t(n + k), TypeCode("RIX "), SolidPicture(n + k, 80, 40));
        }
    }
    for (int k = 0; k < 6; ++k) {
        msf.Add(uint16_t(2090 + k), TypeCode("RIX "), SolidPicture(2090 + k, 40, 40));
    }
    for (int k = 0; k < 10; ++k) {
        msf.Add(uint16_t(6000 + k), TypeCode("RIX "), SolidPicture(6000 + k, 100, 75));
        msf.Add(uint16_t(5000 + k), TypeCode("MPG "), Movie(uint32_t(k + 1)));
    }
    FontWriter::Widths widths{};
    for (int c = 33; c < 256; ++c) {
        widths[c] = 6;
    }
    widths[' '] = 4;
    msf.Add(3000, TypeCode("RAX "),
            PictureWriter::Rax(FontWriter::StripWidth(widths), FontHeight,
                               FontWriter::Strip(widths, FontHeight, GlyphCoverage)));
    msf.Add(3000, TypeCode("FONT"), FontWriter::Font(9, 3, widths, "Fixture", 0));
    msf.Add(1040, TypeCode("WAVE"), Tone(2000, 20));
    msf.Add(1042, TypeCode("WAVE"), Tone(2000, 40));
    msf.Add(1043, TypeCode("WAVE"), Tone(70000, 100));
    if (!keep) {
        return all;
    }
    MsfWriter kept;
    const MsfWriter::Bytes bytes = all.Build();
    for (const MsfWriter::Record& r : all.Records()) {
        if (keep(r.id)) {
            kept.Add(r.id, r.type,
                     MsfWriter::Bytes(bytes.begin() + r.offset, bytes.begin() + r.offset + r.length),
                     r.extra);
        }
    }
    return kept;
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
