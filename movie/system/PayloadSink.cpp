/*
 * Collects the payload of a multiplex's audio and video streams by putting sinks in place of the
 * players. DemuxPayloads has a PayloadDemux parse the file, and its CreateChild supplies the
 * sinks. RunToEnd follows each parsed unit with a step of the children, in which Tick empties the
 * rings into byte vectors. These are moved into the caller's map at the end, even after a refusal.
 */
#include "movie/system/PayloadSink.h"

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"

#include <memory>

PayloadSink::PayloadSink(int32_t id, int k, RingBitReader* ring) : StreamPlayer(id, ring), kind(k) {}

bool PayloadSink::Prepare() {
    StreamPlayer::Prepare();
    // StepChildren passes over a child that ended unprepared, so without this flag bytes left in
    // the ring would be lost.
    prepared = true;
    return true;
}

bool PayloadSink::Tick(int64_t, Surface*, Rect*) {
    while (PacketTimeCount() > 0) {
        presentationTimes.push_back(FirstPacketTime()->pts);
        PopPacketTime();
    }
    auto* ring = static_cast<RingBitReader*>(reader);
    int n = ring->BytesAvailable();
    if (n > 0) {
        int32_t error = 0;
        // With keep off the vector is only scratch space, filled from 0 and cleared below.
        size_t at = keep ? bytes.size() : 0;
        bytes.resize(at + size_t(n));
        ring->ReadBytes(8 * n, bytes.data() + at, &error);
        byteCount += n;
        if (!keep) {
            bytes.clear();
        }
    }
    return !ended || ring->BytesAvailable() > 0;
}

PayloadSink* PayloadDemux::Sink(int32_t id) const {
    StreamPlayer* child = FindChild(id);
    bool sink =
        child && ((child->Kind() == AudioKind && sinkAudio) || (child->Kind() == VideoKind && sinkVideo));
    // The cast holds because CreateChild makes sinks under the same kind and flag tests; change
    // both together.
    return sink ? static_cast<PayloadSink*>(child) : nullptr;
}

StreamPlayer* PayloadDemux::CreateChild(int32_t id, int kind, RingBitReader* ring) {
    if ((kind == AudioKind && sinkAudio) || (kind == VideoKind && sinkVideo)) {
        return new PayloadSink(id, kind, ring);
    }
    return SystemStreamDemux::CreateChild(id, kind, ring);
}

bool PayloadDemux::RunToEnd(int maxUnits) {
    for (int units = 0; units < maxUnits; ++units) {
        bool more = ParseNextUnit(Reader());
        StepChildren(nullptr, nullptr);
        if (!more) {
            // Drain what the rings still hold.
            StepChildren(nullptr, nullptr);
            return RefusalReason() == Refusal::None;
        }
    }
    return false;
}

bool DemuxPayloads(const std::string& path, std::map<int32_t, std::vector<uint8_t>>* payloads,
                   SystemStreamDemux::Refusal* refusal) {
    Stream stream(FileSpec(String(path.c_str())), TypeCode::Unknown, TypeCode::Unknown);
    if (!stream.File() || !stream.File()->Open(FileAccessRead)) {
        return false;
    }
    // The reader refers to stream, which is declared first and so outlives demux.
    PayloadDemux demux(new StreamBitReader(&stream, 0, 4096), true, true);
    bool ok = demux.RunToEnd(1 << 28);
    *refusal = demux.RefusalReason();
    payloads->clear();
    for (auto* c = demux.Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
        if (PayloadSink* sink = demux.Sink(c->streamId)) {
            (*payloads)[c->streamId] = std::move(sink->bytes);
        }
    }
    return ok;
}
