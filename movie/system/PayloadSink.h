#pragma once

#include "movie/StreamPlayer.h"
#include "movie/system/SystemStreamDemux.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class RingBitReader;

// Taking a multiplex apart stream by stream, for the decode tool and the tests.

// A child player that keeps everything that reaches its ring: one stream's payload, as the
// demultiplexer delivered it.
class PayloadSink : public StreamPlayer {
public:
    PayloadSink(int32_t id, int kind, RingBitReader* ring);

    bool Prepare() override;
    // Drains the ring; false once the stream has ended and the ring is empty.
    bool Tick(int64_t now, Surface* surface, Rect* rect) override;
    int Kind() const override { return kind; }
    void FrameRect(Rect*) override {}
    bool Render(Surface*, Rect*) override { return false; }
    bool TakeNewFrame() override { return false; }
    bool HasFreePicture() override { return true; }
    void Start(int64_t) override {}
    void SetDecodeAllPictures(bool) override {}
    int64_t CurrentTime() override { return 0; }
    void SetVolume(int) override {}

    // The payload; with keep off the bytes are counted and dropped.
    std::vector<uint8_t> bytes;
    int64_t byteCount = 0;
    bool keep = true;
    // The packet times as the child received them.
    std::vector<int64_t> presentationTimes;

private:
    int kind;
};

// A demultiplexer whose children of the chosen kinds are sinks (the others are the real players).
class PayloadDemux : public SystemStreamDemux {
public:
    PayloadDemux(BitReader* reader, bool sinkAudio, bool sinkVideo)
        : SystemStreamDemux(0, reader), sinkAudio(sinkAudio), sinkVideo(sinkVideo) {}

    PayloadSink* Sink(int32_t id) const;
    // Parses to the end, draining the sinks (and stepping the other children) as it goes; false
    // when the multiplex ended without reaching its end (refused, or stuck).
    bool RunToEnd(int maxUnits);

protected:
    StreamPlayer* CreateChild(int32_t id, int kind, RingBitReader* ring) override;

private:
    bool sinkAudio;
    bool sinkVideo;
};

// Every stream's payload of a system stream file, by stream id. False when the file cannot be read or
// the multiplex was refused; *refusal says why.
bool DemuxPayloads(const std::string& path, std::map<int32_t, std::vector<uint8_t>>* payloads,
                   SystemStreamDemux::Refusal* refusal);
