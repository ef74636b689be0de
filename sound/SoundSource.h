#pragma once

#include "framework/Memory.h"
#include "framework/RefCounted.h"
#include "sound/SampleFormat.h"

#include <atomic>
#include <cstdint>

class CodecParams;
class SampleDecoder;
class SoundChannel;

// Anything a channel can play: it knows its format, hands out a decoder for its data and can hold
// the whole data in memory. Sources are made on the main thread and read on the mixer thread
// through their decoders while a channel plays them.
class SoundSource : public RefCounted {
public:
    static constexpr int DefaultKey = 0x7FFF;

    SoundSource() = default;
    ~SoundSource() override = default;

    // A decoder for `format.formatTag`, attached to this source; null when none has the tag.
    virtual SampleDecoder* CreateDecoder();
    virtual CodecParams* GetCodecParams() { return nullptr; }
    virtual void DestroyDecoder(SampleDecoder* decoder);
    // The next raw bytes at `cursor`; *bytes in: wanted, out: delivered.
    virtual const void* ReadChunk(void* dst, int* bytes, bool* error) = 0;
    virtual bool Preload();
    virtual bool IsPastEnd(int pos);
    virtual bool AtEnd();
    virtual void SetCursor(int pos) { cursor = pos; }
    // Serves the preload block from `cursor`, without copying.
    virtual const void* ReadPreloaded(void* dst, int* bytes, bool* error);

    // Plays the source on a channel of its own that goes away when the sound has ended. The pitch
    // is not interpreted.
    bool Play(int key = DefaultKey, float pitch = 440.0f);
    // As Play, but the caller keeps the channel's first reference in *channel (and releases it).
    bool PlayOnNewChannel(SoundChannel** channel, int key = DefaultKey, float pitch = 440.0f);

    PcmFormat format;
    int32_t frameCount = 0;
    int32_t byteSize = 0;
    int32_t volume = 100;
    int32_t loopCount = 1;
    // Read by the main thread while the mixer thread's queue entries change it.
    std::atomic<int32_t> playingEntries{0};
    bool preloaded = false;
    GrowableBuffer preloadBlock;
    // The bytes the preload gathered; the block may be larger.
    int32_t preloadedBytes = 0;
    int32_t cursor = 0;
};

// One queued sound of a channel; it holds a reference on its source. Lower keys take precedence.
class SoundQueueEntry : public RefNode {
public:
    SoundQueueEntry(SoundSource* source, int key, bool countsAsPlaying);
    ~SoundQueueEntry() override;

    SoundSource* Source() const { return static_cast<SoundSource*>(held); }

    int32_t key;
    bool countsAsPlaying;
};
