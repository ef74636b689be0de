#include "sound/SoundChannel.h"

#include "framework/RefCounted.h"
#include "sound/SampleConversion.h"
#include "sound/SampleDecoder.h"
#include "sound/SoundMixer.h"
#include "sound/SoundSource.h"

#include <climits>

namespace {

SoundQueueEntry* FirstEntry(const LinkedList& queue) {
    return static_cast<SoundQueueEntry*>(queue.head);
}

// The resampling step in 1/1024 of a source frame per output frame; 0 when it cannot be stepped.
int StepFor(const PcmFormat& source, const PcmFormat& mix) {
    if (source.rate <= 0 || mix.rate <= 0) {
        return 0;
    }
    const double step = static_cast<double>(source.rate) / mix.rate * 1024;
    return step >= INT_MAX ? 0 : static_cast<int>(step);
}

} // namespace

SoundChannel::SoundChannel(bool keepWhenDone) : keepWhenDone(keepWhenDone) {
    if (theSoundMixer) {
        theSoundMixer->AddChannel(this);
    }
}

SoundChannel::~SoundChannel() {
    {
        ScopedLock hold(&lock);
        ReleaseDecoder();
        queue.Clear();
    }
    // Outside the channel's lock: the mixer's lock comes first in the lock order.
    if (theSoundMixer) {
        theSoundMixer->ChannelStopped();
    }
}

bool SoundChannel::Queue(SoundSource* source, int key) {
    if (!source) {
        return false;
    }
    bool started = false;
    {
        ScopedLock hold(&lock);
        SoundQueueEntry* first = FirstEntry(queue);
        if (!first) {
            queue.Append(new SoundQueueEntry(source, key, true));
            loopCount = source->loopCount;
            SetVolume(source->volume);
            framesPlayed = 0;
            phase = 0;
            playing = true;
            started = true;
        } else if (key < first->key) {
            ReleaseDecoder();
            queue.Clear();
            queue.Append(new SoundQueueEntry(source, key, true));
            framesPlayed = 0;
        } else {
            return false;
        }
    }
    // The device is restarted without the channel's lock held.
    if (started && theSoundMixer) {
        theSoundMixer->ChannelStarted();
    }
    return true;
}

void SoundChannel::Stop() {
    playing = false;
    ScopedLock hold(&lock);
    ReleaseDecoder();
    queue.Clear();
}

int SoundChannel::SetVolume(int percent) {
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    volume = percent;
    return percent;
}

int SoundChannel::PositionMs() {
    ScopedLock hold(&lock);
    if (!decoder) {
        return -1;
    }
    return framesPlayed == 0 ? 0 : decoder->format.FramesToMs(framesPlayed);
}

void SoundChannel::ReleaseDecoder() {
    ScopedLock hold(&lock);
    if (!decoder) {
        return;
    }
    SoundQueueEntry* first = FirstEntry(queue);
    SoundSource* owner = first ? first->Source() : decoder->source;
    if (owner) {
        owner->DestroyDecoder(decoder);
    } else {
        delete decoder;
    }
    decoder = nullptr;
}

bool SoundChannel::NextSound() {
    ScopedLock hold(&lock);
    ReleaseDecoder();
    queue.Remove(queue.head, true);
    while (SoundQueueEntry* first = FirstEntry(queue)) {
        decoder = first->Source()->CreateDecoder();
        if (decoder) {
            break;
        }
        queue.Remove(first, true);
    }
    framesPlayed = 0;
    return queue.head != nullptr;
}

bool SoundChannel::HasQueue() {
    ScopedLock hold(&lock);
    return queue.head != nullptr;
}

void SoundChannel::Finish() {
    if (!keepWhenDone) {
        finished = true;
    }
}

// The current sound gave no frames. Decides whether filling goes on (a loop, or the next queued
// sound) or stops for this block.
SoundChannel::Outcome SoundChannel::SoundRanOut(bool error, PcmFormat* sourceFormat) {
    // A pass that gave nothing at all must not loop, or an empty sound would spin forever.
    const bool looping = loopCount == -1 || loopCount > 1;
    if (!error && looping && framesPlayed > 0) {
        if (loopCount > 1) {
            --loopCount;
        }
        decoder->Rewind();
        framesPlayed = 0;
        return Outcome::Continue;
    }
    if (!queue.head || !queue.head->next) {
        NextSound();
        Finish();
        return Outcome::Stop;
    }
    if (!NextSound()) {
        Finish();
        return Outcome::Stop;
    }
    decoder->Rewind();
    *sourceFormat = decoder->format;
    framesPlayed = 0;
    return Outcome::Continue;
}

// One read from the decoder into the block at *offset: the output frames it covered, or 0 when
// nothing came (with *error set for a failure rather than the end or a wait for data).
int SoundChannel::ReadStep(uint8_t* out, int* offset, const PcmFormat& mixFormat, int need,
                           PcmFormat* sourceFormat, bool* error) {
    const int step = StepFor(*sourceFormat, mixFormat);
    if (step <= 0) {
        *error = true;
        return 0;
    }
    const int64_t wanted = (int64_t{need} * step + phase) >> 10;
    const int ask = wanted > INT_MAX / 8 ? INT_MAX / 8 : static_cast<int>(wanted);
    void* direct = *sourceFormat == mixFormat && step == 1024 ? out + *offset : nullptr;
    int delivered = ask;
    const void* data = decoder->Read(direct, &delivered, *sourceFormat, error);
    delivered = !data || delivered < 0 ? 0 : delivered > ask ? ask : delivered;
    framesPlayed += delivered;
    if (delivered == 0) {
        return 0;
    }
    if (data == direct) {
        *offset += mixFormat.FramesToBytes(delivered);
        return delivered;
    }
    // The decoder's format may change between reads.
    *sourceFormat = decoder->format;
    int covered = need;
    if (delivered < ask) {
        covered = static_cast<int>((int64_t{delivered} * 1024 + step - phase - 1) / step);
        covered = covered < 1 ? 1 : covered > need ? need : covered;
    }
    if (ConvertSamples(data, *sourceFormat, delivered, out, mixFormat, covered, offset, step, &phase) > 0) {
        return covered;
    }
    // Frames that cannot be converted end the sound like a read error.
    *error = true;
    return 0;
}

// Fills up to `frames` frames of the block from the queue, looping and moving on to queued sounds;
// the frames done.
int SoundChannel::DecodeBlock(uint8_t* out, const PcmFormat& mixFormat, int frames, bool* underrun) {
    PcmFormat sourceFormat = decoder->format;
    int done = 0;
    int offset = 0;
    while (done < frames) {
        bool error = false;
        const int covered = ReadStep(out, &offset, mixFormat, frames - done, &sourceFormat, &error);
        if (covered > 0) {
            done += covered;
            continue;
        }
        if (!error && !decoder->IsPastEnd()) {
            // The data is not there yet: what came is kept and the rest of the block is silence.
            *underrun = true;
            break;
        }
        if (SoundRanOut(error, &sourceFormat) == Outcome::Stop) {
            break;
        }
    }
    return done;
}

void* SoundChannel::Fill(void* dst, const PcmFormat& mixFormat, int* frames, bool pad) {
    if (!playing) {
        return nullptr;
    }
    ScopedLock hold(&lock);
    if (*frames <= 0) {
        return nullptr;
    }
    SoundQueueEntry* first = FirstEntry(queue);
    if (!first) {
        playing = false;
        return nullptr;
    }
    const int currentVolume = volume;
    if (currentVolume == 0) {
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(dst);
    if (!out) {
        if (!ownBuffer.Reserve(mixFormat.FramesToBytes(*frames))) {
            return nullptr;
        }
        out = ownBuffer.data;
    }
    RefPtr<SoundSource> current;
    current.Share(first->Source());
    if (!decoder) {
        decoder = current->CreateDecoder();
        if (!decoder) {
            // A sound nobody can decode is dropped; a channel left with nothing has ended.
            if (!NextSound()) {
                Finish();
            }
            return nullptr;
        }
    }
    bool underrun = false;
    const int done = DecodeBlock(out, mixFormat, *frames, &underrun);
    if (done == 0 && underrun) {
        return nullptr;
    }
    if (done < *frames) {
        if (pad) {
            int at = mixFormat.FramesToBytes(done);
            FillSilence(out, mixFormat, *frames - done, &at);
        } else {
            *frames = done;
        }
    }
    if (currentVolume < 100) {
        ApplyVolume(out, mixFormat, *frames, currentVolume);
    }
    return out;
}
