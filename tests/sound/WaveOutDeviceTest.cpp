/*
 * Tests the output device against a headless sound output and a clock that moves only when a test
 * advances it. A provider is attached, the pump asks it for samples, and the headless side records
 * what was written, so buffer counts can be worked out from the milliseconds passed. Without an
 * open output the pump still calls the provider at the pace of the clock. Tests that script the
 * headless output must do so before they construct the device, because the constructor already
 * tries to open it.
 */
#include "sound/WaveOutDevice.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "platform/sound/HeadlessSoundOutput.h"
#include "sound/SoundMixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using platform::TestClock;

// One byte per frame and 22050 bytes a second, so a 1024-byte buffer lasts a little over 46 ms.
const SampleFormat game(22050, 8, false);

// Fills every buffer with the number of its call.
class CountingProvider : public SampleProvider {
public:
    // Returns its own memory even when a buffer is passed in, so the device has to take the
    // samples from the returned pointer. That memory is valid until the next call.
    void* Fill(void* buffer, const PcmFormat& f, int frames, bool) override {
        ++calls;
        lastFrames = frames;
        withBuffer += buffer ? 1 : 0;
        own.resize(static_cast<size_t>(f.FramesToBytes(frames)));
        std::memset(own.data(), calls & 0xFF, own.size());
        return own.data();
    }

    int calls = 0;
    int withBuffer = 0;
    int lastFrames = 0;
    Bytes own;
};

class WaveOutDeviceTest : public testing::Test {
protected:
    // The headless output is one object shared by all tests, so scripted failures, device counts
    // and counters are cleared on both sides of each test.
    void SetUp() override { headless().ResetState(); }
    void TearDown() override { headless().ResetState(); }

    static platform::HeadlessSoundOutput& headless() { return platform::TheHeadlessSoundOutput(); }

    // Pumps as the mixer's thread would: the pump does its work only off the creating thread.
    void Pump(WaveOutDevice& device) {
        // The false id lasts only for this call. The device was constructed under the real id, so
        // the pump sees a different thread.
        platform::ScopedFakeThreadId mixerThread(4242);
        device.Pump();
    }
    // Time moves before each pump, so there is no pump at the starting moment, and a length that
    // is not a multiple of 10 is rounded up.
    void PumpFor(WaveOutDevice& device, int ms) {
        for (int t = 0; t < ms; t += 10) {
            TestClock::Advance(10);
            Pump(device);
        }
    }

    platform::ScopedTestClock clock;
    CountingProvider provider;
};

// The duration is bytes times 1000 divided by bytes per second, rounded down: 1024000 / 22050
// gives 46, and 10240000 / 192000 gives 53. A rate of 0 must give 0 for both instead of dividing
// by it.
TEST(SoundDeviceSizes, BufferSizeAndDuration) {
    struct Case {
        SampleFormat format;
        int bytes;
        int ms;
    } cases[] = {
        {SampleFormat(22050, 8, false), 1024, 46},  {SampleFormat(44100, 16, true), 8192, 46},
        {SampleFormat(11025, 8, false), 512, 46},   {SampleFormat(8000, 16, false), 1024, 64},
        {SampleFormat(48000, 16, true), 10240, 53}, {SampleFormat(0, 8, false), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BufferSizeFor(c.format), c.bytes) << c.format.rate;
        EXPECT_EQ(BufferMsFor(c.bytes, c.format), c.ms) << c.format.rate;
    }
}

TEST_F(WaveOutDeviceTest, KeepsFourBuffersQueuedAndFeedsAsTheyPlay) {
    WaveOutDevice device(game, WaveOutDevice::WaveMapper, BufferSizeFor(game));
    ASSERT_TRUE(device.IsOpen());
    EXPECT_EQ(theSoundDevice, &device);
    EXPECT_EQ(device.bufferBytes, 1024);
    EXPECT_EQ(device.BufferMs(), 46);
    EXPECT_EQ(device.Format().encoding, SampleEncoding::Unsigned);
    EXPECT_EQ(headless().LastFormat(), (platform::PcmOutFormat{22050, 8, 1, false, false}));
    ASSERT_NE(device.HiddenWindow(), nullptr);
    EXPECT_EQ(device.HiddenWindow()->GetClass().name, "VornApplicationSoundWindow");
    ASSERT_GT(device.AttachProvider(&provider), 0);

    Pump(device);
    EXPECT_EQ(provider.calls, 4);
    EXPECT_EQ(provider.withBuffer, 4);
    EXPECT_EQ(provider.lastFrames, 1024);
    EXPECT_EQ(device.QueuedBufferCountNow(), 4);
    EXPECT_EQ(device.BytesWritten(), 4096);
    // With four buffers still queued, a second pump has nothing to fill.
    Pump(device);
    EXPECT_EQ(provider.calls, 4);

    // 46 ms play 1,014 bytes: the first buffer is not done yet.
    TestClock::Advance(46);
    Pump(device);
    EXPECT_EQ(provider.calls, 4);
    // At 47 ms 1,036 bytes have played, which passes the end of the first 1024-byte buffer and
    // frees it for the fifth call.
    TestClock::Advance(1);
    Pump(device);
    EXPECT_EQ(provider.calls, 5);

    const Bytes captured = headless().Captured();
    ASSERT_EQ(captured.size(), 5u * 1024);
    for (size_t i = 0; i < captured.size(); ++i) {
        // Each buffer holds the number of the call that filled it: byte 1023 is 1 and byte 1024 is
        // 2. Buffers written out of order or reused too early would break the sequence.
        ASSERT_EQ(captured[i], i / 1024 + 1) << i;
    }
    // Buffers are used again once played: five writes, four blocks in memory.
    EXPECT_EQ(headless().Counters().writes, 5);
}

TEST_F(WaveOutDeviceTest, WithoutADeviceTheProviderStillRunsOnTheClock) {
    headless().SetDeviceCount(0);
    WaveOutDevice device(game, WaveOutDevice::WaveMapper, BufferSizeFor(game));
    EXPECT_FALSE(device.IsOpen());
    // Enabled says that the device is wanted, open says that it works. The two differ here because
    // there is no hardware to open.
    EXPECT_TRUE(device.IsEnabled());
    EXPECT_FALSE(device.Open());
    device.AttachProvider(&provider);
    Pump(device);
    PumpFor(device, 450);
    // A buffer's worth every 46 ms: at 0, 46, ..., 414.
    EXPECT_EQ(provider.calls, 10);
    // The provider gets a null buffer, since there is nowhere to write, but the usual number of
    // frames, so its sounds still advance.
    EXPECT_EQ(provider.withBuffer, 0);
    EXPECT_EQ(provider.lastFrames, 1024);
    EXPECT_TRUE(headless().Captured().empty());
}

TEST_F(WaveOutDeviceTest, FailedOpenIsRetriedAfterTwoSeconds) {
    headless().FailNextOpens(1);
    WaveOutDevice device(game, WaveOutDevice::WaveMapper, BufferSizeFor(game));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(headless().Counters().openAttempts, 1);
    device.AttachProvider(&provider);
    // The wait must be longer than 2000 ms: at exactly 2000 nothing is tried, and one millisecond
    // later the same pump opens the device and fills its four buffers.
    TestClock::Advance(2000);
    Pump(device);
    EXPECT_EQ(headless().Counters().openAttempts, 1);
    EXPECT_FALSE(device.IsOpen());
    TestClock::Advance(1);
    Pump(device);
    EXPECT_EQ(headless().Counters().openAttempts, 2);
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(device.QueuedBufferCountNow(), 4);
}

// Close also clears the enabled state, and that is what separates this case from a failed open,
// which is tried again.
TEST_F(WaveOutDeviceTest, ClosedAndDisabledDeviceIsNotRetried) {
    WaveOutDevice device(game, WaveOutDevice::WaveMapper, BufferSizeFor(game));
    device.AttachProvider(&provider);
    Pump(device);
    device.Close();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.IsEnabled());
    const int attempts = headless().Counters().openAttempts;
    const int calls = provider.calls;
    // Pumps come every 10 ms and so run late for most 46 ms steps. About 65 calls are expected,
    // which holds only if a late call does not delay the next one; counting from each pump would
    // give one call every 50 ms, or 60.
    PumpFor(device, 3000);
    EXPECT_EQ(headless().Counters().openAttempts, attempts);
    // Time still passes for the channels.
    EXPECT_NEAR(provider.calls - calls, 3000 / 46, 1);
}

TEST_F(WaveOutDeviceTest, CloseAndOpenStartAgainWithNewBuffers) {
    WaveOutDevice device(game, WaveOutDevice::WaveMapper, BufferSizeFor(game));
    device.AttachProvider(&provider);
    Pump(device);
    EXPECT_EQ(device.BytesWritten(), 4096);
    device.Close();
    EXPECT_EQ(device.QueuedBufferCountNow(), 0);
    EXPECT_EQ(headless().Counters().closes, 1);
    EXPECT_EQ(headless().Counters().refusedCloses, 0);
    ASSERT_TRUE(device.Open());
    // The device counts bytes from its latest opening, while the headless counters run on across
    // both: four writes before the close and four after make 8.
    EXPECT_EQ(device.BytesWritten(), 0);
    Pump(device);
    EXPECT_EQ(device.BytesWritten(), 4096);
    EXPECT_EQ(headless().Counters().writes, 8);
    EXPECT_EQ(headless().Counters().opens, 2);
}

// Detaching with an id that is not the current one changes nothing. Each attachment gets a new id,
// so an old id kept by a former provider cannot remove its successor.
TEST_F(WaveOutDeviceTest, OneProviderAtATime) {
    WaveOutDevice device(game, WaveOutDevice::WaveMapper, BufferSizeFor(game));
    CountingProvider other;
    const int id = device.AttachProvider(&provider);
    ASSERT_GT(id, 0);
    EXPECT_EQ(device.AttachProvider(&other), -1);
    device.DetachProvider(id + 1);
    EXPECT_EQ(device.AttachProvider(&other), -1);
    device.DetachProvider(id);
    const int second = device.AttachProvider(&other);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, id);
}

TEST_F(WaveOutDeviceTest, QueuedMsCountsWhatIsNotPlayedYet) {
    const SampleFormat cd(44100, 16, true);
    WaveOutDevice device(cd, WaveOutDevice::WaveMapper, BufferSizeFor(cd));
    EXPECT_EQ(device.QueuedMs(), 0);
    device.AttachProvider(&provider);
    Pump(device);
    EXPECT_EQ(device.BytesWritten(), 32768);
    // 85 ms play 14,994 bytes; 17,774 are left, 100.7 ms.
    TestClock::Advance(85);
    EXPECT_EQ(device.QueuedMs(), 100);
    device.Close();
    EXPECT_EQ(device.QueuedMs(), 0);
}

// In 100 ms 2,205 bytes play, enough for two whole buffers. They are collected, but no new ones
// are requested on this thread, so two remain queued.
TEST_F(WaveOutDeviceTest, PumpOnTheCreatingThreadOnlyCollectsDoneBuffers) {
    WaveOutDevice device(game, WaveOutDevice::WaveMapper, BufferSizeFor(game));
    device.AttachProvider(&provider);
    Pump(device);
    TestClock::Advance(100);
    device.Pump();
    EXPECT_EQ(provider.calls, 4);
    EXPECT_EQ(device.QueuedBufferCountNow(), 2);
}

// A restart counts only with the id of the attached provider: before any is attached, or with
// another id, it is ignored. The second call with the right id does nothing more.
TEST_F(WaveOutDeviceTest, FirstRestartPausesAndRestartsOnce) {
    WaveOutDevice device(game, WaveOutDevice::WaveMapper, BufferSizeFor(game));
    device.Restart(1);
    EXPECT_FALSE(device.Restarted());
    const int id = device.AttachProvider(&provider);
    device.Restart(id + 1);
    EXPECT_FALSE(device.Restarted());
    device.Restart(id);
    device.Restart(id);
    EXPECT_TRUE(device.Restarted());
    EXPECT_EQ(headless().Counters().pauses, 1);
    EXPECT_EQ(headless().Counters().restarts, 1);
}

TEST_F(WaveOutDeviceTest, DeviceOfSizeZeroTakesTheDefaultSize) {
    WaveOutDevice device(game, WaveOutDevice::WaveMapper, 0);
    EXPECT_EQ(device.bufferBytes, 4096);
    EXPECT_TRUE(device.IsOpen());
    const SampleFormat slow(8000, 8, false);
    // For this format a size of 0 stays 0. The device then does not open, and with no buffer
    // length to time by, the provider is not called either.
    WaveOutDevice none(slow, WaveOutDevice::WaveMapper, 0);
    EXPECT_EQ(none.bufferBytes, 0);
    EXPECT_FALSE(none.IsOpen());
    none.AttachProvider(&provider);
    PumpFor(none, 100);
    EXPECT_EQ(provider.calls, 0);
}

TEST_F(WaveOutDeviceTest, FormatChangeReopens) {
    WaveOutDevice device(game, WaveOutDevice::WaveMapper, BufferSizeFor(game));
    ASSERT_TRUE(device.SetFormat(PcmFormat(44100, 16, true, SampleEncoding::Signed)));
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(device.bufferBytes, 8192);
    EXPECT_EQ(headless().LastFormat(), (platform::PcmOutFormat{44100, 16, 2, true, false}));
    device.SetFormatFrom(SampleFormat(22050, 16, false));
    EXPECT_EQ(device.Format().encoding, SampleEncoding::Signed);
    EXPECT_EQ(device.bufferBytes, 2048);
    // A compressed format cannot be opened.
    EXPECT_FALSE(device.SetFormat(PcmFormat(22050, 4, false, SampleEncoding::MsAdpcm)));
    // A refused format leaves the device closed; it does not go back to the format it had before.
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(WaveOutDeviceTest, CreateSoundDeviceTakesTheHookFirst) {
    // Static because the hook is a plain function pointer, so the lambda cannot capture a local
    // variable.
    static WaveOutDevice* made = nullptr;
    theSoundDeviceHook = [](const SampleFormat& f) -> SoundDevice* {
        made = new WaveOutDevice(f, 0, 512);
        return made;
    };
    std::unique_ptr<SoundDevice> hooked(CreateSoundDevice(game));
    EXPECT_EQ(hooked.get(), made);
    // The hook is global and has to be cleared, or the next creation here and in later tests would
    // still go through it. The hooked device is deleted before the plain one is made, so that
    // theSoundDevice can be seen to return to null.
    theSoundDeviceHook = nullptr;
    hooked.reset();
    EXPECT_EQ(theSoundDevice, nullptr);
    std::unique_ptr<SoundDevice> plain(CreateSoundDevice(game));
    EXPECT_EQ(plain->bufferBytes, 1024);
    SetSoundDeviceOpen(false);
    EXPECT_FALSE(plain->IsOpen());
    SetSoundDeviceOpen(true);
    EXPECT_TRUE(plain->IsOpen());
    EXPECT_TRUE(IsSoundEnabled());
}

} // namespace
