// Pictures against the sound: a 30 s multiplex played by the demultiplexer on the test clock, with an
// output device pumped by hand a little faster or slower than the clock.
#include "platform/Clock.h"
#include "tests/movie/DemuxPlayback.h"
#include "tests/support/SystemStreamWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kPictures = 750; // 30 s at 25 pictures per second
constexpr int64_t kPeriod = 3600;
constexpr int64_t kStart = 90000;
constexpr int kTickMs = 10;

std::vector<uint8_t> ThirtySecondMovie() {
    MultiplexOptions o;
    o.muxRate = 1500;
    o.endCode = false; // as ffmpeg writes them
    return Multiplex(TestMovieUnits(kPictures, int(30.0 * 44100 / 1152), kStart), o);
}

class AvSyncTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempFolder;
        folder->WriteBytes("movie.mpg", ThirtySecondMovie());
    }
    static void TearDownTestSuite() { delete folder; }

    platform::ScopedTestClock clock;
    static TempFolder* folder;
};

TempFolder* AvSyncTest::folder = nullptr;

TEST_F(AvSyncTest, PicturesFollowTheSoundOfADeviceRunningFastOrSlow) {
    for (double speed : {1.0, 1.005, 0.995}) {
        SCOPED_TRACE(speed);
        Playback r = PlayMultiplex(folder->PathOf("movie.mpg"), 40 * 1000 / kTickMs, speed, kTickMs);
        EXPECT_TRUE(r.prepared);
        EXPECT_TRUE(r.soundStarted);
        EXPECT_EQ(r.shown, kPictures);
        EXPECT_LE(r.worstSync, kPeriod);
        // The end of the data ends the movie once the sound has played out.
        EXPECT_TRUE(r.ended);
        EXPECT_NEAR(r.ticks * kTickMs, 30000 / speed, 1000);
    }
}

} // namespace
