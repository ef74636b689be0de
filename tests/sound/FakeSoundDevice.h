#pragma once

#include "sound/SoundDevice.h"

#include <atomic>

// A device that plays nothing: the mixer's thread pumps it for nothing, and tests call the
// mixer's Fill themselves. It counts what the mixer tells it.
class FakeSoundDevice : public SoundDevice {
public:
    explicit FakeSoundDevice(const PcmFormat& f) : SoundDevice(f) { format = f; }

    int AttachProvider(SampleProvider* p) override {
        if (provider) {
            return -1;
        }
        provider = p;
        return 77;
    }
    void DetachProvider(int id) override {
        if (id == 77) {
            provider = nullptr;
        }
        ++detaches;
    }
    void Restart(int id) override { restarts += id == 77 ? 1 : 0; }
    void Idle(int id) override { idles += id == 77 ? 1 : 0; }
    void Close() override { isOpen = false; }
    bool Open() override { return isOpen = true; }
    bool SetFormat(const PcmFormat& f) override {
        format = f;
        return true;
    }

    std::atomic<SampleProvider*> provider{nullptr};
    std::atomic<int> restarts{0};
    std::atomic<int> idles{0};
    std::atomic<int> detaches{0};
};
