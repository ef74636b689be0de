// The game's own figures, headless: the time from start to the intro screen drawn, the CPU spent
// per displayed movie frame on the board screen at 4x3 and 5x5 (the test clock paces the movie, the
// process CPU clock measures the work), and the peak memory of the run. With a media file as the
// argument it measures that one; else a generated set with 320x240 movies.
#include "framework/MsfFile.h"
#include "game/GameApp.h"
#include "game/GameWindow.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/headless/HeadlessBackend.h"
#include "stage/DisplayMode.h"
#include "stage/Page.h"
#include "tests/support/MpegVideoWriter.h"
#include "tests/support/TempFolder.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

// Puts a media file, copied or generated, in a temporary folder and runs the whole game on it
// twice. The first run, on the real clock, ends when the intro page is shown. The second, on the
// test clock, is driven by a poll hook that sends the button commands a player would cause and
// samples processor time around two spans of play. Both hooks run inside GameApp::Main and capture
// locals of main by reference, so each is removed before its app goes away. Figures start at -1,
// which marks one that was not reached.
PictureWriter::Bytes Solid(int width, int height, uint16_t colour, bool keyedGrid) {
    PictureWriter::Layer layer;
    layer.width = width;
    layer.height = height;
    layer.depth = 15;
    layer.format = 0x8003;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool line = x % 64 == 0 || y % 48 == 0;
            // 0x7C1F is the key colour below in 15 bits: red 31, green 0, blue 31. The two must
            // agree, or the cells between the lines would not be keyed out.
            const uint16_t v = keyedGrid && !line ? 0x7C1F : colour;
            layer.pixels.push_back(uint8_t(v));
            layer.pixels.push_back(uint8_t(v >> 8));
        }
    }
    if (keyedGrid) {
        layer.modeFlags = 2;
        layer.keyColor = Rgb{255, 0, 255};
    }
    return PictureWriter::Rix({layer});
}

MsfWriter::Bytes Movie(uint32_t seed) {
    MpegVideoWriterOptions options;
    options.width = 320;
    options.height = 240;
    options.mpeg1 = true;
    options.seed = seed;
    options.sequenceEnd = true;
    MpegVideoWriter writer(options);
    writer.BeginSequence();
    writer.Gop(true);
    for (int i = 0; i < 50; ++i) {
        writer.Picture(i % 10 == 0 ? MpegVideoWriter::I : MpegVideoWriter::P, MpegVideoWriter::Frame, i,
                       MpegVideoWriter::FrameMotion);
    }
    return writer.Finish();
}

bool WriteMedia(const std::string& path) {
    MsfWriter msf;
    for (int entry : {7000, 1000}) {
        // The id doubles as the fill colour, which makes the two backgrounds differ.
        msf.Add(uint16_t(entry), TypeCode("RIX "), Solid(640, 480, uint16_t(entry & 0x7FFF), false));
    }
    for (int grid : {1010, 1020, 1030}) {
        msf.Add(uint16_t(grid), TypeCode("RIX "), Solid(320, 240, 0x7FFF, true));
        msf.Add(uint16_t(grid + 2), TypeCode("RIX "), Solid(80, 80, 0x1234, false));
    }
    msf.AddText(7100, "Bench");
    msf.Add(5000, TypeCode("MPG "), Movie(1));
    return msf.WriteTo(path);
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Gives 0 while no page is active, so the hooks can poll it before the first page appears.
int ActivePage(GameWindow& w) {
    return w.Root().activePage ? w.Root().activePage->id : 0;
}

// Sends the event up from the active page, as if a control on it had raised it; with no active
// page it does nothing.
void Report(GameWindow& w, EventCode code, intptr_t data) {
    if (Page* page = w.Root().activePage) {
        static_cast<EventNode*>(page)->SendUp(int(code), data, 0);
    }
}

} // namespace

int main(int argc, char** argv) {
    TempFolder folder;
    std::filesystem::create_directories(folder.PathOf("Media"));
    const std::string media = folder.PathOf("Media/Tessra.MSF");
    if (argc > 1) {
        // Copied before the working directory changes below, since a relative argument would no
        // longer resolve afterwards.
        std::filesystem::copy_file(argv[1], media);
    } else if (!WriteMedia(media)) {
        std::fprintf(stderr, "bench_game: cannot write the media file\n");
        return 1;
    }
    std::filesystem::current_path(folder.Path());
    setenv("TESSRA_PROFILE_DIR", folder.Path().c_str(), 1);
    setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
    platform::headless::Reset();
    platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 32});
    theDisplayMode.initialised = false;

    // Start to intro, on the real clock.
    const auto started = std::chrono::steady_clock::now();
    double toIntroMs = -1;
    {
        GameApp app;
        platform::headless::SetPollHook([&](uint64_t poll) {
            auto* w = dynamic_cast<GameWindow*>(app.mainWindow);
            if (w && ActivePage(*w) == GameScreen::IntroPage && w->Root().IsShownInTree() && toIntroMs < 0) {
                toIntroMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                        .count();
                app.Quit();
            } else if (poll > 100000) {
                app.Quit();
            }
        });
        app.Main();
        platform::headless::SetPollHook(nullptr);
        theMsfFile->Close();
    }

    // The board, on the test clock: ten seconds of movie at each size.
    platform::headless::Reset();
    platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 32});
    // This global outlives the first GameApp, so it is cleared again for the second.
    theDisplayMode.initialised = false;
    platform::TestClock::Install();
    // Time now moves by a fixed step per poll, so the movie's pace does not depend on how fast the
    // machine runs.
    platform::headless::SetClockStepPerPoll(1000);
    constexpr int MeasureMs = 10000;
    constexpr double FramesPerSecond = 25.0;
    double cpuPerFrame[2] = {-1, -1};
    {
        GameApp app;
        int phase = 0;
        uint32_t phaseStart = 0;
        double cpuStart = 0;
        platform::headless::SetPollHook([&](uint64_t) {
            auto* w = dynamic_cast<GameWindow*>(app.mainWindow);
            if (!w) {
                return;
            }
            const uint32_t now = platform::TickCount();
            // Phases: 0 waits for the intro, 1 for the video choice, 2 and 4 warm up, 3 and 5
            // measure 4x3 and 5x5, and 6 is done.
            switch (phase) {
            case 0:
                if (ActivePage(*w) == GameScreen::IntroPage) {
                    Report(*w, EventCode::Command, GameObject::PlayButton);
                    phase = 1;
                }
                break;
            case 1:
                if (ActivePage(*w) == GameScreen::VideoChoicePage) {
                    w->videoIndex = 0;
                    Report(*w, EventCode::Command, 14372);
                    phase = 2;
                    phaseStart = now;
                }
                break;
            case 2:
            case 4:
                // A second of warm-up, then the measured span.
                if (now - phaseStart >= 1000) {
                    phaseStart = now;
                    cpuStart = CpuSeconds();
                    ++phase;
                }
                break;
            case 3:
            case 5:
                if (now - phaseStart >= MeasureMs) {
                    // Phase 3 fills entry 0 and phase 5 entry 1. The divisor is the nominal 10 s x
                    // 25 = 250 frames, not a count of frames shown: 0.5 s of processor time gives
                    // 2,000 microseconds a frame.
                    cpuPerFrame[(phase - 3) / 2] =
                        (CpuSeconds() - cpuStart) / (MeasureMs / 1000.0 * FramesPerSecond);
                    if (phase == 3) {
                        Report(*w, EventCode::Command, 14404); // 5x5
                        // Restarting the span sends 5x5 through its own warm-up, which keeps the
                        // cost of the switch out of its figure.
                        phaseStart = now;
                        ++phase;
                    } else {
                        app.Quit();
                        // Polls that still arrive before Main returns fall to the default case.
                        phase = 6;
                    }
                }
                break;
            default:
                break;
            }
        });
        app.Main();
        platform::headless::SetPollHook(nullptr);
        theMsfFile->Close();
    }
    platform::TestClock::Uninstall();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("start_to_intro_ms %.1f\n", toIntroMs);
    std::printf("board_4x3_cpu_us_per_frame %.1f\n", cpuPerFrame[0] * 1e6);
    std::printf("board_5x5_cpu_us_per_frame %.1f\n", cpuPerFrame[1] * 1e6);
    std::printf("peak_rss_mb %.1f\n", double(usage.ru_maxrss) / 1024.0);
    // Entry 1 is enough to test, because phase 5 is reached only after phase 3 has filled entry 0.
    return toIntroMs >= 0 && cpuPerFrame[1] >= 0 ? 0 : 1;
}
