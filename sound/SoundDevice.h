#pragma once

#include "sound/SampleFormat.h"

#include <atomic>
#include <cstdint>

class SampleProvider;

// An output device that a sample provider (the mixer) feeds, pumped by the mixer's thread.
class SoundDevice {
public:
    explicit SoundDevice(const SampleFormat& format);
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;
    virtual ~SoundDevice();

    virtual void Pump() {}
    virtual int QueuedMs() { return 0; }
    virtual bool IsEnabled() { return enabled; }
    // SetFormat with the given rate, bits and channels and the device's own encoding, byte order and
    // format tag.
    virtual void SetFormatFrom(const SampleFormat& f);
    // An id for DetachProvider and Restart; -1 when a provider is attached already.
    virtual int AttachProvider(SampleProvider* provider) = 0;
    virtual void DetachProvider(int id) = 0;
    virtual void Restart(int id) = 0;
    virtual void Idle(int id) = 0;
    virtual void Close() = 0;
    virtual bool Open() = 0;
    virtual bool SetFormat(const PcmFormat& f) = 0;

    const PcmFormat& Format() const { return format; }
    bool IsOpen() const { return isOpen; }

    std::atomic<int32_t> bufferBytes{0};
    PcmFormat format;
    // Read by the mixer thread's pump while the main thread opens and closes the device.
    std::atomic<bool> enabled{true};
    std::atomic<bool> isOpen{false};
};

// The current device, or null.
extern SoundDevice* theSoundDevice;
// May supply another device for a format; null in the system.
extern SoundDevice* (*theSoundDeviceHook)(const SampleFormat& format);

bool IsSoundEnabled();
// The hook's device, or an output device on the default output.
SoundDevice* CreateSoundDevice(const SampleFormat& format);
// 512 frames for every started 11025 Hz of rate.
int BufferSizeFor(const SampleFormat& format);
int BufferMsFor(int bytes, const SampleFormat& format);
void SetSoundDeviceOpen(bool open);
