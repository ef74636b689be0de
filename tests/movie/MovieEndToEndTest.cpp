/*
 * Plays a small generated video in the demo application on the headless platform and compares the
 * window with a separate decode of the same bytes. The fixture clears the shared platform state
 * around each test, and its run helper packs the movie into a container, drives the message loop
 * on a test clock and keeps the latest window pixels. The test then checks the order of the events
 * and both movies' final pictures.
 */
#include "tests/movie/MovieDemo.h"

#include "platform/Clock.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/sound/HeadlessSoundOutput.h"
#include "stage/DisplayMode.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace moviedemo;

std::vector<uint8_t> BareStream() {
    MpegVideoWriterOptions o;
    o.width = 64;
    o.height = 48;
    o.mpeg1 = true;
    o.progressiveSequence = true;
    o.sequenceEnd = true;
    MpegVideoWriter w(o);
    w.BeginSequence();
    w.Gop(true);
    // Pictures are written in coded order, with the display position as last argument: 0, 3, 1, 2,
    // 4 are shown as 0 to 4. Both B pictures follow the P picture they refer to.
    w.Picture(MpegVideoWriter::I, MpegVideoWriter::Frame, 0);
    w.Picture(MpegVideoWriter::P, MpegVideoWriter::Frame, 3);
    w.Picture(MpegVideoWriter::B, MpegVideoWriter::Frame, 1);
    w.Picture(MpegVideoWriter::B, MpegVideoWriter::Frame, 2);
    w.Picture(MpegVideoWriter::P, MpegVideoWriter::Frame, 4);
    return w.Finish();
}

class MovieEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 32});
        platform::TheHeadlessSoundOutput().ResetState();
        theDisplayMode.initialised = false;
        ::setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
        theEvents.clear();
    }
    void TearDown() override {
        // The hook refers to locals of Run that no longer exist, so it must go before anything
        // polls again.
        platform::headless::SetPollHook(nullptr);
        platform::headless::SetClockStepPerPoll(0);
        platform::headless::Reset();
    }

    // Runs the demo over the movie until both copies have ended; the window's last pixels.
    std::vector<uint32_t> Run(const std::vector<uint8_t>& movie) {
        EXPECT_TRUE(folder.WriteBytes("movie.msf", Container(movie)));
        platform::ScopedTestClock clock;
        // Each poll moves the clock on, so the movies' pace depends on polls and not on real time.
        platform::headless::SetClockStepPerPoll(2000);
        MovieApp app(folder.PathOf("movie.msf"));
        std::vector<uint32_t> last;
        // The pixels are copied at each poll because the window closes itself when both movies
        // have ended, and nothing could be read after Main returns.
        platform::headless::SetPollHook([&](uint64_t poll) {
            if (app.mainWindow) {
                last = WindowPixels(*app.mainWindow);
            }
            if (poll > 20000) {
                platform::PostQuitMessage(9); // a hang guard: the movies never ended
            }
        });
        EXPECT_EQ(app.Main(), 0);
        return last;
    }
    TempFolder folder;
};

TEST_F(MovieEndToEndTest, APageOfBareVideoShowsEachMoviesLastPictureWhereItStands) {
    const std::vector<uint8_t> movie = BareStream();
    ASSERT_TRUE(folder.WriteBytes("movie.m1v", movie));
    int width = 0;
    int height = 0;
    const std::vector<std::vector<uint32_t>> pictures = Pictures(folder.PathOf("movie.m1v"), &width, &height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(pictures.size(), 5u);
    const std::vector<uint32_t>& picture = pictures.back();
    const std::vector<uint32_t> window = Run(movie);
    ASSERT_EQ(window.size(), 640u * 480u);
    EXPECT_EQ(theEvents, (std::vector<std::string>{"started 21", "started 22", "stopped 21", "stopped 22"}));
    // The picture has 64 * 48 = 3072 pixels, so the limit is 30 and at most 29 may differ.
    EXPECT_LT(Mismatches(window, picture, DirectAt, width, height, 8), width * height / 100);
    EXPECT_LT(Mismatches(window, picture, BufferedAt, width, height, 8), width * height / 100);
}

} // namespace
