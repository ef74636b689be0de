#include "movie/system/SystemStreamDemux.h"

#include "movie/BitReader.h"
#include "movie/VideoStreamPlayer.h"
#include "movie/audio/MpegAudioStream.h"
#include "movie/system/SystemPacketHeader.h"
#include "platform/Clock.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t EndCode = 0x000001B9;
constexpr uint32_t PackStartCode = 0x000001BA;
constexpr uint32_t SystemHeaderCode = 0x000001BB;
// The lowest id after the prefix that starts a unit of the multiplex (the end code).
constexpr uint32_t LowestSystemId = 0xB9;
constexpr int SystemHeaderFixedBytes = 6;
constexpr int StreamEntryBytes = 3;

// Start codes of the video stream that the feed watches for.
constexpr uint8_t PictureCode = 0x00;
constexpr uint8_t SequenceHeaderCode = 0xB3;
constexpr uint8_t SequenceEndCode = 0xB7;
constexpr uint8_t GroupCode = 0xB8;

// The few bytes the demultiplexer itself appends to a ring.
class ByteSource : public BitReader {
public:
    ByteSource(const uint8_t* data, int size) : BitReader(4), data(data), left(size) {}

    void ReadBytes(int bits, uint8_t* dst, int32_t* error) override {
        for (int n = bits / 8; n > 0; --n) {
            if (left == 0) {
                *error |= 1;
                return;
            }
            *dst++ = *data++;
            --left;
        }
    }
    int BytesLeft() override { return left; }
    bool Refill() override { return true; }

private:
    const uint8_t* data;
    int left;
};

bool IsAudioId(int32_t id) {
    return id >= 0xC0 && id <= 0xDF;
}

bool IsVideoId(int32_t id) {
    return id >= 0xE0 && id <= 0xEF;
}

} // namespace

// What the demultiplexer knows of a child's ring. For a video child it watches the start codes
// going in: the decoder starts once a whole sequence header is there, and decodes a picture only
// once the next one has begun, since a ring-fed decoder that reads past the data fails for good.
struct SystemStreamDemux::Feed {
    StreamPlayer* child = nullptr;
    RingBitReader* ring = nullptr;
    VideoStreamPlayer* video = nullptr;
    uint32_t recent = 0xFFFFFFFF;
    bool sequenceSeen = false;
    bool headerComplete = false;
    // A picture larger than the ring never sees its successor arrive; the decoder then reads what
    // there is.
    bool ungated = false;
    bool sequenceEnded = false;
    int64_t pictures = 0;

    void Watch(int appended) {
        for (int back = appended; back >= 1; --back) {
            recent = recent << 8 | ring->RecentByte(back);
            if ((recent & 0xFFFFFF00) == 0x00000100) {
                Saw(uint8_t(recent));
            }
        }
        if (video) {
            video->pictureLimit = ungated ? -1 : std::max<int64_t>(pictures - 1, 0);
        }
    }

    void Saw(uint8_t code) {
        if (code == SequenceHeaderCode) {
            sequenceSeen = true;
        } else if (sequenceSeen && (code == PictureCode || code == GroupCode)) {
            headerComplete = true;
        }
        if (sequenceSeen && code == PictureCode) {
            ++pictures;
        }
        if (sequenceSeen && code == SequenceEndCode) {
            // Everything before the end is whole.
            pictures = INT64_MAX / 2;
            sequenceEnded = true;
        }
    }

    void DropPacketTimes() {
        while (child->PacketTimeCount() > 0) {
            child->PopPacketTime();
        }
    }

    // Unread data that never became decodable is dropped so that the ring takes new data; the time
    // stamps of its packets go with it.
    void Discard() {
        ring->Seek(ring->BytesAvailable());
        DropPacketTimes();
        recent = 0xFFFFFFFF;
        sequenceSeen = false;
        sequenceEnded = false;
        headerComplete = false;
        pictures = 0;
    }
};

SystemStreamDemux::SystemStreamDemux(int32_t id, BitReader* ownedReader) : StreamGroup(id, ownedReader) {
    clockScale = 90000.0 / double(platform::PerformanceFrequency());
    rate = 1.0;
}

SystemStreamDemux::~SystemStreamDemux() {
    delete pending;
    pending = nullptr;
    feeds.clear();
    children.Clear();
}

MpegAudioStream* SystemStreamDemux::FirstAudioChild() const {
    return static_cast<MpegAudioStream*>(FirstChild(AudioKind));
}

SystemStreamDemux::Feed* SystemStreamDemux::FeedOf(const StreamPlayer* child) const {
    for (const auto& f : feeds) {
        if (f->child == child) {
            return f.get();
        }
    }
    return nullptr;
}

StreamPlayer* SystemStreamDemux::CreateChild(int32_t id, int kind, RingBitReader* ring) {
    if (kind == AudioKind) {
        return new (std::nothrow) MpegAudioStream(id, ring);
    }
    return new (std::nothrow) VideoStreamPlayer(id, ring);
}

bool SystemStreamDemux::Tick(int64_t now, Surface* surface, Rect* rect) {
    // The audio clock exists once the sound plays on a channel.
    if (audioChild && videoChild && audioChild->Decoder() && audioChild->Decoder()->TakeSyncFlag() &&
        audioChild->Channel()) {
        videoChild->SetTime(audioChild->AudioClock());
    }
    return StreamGroup::Tick(now, surface, rect);
}

// Every child has all it will get. A video stream that stops without its end code gets one, so that
// its decoder ends the sequence there instead of reading past the data.
void SystemStreamDemux::EndAll() {
    if (parseEnded) {
        return;
    }
    parseEnded = true;
    static const uint8_t sequenceEnd[4] = {0, 0, 1, SequenceEndCode};
    for (const auto& feed : feeds) {
        if (feed->video && !feed->sequenceEnded && feed->ring->BytesFree() >= 4) {
            ByteSource end(sequenceEnd, 4);
            int32_t appendError = 0;
            feed->ring->Append(4, &end, &appendError);
            feed->Watch(4);
        }
    }
    for (auto* c = Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
        c->ended = true;
    }
}

bool SystemStreamDemux::ParseNextUnit(BitReader* in) {
    if (parseEnded || !in) {
        return false;
    }
    if (!pending) {
        // A read that failed (the end of the data among them) ends the multiplex as its end code does.
        if (error || in->PeekBits(32) == EndCode) {
            EndAll();
            return false;
        }
        if (in->PeekBits(32) == PackStartCode) {
            ReadPackHeader(in);
            ++progress;
            return !parseEnded;
        }
        if (!Resync(in)) {
            ++progress;
            return true;
        }
        in->SkipBits(24, &error);
        bytesSinceReference += 3;
        pending = new (std::nothrow) SystemPacketHeader;
        if (!pending) {
            return true;
        }
        const bool valid = pending->Parse(in);
        error |= pending->error;
        bytesSinceReference += 3;
        ++progress;
        if (!valid) {
            // The packet's own length still says where the next unit begins, when the header did not
            // run past it.
            int64_t rest = int64_t(pending->packet_length) - pending->headerBytes;
            bytesSinceReference += pending->headerBytes;
            if (rest > 0) {
                SkipBytes(in, rest);
            }
            delete pending;
            pending = nullptr;
            return true;
        }
    }
    RoutePending(in);
    return true;
}

// Passes over bytes up to the next start code of the multiplex, one at a time so that no alignment
// is assumed; true when one is at the reader.
bool SystemStreamDemux::Resync(BitReader* in) {
    for (int skipped = 0; skipped < MaxResyncBytes && !error; ++skipped) {
        uint32_t word = in->PeekBits(32);
        if (word >> 8 == 1 && (word & 0xFF) >= LowestSystemId) {
            return skipped == 0;
        }
        in->SkipBits(8, &error);
        ++bytesSinceReference;
    }
    return false;
}

void SystemStreamDemux::SkipBytes(BitReader* in, int64_t n) {
    for (; n >= 4 && !error; n -= 4) {
        in->SkipBits(32, &error);
    }
    for (; n > 0 && !error; --n) {
        in->SkipBits(8, &error);
    }
}

bool SystemStreamDemux::ReadPackHeader(BitReader* in) {
    in->SkipBits(32, &error);
    const uint32_t kind = in->PeekBits(4);
    if (kind >> 2 == 1) {
        // An MPEG-2 pack: a program stream, which this player does not play.
        refusal = Refusal::Mpeg2Pack;
        EndAll();
        return false;
    }
    if (kind != 0x2) {
        // Not a pack after all: the search goes on after its start code.
        bytesSinceReference += 4;
        return false;
    }
    in->SkipBits(4, &error);
    const int64_t reference = ReadTimeStamp(in, &error);
    in->SkipBits(1, &error);
    const int32_t newRate = int32_t(in->GetBits(22, &error));
    in->SkipBits(1, &error);
    if (error) {
        return false;
    }
    clockReference = reference;
    lastClockReference = reference;
    if (!clockStarted) {
        StreamPlayer::SetTime(clockReference);
        clockStarted = true;
    }
    mux_rate = newRate;
    // A rate of 0 cannot time the bytes; the previous pack's rate goes on.
    if (mux_rate > 0) {
        ticksPerByte = 90000.0 / (double(mux_rate) * 50.0);
    }
    bytesSinceReference = 3;
    if (in->PeekBits(32) == SystemHeaderCode) {
        ReadSystemHeader(in);
    }
    return true;
}

void SystemStreamDemux::ReadSystemHeader(BitReader* in) {
    in->SkipBits(32, &error);
    header_length = int32_t(in->GetBits(16, &error));
    bytesSinceReference += header_length + 6;
    if (header_length < SystemHeaderFixedBytes) {
        SkipBytes(in, header_length);
        return;
    }
    in->SkipBits(1, &error);
    rate_bound = int32_t(in->GetBits(22, &error));
    in->SkipBits(1, &error);
    audio_bound = int32_t(in->GetBits(6, &error));
    fixed_flag = int32_t(in->GetBits(1, &error));
    CSPS_flag = int32_t(in->GetBits(1, &error));
    system_audio_lock_flag = int32_t(in->GetBits(1, &error));
    system_video_lock_flag = int32_t(in->GetBits(1, &error));
    in->SkipBits(1, &error);
    video_bound = int32_t(in->GetBits(5, &error));
    in->SkipBits(8, &error);
    int used = SystemHeaderFixedBytes;
    while (used + StreamEntryBytes <= header_length && in->PeekBits(1) == 1 && !error) {
        const int32_t id = int32_t(in->GetBits(8, &error));
        in->SkipBits(2 + 1 + 13, &error);
        used += StreamEntryBytes;
        if (!error) {
            AddStream(id);
        }
    }
    SkipBytes(in, header_length - used);
}

// A stream listed again (a repeated system header) keeps its child.
void SystemStreamDemux::AddStream(int32_t id) {
    const bool audio = IsAudioId(id);
    if ((!audio && !IsVideoId(id)) || FindChild(id)) {
        return;
    }
    auto* ring = new (std::nothrow) RingBitReader(audio ? AudioRingBytes : VideoRingBytes);
    if (!ring || ring->BytesFree() <= 0) {
        delete ring;
        return;
    }
    auto feed = std::make_unique<Feed>();
    StreamPlayer* child = CreateChild(id, audio ? AudioKind : VideoKind, ring);
    if (!child) {
        delete ring;
        return;
    }
    children.Append(child);
    // The first child of its kind takes the settings given before it existed.
    if (FirstChild(child->Kind()) == child) {
        if (child->Kind() == VideoKind) {
            child->SetDecodeAllPictures(decodeAll);
        } else if (volume >= 0) {
            child->SetVolume(volume);
        }
    }
    feed->child = child;
    feed->ring = ring;
    if (auto* video = dynamic_cast<VideoStreamPlayer*>(child)) {
        videoChild = video;
        feed->video = video;
        video->pictureLimit = 0;
    } else if (auto* sound = dynamic_cast<MpegAudioStream*>(child)) {
        audioChild = sound;
    }
    feeds.push_back(std::move(feed));
}

// A child that will never read again (its decoder failed or ended) would hold the multiplex back
// for good; so would a packet larger than its whole ring.
bool SystemStreamDemux::ChildTakesNoMore(StreamPlayer* child) const {
    Feed* feed = FeedOf(child);
    if (!feed || pending->payloadLength > feed->ring->BytesFree() + feed->ring->BytesAvailable()) {
        return true;
    }
    return feed->video && feed->child->prepared && feed->video->Finished();
}

void SystemStreamDemux::RoutePending(BitReader* in) {
    StreamPlayer* child = FindChild(pending->stream_id);
    Feed* feed = child ? FeedOf(child) : nullptr;
    if (feed && pending->payloadLength > feed->ring->BytesFree() && !ChildTakesNoMore(child)) {
        if (!feed->video || child->prepared) {
            // Back-pressure: the packet waits until the child has read enough.
            if (feed->video && feed->video->PicturesRead() >= feed->video->pictureLimit) {
                feed->ungated = true;
                feed->video->pictureLimit = -1;
            }
            return;
        }
        feed->Discard();
    }
    if (!feed || pending->payloadLength > feed->ring->BytesFree()) {
        if (feed) {
            droppedBytes += pending->payloadLength;
        }
        SkipBytes(in, pending->payloadLength);
        bytesSinceReference += pending->packet_length;
        delete pending;
        pending = nullptr;
        ++progress;
        return;
    }
    Deliver(child, in);
}

void SystemStreamDemux::Deliver(StreamPlayer* child, BitReader* in) {
    Feed* feed = FeedOf(child);
    SystemPacketHeader* header = pending;
    pending = nullptr;
    const int payload = header->payloadLength;
    bytesSinceReference += header->packet_length;
    if (!child->QueuePacketTime(header)) {
        delete header;
    }
    int32_t appendError = 0;
    feed->ring->Append(payload, in, &appendError);
    // The payload ran past the data: the multiplex ends with this packet.
    error |= appendError;
    feed->Watch(payload);
    ++progress;
    if (!child->prepared) {
        if (feed->video && !feed->sequenceSeen) {
            // Pictures before the first sequence header are never decoded: their times would be
            // taken by later ones.
            feed->DropPacketTimes();
        }
        PrepareChild(child);
    }
}

void SystemStreamDemux::PrepareChild(StreamPlayer* child) {
    Feed* feed = FeedOf(child);
    if (feed && feed->video && !feed->headerComplete) {
        return;
    }
    child->clockScale = clockScale;
    child->SetRate(rate);
    child->SetTime(Clock());
    child->Prepare();
    if (feed && feed->video && !child->prepared) {
        // A damaged sequence header: its decoder failed. What the ring holds is dropped, and the next
        // sequence header tries again.
        feed->Discard();
    }
}
