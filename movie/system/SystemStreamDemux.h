#pragma once

#include "movie/system/StreamGroup.h"

#include <cstdint>
#include <memory>
#include <vector>

class MpegAudioStream;
class RingBitReader;
class SystemPacketHeader;
class VideoStreamPlayer;

// Plays an MPEG-1 system stream (an entry that begins 00 00 01 BA). Use:
//   auto* demux = new SystemStreamDemux(id, new StreamBitReader(stream, 0, 4096)); // owns the reader
//   demux->Prepare();                   // reads the headers, makes the children, decodes picture 1
//   demux->SetTime(demux->CurrentTime()); demux->SetRunning(true);
//   every tick: demux->Tick(counter, surface, rect) -- false once the movie has ended;
//               demux->TakeNewFrame() tells whether a new picture went to the surface.
//   SetRunning(false) pauses (the sound too); Clock() is the position to resume at with SetTime.
//   Rewinding is a new demultiplexer over the stream from its start.
// Children: one per stream that a system header lists (audio C0-DF, video E0-EF), each on a ring of
// its own that the demultiplexer fills from the packets; VideoChild() and AudioChild() are the
// children used for pictures and for the audio clock, FirstAudioChild() the first audio stream. The
// audio child's sound plays on its SoundChannel (MpegAudioStream::Channel) once the clock passes the
// first audio packet's time.
class SystemStreamDemux : public StreamGroup {
public:
    static constexpr int AudioRingBytes = 200'000;
    static constexpr int VideoRingBytes = 400'000;
    // The most bytes one unit passes over while looking for a start code.
    static constexpr int MaxResyncBytes = 65'536;

    // Why the multiplex stopped before its end.
    enum class Refusal { None, Mpeg2Pack };

    SystemStreamDemux(int32_t streamId, BitReader* reader);
    ~SystemStreamDemux() override;

    bool ParseNextUnit(BitReader* reader) override;
    // Sets the video child's clock from the audio clock when the mixer has taken samples, then the
    // group's step.
    bool Tick(int64_t now, Surface* surface, Rect* rect) override;

    VideoStreamPlayer* VideoChild() const { return videoChild; }
    MpegAudioStream* AudioChild() const { return audioChild; }
    MpegAudioStream* FirstAudioChild() const;
    Refusal RefusalReason() const { return refusal; }
    // The payload bytes of packets dropped because their child could never take them.
    int64_t DroppedBytes() const { return droppedBytes; }

    // From the pack header.
    int32_t mux_rate = 0;
    // From the system header.
    int32_t header_length = 0;
    int32_t rate_bound = 0;
    int32_t audio_bound = 0;
    int32_t fixed_flag = 0;
    int32_t CSPS_flag = 0;
    int32_t system_audio_lock_flag = 0;
    int32_t system_video_lock_flag = 0;
    int32_t video_bound = 0;
    int64_t lastClockReference = 0;

protected:
    // Makes the player of one listed stream on its ring (which it then owns); null when it cannot be
    // made. Tests put players of their own here.
    virtual StreamPlayer* CreateChild(int32_t id, int kind, RingBitReader* ring);

private:
    struct Feed;

    bool ReadPackHeader(BitReader* reader);
    void ReadSystemHeader(BitReader* reader);
    void AddStream(int32_t id);
    bool Resync(BitReader* reader);
    void RoutePending(BitReader* reader);
    bool ChildTakesNoMore(StreamPlayer* child) const;
    void Deliver(StreamPlayer* child, BitReader* reader);
    void PrepareChild(StreamPlayer* child);
    void SkipBytes(BitReader* reader, int64_t n);
    void EndAll();
    Feed* FeedOf(const StreamPlayer* child) const;

    SystemPacketHeader* pending = nullptr;
    MpegAudioStream* audioChild = nullptr;
    VideoStreamPlayer* videoChild = nullptr;
    std::vector<std::unique_ptr<Feed>> feeds;
    Refusal refusal = Refusal::None;
    int64_t droppedBytes = 0;
};
