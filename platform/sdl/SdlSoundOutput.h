#pragma once

#include "platform/sound/SoundOut.h"

#include <mutex>

// Sound through an SDL audio device: SDL's audio thread pulls the queued buffers (silence when
// there are none), marks each one done once it has been copied out, and counts the bytes played.
namespace platform {

class SdlSoundOutput : public SoundOutput {
public:
    SdlSoundOutput() = default;

    // SDL's output devices; at least 1 once its audio starts, since SDL opens its default device
    // even where it cannot list any.
    int DeviceCount() override;
    std::unique_ptr<SoundOut> Open(int id, const PcmOutFormat& format,
                                   SoundOutError* error = nullptr) override;

private:
    bool StartAudio();
    std::mutex startLock; // the mixer thread retries opens too
    bool started = false; // SDL's audio stays up until the process ends
    bool failed = false;
};

SdlSoundOutput& TheSdlSoundOutput();

} // namespace platform
