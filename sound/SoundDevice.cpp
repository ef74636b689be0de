/*
 * Tracks the current output device, creates devices and works out buffer sizes and durations. A
 * device makes itself current when constructed and clears the pointer when destroyed, unless a
 * later one has replaced it. SetSoundDeviceOpen acts on that pointer and does nothing without a
 * device.
 */
#include "sound/SoundDevice.h"

#include "sound/WaveOutDevice.h"

#include <new>

SoundDevice* theSoundDevice = nullptr;
SoundDevice* (*theSoundDeviceHook)(const SampleFormat& format) = nullptr;

SoundDevice::SoundDevice(const SampleFormat& f) : format(f) {
    theSoundDevice = this;
}

SoundDevice::~SoundDevice() {
    if (theSoundDevice == this) {
        theSoundDevice = nullptr;
    }
}

void SoundDevice::SetFormatFrom(const SampleFormat& f) {
    PcmFormat wanted(f.rate, f.bits, f.stereo, format.encoding, format.byteOrder, format.formatTag);
    SetFormat(wanted);
}

bool IsSoundEnabled() {
    return true;
}

SoundDevice* CreateSoundDevice(const SampleFormat& format) {
    if (theSoundDeviceHook) {
        if (SoundDevice* device = theSoundDeviceHook(format)) {
            return device;
        }
    }
    return new (std::nothrow) WaveOutDevice(format, WaveOutDevice::WaveMapper, BufferSizeFor(format));
}

int BufferSizeFor(const SampleFormat& format) {
    if (format.rate <= 0) {
        return 0;
    }
    // A started step counts in full: 12000 Hz gives 23024 / 11025 = 2 steps, so 1024 frames.
    return format.BytesPerFrame() * ((format.rate + 11024) / 11025) * 512;
}

int BufferMsFor(int bytes, const SampleFormat& format) {
    const int perFrame = format.BytesPerFrame();
    if (perFrame <= 0 || format.rate <= 0) {
        return 0;
    }
    // Floating point keeps the product from overflowing an int: 4096 bytes at 4 per frame and
    // 22050 Hz give 46 ms.
    return static_cast<int>(static_cast<double>(bytes) / perFrame * 1000 / format.rate);
}

void SetSoundDeviceOpen(bool open) {
    if (!theSoundDevice) {
        return;
    }
    if (open) {
        theSoundDevice->Open();
    } else {
        theSoundDevice->Close();
    }
}
