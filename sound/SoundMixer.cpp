/*
 * Mixes the blocks of the channels into one buffer for the output device. The mixer's thread pumps
 * the device, and a device that wants samples calls Fill, which settles the byte order and leaves
 * the summing to Mix. Mix first drops channels that are done, then renders one channel straight
 * into the target and adds the others to it. The channel list is shared between threads and
 * guarded by `lock`; channels taken off it are released only after that lock is free.
 */
#include "sound/SoundMixer.h"

#include "sound/SampleConversion.h"
#include "sound/SoundChannel.h"
#include "sound/SoundDevice.h"
#include "sound/SoundLock.h"
#include "sound/VolumeTables.h"

#include <algorithm>
#include <vector>

SoundMixer* theSoundMixer = nullptr;

namespace {

template <class Sum> void AddBytes(uint8_t* t, const uint8_t* s, int samples, Sum sum) {
    for (int i = 0; i < samples; ++i) {
        t[i] = sum(t[i], s[i]);
    }
}

// Words are put together from bytes, low byte first, so neither the buffer's alignment nor the
// host's byte order matters.
template <class Sum> void AddWords(uint8_t* t, const uint8_t* s, int samples, Sum sum) {
    for (int i = 0; i < samples; ++i, t += 2, s += 2) {
        const uint16_t v =
            sum(static_cast<uint16_t>(t[0] | t[1] << 8), static_cast<uint16_t>(s[0] | s[1] << 8));
        t[0] = static_cast<uint8_t>(v);
        t[1] = static_cast<uint8_t>(v >> 8);
    }
}

} // namespace

bool MixSaturating(void* target, const void* source, const PcmFormat& format, int frames) {
    auto* t = static_cast<uint8_t*>(target);
    const auto* s = static_cast<const uint8_t*>(source);
    const int samples = format.FramesToSamples(frames);
    const bool offsetBinary = format.encoding == SampleEncoding::Unsigned;
    if (!offsetBinary && format.encoding != SampleEncoding::Signed) {
        return false;
    }
    if (format.bits == 8) {
        if (offsetBinary) {
            // Silence is 128 here and would count twice in a plain sum: 200 and 100 give 172,
            // while 250 and 250 give 372, clamped to 255.
            AddBytes(t, s, samples,
                     [](uint8_t a, uint8_t b) { return uint8_t(std::clamp(a + b - 128, 0, 255)); });
        } else {
            AddBytes(t, s, samples, [](uint8_t a, uint8_t b) {
                return uint8_t(std::clamp(int8_t(a) + int8_t(b), -128, 127));
            });
        }
        return true;
    }
    // The mix always runs little-endian.
    if (format.bits != 16 || format.byteOrder != PcmFormat::LittleEndian) {
        return false;
    }
    if (offsetBinary) {
        AddWords(t, s, samples,
                 [](uint16_t a, uint16_t b) { return uint16_t(std::clamp(a + b - 0x8000, 0, 0xFFFF)); });
    } else {
        // The casts bring back the sign and the sum is made in int, so 30000 + 10000 reaches the
        // clamp as 40000 and becomes 32767.
        AddWords(t, s, samples, [](uint16_t a, uint16_t b) {
            return uint16_t(std::clamp(int16_t(a) + int16_t(b), -32768, 32767));
        });
    }
    return true;
}

SoundMixer::SoundMixer(SoundDevice* device, int volumeLevels) : device(device) {
    if (!device) {
        return;
    }
    BuildVolumeTables(volumeLevels);
    // Remembered so that a mixer without a device does not free tables it never built.
    builtTables = true;
    format = device->Format();
    theSoundMixer = this;
    providerId = device->AttachProvider(this);
    // The thread starts last, because its pump can lead to Fill, which needs the format and the
    // provider id.
    Start(15);
}

SoundMixer::~SoundMixer() {
    // The thread is asked to stop and joined before anything it uses goes away.
    Terminate();
    if (device) {
        ScopedLock hold(&SoundLock());
        if (providerId >= 0) {
            device->DetachProvider(providerId);
        }
    }
    std::vector<SoundChannel*> dropped;
    {
        ScopedLock hold(&lock);
        while (channels.head) {
            auto* channel = static_cast<SoundChannel*>(channels.head);
            // Passing false unlinks the channel without destroying it; the list's reference is
            // given up in the loop below.
            channels.Remove(channel, false);
            dropped.push_back(channel);
        }
    }
    for (SoundChannel* channel : dropped) {
        channel->Release();
    }
    if (theSoundMixer == this) {
        theSoundMixer = nullptr;
    }
    if (builtTables) {
        FreeVolumeTables();
    }
}

int SoundMixer::Run() {
    // The request is looked at once per round, so stopping can take one pump and one sleep.
    while (!StopRequested()) {
        Pump();
        SleepMilliseconds(PumpIntervalMs);
    }
    return 0;
}

bool SoundMixer::Pump() {
    if (device) {
        device->Pump();
    }
    return true;
}

void SoundMixer::AddChannel(SoundChannel* channel) {
    if (!channel) {
        return;
    }
    // The list's reference is taken before the channel becomes visible. Otherwise DropFinished
    // could find a count of 1 and an empty queue, and release the creator's reference.
    channel->AddRef();
    ScopedLock hold(&lock);
    channels.Append(channel);
}

void SoundMixer::ChannelStarted() {
    if (!device) {
        return;
    }
    int32_t idle = Idle;
    // Changes the state only from Idle; if it is Running already the exchange fails harmlessly,
    // and the device is restarted in both cases.
    state.compare_exchange_strong(idle, Running);
    device->Restart(providerId);
}

void SoundMixer::ChannelStopped() {
    // Counts the channels in the list, not those with something queued, so a silent channel still
    // keeps the device from idling.
    if (device && state == Running && CountChannels() == 0) {
        device->Idle(providerId);
    }
}

int SoundMixer::CountChannels() {
    ScopedLock hold(&lock);
    return channels.Count();
}

int SoundMixer::CountPlaying() {
    ScopedLock hold(&lock);
    int playing = 0;
    for (ListNode* node = channels.head; node; node = node->next) {
        playing += static_cast<SoundChannel*>(node)->HasQueue() ? 1 : 0;
    }
    return playing;
}

void SoundMixer::DropFinished() {
    std::vector<SoundChannel*> dropped;
    {
        ScopedLock hold(&lock);
        ListNode* node = channels.head;
        while (node) {
            auto* channel = static_cast<SoundChannel*>(node);
            // The next node is fetched first, since removing this one takes it out of the chain.
            node = node->next;
            // A channel only the mixer still holds, with nothing queued, can never play again.
            const bool orphaned = channel->Count() == 1 && !channel->HasQueue();
            if (channel->finished || orphaned) {
                channels.Remove(channel, false);
                dropped.push_back(channel);
            }
        }
    }
    // Released outside the list's lock; a channel's destructor takes it again to count what is left.
    for (SoundChannel* channel : dropped) {
        channel->Release();
    }
}

void* SoundMixer::Fill(void* buffer, const PcmFormat& deviceFormat, int frames, bool accumulate) {
    if (frames <= 0) {
        return nullptr;
    }
    format = deviceFormat;
    const bool swap = format.bits == 16 && format.byteOrder == PcmFormat::BigEndian;
    if (swap) {
        // Mix and the channels work from this member, so they produce little-endian samples until
        // the swap at the end.
        format.byteOrder = PcmFormat::LittleEndian;
        // A caller's buffer to add to is in the device's order.
        if (buffer && accumulate) {
            SwapBytes16(buffer, format.FramesToSamples(frames));
        }
    }
    // Silence still comes back as a block; null means the mixer's own buffer could not be
    // enlarged.
    void* mixed = Mix(buffer, frames, accumulate);
    if (!mixed) {
        if (device) {
            device->Idle(providerId);
        }
        return nullptr;
    }
    if (swap) {
        SwapBytes16(mixed, format.FramesToSamples(frames));
    }
    return mixed;
}

void* SoundMixer::Mix(void* buffer, int frames, bool accumulate) {
    void* target = buffer;
    if (!target) {
        if (!mixBuffer.Reserve(format.FramesToBytes(frames))) {
            return nullptr;
        }
        target = mixBuffer.data;
    }
    // Only a buffer passed in by the caller holds samples to keep; the mixer's own block is always
    // overwritten.
    const bool addToCaller = buffer && accumulate;
    // Runs before the lock below is taken, because it must release channels without holding it.
    DropFinished();
    if (CountPlaying() == 0) {
        if (!addToCaller) {
            FillSilence(target, format, frames, nullptr);
        }
        return target;
    }
    ScopedLock hold(&lock);
    // Tells whether the target holds valid samples yet. If the first of three channels gives
    // nothing, the second is rendered into the target and the third is added to it.
    bool written = addToCaller;
    for (ListNode* node = channels.head; node; node = node->next) {
        auto* channel = static_cast<SoundChannel*>(node);
        int got = frames;
        if (!written) {
            void* block = channel->Fill(target, format, &got, true);
            if (block) {
                // A channel may answer with its own block even when given a target, and then the
                // samples must be copied.
                if (block != target) {
                    CopyBytes(block, target, format.FramesToBytes(std::min(got, frames)));
                }
                written = true;
            }
            continue;
        }
        // Without a destination the channel uses its own block, so the sum gathered so far is not
        // overwritten.
        const void* block = channel->Fill(nullptr, format, &got, true);
        if (block) {
            MixSaturating(target, block, format, std::min(got, frames));
        }
    }
    // The lock was free between the count and this loop, so the counted channels may have nothing
    // left; the target would then hold stale data.
    if (!written) {
        FillSilence(target, format, frames, nullptr);
    }
    return target;
}
