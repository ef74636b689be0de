#include "PlaybackFixture.h"
#include "platform/Clock.h"
#include "platform/sound/HeadlessSoundOutput.h"
#include "sound/SoundChannel.h"
#include "sound/SoundLock.h"
#include "sound/SoundMixer.h"
#include "sound/SoundResource.h"
#include "sound/WaveOutDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using platform::TestClock;

using SoundPlaybackTest = SoundOutputFixture;

// The game's three sounds at once: a short effect (WAVE, preloaded), an effect at half the rate
// (RSX, preloaded, resampled), and music (WAVE 44.1 kHz 16-bit stereo, larger than the preload
// limit, read from the file on the mixer's thread) that loops once.
TEST_F(SoundPlaybackTest, ThreeSoundsMixIntoTheGamesOutput) {
    Bytes slide(3000);
    for (size_t i = 0; i < slide.size(); ++i) {
        slide[i] = static_cast<uint8_t>(i < 64 ? 0xFF : 0x80 + int(i % 16) - 8);
    }
    Bytes mirror(1000);
    for (size_t i = 0; i < mirror.size(); ++i) {
        mirror[i] = static_cast<uint8_t>(i < 32 ? 0xF0 : 0x80 + int(i % 8) * 2);
    }
    Bytes music;
    for (int i = 0; i < 20000; ++i) {
        SoundWriter::PutU16(music, static_cast<uint16_t>(((i % 32) - 16) << 8));
        SoundWriter::PutU16(music, 0x7FFF);
    }
    StartSound(MsfWriter()
                   .Add(1040, TypeCode("WAVE"), SoundWriter::PcmWave(22050, 8, 1, slide))
                   .Add(1042, TypeCode("RSX "), SoundWriter::Rsx(11025, 8, 1, mirror))
                   .Add(1043, TypeCode("WAVE"), SoundWriter::PcmWave(44100, 16, 2, music)));
    RefPtr<SoundResource> slideSound(new SoundResource(1040));
    RefPtr<SoundResource> mirrorSound(new SoundResource(1042));
    RefPtr<SoundResource> musicSound(new SoundResource(1043));
    ASSERT_TRUE(slideSound->preloaded);
    ASSERT_TRUE(mirrorSound->preloaded);
    ASSERT_FALSE(musicSound->preloaded);
    musicSound->loopCount = 2;

    PlayTogether({slideSound.Get(), mirrorSound.Get(), musicSound.Get()});
    EXPECT_EQ(mixer->CountChannels(), 3);
    PlayBuffers(24);
    ASSERT_TRUE(WaitFor([&] { return mixer->CountChannels() == 0; }));

    const Bytes captured = Headless().Captured();
    const auto start = std::find_if(captured.begin(), captured.end(), [](uint8_t b) { return b != 0x80; });
    ASSERT_NE(start, captured.end());
    const size_t first = static_cast<size_t>(start - captured.begin());
    EXPECT_EQ(first % 1024, 0u) << "sounds start on a buffer";
    ASSERT_GE(captured.size(), first + 20000 + 1024);
    for (size_t n = 0; n < 20000 + 1024; ++n) {
        // The channels in the order they started, each added with saturation.
        int t = 128;
        const int parts[] = {n < slide.size() ? slide[n] : 128, n < 2000 ? mirror[n / 2] : 128,
                             n < 20000 ? 0x80 + int((2 * n) % 32) - 16 : 128};
        for (int part : parts) {
            t = std::clamp(t + part - 128, 0, 255);
        }
        ASSERT_EQ(captured[first + n], t) << "output frame " << n;
    }
    EXPECT_EQ(slideSound->playingEntries, 0);
    EXPECT_EQ(musicSound->Count(), 1);
}

// A 16-bit stereo output, checked at hand-computed frames: an RSX effect at half the rate for 200
// output frames and a 16-bit WAVE for 100.
TEST_F(SoundPlaybackTest, SixteenBitStereoOutput) {
    StartSound(MsfWriter()
                   .Add(1, TypeCode("RSX "), SoundWriter::Rsx(11025, 8, 1, Bytes(100, 0xC0)))
                   .Add(2, TypeCode("WAVE"), SoundWriter::PcmWave(22050, 16, 1, Bytes(200, 0x10))),
               SampleFormat(22050, 16, true));
    RefPtr<SoundResource> a(new SoundResource(1));
    RefPtr<SoundResource> b(new SoundResource(2));
    PlayTogether({a.Get(), b.Get()});
    PlayBuffers(6);
    const Bytes captured = Headless().Captured();
    const auto start = std::find_if(captured.begin(), captured.end(), [](uint8_t v) { return v != 0; });
    ASSERT_NE(start, captured.end());
    const size_t first = static_cast<size_t>(start - captured.begin());
    EXPECT_EQ(first % 2048, 0u);
    auto sample = [&](size_t frame, int channel) {
        const size_t at = first + frame * 4 + size_t(channel) * 2;
        return static_cast<int16_t>(captured[at] | captured[at + 1] << 8);
    };
    // 0xC0 becomes 0xC0C0 with its sign inverted, 0x40C0; the WAVE adds 0x1010.
    const struct {
        size_t frame;
        int value;
    } expected[] = {{0, 0x50D0}, {99, 0x50D0}, {100, 0x40C0}, {199, 0x40C0}, {200, 0}, {511, 0}};
    for (const auto& e : expected) {
        EXPECT_EQ(sample(e.frame, 0), e.value) << e.frame;
        EXPECT_EQ(sample(e.frame, 1), e.value) << e.frame;
    }
}

// Many short sounds played and released while the mixer's thread mixes them.
TEST_F(SoundPlaybackTest, PlayAndReleaseAgainstARunningMixer) {
    StartSound(MsfWriter()
                   .Add(1, TypeCode("WAVE"), SoundWriter::PcmWave(22050, 8, 1, Bytes(300, 0x90)))
                   .Add(2, TypeCode("RSX "), SoundWriter::Rsx(11025, 8, 1, Bytes(3000, 0x70)))
                   .Add(3, TypeCode("RSX "), SoundWriter::Rsx(44100, 8, 1, Bytes(70000, 0x60))));
    for (int i = 0; i < 200; ++i) {
        // Every 25th sound is read from the file while it plays; its last reference goes on the
        // mixer's thread.
        RefPtr<SoundResource> sound(new SoundResource(i % 25 == 0 ? 3 : 1 + i % 2));
        SoundChannel* channel = nullptr;
        ASSERT_TRUE(sound->PlayOnNewChannel(&channel));
        if (i % 3 == 0) {
            channel->SetVolume(50);
            (void)channel->PositionMs();
        }
        if (i % 5 == 0) {
            channel->Stop();
        }
        channel->Release();
        if (i % 10 == 0) {
            TestClock::Advance(47);
        }
    }
    ASSERT_TRUE(WaitFor([&] {
        TestClock::Advance(47);
        return mixer->CountChannels() == 0;
    }));
}

// Without an output device the mixer still runs on the clock, one buffer's worth every 46 ms, so a
// sound of ten buffers ends after about 460 ms.
TEST_F(SoundPlaybackTest, WithoutADeviceSoundsEndOnTime) {
    StartSound(
        MsfWriter().Add(1, TypeCode("WAVE"), SoundWriter::PcmWave(22050, 8, 1, Bytes(10 * 1024, 0x90))),
        SampleFormat(22050, 8, false), 0);
    ASSERT_FALSE(device->IsOpen());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    RefPtr<SoundResource> sound(new SoundResource(1));
    SoundChannel* channel = nullptr;
    ASSERT_TRUE(sound->PlayOnNewChannel(&channel));
    int position = channel->PositionMs();
    for (int block = 0; block < 8; ++block) {
        TestClock::Advance(46);
        ASSERT_TRUE(WaitFor([&] { return channel->PositionMs() > position; })) << block;
        position = channel->PositionMs();
    }
    EXPECT_FALSE(channel->finished);
    for (int block = 0; block < 4; ++block) {
        TestClock::Advance(46);
    }
    EXPECT_TRUE(WaitFor([&] { return bool(channel->finished); }));
    channel->Release();
    EXPECT_TRUE(Headless().Captured().empty());
}

// Deactivation and reactivation while the pump feeds the device.
TEST_F(SoundPlaybackTest, CloseAndOpenAgainstThePump) {
    StartSound(MsfWriter().Add(1, TypeCode("WAVE"), SoundWriter::PcmWave(22050, 8, 1, Bytes(5000, 0x90))));
    RefPtr<SoundResource> sound(new SoundResource(1));
    sound->loopCount = -1;
    SoundChannel* channel = nullptr;
    ASSERT_TRUE(sound->PlayOnNewChannel(&channel));
    for (int i = 0; i < 100; ++i) {
        SetSoundDeviceOpen(i % 2 == 1);
        TestClock::Advance(13);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    SetSoundDeviceOpen(true);
    ASSERT_TRUE(device->IsOpen());
    const int before = Writes();
    TestClock::Advance(200);
    EXPECT_TRUE(WaitFor([&] { return Writes() > before; }));
    EXPECT_EQ(Headless().Counters().refusedCloses, 0);
    channel->Stop();
    channel->Release();
}

} // namespace
