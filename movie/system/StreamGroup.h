#pragma once

#include "framework/LinkedList.h"
#include "movie/StreamPlayer.h"

#include <cstdint>

// A player of several streams multiplexed in one: it owns one child player per stream, keeps the
// position of the multiplex in time (90 kHz ticks) and steps the children with it. The player
// operations go to the children: pictures to the video children, volume to the audio child, the
// clock and the running flag to all of them.
class StreamGroup : public StreamPlayer {
public:
    StreamGroup(int32_t streamId, BitReader* reader);
    ~StreamGroup() override;

    // Parses one unit of the multiplex; false at its end (the end code, the end of the data, or data
    // that cannot be played), and from then on at once.
    virtual bool ParseNextUnit(BitReader* reader) = 0;

    // Parses until the first picture of the last video child is decoded (the frame size is then
    // known), or the first audio packet of a stream without video has arrived; true then. False
    // when the multiplex ended first or could not go on without time passing.
    bool Prepare() override;
    // Parses up to 20 units and steps every child with the multiplex position; false once every
    // child has ended and given out all it had.
    bool Tick(int64_t now, Surface* surface, Rect* rect) override;
    int Kind() const override { return GroupKind; }
    void FrameRect(Rect* out) override;
    bool Render(Surface* surface, Rect* rect) override;
    bool TakeNewFrame() override;
    bool HasFreePicture() override;
    void Start(int64_t) override {}
    void SetDecodeAllPictures(bool all) override;
    void SetTime(int64_t t) override;
    // The multiplex position.
    int64_t CurrentTime() override { return MuxTime(); }
    void SetVolume(int percent) override;
    bool SetRunning(bool run) override;
    void SetRate(double newRate) override;

    // The first child of the stream, or null.
    StreamPlayer* FindChild(int32_t id) const;
    // The first child of a kind, or null.
    StreamPlayer* FirstChild(int kind) const;
    StreamPlayer* Children() const { return static_cast<StreamPlayer*>(children.head); }
    int ChildCount() const { return children.Count(); }
    // clockReference + bytesSinceReference x ticksPerByte.
    int64_t MuxTime() const;

    int64_t clockReference = 0;
    bool clockStarted = false;
    int64_t bytesSinceReference = 0;
    double ticksPerByte = 0;
    int32_t error = 0;

    // The settings a child takes when it is made, so that they hold for children made later.
    bool decodeAll = false;
    int volume = -1; // -1: never set

    // Set once the multiplex has ended: no more data will come.
    bool parseEnded = false;
    // Counts the units that consumed data or delivered a packet.
    int64_t progress = 0;

protected:
    // Steps every child once with the multiplex position; true while any child goes on.
    bool StepChildren(Surface* surface, Rect* rect);

    LinkedList children;
};
