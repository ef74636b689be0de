// The movie demo on a real X display (Xvfb in CI) through the SDL backend, with the SDL audio
// device (its dummy driver where there is no sound card): both movies play to their end, the
// screen shows what the window drew, and the mixer played the movie's sound.
#include "tests/movie/MovieDemo.h"

#include "framework/Mutex.h"
#include "framework/Task.h"
#include "movie/audio/MpegAudioStream.h"
#include "movie/system/SystemStreamDemux.h"
#include "platform/sdl/SdlSoundOutput.h"
#include "platform/sound/SoundOut.h"
#include "sound/SoundChannel.h"
#include "sound/SoundDevice.h"
#include "stage/DisplayMode.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace moviedemo;

// Runs `step` on every tick of the loop until it answers false; quits after 30 s.
class Watcher : public Task {
public:
    // The 30 s limit counts from construction, so it also covers the time Main needs to open the
    // window and start the movies.
    explicit Watcher(std::function<bool()> step)
        : Task(0, true, true, true, theRootTasks), step(std::move(step)),
          start(std::chrono::steady_clock::now()) {}
    bool Step(int) override {
        // Real time is used here, as no test clock is installed in this test. The exit code 9
        // differs from the 0 expected of Main, so a hang ends as a failed test.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
            platform::PostQuitMessage(9); // hang guard
            return false;
        }
        return step();
    }
    std::function<bool()> step;
    std::chrono::steady_clock::time_point start;
};

// Walks from the window to the sound channel of the direct movie and answers 0 if a link is
// absent, as before the page is built. The count can therefore fall back to 0, and the caller has
// to keep the largest value seen.
int32_t FramesPlayed(MainWindow* window) {
    View* view = window ? window->Root().FindById(DirectId, true) : nullptr;
    auto* movie = dynamic_cast<Movie*>(view);
    auto* demux = movie ? dynamic_cast<SystemStreamDemux*>(movie->Player()) : nullptr;
    MpegAudioStream* audio = demux ? demux->AudioChild() : nullptr;
    SoundChannel* channel = audio ? audio->Channel() : nullptr;
    if (!channel) {
        return 0;
    }
    // The lock is held until the return value has been copied.
    ScopedLock hold(&channel->lock);
    return channel->framesPlayed;
}

TEST(MovieDesktopTest, PlaysPictureAndSoundInARealWindow) {
    static const std::string missing = MissingDesktopPrerequisite();
    ASSERT_TRUE(missing.empty()) << missing;
    TempFolder folder;
    const std::string mpg = folder.PathOf("movie.mpg");
    // Two seconds at 25 pictures a second make 50 pictures. The second command copies the coded
    // video without encoding it again, so the reference pictures come from the same data as the
    // movie's.
    const std::string make =
        "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
        "sine=frequency=1000:sample_rate=44100 -t 2 -ac 2 -c:v mpeg1video -g 6 -bf 2 -c:a mp2 "
        "-b:a 128k -f mpeg -y " +
        mpg + " && ffmpeg -v error -i " + mpg + " -c:v copy -f mpeg1video -y " + folder.PathOf("movie.m1v");
    ASSERT_EQ(std::system(make.c_str()), 0) << "ffmpeg is needed to make the stream";
    std::ifstream in(mpg, std::ios::binary);
    ASSERT_TRUE(folder.WriteBytes("movies.msf",
                                  Container(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}))));
    ::setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
    // A driver already chosen in the environment is kept, so the test can also run on a real sound
    // device.
    if (!std::getenv("SDL_AUDIODRIVER")) {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    platform::OverrideSoundOutput(&platform::TheSdlSoundOutput());
    ASSERT_TRUE(platform::SelectBackend(platform::BackendKind::Sdl)) << SDL_GetError();
    theDisplayMode.initialised = false;
    theEvents.clear();
    // Left true, the page would close the window at the second stop, before the watcher could read
    // its pixels and the screen.
    theCloseWhenDone = false;

    std::vector<uint32_t> own;
    std::vector<uint32_t> shown;
    // Starts true and changes only when the capture runs; if the run ends earlier, the size check
    // on the empty pixels fails instead.
    bool shotTaken = true;
    bool deviceOpen = false;
    int32_t played = 0;
    Rect at{};
    {
        // The block destroys the application before the platform is shut down and the sound output
        // is put back.
        MovieApp app(folder.PathOf("movies.msf"));
        // The largest time point stands for "not both ended yet".
        auto ended = std::chrono::steady_clock::time_point::max();
        new Watcher([&] {
            played = std::max(played, FramesPlayed(app.mainWindow));
            deviceOpen = deviceOpen || (app.soundDevice && app.soundDevice->IsOpen());
            if (ended == std::chrono::steady_clock::time_point::max()) {
                if (std::count(theEvents.begin(), theEvents.end(), "stopped 22") > 0 &&
                    std::count(theEvents.begin(), theEvents.end(), "stopped 21") > 0) {
                    ended = std::chrono::steady_clock::now();
                }
                return true;
            }
            // Waits 600 ms after both stops, so that the last drawing can reach the display before
            // it is captured.
            if (std::chrono::steady_clock::now() - ended < std::chrono::milliseconds(600)) {
                return true;
            }
            // The window's own pixels and the screen are read in the same step, before the close
            // is posted, so both show the same state.
            app.mainWindow->GetWindowRect(at);
            own = WindowPixels(*app.mainWindow);
            shotTaken = TakeScreenRect(at, shown);
            platform::PostMessage(app.mainWindow, platform::WM_CLOSE, 0, 0);
            return false;
        });
        EXPECT_EQ(app.Main(), 0);
    }
    theCloseWhenDone = true;
    platform::ShutdownPlatform();
    platform::OverrideSoundOutput(nullptr);

    EXPECT_EQ(theEvents, (std::vector<std::string>{"started 21", "started 22", "stopped 21", "stopped 22"}));
    EXPECT_TRUE(deviceOpen) << "no SDL audio device opened";
    EXPECT_GT(played, 22050) << "the mixer took at least half a second of the movie's sound";
    ASSERT_TRUE(shotTaken) << "xwd or convert failed";
    ASSERT_EQ(own.size(), 640u * 480u);
    EXPECT_EQ(own, shown) << "the screen shows what the window drew";
    int width = 0;
    int height = 0;
    const std::vector<std::vector<uint32_t>> pictures = Pictures(folder.PathOf("movie.m1v"), &width, &height);
    ASSERT_FALSE(pictures.empty());
    // With 50 pictures the bound is 50 * 3 / 4 = 37, so a picture from the last quarter must be
    // showing. The answer -1, for no match, fails too.
    EXPECT_GE(ShownPicture(own, pictures, DirectAt, width, height), int(pictures.size()) * 3 / 4);
    EXPECT_GE(ShownPicture(own, pictures, BufferedAt, width, height), int(pictures.size()) * 3 / 4);
}

} // namespace
