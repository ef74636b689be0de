/*
 * Supplies the shared behaviour of playable sources: making decoders, gathering the data in memory
 * and starting a channel. Preload pulls chunks through ReadChunk into one block, which
 * ReadPreloaded then hands out piece by piece as the cursor advances. Queue entries keep the count
 * of how often a source is playing.
 */
#include "sound/SoundSource.h"

#include "sound/SampleDecoder.h"
#include "sound/SoundChannel.h"
#include "sound/SoundLock.h"

#include <cstring>
#include <new>

SampleDecoder* SoundSource::CreateDecoder() {
    SampleDecoder* decoder = CreateSampleDecoder(format.formatTag);
    if (decoder) {
        decoder->Attach(this);
    }
    return decoder;
}

void SoundSource::DestroyDecoder(SampleDecoder* decoder) {
    delete decoder;
}

bool SoundSource::Preload() {
    ScopedLock hold(&SoundLock());
    // Cleared first, so that a ReadChunk which checks this flag reads the real data and not the
    // block being filled.
    preloaded = false;
    preloadedBytes = 0;
    if (byteSize < 0 || !preloadBlock.Reserve(byteSize)) {
        return false;
    }
    SetCursor(0);
    while (preloadedBytes < byteSize) {
        uint8_t* at = preloadBlock.data + preloadedBytes;
        int bytes = byteSize - preloadedBytes;
        bool error = false;
        const void* chunk = ReadChunk(at, &bytes, &error);
        if (error) {
            return false;
        }
        // A chunk of no bytes would never finish the loop.
        if (!chunk || bytes <= 0) {
            // Data that ends early still counts as preloaded, with preloadedBytes below byteSize,
            // provided the source itself reports its end.
            preloaded = AtEnd();
            return preloaded;
        }
        if (bytes > byteSize - preloadedBytes) {
            bytes = byteSize - preloadedBytes;
        }
        // The source may return its own memory instead of filling the destination; memmove also
        // copes with overlapping ranges.
        if (chunk != at) {
            std::memmove(at, chunk, static_cast<size_t>(bytes));
        }
        preloadedBytes += bytes;
    }
    preloaded = true;
    return true;
}

// Without a preload the end is unknown here, so the answer is false; sources that read as they
// play override this.
bool SoundSource::IsPastEnd(int pos) {
    return preloaded && pos >= preloadedBytes;
}

bool SoundSource::AtEnd() {
    return preloaded && cursor >= preloadedBytes;
}

const void* SoundSource::ReadPreloaded(void*, int* bytes, bool* error) {
    *error = false;
    if (!preloaded || !preloadBlock.data || cursor < 0 || *bytes < 0) {
        *error = true;
        *bytes = 0;
        return nullptr;
    }
    if (cursor >= preloadedBytes) {
        *bytes = 0;
        return nullptr;
    }
    // With 1000 bytes gathered and the cursor at 900, a request for 256 yields 100; the next one
    // yields null without an error.
    if (*bytes > preloadedBytes - cursor) {
        *bytes = preloadedBytes - cursor;
    }
    const uint8_t* at = preloadBlock.data + cursor;
    cursor += *bytes;
    return at;
}

bool SoundSource::Play(int key, float pitch) {
    SoundChannel* channel = nullptr;
    if (!PlayOnNewChannel(&channel, key, pitch)) {
        return false;
    }
    // The mixer's reference keeps the channel playing to its end.
    channel->Release();
    return true;
}

bool SoundSource::PlayOnNewChannel(SoundChannel** channel, int key, float) {
    *channel = new (std::nothrow) SoundChannel(false);
    if (!*channel) {
        return false;
    }
    (*channel)->Queue(this, key);
    return true;
}

SoundQueueEntry::SoundQueueEntry(SoundSource* source, int key, bool countsAsPlaying)
    : RefNode(source), key(key), countsAsPlaying(countsAsPlaying) {
    // Relaxed order keeps the count exact between threads but orders no other memory.
    if (countsAsPlaying && source) {
        source->playingEntries.fetch_add(1, std::memory_order_relaxed);
    }
}

SoundQueueEntry::~SoundQueueEntry() {
    // Mirrors the constructor, so the flag must not change in between. The source is still
    // reachable because the base destructor runs after this body.
    if (countsAsPlaying && held) {
        Source()->playingEntries.fetch_sub(1, std::memory_order_relaxed);
    }
}
