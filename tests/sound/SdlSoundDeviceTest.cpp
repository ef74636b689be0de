#include "PlaybackFixture.h"
#include "platform/sdl/SdlSoundOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The output device over a real SDL audio device: SDL's dummy driver here, a sound card where there
// is one. Time is the real clock: the sound must end about when it has been heard.
TEST(SdlSoundDeviceTest, PlaysASoundToItsEndThroughSdl) {
    if (!std::getenv("SDL_AUDIODRIVER")) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    platform::OverrideSoundOutput(&platform::TheSdlSoundOutput());
    {
        RegisteredSoundFormats formats;
        MsfFixture media(
            MsfWriter().Add(1, TypeCode("WAVE"), SoundWriter::PcmWave(22050, 8, 1, Bytes(4410, 0xA0))));
        std::unique_ptr<SoundDevice> device(CreateSoundDevice(SampleFormat(22050, 8, false)));
        ASSERT_TRUE(device->IsOpen()) << "no SDL audio device opened";
        SoundMixer mixer(device.get(), 16);
        RefPtr<SoundResource> sound(new SoundResource(1));
        ASSERT_TRUE(sound->Play());
        EXPECT_TRUE(WaitFor([&] { return mixer.CountChannels() == 0; }));
        EXPECT_GE(device->QueuedMs(), 0);
        EXPECT_LE(device->QueuedMs(), 4 * 47);
    }
    platform::OverrideSoundOutput(nullptr);
}

} // namespace
