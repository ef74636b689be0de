#pragma once

#include "framework/Geometry.h"
#include "framework/LinkedList.h"

#include <cstdint>
#include <limits>

class BitReader;
class Surface;

// The time stamps a demultiplexer hands a player with a packet; the packet header derives from it.
class PacketTime : public ListNode {
public:
    int64_t dts = 0; // the PTS when the packet carries only that
    int64_t pts = 0;
    bool hasTimeStamps = false;
};

// Plays one stream on a clock of its own: truncate(counter x clockScale x rate) - clockOffset. A
// group keeps its children in a list through the ListNode base.
class StreamPlayer : public ListNode {
public:
    enum Kinds { VideoKind = 0, AudioKind = 1, GroupKind = 2 };

    // Owns the reader (null is allowed: the player then has nothing to play).
    StreamPlayer(int32_t streamId, BitReader* reader);
    StreamPlayer(const StreamPlayer&) = delete;
    StreamPlayer& operator=(const StreamPlayer&) = delete;
    ~StreamPlayer() override;

    // True when the player is ready to play. The base only clears `ended`.
    virtual bool Prepare();
    // False once the stream has ended and nothing waits to be shown.
    virtual bool Tick(int64_t now, Surface* surface, Rect* rect) = 0;
    virtual int Kind() const = 0;
    virtual void FrameRect(Rect* out) = 0;
    virtual bool Render(Surface* surface, Rect* rect) = 0;
    // Whether a picture was presented since the last call.
    virtual bool TakeNewFrame() = 0;
    virtual bool HasFreePicture() = 0;
    virtual void Start(int64_t time) = 0;
    virtual void SetDecodeAllPictures(bool all) = 0;
    // Sets the clock so that it reads `t` now.
    virtual void SetTime(int64_t t);
    virtual int64_t CurrentTime() = 0;
    virtual void SetVolume(int percent) = 0;
    // Returns the previous flag.
    virtual bool SetRunning(bool run);
    virtual bool IsRunning() const { return running; }
    // Changes the speed of the clock; its value goes on from where it stood.
    virtual void SetRate(double newRate);

    // The clock read now, and at a given counter value.
    int64_t Clock() const;
    int64_t ClockAt(int64_t counter) const;

    // Takes the header when it carries time stamps (the player owns it then); false otherwise, and
    // the caller keeps it. The first header of an empty queue sets `due` and `presentationTime`.
    bool QueuePacketTime(PacketTime* header);
    // The oldest header's stamps become `due` and `presentationTime`; the header is deleted.
    void PopPacketTime();
    int PacketTimeCount() const { return packetTimes.Count(); }
    const PacketTime* FirstPacketTime() const { return static_cast<const PacketTime*>(packetTimes.head); }

    BitReader* Reader() const { return reader; }

    int32_t streamId = 0;
    // The clock time at which the next picture is to be decoded.
    int64_t due = std::numeric_limits<int64_t>::max();
    int64_t presentationTime = 0;
    // Half a frame period in clock units.
    int64_t unit = 0;
    int64_t clockOffset = 0;
    double clockScale = 1.0;
    double rate = 1.0;
    bool prepared = false;
    bool ended = false;
    bool running = false;

protected:
    BitReader* reader = nullptr;
    LinkedList packetTimes;
};

// Saturating forms for times, so that no sum of clock values overflows.
int64_t AddTimes(int64_t a, int64_t b);
int64_t SubtractTimes(int64_t a, int64_t b);
// truncate toward zero, saturated to int64; NaN reads as 0.
int64_t TruncateToInt64(double value);
