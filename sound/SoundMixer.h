#pragma once

#include "framework/LinkedList.h"
#include "framework/Memory.h"
#include "framework/Mutex.h"
#include "framework/Thread.h"
#include "sound/SampleFormat.h"

#include <atomic>
#include <cstdint>

class SoundChannel;
class SoundDevice;

// What an output device asks for samples.
class SampleProvider {
public:
    virtual ~SampleProvider() = default;
    // `frames` frames in `deviceFormat`, in `buffer` or in memory of the provider's; with
    // `accumulate` a caller's buffer is added to instead of overwritten. Null when nothing came.
    virtual void* Fill(void* buffer, const PcmFormat& deviceFormat, int frames, bool accumulate) = 0;
};

// Owns the sound thread: it pumps the device every 10 ms and, when the device wants a buffer, sums
// the blocks of all playing channels with saturation. Lock order: `lock` before any channel's lock;
// SoundLock before `lock`.
class SoundMixer : public Thread, public SampleProvider {
public:
    static constexpr int PumpIntervalMs = 10;

    // Without a device the mixer stays inert: no thread, and not the current mixer.
    SoundMixer(SoundDevice* device, int volumeLevels);
    ~SoundMixer() override;

    int Run() override;
    virtual bool Pump();
    void* Fill(void* buffer, const PcmFormat& deviceFormat, int frames, bool accumulate) override;

    void AddChannel(SoundChannel* channel);
    void ChannelStarted();
    void ChannelStopped();
    int CountChannels();
    int CountPlaying();
    void DropFinished();

    enum State : int32_t { Idle = 1, Running = 2 };

    std::atomic<int32_t> state{Idle};
    SoundDevice* device = nullptr;
    int32_t providerId = -1;
    PcmFormat format;
    GrowableBuffer mixBuffer;
    LinkedList channels;
    Mutex lock;

private:
    void* Mix(void* buffer, int frames, bool accumulate);
    bool builtTables = false;
};

// The current mixer, or null.
extern SoundMixer* theSoundMixer;

// Adds `frames` frames of `format` from `source` into `target`, clamping each sample; false for a
// sample size or encoding that cannot be added.
bool MixSaturating(void* target, const void* source, const PcmFormat& format, int frames);
