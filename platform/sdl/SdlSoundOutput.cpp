/*
 * Plays queued sample buffers through SDL. Opening a device first starts SDL's audio subsystem if
 * needed, then unpauses the new device, after which SDL's audio thread keeps asking for bytes.
 * Those are copied from the front of the queue, and silence fills what is left. Callers and the
 * callback share the queue, the offset into its front buffer and the byte position, all under
 * SDL's device lock. A device has to be drained or reset before it will close.
 */
#include "platform/sdl/SdlSoundOutput.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace platform {

namespace {

SDL_AudioFormat SdlFormatOf(const PcmOutFormat& f) {
    if (f.bits == 8) {
        return f.isSigned ? AUDIO_S8 : AUDIO_U8;
    }
    if (f.isSigned) {
        return f.bigEndian ? AUDIO_S16MSB : AUDIO_S16LSB;
    }
    return f.bigEndian ? AUDIO_U16MSB : AUDIO_U16LSB;
}

// About 20 ms per callback, a power of two of frames as SDL prefers.
Uint16 CallbackFrames(int rate) {
    // Doubles until the callback covers a fiftieth of a second or reaches 4096 frames. At 22050,
    // 256 * 50 = 12800 is too few and 512 * 50 = 25600 is enough, so 512 frames, about 23 ms. At
    // 384000 the cap ends it at 4096, about 11 ms.
    Uint16 frames = 256;
    while (frames < 4096 && frames * 50 < rate) {
        frames = static_cast<Uint16>(frames * 2);
    }
    return frames;
}

class SdlSoundOut : public SoundOut {
public:
    explicit SdlSoundOut(const PcmOutFormat& format) : SoundOut(format) {}

    ~SdlSoundOut() override {
        // Close refuses while buffers are queued, so Reset has to empty the queue first. If the
        // device did not open, both return false and do nothing.
        Reset();
        Close();
    }

    bool Open(int id, SoundOutError* error) {
        SDL_AudioSpec want{};
        want.freq = format.rate;
        want.format = SdlFormatOf(format);
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = CallbackFrames(format.rate);
        want.callback = &SdlSoundOut::Callback;
        want.userdata = this;
        const char* name = id >= 0 ? SDL_GetAudioDeviceName(id, 0) : nullptr;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to what the hardware takes.
        device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (device == 0) {
            if (error) {
                *error = SoundOutError::Failed;
            }
            return false;
        }
        // SDL opens a device paused; without this the callback would not run.
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    bool Write(OutBuffer& buffer) override {
        // The done flag also keeps a buffer from being queued twice. Refusing empty buffers lets
        // Fill advance on each pass, and whole frames keep the following buffer aligned to a
        // sample.
        if (device == 0 || !buffer.IsDone() || !buffer.Data() || buffer.Bytes() == 0 ||
            buffer.Bytes() % static_cast<uint32_t>(format.BytesPerFrame()) != 0) {
            return false;
        }
        SDL_LockAudioDevice(device);
        // Cleared under the lock and before queueing, so the callback cannot finish the buffer
        // first and have its done mark overwritten here.
        SoundOutBufferAccess::SetDone(buffer, false);
        queue.push_back(&buffer);
        SDL_UnlockAudioDevice(device);
        return true;
    }

    bool IsDone(const OutBuffer& buffer) override { return buffer.IsDone(); }

    bool Reset() override {
        if (device == 0) {
            return false;
        }
        // The callback runs under the device lock, so once this returns it cannot be inside a buffer.
        SDL_LockAudioDevice(device);
        for (const OutBuffer* buffer : queue) {
            SoundOutBufferAccess::SetDone(*buffer, true);
        }
        queue.clear();
        offset = 0;
        position = 0;
        SDL_UnlockAudioDevice(device);
        return true;
    }

    bool Pause() override {
        if (device == 0) {
            return false;
        }
        // While paused, SDL plays silence without running the callback, so the queue and the
        // position stand still.
        SDL_PauseAudioDevice(device, 1);
        return true;
    }

    bool Restart() override {
        if (device == 0) {
            return false;
        }
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    uint64_t Position() override {
        if (device == 0) {
            return 0;
        }
        SDL_LockAudioDevice(device);
        const uint64_t p = position;
        SDL_UnlockAudioDevice(device);
        return p;
    }

    int QueuedBuffers() override {
        if (device == 0) {
            return 0;
        }
        SDL_LockAudioDevice(device);
        const int n = static_cast<int>(queue.size());
        SDL_UnlockAudioDevice(device);
        return n;
    }

    bool Close() override {
        if (device == 0 || QueuedBuffers() > 0) {
            return false;
        }
        // The device lock must not be held here, since the callback being waited for needs it;
        // QueuedBuffers has already released it.
        SDL_CloseAudioDevice(device); // waits for a running callback
        device = 0;
        return true;
    }

private:
    static void SDLCALL Callback(void* userdata, Uint8* stream, int len) {
        static_cast<SdlSoundOut*>(userdata)->Fill(stream, static_cast<size_t>(len));
    }

    // On SDL's audio thread, with the device lock held.
    void Fill(Uint8* stream, size_t len) {
        // One callback may span several buffers. With len 1024 and buffers of 600 and 1000 bytes
        // queued, the first pass copies 600 and marks that buffer done, the second copies 424 and
        // leaves offset at 424; position grows by 1024.
        size_t done = 0;
        while (done < len && !queue.empty()) {
            const OutBuffer& front = *queue.front();
            const size_t n = std::min<size_t>(len - done, front.Bytes() - offset);
            SDL_memcpy(stream + done, front.Data() + offset, n);
            done += n;
            offset += n;
            position += n;
            if (offset == front.Bytes()) {
                SoundOutBufferAccess::SetDone(front, true);
                queue.pop_front();
                offset = 0;
            }
        }
        // Buffers hold whole frames, so the silence starts on a sample boundary, which SilenceFill
        // needs for 16-bit unsigned output. With no shortfall the length is 0.
        SilenceFill(format, stream + done, len - done);
    }

    SDL_AudioDeviceID device = 0;
    std::deque<const OutBuffer*> queue; // under the device lock
    // Bytes of the front buffer already copied; 0 whenever the queue is empty.
    size_t offset = 0;
    uint64_t position = 0;
};

} // namespace

bool SdlSoundOutput::StartAudio() {
    std::lock_guard<std::mutex> guard(startLock);
    // The first attempt decides: after a failure, later calls return false without asking SDL
    // again.
    if (!started && !failed) {
        started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        failed = !started;
    }
    return started;
}

int SdlSoundOutput::DeviceCount() {
    if (!StartAudio()) {
        return 0;
    }
    const int n = SDL_GetNumAudioDevices(0);
    return n < 0 ? 1 : std::max(n, 1);
}

std::unique_ptr<SoundOut> SdlSoundOutput::Open(int id, const PcmOutFormat& format, SoundOutError* error) {
    if (error) {
        *error = SoundOutError::None;
    }
    // Checked before audio is started, so a bad format is reported as such even where there is no
    // sound.
    if (!format.IsValid()) {
        if (error) {
            *error = SoundOutError::BadFormat;
        }
        return nullptr;
    }
    if (!StartAudio()) {
        if (error) {
            *error = SoundOutError::NoDevice;
        }
        return nullptr;
    }
    auto out = std::make_unique<SdlSoundOut>(format);
    if (!out->Open(id, error)) {
        return nullptr;
    }
    return out;
}

SdlSoundOutput& TheSdlSoundOutput() {
    static SdlSoundOutput output;
    return output;
}

} // namespace platform
