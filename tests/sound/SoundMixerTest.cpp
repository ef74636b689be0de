/*
 * Checks how the mixer sums its channels into one block, first through the bare saturating add and
 * then with a fake device. Sounds started with Play become channels of the current mixer, and each
 * Fill asks them for samples, adds them up and delivers the device's format. Around that the tests
 * follow a channel's life: when it is removed, who keeps it alive, and what the device is told.
 * The mixer holds a plain pointer to the device, so the device has to outlive it.
 */
#include "sound/SoundMixer.h"
#include "FakeSoundDevice.h"
#include "SoundTestSupport.h"
#include "sound/SoundChannel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const PcmFormat u8(22050, 8, false, SampleEncoding::Unsigned);
const PcmFormat s8(22050, 8, false, SampleEncoding::Signed);
const PcmFormat s16(22050, 16, false, SampleEncoding::Signed);
const PcmFormat u16(22050, 16, false, SampleEncoding::Unsigned);

// Negative values become their two's complement words: -200 is stored as 0xFF38.
Bytes Words(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) {
        SoundWriter::PutU16(b, static_cast<uint16_t>(v));
    }
    return b;
}

// Unsigned samples are summed around their midpoint: 0x90 + 0x90 - 0x80 = 0xA0, while 0xF0 + 0xF0
// - 0x80 = 0x160 is held at 0xFF. Signed ones add directly, so 0x10 and 0xF0, which is -16, cancel
// out.
TEST(MixSaturatingTest, ClampsEachEncoding) {
    struct Case {
        const char* name;
        PcmFormat format;
        Bytes target;
        Bytes source;
        Bytes sum;
    } cases[] = {
        {"8u high", u8, {0xF0, 0x10, 0x80, 0x90}, {0xF0, 0x10, 0x80, 0x90}, {0xFF, 0x00, 0x80, 0xA0}},
        {"8s", s8, {0x70, 0x90, 0x10}, {0x70, 0x90, 0xF0}, {0x7F, 0x80, 0x00}},
        {"16s", s16, Words({30000, -30000, 100}), Words({10000, -10000, -300}), Words({32767, -32768, -200})},
        {"16u", u16, Words({0xF000, 0x1000, 0x8000}), Words({0xF000, 0x1000, 0x8001}),
         Words({0xFFFF, 0, 0x8001})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(MixSaturating(c.target.data(), c.source.data(), c.format,
                                  c.format.BytesToFrames(int(c.sum.size()))));
        EXPECT_EQ(c.target, c.sum);
    }
    Bytes t(4), s(4);
    // A 16-bit format with byte order 0 and an 8-bit one of encoding Other are refused with false,
    // not mixed on a guess.
    EXPECT_FALSE(
        MixSaturating(t.data(), s.data(), PcmFormat(22050, 16, false, SampleEncoding::Signed, 0), 2));
    EXPECT_FALSE(MixSaturating(t.data(), s.data(), PcmFormat(22050, 8, false, SampleEncoding::Other), 4));
}

class SoundMixerTest : public testing::Test {
protected:
    void Make(const PcmFormat& deviceFormat) {
        device = std::make_unique<FakeSoundDevice>(deviceFormat);
        mixer = std::make_unique<SoundMixer>(device.get(), 16);
    }
    void TearDown() override {
        // The mixer goes first because its destructor detaches it from the device.
        mixer.reset();
        device.reset();
    }

    // Plays a constant sound of `bytes` on a channel that ends on its own.
    void PlayConstant(const PcmFormat& f, Bytes bytes) {
        auto* source = NewSource(f, std::move(bytes));
        // Play is given no mixer, so Make must have run before this.
        EXPECT_TRUE(source->Play());
        source->Release();
    }

    Bytes MixBlock(int frames) {
        // With no destination and no accumulation the block is in memory the test does not own,
        // hence the copy.
        const void* out = mixer->Fill(nullptr, device->format, frames, false);
        if (!out) {
            return {};
        }
        const auto* p = static_cast<const uint8_t*>(out);
        return Bytes(p, p + device->format.FramesToBytes(frames));
    }

    RegisteredSoundFormats formats;
    std::unique_ptr<FakeSoundDevice> device;
    std::unique_ptr<SoundMixer> mixer;
};

TEST_F(SoundMixerTest, IdleMixIsSilenceInTheDevicesFormat) {
    Make(u8);
    EXPECT_EQ(MixBlock(16), Bytes(16, 0x80));
    // Make replaces the device before the mixer, so an old mixer left here would point to a
    // destroyed device.
    mixer.reset();
    Make(s16);
    EXPECT_EQ(MixBlock(8), Bytes(16, 0));
}

TEST_F(SoundMixerTest, ChannelsAreSummedWithSaturation) {
    Make(u8);
    PlayConstant(u8, Bytes(100, 0xF0));
    PlayConstant(u8, Bytes(50, 0xF0));
    // The order of the starts matters, since clamping happens at each addition: 0xFF - 0x70 =
    // 0x8F, where one clamp at the end would give 0xF0.
    PlayConstant(u8, Bytes(25, 0x10));
    EXPECT_EQ(mixer->CountChannels(), 3);
    const Bytes out = MixBlock(100);
    // 0xF0 + 0xF0 + 0x10 clamps at 0xFF first, then takes 0x70 off; then one sound and silence.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 25), Bytes(25, 0x8F));
    EXPECT_EQ(Bytes(out.begin() + 25, out.begin() + 50), Bytes(25, 0xFF));
    EXPECT_EQ(Bytes(out.begin() + 50, out.end()), Bytes(50, 0xF0));
}

TEST_F(SoundMixerTest, SixteenBitChannelsClampAtFullScale) {
    Make(s16);
    PlayConstant(s16, Words({30000, 30000}));
    PlayConstant(s16, Words({10000, -20000}));
    // 40000 is held at 32767; 30000 - 20000 fits and stays exact.
    EXPECT_EQ(MixBlock(2), Words({32767, 10000}));
}

TEST_F(SoundMixerTest, BigEndianDeviceGetsTheSameSumSwapped) {
    PcmFormat be = s16;
    be.byteOrder = PcmFormat::BigEndian;
    Make(be);
    PlayConstant(s16, Words({0x1234, 0x7000}));
    PlayConstant(s16, Words({0x0101, 0x2000}));
    // The sum is 0x1335, and 0x9000 is clamped to 0x7FFF. Each word then goes out high byte first,
    // so the swap must follow the addition.
    EXPECT_EQ(MixBlock(2), (Bytes{0x13, 0x35, 0x7F, 0xFF}));
}

TEST_F(SoundMixerTest, FinishedChannelIsGoneBeforeTheNextBlock) {
    Make(u8);
    PlayConstant(u8, Bytes(10, 0x90));
    EXPECT_EQ(mixer->CountPlaying(), 1);
    MixBlock(64);
    // The sound ended inside this block, but its channel stays listed until the next one begins.
    EXPECT_EQ(mixer->CountChannels(), 1);
    MixBlock(64);
    EXPECT_EQ(mixer->CountChannels(), 0);
    EXPECT_EQ(mixer->CountPlaying(), 0);
    // The last channel gone tells the device.
    EXPECT_EQ(device->idles, 1);
}

TEST_F(SoundMixerTest, StartsRestartTheDeviceAndTheStateRuns) {
    Make(u8);
    EXPECT_EQ(mixer->state, SoundMixer::Idle);
    EXPECT_EQ(mixer->providerId, 77);
    PlayConstant(u8, Bytes(10, 0x90));
    EXPECT_EQ(mixer->state, SoundMixer::Running);
    PlayConstant(u8, Bytes(10, 0x90));
    // The second start restarts the device too, although the mixer was already running.
    EXPECT_EQ(device->restarts, 2);
}

TEST_F(SoundMixerTest, StoppedChannelThatNobodyHoldsIsDropped) {
    Make(u8);
    // The endless loop means that nothing but Stop can end this channel.
    auto* source = NewSource(u8, Bytes(5000, 0x90), -1);
    SoundChannel* channel = nullptr;
    ASSERT_TRUE(source->PlayOnNewChannel(&channel));
    source->Release();
    EXPECT_EQ(MixBlock(4), Bytes(4, 0x90));
    channel->Stop();
    MixBlock(4);
    // The creator still holds it: it stays.
    EXPECT_EQ(mixer->CountChannels(), 1);
    channel->Release();
    MixBlock(4);
    EXPECT_EQ(mixer->CountChannels(), 0);
}

TEST_F(SoundMixerTest, ChannelHeldByItsCreatorOutlivesTheMixer) {
    Make(u8);
    auto* source = NewSource(u8, Bytes(5000, 0x90), -1);
    SoundChannel* channel = nullptr;
    ASSERT_TRUE(source->PlayOnNewChannel(&channel));
    source->Release();
    mixer.reset();
    EXPECT_EQ(theSoundMixer, nullptr);
    EXPECT_EQ(device->detaches, 1);
    EXPECT_EQ(device->provider, nullptr);
    int frames = 4;
    // The channel keeps its queue and source without the mixer, so its holder can still draw
    // samples from it.
    EXPECT_NE(channel->Fill(nullptr, u8, &frames, true), nullptr);
    channel->Release();
}

TEST_F(SoundMixerTest, AccumulateAddsToTheCallersBuffer) {
    Make(u8);
    Bytes buffer(4, 0x90);
    // With accumulation on and no channels, the caller's samples come back untouched rather than
    // overwritten with silence.
    EXPECT_EQ(mixer->Fill(buffer.data(), u8, 4, true), buffer.data());
    EXPECT_EQ(buffer, Bytes(4, 0x90));
    PlayConstant(u8, Bytes(4, 0x90));
    EXPECT_EQ(mixer->Fill(buffer.data(), u8, 4, true), buffer.data());
    // The sound is added to what was there: 0x90 + 0x90 - 0x80 = 0xA0.
    EXPECT_EQ(buffer, Bytes(4, 0xA0));
}

TEST(SoundMixerWithoutDevice, StaysInert) {
    SoundMixer mixer(nullptr, 16);
    // Without a device the mixer does not install itself as the global one, and the channel made
    // below is not counted by it.
    EXPECT_EQ(theSoundMixer, nullptr);
    EXPECT_FALSE(mixer.IsRunning());
    SoundChannel* channel = new SoundChannel(false);
    EXPECT_EQ(mixer.CountChannels(), 0);
    channel->Release();
}

} // namespace
