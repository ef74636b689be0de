#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Waveform output as the sound device drives it: buffers are written to an open device, played
// whole and in order, and each one's done flag is polled (there is no callback). A starved device
// plays silence. Two backends: headless (time passes only with the clock, everything written is
// captured) and SDL (a real audio device).
namespace platform {

struct PcmOutFormat {
    int32_t rate = 22050;
    int32_t bits = 8;      // 8 or 16
    int32_t channels = 1;  // 1 or 2
    bool isSigned = false; // 8-bit output is usually unsigned, 16-bit signed
    bool bigEndian = false;

    int32_t BytesPerFrame() const { return bits / 8 * channels; }
    int32_t BytesPerSecond() const { return rate * BytesPerFrame(); }
    // Rates from 1 kHz to 384 kHz, 8 or 16 bits, one or two channels.
    bool IsValid() const;
    bool operator==(const PcmOutFormat& other) const = default;
};

// A block of samples handed to a device. The caller owns the memory, which must stay put from
// Write until the buffer is done again; a new buffer counts as done.
class OutBuffer {
public:
    OutBuffer() = default;
    OutBuffer(const void* data, uint32_t bytes) : data(static_cast<const uint8_t*>(data)), bytes(bytes) {}
    OutBuffer(const OutBuffer&) = delete;
    OutBuffer& operator=(const OutBuffer&) = delete;

    // May change only while the buffer is done.
    void Set(const void* newData, uint32_t newBytes);
    const uint8_t* Data() const { return data; }
    uint32_t Bytes() const { return bytes; }

    // Set when the device no longer needs the memory; safe to read on any thread.
    bool IsDone() const { return done.load(std::memory_order_acquire); }

private:
    friend class SoundOutBufferAccess;
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    std::atomic<bool> done{true};
};

enum class SoundOutError { None, NoDevice, BadFormat, Failed };

// An open output device.
class SoundOut {
public:
    virtual ~SoundOut() = default;

    const PcmOutFormat& Format() const { return format; }

    // Queues the buffer behind the others; false (and the buffer stays done) when the device is
    // closed, the buffer is queued already, empty, or not whole frames.
    virtual bool Write(OutBuffer& buffer) = 0;
    // Whether the device is done with the buffer (brings the device up to date first).
    virtual bool IsDone(const OutBuffer& buffer) = 0;
    // Every queued buffer is done at once, output stops and the position goes back to 0; once it
    // returns, no buffer's memory is touched again. Pausing is left as it was.
    virtual bool Reset() = 0;
    virtual bool Pause() = 0;
    virtual bool Restart() = 0;
    // Bytes played since the device was opened or last reset.
    virtual uint64_t Position() = 0;
    // Number of buffers not yet done.
    virtual int QueuedBuffers() = 0;
    // Refused while buffers are queued (Reset first); afterwards every call fails.
    virtual bool Close() = 0;

protected:
    explicit SoundOut(const PcmOutFormat& format) : format(format) {}
    PcmOutFormat format;
};

// The output devices of one backend.
class SoundOutput {
public:
    static constexpr int DefaultDevice = -1;

    virtual ~SoundOutput() = default;
    virtual int DeviceCount() = 0;
    // Opens device `id` (DefaultDevice for the system's choice) for the format; null on failure.
    virtual std::unique_ptr<SoundOut> Open(int id, const PcmOutFormat& format,
                                           SoundOutError* error = nullptr) = 0;
};

// The output of the active backend: the SDL one while the SDL backend runs, else the headless one.
SoundOutput& TheSoundOutput();

// Tests: makes `output` the one TheSoundOutput answers (null goes back to the backend's).
void OverrideSoundOutput(SoundOutput* output);

// Fills `bytes` with the format's silence (0x80 bytes for unsigned 8-bit, 0x8000 words for
// unsigned 16-bit, zeros for signed samples).
void SilenceFill(const PcmOutFormat& format, uint8_t* dst, size_t bytes);

// For the backends: the done flag of a buffer.
class SoundOutBufferAccess {
public:
    static void SetDone(const OutBuffer& buffer, bool done) {
        const_cast<OutBuffer&>(buffer).done.store(done, std::memory_order_release);
    }
};

} // namespace platform
