/*
 * Tests sound output through queued buffers. Most cases use the headless device, which plays
 * nothing aloud but consumes bytes at the format's rate as the test clock advances, and records
 * what was written and what was played. A caller fills an OutBuffer, writes it, and must leave its
 * memory alone until the buffer is done or the device is reset; Close is refused while buffers are
 * queued. Two cases run a writer against a second thread, and the last one drives a real SDL
 * device in real time.
 */
#include "platform/sound/SoundOut.h"
#include "platform/sdl/SdlSoundOutput.h"
#include "platform/sound/HeadlessSoundOutput.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::HeadlessSoundOutput;
using platform::OutBuffer;
using platform::PcmOutFormat;
using platform::SoundOut;
using platform::TestClock;

// The fields are rate, bits, channels, signed and big-endian. This format takes 22,050 bytes a
// second, or 22.05 a millisecond, from which the positions below are worked out.
const PcmOutFormat Mono8{22050, 8, 1, false, false};
const PcmOutFormat Stereo16{44100, 16, 2, true, false};

// Counts up and wraps after 255. Different start values make it visible when buffers are mixed up
// or played out of order.
std::vector<uint8_t> Ramp(size_t n, uint8_t start) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(start + i);
    }
    return v;
}

// Gives each test a stopped clock and an output with a clean record. The device is a local of the
// test, so it is destroyed before the output and the clock it works with.
class HeadlessSoundOutTest : public ::testing::Test {
protected:
    void SetUp() override { output.ResetState(); }

    std::unique_ptr<SoundOut> OpenOrFail(const PcmOutFormat& format) {
        auto device = output.Open(platform::SoundOutput::DefaultDevice, format);
        EXPECT_NE(device, nullptr);
        return device;
    }

    platform::ScopedTestClock clock;
    HeadlessSoundOutput output;
};

TEST_F(HeadlessSoundOutTest, BuffersPlayInOrderAtTheByteRate) {
    auto device = OpenOrFail(Mono8);
    const auto a = Ramp(1024, 0);
    const auto b = Ramp(1024, 100);
    OutBuffer first(a.data(), 1024);
    OutBuffer second(b.data(), 1024);
    ASSERT_TRUE(device->Write(first));
    ASSERT_TRUE(device->Write(second));
    EXPECT_FALSE(device->IsDone(first));
    EXPECT_EQ(device->QueuedBuffers(), 2);

    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(device->Position(), 0u); // only the test clock moves it

    TestClock::Advance(46); // 1014.3 bytes
    EXPECT_EQ(device->Position(), 1014u);
    EXPECT_FALSE(device->IsDone(first));
    TestClock::Advance(1); // 1036.35
    // At 1036 bytes the first 1024 are finished and 12 of the second buffer have been played, so
    // exactly one buffer is done.
    EXPECT_TRUE(device->IsDone(first));
    EXPECT_FALSE(device->IsDone(second));
    EXPECT_EQ(device->Position(), 1036u);
    TestClock::Advance(1000);
    EXPECT_TRUE(device->IsDone(second));
    EXPECT_EQ(device->Position(), 2048u); // a starved device plays silence, which is not counted

    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    // Captured holds what was accepted by Write and Played what the clock has consumed; they agree
    // once the queue has run empty.
    EXPECT_EQ(output.Captured(), both);
    EXPECT_EQ(output.Played(), both);
    EXPECT_TRUE(device->Close());
}

TEST_F(HeadlessSoundOutTest, FractionsOfABytesAreCarriedAndSilenceIsNotBanked) {
    auto device = OpenOrFail(Mono8);
    // Longer than the 22,050 bytes of one second, so the device does not run dry in the loop
    // below.
    const auto data = Ramp(30000, 0);
    OutBuffer buffer(data.data(), 30000);
    // These 500 ms would be worth 11,025 bytes. They must not be credited to the buffer written
    // afterwards.
    TestClock::Advance(500); // nothing queued: silence
    ASSERT_TRUE(device->Write(buffer));
    EXPECT_EQ(device->Position(), 0u);
    // Each step is worth 22.05 bytes, and asking for the position makes the device settle it. If
    // the fraction were dropped each time, the total would be 22,000 and not 22,050.
    for (int i = 0; i < 1000; ++i) {
        TestClock::AdvanceMicroseconds(1000);
        (void)device->Position();
    }
    EXPECT_EQ(device->Position(), 22050u);
    // About 7,950 bytes are still queued, and buffer is destroyed before device, so it has to be
    // freed from the queue first.
    device->Reset();
}

TEST_F(HeadlessSoundOutTest, PauseHoldsThePlaceAndRestartGoesOn) {
    auto device = OpenOrFail(Stereo16); // 176,400 bytes a second
    // A tenth of a second of sound, so each 50 ms step plays half of it, 8,820 bytes.
    const auto data = Ramp(17640, 0);
    OutBuffer buffer(data.data(), 17640);
    ASSERT_TRUE(device->Write(buffer));
    TestClock::Advance(50);
    EXPECT_EQ(device->Position(), 8820u);
    ASSERT_TRUE(device->Pause());
    // Five times the length of the buffer: if paused time counted, it would be long finished.
    TestClock::Advance(500);
    EXPECT_EQ(device->Position(), 8820u);
    EXPECT_FALSE(device->IsDone(buffer));
    ASSERT_TRUE(device->Restart());
    TestClock::Advance(50);
    EXPECT_TRUE(device->IsDone(buffer));
    EXPECT_EQ(device->Position(), 17640u);
}

TEST_F(HeadlessSoundOutTest, ResetFreesEveryBufferAndCloseThenSucceeds) {
    auto device = OpenOrFail(Mono8);
    std::array<std::vector<uint8_t>, 4> data;
    std::array<OutBuffer, 4> buffers;
    for (size_t i = 0; i < buffers.size(); ++i) {
        data[i] = Ramp(1024, static_cast<uint8_t>(i));
        buffers[i].Set(data[i].data(), 1024);
        ASSERT_TRUE(device->Write(buffers[i]));
    }
    TestClock::Advance(10);
    // A refused Close leaves the device open and usable, as the Reset that follows shows.
    EXPECT_FALSE(device->Close()); // still playing
    ASSERT_TRUE(device->Reset());
    for (const OutBuffer& b : buffers) {
        EXPECT_TRUE(b.IsDone());
    }
    EXPECT_EQ(device->Position(), 0u);
    EXPECT_EQ(device->QueuedBuffers(), 0);
    // The memory may go now; a later advance must not read it.
    for (auto& d : data) {
        d.assign(d.size(), 0xEE);
    }
    TestClock::Advance(1000);
    // 10 ms are worth 220.5 bytes, of which 220 whole ones were played. Reset sets the position
    // back to 0 but keeps this record, and the second after it adds nothing.
    EXPECT_EQ(output.Played().size(), 220u);
    EXPECT_TRUE(device->Close());
    // A closed device refuses every one of these calls, and none of them shows up in the log
    // below, which ends with the successful close.
    EXPECT_FALSE(device->Write(buffers[0]));
    EXPECT_FALSE(device->Reset());
    EXPECT_FALSE(device->Close());
    const std::vector<std::string> expected = {
        "open 22050 8 1 u", "write 1024",    "write 1024", "write 1024",
        "write 1024",       "close refused", "reset",      "close"};
    EXPECT_EQ(output.CallLog(), expected);
}

TEST_F(HeadlessSoundOutTest, WritesThatCannotBeQueuedAreRefused) {
    auto device = OpenOrFail(Stereo16);
    const auto data = Ramp(64, 0);
    OutBuffer queued(data.data(), 8);
    ASSERT_TRUE(device->Write(queued));
    EXPECT_FALSE(device->Write(queued)); // already queued
    OutBuffer empty(data.data(), 0);
    OutBuffer nothing(nullptr, 8);
    // A frame of this format is 2 channels of 2 bytes, so 6 bytes would end in the middle of the
    // second frame.
    OutBuffer partFrame(data.data(), 6);
    for (OutBuffer* b : {&empty, &nothing, &partFrame}) {
        EXPECT_FALSE(device->Write(*b));
        // A refused buffer does not count as queued, so its owner may fill it and try again.
        EXPECT_TRUE(b->IsDone());
    }
    queued.Set(data.data(), 64); // ignored while queued
    // Had Set taken effect, the device would find a buffer whose size changed from 8 to 64 during
    // playback.
    EXPECT_EQ(queued.Bytes(), 8u);
    // Only accepted writes are counted, not the four refused ones.
    EXPECT_EQ(output.Counters().writes, 1);
    device->Reset();
}

TEST_F(HeadlessSoundOutTest, SwitchesForMissingAndBusyDevices) {
    platform::SoundOutError error = platform::SoundOutError::None;
    output.SetDeviceCount(0);
    EXPECT_EQ(output.DeviceCount(), 0);
    EXPECT_EQ(output.Open(-1, Mono8, &error), nullptr);
    EXPECT_EQ(error, platform::SoundOutError::NoDevice);

    // Valid numbers are now 0 and 1, so 2 is one past the end.
    output.SetDeviceCount(2);
    EXPECT_EQ(output.Open(2, Mono8, &error), nullptr);
    EXPECT_EQ(error, platform::SoundOutError::NoDevice);
    // The next two opens use this up, the second of them without an error pointer, and the third
    // succeeds.
    output.FailNextOpens(2);
    EXPECT_EQ(output.Open(-1, Mono8, &error), nullptr);
    EXPECT_EQ(error, platform::SoundOutError::Failed);
    EXPECT_EQ(output.Open(1, Mono8), nullptr);
    EXPECT_NE(output.Open(1, Mono8, &error), nullptr);
    // A successful open overwrites the error left by the earlier failure.
    EXPECT_EQ(error, platform::SoundOutError::None);

    // One fault each: a rate of 0, 12 bits, and 3 channels.
    const PcmOutFormat bad[] = {
        {0, 8, 1, false, false}, {22050, 12, 1, false, false}, {22050, 16, 3, true, false}};
    for (const PcmOutFormat& f : bad) {
        EXPECT_EQ(output.Open(-1, f, &error), nullptr);
        EXPECT_EQ(error, platform::SoundOutError::BadFormat);
    }
    const platform::HeadlessSoundCounters c = output.Counters();
    // One attempt without devices, one with a bad number, two forced failures, one success and
    // three bad formats make 8; failed attempts count too.
    EXPECT_EQ(c.openAttempts, 8);
    EXPECT_EQ(c.opens, 1);
}

TEST_F(HeadlessSoundOutTest, RecordingsStopGrowingWhileCountersGoOn) {
    // A long run without a display must not fill memory with what it would have played.
    auto device = OpenOrFail(Stereo16);
    std::vector<uint8_t> block(1 << 20, 7);
    OutBuffer buffer(block.data(), static_cast<uint32_t>(block.size()));
    const int writes = 20;
    for (int i = 0; i < writes; ++i) {
        ASSERT_TRUE(device->Write(buffer));
        // 10 s are worth 1,764,000 bytes, more than the 1,048,576 of the block, so the one buffer
        // is free again for the next round.
        TestClock::Advance(10000); // 10 s at 176,400 bytes/s plays the whole block
        ASSERT_TRUE(device->IsDone(buffer));
    }
    EXPECT_EQ(output.Counters().bytesWritten, uint64_t(writes) << 20);
    EXPECT_EQ(output.Counters().bytesPlayed, uint64_t(writes) << 20);
    // 20 blocks of 1 MiB were written, but each recording stops at 16 MiB while the counters go on
    // to 20.
    EXPECT_EQ(output.Captured().size(), size_t(16) << 20);
    EXPECT_EQ(output.Played().size(), size_t(16) << 20);
    device->Reset();
    device->Close();
}

TEST(SoundOutTest, SilenceFitsTheFormat) {
    struct Case {
        PcmOutFormat format;
        std::array<uint8_t, 4> bytes;
    };
    // Unsigned samples rest at the middle of their range: 0x80 for 8 bits and 0x8000 for 16,
    // stored as 00 80 or, big-endian, as 80 00. Signed samples rest at zero.
    const Case cases[] = {
        {{22050, 8, 1, false, false}, {0x80, 0x80, 0x80, 0x80}},
        {{22050, 8, 1, true, false}, {0, 0, 0, 0}},
        {{22050, 16, 1, true, false}, {0, 0, 0, 0}},
        {{22050, 16, 1, false, false}, {0x00, 0x80, 0x00, 0x80}},
        {{22050, 16, 1, false, true}, {0x80, 0x00, 0x80, 0x00}},
    };
    for (const Case& c : cases) {
        // Starts with values that are not silence in any of the formats, so a byte that was not
        // filled would show.
        std::array<uint8_t, 4> got{1, 2, 3, 4};
        platform::SilenceFill(c.format, got.data(), got.size());
        EXPECT_EQ(got, c.bytes);
    }
}

TEST(SoundOutTest, TestsGetTheHeadlessOutputUnlessTheyOverrideIt) {
    EXPECT_EQ(&platform::TheSoundOutput(), &platform::TheHeadlessSoundOutput());
    HeadlessSoundOutput mine;
    platform::OverrideSoundOutput(&mine);
    EXPECT_EQ(&platform::TheSoundOutput(), &mine);
    // Passing null brings back the default. It must happen before mine goes out of scope, or the
    // process would keep a pointer to a dead object.
    platform::OverrideSoundOutput(nullptr);
    EXPECT_EQ(&platform::TheSoundOutput(), &platform::TheHeadlessSoundOutput());
}

// A mixer-like writer keeps four buffers queued while another thread moves the clock; every byte
// written must be played once, in order.
TEST(SoundOutThreadsTest, WriterAgainstConsumer) {
    platform::ScopedTestClock clock;
    HeadlessSoundOutput output;
    auto device = output.Open(-1, Mono8);
    ASSERT_NE(device, nullptr);
    constexpr int Rounds = 400;
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        std::array<std::vector<uint8_t>, 4> memory;
        std::array<OutBuffer, 4> buffers;
        for (int round = 0; round < Rounds;) {
            for (size_t i = 0; i < buffers.size() && round < Rounds; ++i) {
                // The memory below may be replaced only when the device has finished with it. A
                // new OutBuffer counts as done, so the first pass fills all four.
                if (!device->IsDone(buffers[i])) {
                    continue;
                }
                memory[i] = Ramp(256, static_cast<uint8_t>(round));
                buffers[i].Set(memory[i].data(), 256);
                // The round advances only on success, so a refused write is tried again with the
                // same ramp and no gap appears in the sequence.
                if (device->Write(buffers[i])) {
                    ++round;
                }
            }
            std::this_thread::yield();
        }
        // The buffers and their memory are locals of this thread, so it must not end while the
        // device can still read them.
        while (device->QueuedBuffers() > 0) {
            std::this_thread::yield();
        }
        writerDone = true;
    });
    // Time moves only in this loop, 700 microseconds or about 15 bytes a turn. Joining the writer
    // first would hang, since its buffers would not finish. All 102,400 bytes need about 4.6 s of
    // clock time.
    while (!writerDone) {
        TestClock::AdvanceMicroseconds(700);
        (void)device->Position();
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(output.Played(), output.Captured());
    EXPECT_EQ(output.Captured().size(), static_cast<size_t>(Rounds) * 256);
    EXPECT_TRUE(device->Close());
}

TEST(SoundOutThreadsTest, ResetAgainstWriter) {
    platform::ScopedTestClock clock;
    HeadlessSoundOutput output;
    auto device = output.Open(-1, Mono8);
    ASSERT_NE(device, nullptr);
    // Shared by all buffers and not changed, so the writer can refill a buffer whenever a reset
    // frees it.
    const auto data = Ramp(128, 0);
    std::array<OutBuffer, 4> buffers;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            for (OutBuffer& b : buffers) {
                if (device->IsDone(b)) {
                    b.Set(data.data(), 128);
                    device->Write(b);
                }
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Worth about 66 bytes, roughly half a buffer, so resets tend to arrive while one is
        // partly played.
        TestClock::AdvanceMicroseconds(3000);
        device->Reset();
    }
    stop = true;
    writer.join();
    // The writer may have queued more after the last reset of the loop. Only with it joined does
    // this reset leave the queue empty, so that Close can succeed.
    ASSERT_TRUE(device->Reset());
    EXPECT_TRUE(device->Close());
}

// The real device: SDL's dummy driver where no other is asked for, so that it runs anywhere.
TEST(SdlSoundOutTest, PlaysThroughAnSdlDevice) {
    // The last argument, 0, leaves a driver chosen by the caller in place.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::SdlSoundOutput output;
    ASSERT_GE(output.DeviceCount(), 1) << "SDL audio did not start: " << SDL_GetError();
    platform::SoundOutError error = platform::SoundOutError::None;
    auto device = output.Open(platform::SoundOutput::DefaultDevice, Mono8, &error);
    ASSERT_NE(device, nullptr) << SDL_GetError();
    const auto data = Ramp(1024, 0);
    std::array<OutBuffer, 3> buffers;
    for (OutBuffer& b : buffers) {
        b.Set(data.data(), 1024);
        ASSERT_TRUE(device->Write(b));
    }
    // The device runs in real time, where 1024 bytes take about 46 ms. The generous limit turns a
    // stuck device into a failed check and not an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!buffers[0].IsDone() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(buffers[0].IsDone());
    // Only a lower bound is possible, because playback goes on between the two checks.
    EXPECT_GE(device->Position(), 1024u);
    ASSERT_TRUE(device->Pause());
    ASSERT_TRUE(device->Restart());
    ASSERT_TRUE(device->Reset());
    for (const OutBuffer& b : buffers) {
        EXPECT_TRUE(b.IsDone());
    }
    EXPECT_EQ(device->Position(), 0u);
    EXPECT_TRUE(device->Close());
    EXPECT_FALSE(device->Write(buffers[0]));
}

} // namespace
