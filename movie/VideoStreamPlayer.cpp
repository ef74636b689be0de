#include "movie/VideoStreamPlayer.h"

#include "movie/video/MpegVideoDecoder.h"
#include "movie/video/YuvPicture.h"
#include "platform/Clock.h"

#include <new>

namespace {

constexpr int PoolSize = 15;
// A packet's time is taken this many clock units before its decode time.
constexpr int64_t PacketTimeLead = 100;

enum PictureType { IntraPicture = 1, PredictedPicture = 2, BidirectionalPicture = 3 };
constexpr int32_t FramePicture = 3;

} // namespace

FrameQueueEntry::FrameQueueEntry(DisplayPicture* shown, int32_t field, int64_t at)
    : RefNode(shown), picture(shown), shownField(field), time(at) {}

int16_t TimeOrder::Compare(ListNode* a, ListNode* b) {
    if (!a || !b) {
        return 0;
    }
    return static_cast<FrameQueueEntry*>(a)->time <= static_cast<FrameQueueEntry*>(b)->time ? -1 : 1;
}

VideoStreamPlayer::VideoStreamPlayer(int32_t id, BitReader* ownedReader)
    : StreamPlayer(id, ownedReader), decoder(new (std::nothrow) MpegVideoDecoder(PoolSize)) {}

VideoStreamPlayer::~VideoStreamPlayer() {
    delete decoder;
    if (currentPicture) {
        currentPicture->Release();
    }
    frameQueue.Clear();
}

bool VideoStreamPlayer::Prepare() {
    if (prepared) {
        return true;
    }
    StreamPlayer::Prepare();
    // A failed start finishes its decoder; a feeder that tries again (at the next sequence header)
    // gets a fresh one.
    if (decoder && decoder->Error() != 0) {
        delete decoder;
        decoder = new (std::nothrow) MpegVideoDecoder(PoolSize);
    }
    if (!decoder || decoder->Start(reader) != 0) {
        return false;
    }
    double fps = decoder->FrameRate();
    unit = fps > 0 ? TruncateToInt64(double(platform::PerformanceFrequency()) * clockScale / fps) >> 1 : 0;
    prepared = true;
    return true;
}

void VideoStreamPlayer::Start(int64_t time) {
    due = AddTimes(time, 10 * unit);
    started = true;
    presentationTime = due;
    gopBase = presentationTime;
}

int64_t VideoStreamPlayer::CurrentTime() {
    return SubtractTimes(due, 20 * unit);
}

void VideoStreamPlayer::FrameRect(Rect* out) {
    if (!decoder || !out) {
        return;
    }
    *out = Rect::FromXywh(0, 0, decoder->Width(), decoder->Height());
}

bool VideoStreamPlayer::Render(Surface* surface, Rect* rect) {
    if (!currentPicture || !decoder || !surface || !rect) {
        return false;
    }
    if (rect->Width() < decoder->Width() || rect->Height() < decoder->Height()) {
        return false;
    }
    currentPicture->Convert(surface, *rect);
    return true;
}

bool VideoStreamPlayer::TakeNewFrame() {
    bool taken = newFrame;
    newFrame = false;
    return taken;
}

bool VideoStreamPlayer::HasFreePicture() {
    return !decoder || PoolHasRoom();
}

// Before the first picture the pool is wholly free, though its pictures get their planes only then.
bool VideoStreamPlayer::PoolHasRoom() const {
    return decoder->HasFreePicture() || !decoder->CurrentPicture();
}

// The end of the input ends the sequence as an end code does, so a stream that fails or runs out
// ends whoever started the player; a stream marked ended first decodes what it still holds.
bool VideoStreamPlayer::Finished() const {
    return !decoder || decoder->endOfSequence || decoder->Error() != 0;
}

bool VideoStreamPlayer::Tick(int64_t now, Surface* surface, Rect* rect) {
    if (!prepared) {
        return true;
    }
    DecodeStep(now);
    PresentStep(surface, rect);
    return !(Finished() && !frameQueue.head);
}

void VideoStreamPlayer::DecodeStep(int64_t now) {
    if (Finished()) {
        ended = true;
        return;
    }
    if (!started && !ended && !(now > due) && packetTimes.Count() < 2) {
        return;
    }
    if (pictureLimit >= 0 && !ended && picturesRead >= pictureLimit) {
        return;
    }
    // The second field goes into the picture of the first: it needs no free picture.
    if (!decoder->secondFieldPending && !PoolHasRoom()) {
        return;
    }
    const PacketTime* first = FirstPacketTime();
    if (first && due >= SubtractTimes(first->dts, PacketTimeLead)) {
        PopPacketTime();
        extrapolated = false;
    } else {
        extrapolated = true;
    }
    if (!DecodeOne()) {
        ended = true;
    }
    AdvanceDue();
}

// A frame, or a completed field pair, takes one frame period; the first field of a pair none.
void VideoStreamPlayer::AdvanceDue() {
    if (decoder->secondFieldPending) {
        return;
    }
    ++framesSinceBase;
    due = AddTimes(due, 2 * unit);
}

bool VideoStreamPlayer::SkipDecision(int64_t dueTime) {
    if (!decoder) {
        return false;
    }
    // The second field of a pair shares the first's fate: decoded into its picture, or passed over
    // with it.
    if (decoder->secondFieldPending) {
        return decoder->SetSkip(firstFieldSkipped);
    }
    int64_t slack = SubtractTimes(dueTime, Clock());
    bool skip = false;
    int type = decoder->picture_coding_type;
    if (decoder->referenceMissing) {
        if (type != IntraPicture) {
            skip = true;
        } else if (!(closedGopAtSkip && decoder->closed_gop)) {
            skipBUntilP = true;
        }
    } else if (type == BidirectionalPicture) {
        skip = slack < 10 * unit || skipBUntilP;
    } else if (type == PredictedPicture) {
        skipBUntilP = false;
        if (slack < 4 * unit) {
            skip = true;
            closedGopAtSkip = decoder->closed_gop != 0;
        }
    }
    return decoder->SetSkip(skip);
}

bool VideoStreamPlayer::DecodeOne() {
    lastOutcome = Outcome::None;
    if (!decoder || decoder->endOfSequence) {
        return false;
    }
    // The decoder answers true at the end of the sequence without a picture.
    if (!decoder->NextPictureHeader() || decoder->endOfSequence) {
        return false;
    }
    ++picturesRead;
    bool secondField = decoder->secondFieldPending;
    bool fieldPicture = decoder->picture_structure != FramePicture;
    bool skip = decodeAll ? decoder->SetSkip(secondField && firstFieldSkipped) : SkipDecision(due);
    bool result = decoder->DecodeOrSkip();
    bool refused = !skip && decoder->PictureRefused();
    lastOutcome = skip ? Outcome::Skipped : refused ? Outcome::Refused : Outcome::Decoded;
    firstFieldSkipped = fieldPicture && !secondField && (skip || refused);
    if (decoder->newGop) {
        decoder->newGop = false;
        UpdateGopBase();
    }
    if (skip || refused) {
        return result;
    }
    int64_t t = extrapolated ? AddTimes(gopBase, 2 * decoder->temporal_reference * unit) : presentationTime;
    DisplayPicture* picture = decoder->CurrentPicture();
    if (!picture) {
        return result;
    }
    int64_t half = unit / 2;
    if (fieldPicture && secondField) {
        QueuePicture(picture, 1 - picture->shownField, AddTimes(firstFieldTime, half));
    } else {
        QueuePicture(picture, picture->shownField, SubtractTimes(t, half));
        firstFieldTime = t;
        bool interlacedFrame = !fieldPicture && !picture->progressiveSequence && !picture->progressiveFrame;
        if (interlacedFrame) {
            QueuePicture(picture, 1 - picture->shownField, AddTimes(t, half));
        }
    }
    frameQueue.Sort(timeOrder);
    return result;
}

void VideoStreamPlayer::UpdateGopBase() {
    if (extrapolated) {
        gopBase = AddTimes(gopBase, 2 * int64_t(framesSinceBase) * unit);
    } else {
        gopBase = SubtractTimes(presentationTime, 2 * decoder->temporal_reference * unit);
    }
    framesSinceBase = 0;
}

// The part of a picture's display count that one queue entry stands for.
int VideoStreamPlayer::DisplayShare(const DisplayPicture* picture) const {
    return picture->progressiveSequence || picture->progressiveFrame ? 2 : 1;
}

void VideoStreamPlayer::DropDisplayShare(DisplayPicture* picture, int share) {
    picture->displayCount -= share;
    if (picture->displayCount <= 0) {
        picture->heldForDisplay = 0;
    }
}

void VideoStreamPlayer::QueuePicture(DisplayPicture* picture, int32_t field, int64_t time) {
    auto* entry = new (std::nothrow) FrameQueueEntry(picture, field, time);
    if (!entry) {
        // The entry is lost, but its share of the display count must go, or the picture never
        // returns to the pool.
        DropDisplayShare(picture, DisplayShare(picture));
        return;
    }
    frameQueue.Append(entry);
}

bool VideoStreamPlayer::HeldBack(const DisplayPicture* picture) const {
    if (Finished()) {
        return false;
    }
    // A field pair is shown once both fields are in.
    if (decoder->secondFieldPending && picture == decoder->CurrentPicture()) {
        return true;
    }
    // The newest reference waits for the next one, which the pictures that show before it precede
    // in decode order; unless the pool is full, when waiting would stall the stream for good.
    return picture == decoder->BackwardReference() && PoolHasRoom();
}

void VideoStreamPlayer::PresentStep(Surface* surface, Rect* rect) {
    auto* head = static_cast<FrameQueueEntry*>(frameQueue.head);
    if (!head || !(Clock() > head->time)) {
        return;
    }
    RefPtr<DisplayPicture> hold;
    hold.Share(head->picture);
    if (HeldBack(head->picture)) {
        return;
    }
    if (currentPicture) {
        currentPicture->Release();
    }
    currentPicture = head->picture;
    currentPicture->AddRef();
    currentPicture->shownField = head->shownField;
    shownTime = head->time;
    if (surface && rect) {
        Render(surface, rect);
    }
    DropDisplayShare(currentPicture, DisplayShare(currentPicture));
    frameQueue.Remove(head, true);
    newFrame = true;
}
