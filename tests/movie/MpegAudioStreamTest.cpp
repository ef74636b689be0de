// The movie audio stream: its sample ring between the main thread and the mixer thread, the start
// of its sound, its clock and its end, fed by the demultiplexer from multiplexes written in code.
#include "movie/audio/MpegAudioStream.h"
#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/system/SystemStreamDemux.h"
#include "platform/Clock.h"
#include "sound/SoundChannel.h"
#include "sound/SoundMixer.h"
#include "tests/sound/FakeSoundDevice.h"
#include "tests/support/SystemStreamWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kFrame = MpegAudioDecoder::FrameSamples;
constexpr int kRing = MpegAudioDecoder::RingFrames;

// A frame whose samples count on from `first`: left the low 16 bits, right the high ones.
std::vector<int16_t> CountingFrame(uint32_t first, int channels) {
    std::vector<int16_t> pcm(size_t(kFrame) * channels);
    for (int i = 0; i < kFrame; ++i) {
        uint32_t n = first + uint32_t(i);
        pcm[size_t(i) * channels] = int16_t(uint16_t(n));
        if (channels == 2) {
            pcm[size_t(i) * 2 + 1] = int16_t(uint16_t(n >> 16));
        }
    }
    return pcm;
}

uint32_t SampleNumber(const int16_t* frame) {
    return uint32_t(uint16_t(frame[0])) | uint32_t(uint16_t(frame[1])) << 16;
}

const void* ReadFrames(MpegAudioDecoder& d, int* frames) {
    bool error = true;
    const void* block = d.Read(nullptr, frames, d.format, &error);
    EXPECT_FALSE(error);
    return block;
}

TEST(MpegAudioRing, ReadsStopAtTheRingsEndAndWaitForData) {
    MpegAudioDecoder d(nullptr);
    int frames = 4096;
    EXPECT_EQ(ReadFrames(d, &frames), nullptr) << "an empty ring gives nothing";
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(d.HasRoom());

    // 200 frames in and out, 56 more: the write position wraps to the start.
    uint32_t written = 0;
    for (int i = 0; i < 200; ++i, written += kFrame) {
        d.WriteFrame(CountingFrame(written, 2).data(), 2);
    }
    int taken = 0;
    while (taken < 200 * kFrame) {
        frames = 5000;
        ASSERT_NE(ReadFrames(d, &frames), nullptr);
        taken += frames;
    }
    for (int i = 0; i < 56; ++i, written += kFrame) {
        d.WriteFrame(CountingFrame(written, 2).data(), 2);
    }
    // Up to 1,000 frames before the end.
    for (int left = 56 * kFrame - 1000; left > 0; left -= frames) {
        frames = std::min(left, 4096);
        ASSERT_NE(ReadFrames(d, &frames), nullptr);
    }
    frames = 4096;
    auto* tail = static_cast<const int16_t*>(ReadFrames(d, &frames));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(frames, 1000) << "a read stops at the ring's end";
    EXPECT_EQ(SampleNumber(tail), uint32_t(kRing - 1000));
    EXPECT_TRUE(d.TakeSyncFlag());
    EXPECT_FALSE(d.TakeSyncFlag());

    d.WriteFrame(CountingFrame(written, 2).data(), 2);
    frames = 4096;
    auto* head = static_cast<const int16_t*>(ReadFrames(d, &frames));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(frames, kFrame);
    EXPECT_EQ(head, tail - size_t(kRing - 1000) * 2) << "the next read starts at the ring's beginning";
    EXPECT_EQ(SampleNumber(head), uint32_t(kRing));
}

TEST(MpegAudioRing, AHandedOutBlockKeepsItsRoomUntilTheNextRead) {
    MpegAudioDecoder d(nullptr);
    int written = 0;
    while (d.HasRoom()) {
        d.WriteFrame(CountingFrame(uint32_t(written), 1).data(), 1);
        ++written;
    }
    EXPECT_EQ(written, kRing / kFrame - 1) << "one frame's room is never filled";
    int frames = 3 * kFrame;
    ASSERT_NE(ReadFrames(d, &frames), nullptr);
    EXPECT_EQ(frames, 3 * kFrame);
    // The mixer may still be converting those samples: the decoder must not write over them.
    EXPECT_FALSE(d.HasRoom());
    frames = 0;
    EXPECT_EQ(ReadFrames(d, &frames), nullptr);
    EXPECT_TRUE(d.HasRoom());
    EXPECT_EQ(d.Available(), (written - 3) * kFrame);
}

// The ring keeps the layout of its first frame: frames of the other channel count are doubled or cut,
// and the format the mixer reads does not change.
TEST(MpegAudioRing, AChannelCountChangeKeepsTheRingsLayout) {
    MpegAudioDecoder d(nullptr);
    d.WriteFrame(CountingFrame(0, 1).data(), 1);
    d.WriteFrame(CountingFrame(kFrame, 2).data(), 2);
    EXPECT_EQ(d.Channels(), 1);
    int frames = 2 * kFrame;
    auto* pcm = static_cast<const int16_t*>(ReadFrames(d, &frames));
    ASSERT_EQ(frames, 2 * kFrame);
    for (int i = 0; i < 2 * kFrame; ++i) {
        ASSERT_EQ(uint16_t(pcm[i]), uint16_t(i)) << i;
    }

    MpegAudioDecoder s(nullptr);
    s.WriteFrame(CountingFrame(0, 2).data(), 2);
    s.WriteFrame(CountingFrame(kFrame, 1).data(), 1);
    frames = 2 * kFrame;
    pcm = static_cast<const int16_t*>(ReadFrames(s, &frames));
    ASSERT_EQ(frames, 2 * kFrame);
    EXPECT_EQ(uint16_t(pcm[2 * kFrame]), uint16_t(kFrame));
    EXPECT_EQ(pcm[2 * kFrame + 1], pcm[2 * kFrame]) << "a mono frame plays on both channels";
}

// The main thread decodes while the mixer thread reads blocks of any size and uses them a while
// later; every sample must come out once, in order.
TEST(MpegAudioRing, ProducerAndConsumerThreadsSeeEverySampleOnceInOrder) {
    MpegAudioDecoder d(nullptr);
    constexpr uint32_t total = 12 * kRing;
    std::atomic<bool> failed{false};
    std::thread mixer([&] {
        std::mt19937 random(7);
        uint32_t expected = 0;
        while (expected < total && !failed) {
            int frames = int(random() % 5000) + 1;
            bool error = false;
            auto* block = static_cast<const int16_t*>(d.Read(nullptr, &frames, d.format, &error));
            if (!block) {
                std::this_thread::yield();
                continue;
            }
            // The channel converts after the read returns: give the producer time to run into it.
            if (random() % 4 == 0) {
                std::this_thread::yield();
            }
            for (int i = 0; i < frames; ++i, ++expected) {
                if (SampleNumber(block + 2 * i) != expected) {
                    failed = true;
                    break;
                }
            }
        }
        int frames = 0;
        bool error = false;
        d.Read(nullptr, &frames, d.format, &error);
    });
    uint32_t written = 0;
    while (written < total && !failed) {
        if (d.HasRoom()) {
            d.WriteFrame(CountingFrame(written, 2).data(), 2);
            written += kFrame;
        } else {
            std::this_thread::yield();
        }
    }
    mixer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(d.Available(), 0);
}

// A multiplex of one audio stream in a file, played by the real demultiplexer on the test clock.
class AudioStreamTest : public testing::Test {
protected:
    void Open(const std::vector<uint8_t>& bytes) {
        folder.WriteBytes("a.mpg", bytes);
        stream = std::make_unique<Stream>(FileSpec(String(folder.PathOf("a.mpg").c_str())), TypeCode::Unknown,
                                          TypeCode::Unknown);
        stream->File()->Open(FileAccessRead);
        demux = std::make_unique<SystemStreamDemux>(0, new StreamBitReader(stream.get(), 0, 4096));
        ASSERT_TRUE(demux->Prepare());
        audio = demux->AudioChild();
        ASSERT_NE(audio, nullptr);
    }
    void TearDown() override {
        demux.reset();
        mixer.reset();
    }

    static std::vector<uint8_t> Silence(int frames, bool mono = false, int64_t start = 90000) {
        MultiplexOptions o;
        o.muxRate = 600;
        return Multiplex(SilentAudioUnits(0xC0, frames, mono, start), o);
    }

    platform::ScopedTestClock clock;
    // A mixer whose device takes nothing by itself: the tests pull its channels.
    const PcmFormat mix{44100, 16, true, SampleEncoding::Signed};
    FakeSoundDevice device{mix};
    std::unique_ptr<SoundMixer> mixer = std::make_unique<SoundMixer>(&device, 16);
    TempFolder folder;
    std::unique_ptr<Stream> stream;
    std::unique_ptr<SystemStreamDemux> demux;
    MpegAudioStream* audio = nullptr;
};

TEST_F(AudioStreamTest, TheSoundStartsOnlyOnceTheClockPassesItsTime) {
    Open(Silence(400));
    EXPECT_EQ(audio->startTime, 90000);
    demux->SetTime(80000);
    demux->SetRunning(true);
    for (int i = 0; i < 50; ++i) {
        demux->Tick(0, nullptr, nullptr);
    }
    EXPECT_EQ(audio->Channel(), nullptr);
    // Decoded ahead meanwhile, as far as the ring allows.
    EXPECT_EQ(audio->Decoder()->Available(), (kRing / kFrame - 1) * kFrame);
    EXPECT_EQ(audio->Decoder()->format.rate, 44100);
    EXPECT_TRUE(audio->Decoder()->format.stereo);
    platform::TestClock::Advance(112); // 10,080 ticks: past 90,000
    demux->Tick(0, nullptr, nullptr);
    ASSERT_NE(audio->Channel(), nullptr);
    EXPECT_TRUE(audio->Channel()->playing);
    demux->SetRunning(false);
    EXPECT_FALSE(audio->Channel()->playing);
    // A play rate scales the rate the channel resamples from, and nothing else of the format.
    demux->SetRate(1.5);
    EXPECT_EQ(audio->Decoder()->format.rate, 66150);
    EXPECT_TRUE(audio->Decoder()->format.stereo);
    demux->SetRate(1.0);
    EXPECT_EQ(audio->Decoder()->format.rate, 44100);
}

// The clock is the start time plus what the channel has played, less four of the mixer's requests
// still in the device, in fractions of a second.
TEST_F(AudioStreamTest, AudioClockCountsThePlayedSamples) {
    Open(Silence(100));
    demux->SetTime(95000);
    demux->SetRunning(true);
    for (int i = 0; i < 10; ++i) {
        demux->Tick(0, nullptr, nullptr);
    }
    SoundChannel* channel = audio->Channel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(audio->AudioClock(), 0) << "nothing played yet";
    int frames = 22050 - 441;
    ASSERT_NE(channel->Fill(nullptr, mix, &frames, true), nullptr);
    frames = 441;
    ASSERT_NE(channel->Fill(nullptr, mix, &frames, true), nullptr);
    EXPECT_EQ(channel->PositionMs(), 500);
    EXPECT_EQ(audio->AudioClock(), 90000 + (45000 - 4 * 900));
    EXPECT_TRUE(audio->Decoder()->TakeSyncFlag());
}

// With no mixer (no sound device) the samples have nowhere to go: a stream longer than the ring
// still decodes through and ends.
TEST_F(AudioStreamTest, WithoutAMixerTheStreamStillEnds) {
    mixer.reset();
    Open(Silence(600));
    demux->SetTime(95000);
    demux->SetRunning(true);
    int ticks = 0;
    while (demux->Tick(0, nullptr, nullptr) && ticks < 2000) {
        ++ticks;
    }
    EXPECT_LT(ticks, 2000);
    EXPECT_EQ(audio->Decoder()->FramesDecoded(), 600);
}

TEST_F(AudioStreamTest, AnEmptyRingLeavesTheChannelPlaying) {
    Open(Silence(3));
    demux->SetTime(95000);
    demux->SetRunning(true);
    demux->Tick(0, nullptr, nullptr);
    SoundChannel* channel = audio->Channel();
    ASSERT_NE(channel, nullptr);
    const PcmFormat game(22050, 8, false, SampleEncoding::Unsigned);
    int frames = 4000;
    for (int i = 0; i < 3; ++i) {
        frames = 4000;
        channel->Fill(nullptr, game, &frames, true);
    }
    frames = 4000;
    EXPECT_EQ(channel->Fill(nullptr, game, &frames, true), nullptr);
    EXPECT_TRUE(channel->playing);
    EXPECT_FALSE(channel->finished);
}

// The stream ends once its data has ended and the mixer has taken every frame; a Layer I frame in
// between gives no samples and stops nothing, and a sync word inside it is not taken for a frame.
TEST_F(AudioStreamTest, EndsWhenTheDataHasEndedAndTheRingIsDrained) {
    std::vector<AccessUnit> units = SilentAudioUnits(0xC0, 6, false, 90000);
    AccessUnit layerOne = units[2];
    layerOne.data.assign(416, 0);
    layerOne.data[0] = 0xFF;
    layerOne.data[1] = 0xFF;                                  // Layer I
    layerOne.data[2] = 0x90;                                  // 288 kbit/s at 44.1 kHz: 312 bytes
    const uint8_t falseLayerTwo[] = {0xFF, 0xFD, 0x14, 0xC0}; // 96 bytes, inside the Layer I frame
    std::copy(std::begin(falseLayerTwo), std::end(falseLayerTwo), layerOne.data.begin() + 100);
    units.insert(units.begin() + 3, layerOne);
    MultiplexOptions o;
    o.endCode = false;
    Open(Multiplex(units, o));
    demux->SetTime(95000);
    demux->SetRunning(true);
    int ticks = 0;
    while (demux->Tick(0, nullptr, nullptr) && ticks < 1000) {
        ++ticks;
        ASSERT_NE(mixer->Fill(nullptr, mix, 1000, false), nullptr);
    }
    EXPECT_LT(ticks, 1000);
    ASSERT_NE(audio->Channel(), nullptr);
    EXPECT_EQ(audio->Channel()->framesPlayed, 6 * kFrame);
    EXPECT_EQ(audio->Decoder()->FramesDecoded(), 6);
    EXPECT_TRUE(audio->ended);
}

} // namespace
