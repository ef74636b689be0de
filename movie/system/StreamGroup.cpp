#include "movie/system/StreamGroup.h"

#include "movie/VideoStreamPlayer.h"
#include "movie/video/MpegVideoDecoder.h"

namespace {

constexpr int UnitsPerPass = 10;
constexpr int PassesPerTick = 2;

bool HasDecodedPicture(StreamPlayer* child) {
    auto* video = dynamic_cast<VideoStreamPlayer*>(child);
    return video && video->Decoder() && video->Decoder()->CurrentPicture();
}

} // namespace

StreamGroup::StreamGroup(int32_t id, BitReader* ownedReader) : StreamPlayer(id, ownedReader) {}

StreamGroup::~StreamGroup() {
    children.Clear();
}

int64_t StreamGroup::MuxTime() const {
    return AddTimes(clockReference, TruncateToInt64(double(bytesSinceReference) * ticksPerByte));
}

StreamPlayer* StreamGroup::FindChild(int32_t id) const {
    for (auto* c = Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
        if (c->streamId == id) {
            return c;
        }
    }
    return nullptr;
}

StreamPlayer* StreamGroup::FirstChild(int kind) const {
    for (auto* c = Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
        if (c->Kind() == kind) {
            return c;
        }
    }
    return nullptr;
}

// The group goes on while any child does: one stream ending early (the sound before the last
// pictures) must not cut the others short.
bool StreamGroup::StepChildren(Surface* surface, Rect* rect) {
    const int64_t position = MuxTime();
    bool result = false;
    for (auto* c = Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
        // A child that never got the data to start on will get none once the multiplex has ended.
        result |= !c->prepared && c->ended ? false : c->Tick(position, surface, rect);
    }
    return result;
}

// Parses until the last video child holds its first picture. Each unit that makes no progress is
// followed by a step of the children; when that frees nothing either, the parse would only go on
// as time passes, so the preparation ends there and playback carries on from it.
bool StreamGroup::Prepare() {
    StreamPlayer::Prepare();
    bool stalled = false;
    while (reader) {
        const int64_t before = progress;
        const bool more = ParseNextUnit(reader);
        StepChildren(nullptr, nullptr);
        StreamPlayer* video = nullptr;
        StreamPlayer* audio = nullptr;
        for (auto* c = Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
            if (c->Kind() == VideoKind) {
                video = c;
            } else if (c->Kind() == AudioKind && c->prepared) {
                audio = c;
            }
        }
        if (video ? video->prepared && HasDecodedPicture(video) : audio != nullptr) {
            return true;
        }
        if (!more) {
            return false;
        }
        if (progress == before) {
            if (stalled) {
                return false;
            }
            stalled = true;
        } else {
            stalled = false;
        }
    }
    return false;
}

bool StreamGroup::Tick(int64_t, Surface* surface, Rect* rect) {
    bool result = true;
    for (int pass = 0; pass < PassesPerTick && reader; ++pass) {
        for (int unit = 0; unit < UnitsPerPass; ++unit) {
            if (!ParseNextUnit(reader)) {
                break;
            }
        }
        result = StepChildren(surface, rect);
    }
    if (!reader) {
        result = StepChildren(surface, rect);
    }
    return children.head ? result : !parseEnded && reader;
}

void StreamGroup::FrameRect(Rect* out) {
    if (StreamPlayer* video = FirstChild(VideoKind)) {
        video->FrameRect(out);
    }
}

bool StreamGroup::Render(Surface* surface, Rect* rect) {
    bool drawn = false;
    for (auto* c = Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
        if (c->Kind() == VideoKind) {
            drawn |= c->Render(surface, rect);
        }
    }
    return drawn;
}

bool StreamGroup::TakeNewFrame() {
    StreamPlayer* video = FirstChild(VideoKind);
    return video && video->TakeNewFrame();
}

bool StreamGroup::HasFreePicture() {
    StreamPlayer* video = FirstChild(VideoKind);
    return !video || video->HasFreePicture();
}

void StreamGroup::SetDecodeAllPictures(bool all) {
    decodeAll = all;
    if (StreamPlayer* video = FirstChild(VideoKind)) {
        video->SetDecodeAllPictures(all);
    }
}

void StreamGroup::SetTime(int64_t t) {
    StreamPlayer::SetTime(t);
    for (auto* c = Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
        c->SetTime(t);
    }
}

void StreamGroup::SetVolume(int percent) {
    volume = percent;
    if (StreamPlayer* audio = FirstChild(AudioKind)) {
        audio->SetVolume(percent);
    }
}

bool StreamGroup::SetRunning(bool run) {
    for (auto* c = Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
        c->SetRunning(run);
    }
    return StreamPlayer::SetRunning(run);
}

void StreamGroup::SetRate(double newRate) {
    StreamPlayer::SetRate(newRate);
    for (auto* c = Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
        c->SetRate(newRate);
    }
}
