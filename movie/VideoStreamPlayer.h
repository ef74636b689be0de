#pragma once

#include "framework/RefCounted.h"
#include "movie/StreamPlayer.h"

#include <cstdint>

class DisplayPicture;
class MpegVideoDecoder;

// One field or frame waiting to be shown: the entry holds a reference on its picture.
class FrameQueueEntry : public RefNode {
public:
    FrameQueueEntry(DisplayPicture* picture, int32_t shownField, int64_t time);

    DisplayPicture* picture = nullptr;
    int32_t shownField = 0; // 0 top, 1 bottom
    int64_t time = 0;       // clock units
};

// Orders the frame queue by time; entries of equal time keep their order of insertion.
class TimeOrder : public NodeComparator {
public:
    int16_t Compare(ListNode* a, ListNode* b) override;
};

// Plays an MPEG video elementary stream: decodes while a pool picture is free, passes over late
// pictures, and presents the earliest queued picture when the clock reaches it.
class VideoStreamPlayer : public StreamPlayer {
public:
    // What became of the last picture header.
    enum class Outcome { None, Decoded, Skipped, Refused };

    VideoStreamPlayer(int32_t streamId, BitReader* reader);
    ~VideoStreamPlayer() override;

    bool Prepare() override;
    bool Tick(int64_t now, Surface* surface, Rect* rect) override;
    int Kind() const override { return VideoKind; }
    void FrameRect(Rect* out) override;
    bool Render(Surface* surface, Rect* rect) override;
    bool TakeNewFrame() override;
    bool HasFreePicture() override;
    void Start(int64_t time) override;
    void SetDecodeAllPictures(bool all) override { decodeAll = all; }
    int64_t CurrentTime() override;
    void SetVolume(int) override {}

    // Reads the next picture header and decodes or passes over that picture; false when nothing more
    // can be decoded.
    bool DecodeOne();
    // Whether the picture whose header was just read is passed over, given the due time.
    bool SkipDecision(int64_t dueTime);

    const MpegVideoDecoder* Decoder() const { return decoder; }
    DisplayPicture* CurrentPicture() const { return currentPicture; }
    // The queue time of the entry shown last.
    int64_t ShownTime() const { return shownTime; }
    const FrameQueueEntry* FirstQueued() const {
        return static_cast<const FrameQueueEntry*>(frameQueue.head);
    }
    int QueuedCount() const { return frameQueue.Count(); }
    Outcome LastOutcome() const { return lastOutcome; }
    bool DecodeAll() const { return decodeAll; }
    // Nothing more will be decoded: the sequence ended (an end code or the end of the input) or the
    // decoder failed.
    bool Finished() const;
    // Picture headers read so far.
    int64_t PicturesRead() const { return picturesRead; }

    // A feeder that knows how many pictures its reader holds whole sets this, so that no picture is
    // decoded before all of it has arrived (a reader that runs dry ends the decoder for good); -1
    // for no limit. Once the player is marked ended, everything left is decoded.
    int64_t pictureLimit = -1;

private:
    bool PoolHasRoom() const;
    void DecodeStep(int64_t now);
    void AdvanceDue();
    void UpdateGopBase();
    void QueuePicture(DisplayPicture* picture, int32_t field, int64_t time);
    void DropDisplayShare(DisplayPicture* picture, int share);
    int DisplayShare(const DisplayPicture* picture) const;
    bool HeldBack(const DisplayPicture* picture) const;
    void PresentStep(Surface* surface, Rect* rect);

    MpegVideoDecoder* decoder = nullptr;
    DisplayPicture* currentPicture = nullptr; // counted
    LinkedList frameQueue;
    TimeOrder timeOrder;
    bool extrapolated = false;
    int64_t gopBase = 0;
    int32_t framesSinceBase = 0;
    bool started = false;
    bool decodeAll = false;
    bool newFrame = false;
    bool closedGopAtSkip = false;
    bool skipBUntilP = false;
    // The first field of the pending pair was passed over, so the second is too.
    bool firstFieldSkipped = false;
    // The first field's presentation time, for its partner.
    int64_t firstFieldTime = 0;
    int64_t shownTime = 0;
    int64_t picturesRead = 0;
    Outcome lastOutcome = Outcome::None;
};
