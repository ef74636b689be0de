#pragma once

#include "framework/LinkedList.h"
#include "framework/Memory.h"
#include "framework/Mutex.h"
#include "sound/SampleFormat.h"

#include <atomic>
#include <cstdint>

class SampleDecoder;
class SoundSource;

// One voice of the mixer: a queue of sources of which the first plays. The mixer thread fills
// blocks from it; the main thread queues, stops and adjusts it. Its creator and the mixer each hold
// a reference. The constructor joins the current mixer as its last step, so the mixer never sees a
// channel that is still being built.
class SoundChannel : public ListNode, public LockedRefCounted {
public:
    explicit SoundChannel(bool keepWhenDone);
    ~SoundChannel() override;

    // Up to *frames frames in `mixFormat`, written to `dst` or to the channel's own block; with
    // `pad` a short block is completed with silence, without it *frames is cut. Null when the
    // channel has nothing to give for this block.
    virtual void* Fill(void* dst, const PcmFormat& mixFormat, int* frames, bool pad);

    // Starts `source` on an idle channel; on a busy one it replaces the queue only when `key` is
    // lower than the current sound's key. True when the sound was queued.
    bool Queue(SoundSource* source, int key);
    void Stop();
    int SetVolume(int percent);
    // The play position of the current sound; -1 without one.
    int PositionMs();
    void ReleaseDecoder();
    // Moves to the next queued sound that gives a decoder; false when none is left.
    bool NextSound();
    bool HasQueue();

    std::atomic<bool> playing{false};
    std::atomic<bool> finished{false};
    const bool keepWhenDone;
    int32_t framesPlayed = 0;
    std::atomic<int32_t> volume{100};
    int32_t loopCount = 1;
    GrowableBuffer ownBuffer;
    int32_t phase = 0;
    LinkedList queue;
    SampleDecoder* decoder = nullptr;
    // Guards queue, decoder, framesPlayed, loopCount and phase.
    Mutex lock;

private:
    enum class Outcome { Continue, Stop };
    Outcome SoundRanOut(bool error, PcmFormat* sourceFormat);
    int ReadStep(uint8_t* out, int* offset, const PcmFormat& mixFormat, int need, PcmFormat* sourceFormat,
                 bool* error);
    int DecodeBlock(uint8_t* out, const PcmFormat& mixFormat, int frames, bool* underrun);
    void Finish();
};
