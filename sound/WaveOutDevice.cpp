/*
 * Plays a provider's sound by polling. Each Pump moves finished buffers from the queued list to
 * the free list, then, on any thread but the creator's, has Feed fill and write buffers until the
 * queue is full. While the device is closed, FeedWithoutDevice asks the same provider for frames
 * by the clock instead. Open and Close swap the handle under both locks. The buffer lock also
 * guards the two lists and the byte count, while the provider, its id and the schedule are atomics
 * that can be touched without it.
 */
#include "sound/WaveOutDevice.h"

#include "platform/Clock.h"
#include "sound/SoundLock.h"
#include "sound/SoundMixer.h"

#include <new>

namespace {

// Provider ids come from a counter: a tick count could be 0 (none) or negative.
std::atomic<int32_t> theNextProviderId{1};

// Longest stretch the clock-driven feed catches up at once; beyond it the schedule starts afresh.
constexpr int32_t MaxCatchUpMs = 1000;

// An encoding that is neither signed nor unsigned PCM is refused before `out` is touched, so
// OpenLocked fails and the device stays closed.
bool ToOutFormat(const PcmFormat& f, platform::PcmOutFormat* out) {
    if (f.encoding != SampleEncoding::Signed && f.encoding != SampleEncoding::Unsigned) {
        return false;
    }
    out->rate = f.rate;
    out->bits = f.bits;
    out->channels = f.Channels();
    out->isSigned = f.encoding == SampleEncoding::Signed;
    out->bigEndian = f.byteOrder == PcmFormat::BigEndian;
    return out->IsValid();
}

} // namespace

intptr_t SoundWindow::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return message == MM_WOM_DONE ? 0 : DefWindowProc(message, wParam, lParam);
}

// If the allocation yields null, `bytes` becomes 0 and Feed discards the buffer. The header is
// built from both members, so they must stay declared before it.
SoundBuffer::SoundBuffer(int bytes)
    : data(static_cast<uint8_t*>(AllocateMemory(bytes))), bytes(data ? bytes : 0),
      header(data, static_cast<uint32_t>(this->bytes)) {}

SoundBuffer::~SoundBuffer() {
    FreeMemory(data);
}

WaveOutDevice::WaveOutDevice(const SampleFormat& f, int id, int bytes) : SoundDevice(f) {
    creatorThread = platform::CurrentThreadId();
    const int count = platform::TheSoundOutput().DeviceCount();
    deviceId = id >= 0 && id < count ? id : WaveMapper;
    if (bytes <= 0) {
        // Scales the size with the rate: 22050 gives 2 << 11 = 4096 bytes, 44100 gives 8192. Rates
        // below 11025 give 0, and the constructor then returns with no window and no open device.
        bytes = (format.rate / 11025) << 11;
    }
    bufferBytes = bytes;
    if (bytes <= 0) {
        return;
    }
    bufferMs = BufferMsFor(bytes, format);
    platform::WindowClass soundClass;
    soundClass.iconId = 0;
    soundClass.messageOnly = true;
    soundClass.name = SoundWindow::ClassName;
    window = std::make_unique<SoundWindow>();
    if (window->CreateEx(0, soundClass, "", platform::WS_POPUP | platform::WS_DISABLED, 0, 0, 0, 0)) {
        PrepareFormat(format);
        Open();
    }
}

WaveOutDevice::~WaveOutDevice() {
    // Cleared first, so that a Feed starting from here on returns early. Close then waits for the
    // buffer lock, and with it for a Feed already running.
    provider = nullptr;
    Close();
    if (window) {
        window->DestroyWindow();
    }
}

void WaveOutDevice::PrepareFormat(PcmFormat& f) {
    if (!IsCompressed(f.encoding)) {
        f.encoding = f.bits == 8 ? SampleEncoding::Unsigned : SampleEncoding::Signed;
    }
}

bool WaveOutDevice::Open() {
    ScopedLock sound(&SoundLock());
    // Set even if the open below fails, because Pump retries only while it is set.
    enabled = true;
    ScopedLock hold(&lock);
    return isOpen || OpenLocked();
}

bool WaveOutDevice::OpenLocked() {
    // Stamped before the attempt, so a failed open also waits the full retry time.
    lastRetry = platform::TickCount();
    PrepareFormat(format);
    platform::PcmOutFormat out;
    if (bufferBytes <= 0 || !ToOutFormat(format, &out)) {
        return false;
    }
    waveOut = platform::TheSoundOutput().Open(deviceId, out);
    if (!waveOut) {
        return false;
    }
    // QueuedMs subtracts the handle's position from this count, so it starts again with each new
    // handle.
    bytesWritten = 0;
    isOpen = true;
    return true;
}

void WaveOutDevice::Close() {
    ScopedLock sound(&SoundLock());
    enabled = false;
    // Reset, emptying and closing happen under the buffer lock, so a feed can never write a
    // buffer between the reset and the close.
    ScopedLock hold(&lock);
    if (!isOpen) {
        return;
    }
    if (waveOut) {
        // Reset comes before the lists are emptied, since the queued headers point into the
        // buffers' memory.
        waveOut->Reset();
    }
    queuedBuffers.Clear();
    freeBuffers.Clear();
    if (waveOut) {
        waveOut->Close();
    }
    waveOut.reset();
    isOpen = false;
}

// Returns -1 while a provider is attached. Otherwise the caller keeps the id, which DetachProvider
// and Restart compare with the current one, so a stale id cannot detach a later provider.
int WaveOutDevice::AttachProvider(SampleProvider* p) {
    if (provider.load()) {
        return -1;
    }
    const int32_t id = theNextProviderId.fetch_add(1);
    providerId = id;
    provider = p;
    return id;
}

void WaveOutDevice::DetachProvider(int id) {
    if (id == providerId) {
        provider = nullptr;
        providerId = 0;
    }
}

void WaveOutDevice::Restart(int id) {
    nextDue = platform::TickCount() + static_cast<uint32_t>(bufferMs.load());
    nextDueSet = true;
    // The exchange comes last, so a call refused for a closed device or a wrong id does not use up
    // the single restart. Once a call gets through, the flag stays set.
    if (!isOpen || id != providerId || restarted.exchange(true)) {
        return;
    }
    if (!provider.load()) {
        restarted = false;
        return;
    }
    // SoundLock keeps the handle in place (Open and Close change it under it); the buffer lock is
    // not taken, so a caller that holds the mixer's lock cannot deadlock with the feed.
    ScopedLock sound(&SoundLock());
    if (waveOut) {
        waveOut->Pause();
        waveOut->Restart();
    }
}

int WaveOutDevice::QueuedMs() {
    ScopedLock hold(&lock);
    if (!isOpen || !waveOut) {
        return 0;
    }
    const int64_t pending = bytesWritten - static_cast<int64_t>(waveOut->Position());
    const int perSecond = format.BytesPerSecond();
    if (pending <= 0 || perSecond <= 0) {
        return 0;
    }
    // At 176,400 bytes a second, 17,640 pending bytes give 100 ms. The product is taken in 64
    // bits.
    return static_cast<int>(pending * 1000 / perSecond);
}

// On a closed device this only stores the format and sizes and returns true; the format is first
// tried at the next Open.
bool WaveOutDevice::SetFormat(const PcmFormat& f) {
    const bool wasOpen = isOpen;
    if (wasOpen) {
        Close();
    }
    {
        ScopedLock hold(&lock);
        format = f;
        bufferBytes = BufferSizeFor(f);
        bufferMs = BufferMsFor(bufferBytes, f);
    }
    return wasOpen ? Open() : true;
}

int WaveOutDevice::QueuedBufferCountNow() {
    ScopedLock hold(&lock);
    return queuedBuffers.Count();
}

int64_t WaveOutDevice::BytesWritten() {
    ScopedLock hold(&lock);
    return bytesWritten;
}

void WaveOutDevice::CollectDone() {
    ScopedLock hold(&lock);
    ListNode* node = queuedBuffers.head;
    while (node) {
        auto* buffer = static_cast<SoundBuffer*>(node);
        // The next node is read before the buffer moves, because joining the free list relinks it.
        node = node->next;
        if (!waveOut || waveOut->IsDone(buffer->header)) {
            queuedBuffers.Remove(buffer, false);
            freeBuffers.Append(buffer);
        }
    }
}

void WaveOutDevice::Pump() {
    CollectDone();
    // The creating thread only collects finished buffers; retries and filling are left to other
    // threads.
    if (platform::CurrentThreadId() == creatorThread) {
        return;
    }
    const uint32_t now = platform::TickCount();
    if (enabled && !isOpen && platform::TickDifference(now, lastRetry) > RetryMs) {
        Open();
    }
    if (!provider.load()) {
        return;
    }
    if (isOpen && enabled) {
        while (QueuedBufferCountNow() < QueuedBufferCount) {
            if (!Feed()) {
                break;
            }
        }
        return;
    }
    FeedWithoutDevice(now);
}

void WaveOutDevice::FeedWithoutDevice(uint32_t now) {
    const int32_t period = bufferMs;
    if (period <= 0) {
        return;
    }
    // With a 50 ms period and a due time 120 ms past, the loop fills three times and leaves the
    // next one due in 30 ms. More than a second behind, it fills just once.
    if (!nextDueSet || platform::TickDifference(now, nextDue) > MaxCatchUpMs) {
        nextDue = now;
        nextDueSet = true;
    }
    ScopedLock hold(&lock);
    while (platform::TickReached(now, nextDue)) {
        // Read afresh each round, since DetachProvider can clear it without taking the buffer
        // lock.
        SampleProvider* p = provider;
        if (!p) {
            return;
        }
        p->Fill(nullptr, format, format.BytesToFrames(bufferBytes), false);
        nextDue = nextDue + static_cast<uint32_t>(period);
    }
}

bool WaveOutDevice::Feed() {
    ScopedLock hold(&lock);
    SampleProvider* p = provider;
    const int bytes = bufferBytes;
    // Checked again under the lock: Close may have run since the pump looked.
    if (!p || bytes <= 0 || !isOpen || !waveOut) {
        return false;
    }
    auto* buffer = static_cast<SoundBuffer*>(freeBuffers.head);
    if (buffer) {
        freeBuffers.Remove(buffer, false);
    } else {
        buffer = new (std::nothrow) SoundBuffer(bytes);
        if (!buffer) {
            return false;
        }
    }
    if (!buffer->data || buffer->bytes != bytes) {
        delete buffer;
        return false;
    }
    const void* data = p->Fill(buffer->data, format, format.BytesToFrames(bytes), false);
    // The provider may answer with memory of its own, which must be copied because the header
    // covers only this buffer.
    if (data && data != buffer->data) {
        CopyBytes(data, buffer->data, bytes);
    }
    // Kept current while the device plays, so that a switch to the clock-driven feed starts one
    // period after the last fill, not with a burst.
    nextDue = platform::TickCount() + static_cast<uint32_t>(bufferMs.load());
    if (data && waveOut->Write(buffer->header)) {
        queuedBuffers.Append(buffer);
        bytesWritten += bytes;
        return true;
    }
    // Nothing was queued, so the buffer is kept for reuse, and false stops Pump from looping on a
    // refusal.
    freeBuffers.Append(buffer);
    return false;
}
