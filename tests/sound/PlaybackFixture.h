#pragma once

#include "SoundTestSupport.h"
#include "platform/Clock.h"
#include "platform/sound/HeadlessSoundOutput.h"
#include "sound/SoundChannel.h"
#include "sound/SoundMixer.h"
#include "sound/SoundResource.h"
#include "sound/WaveOutDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Waits (in real time) until the mixer's thread has done what `done` checks; false after 10 s.
inline bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline platform::HeadlessSoundOutput& Headless() {
    return platform::TheHeadlessSoundOutput();
}

inline int Writes() {
    return Headless().Counters().writes;
}

// The game's sound output: a device and a mixer at 22050 Hz, 8-bit mono, on the headless backend
// and the test clock, with the mixer's thread running.
class SoundOutputFixture : public testing::Test {
protected:
    void StartSound(const MsfWriter& writer, const SampleFormat& output = SampleFormat(22050, 8, false),
                    int deviceCount = 1) {
        Headless().ResetState();
        Headless().SetDeviceCount(deviceCount);
        media = std::make_unique<MsfFixture>(writer);
        device.reset(CreateSoundDevice(output));
        mixer = std::make_unique<SoundMixer>(device.get(), 16);
        if (deviceCount > 0) {
            ASSERT_TRUE(WaitFor([] { return Writes() >= 4; }));
        }
    }
    void TearDown() override {
        mixer.reset();
        device.reset();
        media.reset();
        Headless().ResetState();
    }

    // Lets the device play `buffers` buffers and waits until the pump has queued as many again.
    void PlayBuffers(int buffers) {
        for (int i = 0; i < buffers; ++i) {
            const int before = Writes();
            platform::TestClock::Advance(
                static_cast<uint32_t>(BufferMsFor(device->bufferBytes, device->Format()) + 1));
            ASSERT_TRUE(WaitFor([&] { return Writes() > before; }));
        }
    }

    // Starts the sounds in the same block: the mixer cannot mix while its list is held.
    void PlayTogether(const std::vector<SoundSource*>& sounds) {
        ScopedLock hold(&mixer->lock);
        for (SoundSource* sound : sounds) {
            EXPECT_TRUE(sound->Play());
        }
    }

    platform::ScopedTestClock clock;
    RegisteredSoundFormats formats;
    std::unique_ptr<MsfFixture> media;
    std::unique_ptr<SoundDevice> device;
    std::unique_ptr<SoundMixer> mixer;
};
