#pragma once

#include "framework/LinkedList.h"
#include "framework/Memory.h"
#include "framework/Mutex.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "platform/sound/SoundOut.h"
#include "sound/SoundDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>

class SampleProvider;

// One output buffer: a block of bufferBytes and the platform's buffer header over it. A new buffer
// counts as done, so it is free.
class SoundBuffer : public ListNode {
public:
    explicit SoundBuffer(int bytes);
    ~SoundBuffer() override;

    bool IsDone() const { return header.IsDone(); }

    uint8_t* data;
    int32_t bytes;
    platform::OutBuffer header;
};

// The device's hidden window: never shown, and nothing is sent to it, since buffers are polled.
class SoundWindow : public platform::Window {
public:
    static constexpr uint32_t MM_WOM_DONE = 0x3BD;
    static constexpr const char* ClassName = "VornApplicationSoundWindow";

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
};

// The waveform output device: up to four buffers queued, each filled by the provider when the pump
// finds room. Without a usable device it stays closed, retries every 2,000 ms, and still asks the
// provider for a buffer's worth of frames every buffer period, so that sounds end on time.
// Lock order: SoundLock before `lock`; the feed calls the provider (and so the mixer's lock) under
// `lock`.
class WaveOutDevice : public SoundDevice {
public:
    static constexpr int WaveMapper = -1;
    static constexpr int QueuedBufferCount = 4;
    static constexpr int RetryMs = 2000;

    WaveOutDevice(const SampleFormat& format, int deviceId, int bufferBytes);
    ~WaveOutDevice() override;

    void Pump() override;
    int QueuedMs() override;
    int AttachProvider(SampleProvider* provider) override;
    void DetachProvider(int id) override;
    void Restart(int id) override;
    void Idle(int) override {}
    void Close() override;
    bool Open() override;
    bool SetFormat(const PcmFormat& f) override;

    int BufferMs() const { return bufferMs; }
    int QueuedBufferCountNow();
    int64_t BytesWritten();
    bool Restarted() const { return restarted; }

    int deviceId = WaveMapper;
    platform::ThreadId creatorThread = 0;

    const SoundWindow* HiddenWindow() const { return window.get(); }

private:
    bool OpenLocked();
    bool Feed();
    void CollectDone();
    void FeedWithoutDevice(uint32_t now);
    static void PrepareFormat(PcmFormat& format);

    std::unique_ptr<SoundWindow> window;
    std::unique_ptr<platform::SoundOut> waveOut;
    std::atomic<SampleProvider*> provider{nullptr};
    std::atomic<int32_t> providerId{0};
    std::atomic<bool> restarted{false};
    LinkedList queuedBuffers;
    LinkedList freeBuffers;
    Mutex lock;
    int64_t bytesWritten = 0;
    std::atomic<uint32_t> lastRetry{0};
    std::atomic<uint32_t> nextDue{0};
    std::atomic<bool> nextDueSet{false};
    std::atomic<int32_t> bufferMs{0};
};
