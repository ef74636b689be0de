// Pictures against the sound: a 30 s multiplex played by the demultiplexer on the test clock, with an
// output device pumped by hand a little faster or slower than the clock.
#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/VideoStreamPlayer.h"
#include "movie/audio/MpegAudioStream.h"
#include "movie/system/SystemStreamDemux.h"
#include "platform/Clock.h"
#include "sound/SoundChannel.h"
#include "sound/SoundMixer.h"
#include "tests/sound/FakeSoundDevice.h"
#include "tests/support/MpegVideoWriter.h"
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
    MpegVideoWriterOptions vo;
    vo.mpeg1 = true;
    vo.width = 32;
    vo.height = 32;
    MpegVideoWriter video(vo);
    video.BeginSequence();
    for (int i = 0; i < kPictures; ++i) {
        if (i % 12 == 0) {
            video.Gop(true);
        }
        video.Picture(i % 12 == 0 ? MpegVideoWriter::I : MpegVideoWriter::P, MpegVideoWriter::Frame, i % 12);
    }
    std::vector<std::vector<uint8_t>> pictures = SplitPictures(video.Finish());
    std::vector<AccessUnit> videoUnits;
    for (size_t i = 0; i < pictures.size(); ++i) {
        AccessUnit u;
        u.streamId = 0xE0;
        u.data = std::move(pictures[i]);
        u.pts = u.dts = kStart + int64_t(i) * kPeriod;
        videoUnits.push_back(std::move(u));
    }
    const int audioFrames = int(30.0 * 44100 / 1152);
    std::vector<AccessUnit> audioUnits = SilentAudioUnits(0xC0, audioFrames, false, kStart);
    // Decoding order across the two streams.
    std::vector<AccessUnit> units;
    size_t v = 0, a = 0;
    while (v < videoUnits.size() || a < audioUnits.size()) {
        bool takeVideo =
            a == audioUnits.size() || (v < videoUnits.size() && videoUnits[v].dts <= audioUnits[a].dts);
        units.push_back(takeVideo ? videoUnits[v++] : audioUnits[a++]);
    }
    MultiplexOptions o;
    o.muxRate = 1500;
    o.endCode = false; // as ffmpeg writes them
    return Multiplex(units, o);
}

struct SyncResult {
    int shown = 0;
    int64_t worst = 0;
    int ticks = 0;
    bool ended = false;
    bool soundStarted = false;
};

class AvSyncTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempFolder;
        folder->WriteBytes("movie.mpg", ThirtySecondMovie());
    }
    static void TearDownTestSuite() { delete folder; }

    // Plays the movie to its end with the device taking `speed` times the samples the clock asks for.
    SyncResult Play(double speed) {
        const PcmFormat output(22050, 8, false, SampleEncoding::Unsigned);
        FakeSoundDevice device(output);
        SoundMixer mixer(&device, 16);
        Stream stream(FileSpec(String(folder->PathOf("movie.mpg").c_str())), TypeCode::Unknown,
                      TypeCode::Unknown);
        stream.File()->Open(FileAccessRead);
        SyncResult r;
        {
            SystemStreamDemux demux(0, new StreamBitReader(&stream, 0, 4096));
            EXPECT_TRUE(demux.Prepare());
            demux.SetTime(demux.CurrentTime());
            demux.SetRunning(true);
            double owed = 0;
            const int limit = 40 * 1000 / kTickMs;
            for (; r.ticks < limit; ++r.ticks) {
                platform::TestClock::Advance(kTickMs);
                owed += output.rate * kTickMs / 1000.0 * speed;
                int frames = int(owed);
                owed -= frames;
                mixer.Fill(nullptr, output, frames, false);
                const bool more = demux.Tick(platform::PerformanceCounter(), nullptr, nullptr);
                if (demux.TakeNewFrame()) {
                    ++r.shown;
                    int64_t audioClock = demux.AudioChild()->AudioClock();
                    if (audioClock > 0) {
                        r.soundStarted = true;
                        // The queue time is half a field before the picture's own time.
                        int64_t due = demux.VideoChild()->ShownTime() + demux.VideoChild()->unit / 2;
                        r.worst = std::max(r.worst, std::abs(due - audioClock));
                    }
                }
                if (!more) {
                    r.ended = true;
                    break;
                }
            }
        }
        return r;
    }

    platform::ScopedTestClock clock;
    static TempFolder* folder;
};

TempFolder* AvSyncTest::folder = nullptr;

TEST_F(AvSyncTest, PicturesFollowTheSoundOfADeviceRunningFastOrSlow) {
    for (double speed : {1.0, 1.005, 0.995}) {
        SCOPED_TRACE(speed);
        SyncResult r = Play(speed);
        EXPECT_TRUE(r.soundStarted);
        EXPECT_EQ(r.shown, kPictures);
        EXPECT_LE(r.worst, kPeriod);
        // The end of the data ends the movie once the sound has played out.
        EXPECT_TRUE(r.ended);
        EXPECT_NEAR(r.ticks * kTickMs, 30000 / speed, 1000);
    }
}

} // namespace
