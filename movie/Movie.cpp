/*
 * Plays one movie entry as a view driven by a task. Opening the entry yields a bit reader, which
 * CreatePlayer hands to a demultiplexer or a plain video player; Rewind repeats this with a fresh
 * reader. While the task is active, each Tick either decodes into a private frame buffer that Draw
 * copies out, or decodes straight into the window buffer, as IsBufferedMode decides. When a tick
 * can't continue, OnStreamEnd stops the player, sends the event and may restart the loop. Settings
 * are kept in the movie because players come and go.
 */
#include "movie/Movie.h"

#include "framework/MsfFile.h"
#include "framework/Stream.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "movie/BitReader.h"
#include "movie/StreamPlayer.h"
#include "movie/VideoStreamPlayer.h"
#include "movie/system/SystemStreamDemux.h"
#include "platform/Clock.h"
#include "stage/DrawPort.h"
#include "stage/TreeNode.h"

#include <algorithm>

namespace {

Rect PlacedAt(const Rect& frame, const Point& origin) {
    return OffsetRect(frame, origin.x, origin.y);
}

} // namespace

MovieTask::MovieTask(Movie& owner, int id)
    // Embedded in the movie, so never the group's to delete.
    : Task(id, true, true, false, theRootTasks), movie(owner) {}

bool MovieTask::Step(int) {
    return movie.Tick();
}

Movie::Movie(int id, int taskId, int entryId, int x, int y, int a, int b, int z, int width, int height,
             Palette* framePalette, View* parent)
    : PlayableObject(id, x, y, z, width, height, framePalette, parent), task(*this, taskId),
      flagA(uint8_t(a)), flagB(uint8_t(b)), fixedSize(width > 0 && height > 0), palette(framePalette) {
    // Only the low 16 bits name an entry, so 0x10000 counts as none and the movie is built without
    // a player.
    if ((entryId & 0xFFFF) != 0) {
        OpenEntry(entryId);
    }
    CreatePlayer();
    // Unless width and height are both positive, the object takes the size of the video frame.
    if (!fixedSize) {
        FitToFrame();
    }
}

Movie::~Movie() {
    // The player goes before entryStream, because the reader it was given works on that stream and
    // must not outlive it.
    DeletePlayer();
    delete reader;
    reader = nullptr;
    delete entryStream;
    entryStream = nullptr;
    if (frameBuffer) {
        frameBuffer->Release();
        frameBuffer = nullptr;
    }
}

void Movie::OpenEntry(int entryId) {
    // The stream object exists even if no entry opens, so Rewind tests its File() and not just the
    // pointer.
    entryStream = new Stream(nullptr);
    if (!theMsfFile) {
        return;
    }
    TypeCode type = EntryType;
    // The container falls back to an entry of another type under the same id; only movies play.
    if (!theMsfFile->OpenEntry(uint16_t(entryId), *entryStream, &type) || type != EntryType) {
        return;
    }
    if (entryStream->File() && entryStream->File()->Open(FileAccessRead)) {
        NewReader();
    }
}

void Movie::NewReader() {
    delete reader;
    reader = new StreamBitReader(entryStream, 0, ReaderBufferSize);
}

void Movie::DeletePlayer() {
    delete player;
    player = nullptr;
    // Each player counts its own frames; OnStreamEnd uses the count to tell whether this pass
    // showed anything.
    framesShown = 0;
}

void Movie::CreatePlayer() {
    if (reader) {
        StreamBitReader* taken = reader;
        // The reader passes to the player and the member is cleared, so the movie neither deletes
        // it nor uses it again.
        reader = nullptr;
        // Peeking consumes nothing, so the chosen player still sees the stream from its first bit.
        if (taken->PeekBits(32) == PackStartCode) {
            player = new SystemStreamDemux(0, taken);
        } else {
            player = new VideoStreamPlayer(0, taken);
        }
    }
    if (player) {
        (void)player->Prepare();
        if (player->Kind() == StreamPlayer::VideoKind) {
            player->Start(0);
        }
        // Play jumps to startPosition, so a new player's initial time has to be recorded before
        // the first Play.
        startPosition = player->CurrentTime();
        ApplySettings();
    }
    // Nothing ticks until Play activates the task, even if the player was started above.
    task.SetActive(false);
}

void Movie::ApplySettings() {
    player->SetDecodeAllPictures(decodeAll);
    // A negative volume means none to apply: the player keeps its own. A rate of 1.0 is likewise
    // not passed on.
    if (volume >= 0) {
        player->SetVolume(volume);
    }
    if (rate != 1.0) {
        player->SetRate(rate);
    }
}

void Movie::Play() {
    if (!player) {
        return;
    }
    // A playing movie goes on from where it is: the resume point is that of the last stop.
    if (!playing || !player->IsRunning()) {
        // The end of the stream stops the player but leaves playing set, which is why IsRunning is
        // asked as well. Play then resumes from the last recorded position.
        player->SetTime(startPosition);
    }
    task.SetActive(true);
    playing = true;
    player->SetRunning(true);
    SendEvent(EventCode::MovieStarted);
}

void Movie::Stop() {
    if (player) {
        player->SetRunning(false);
        // Records where the next Play resumes.
        startPosition = player->Clock();
    }
    task.SetActive(false);
    // Stopping a movie that isn't playing sends no event.
    if (playing) {
        playing = false;
        SendEvent(EventCode::MovieStopped);
    }
}

// Goes back to the start by building everything anew, since the old reader was given away to the
// old player. It sends no event and leaves the movie stopped; without an open file no player
// results.
void Movie::Rewind() {
    task.SetActive(false);
    DeletePlayer();
    playing = false;
    if (entryStream && entryStream->File()) {
        entryStream->Seek(0, true);
        NewReader();
    }
    CreatePlayer();
}

void Movie::Restart() {
    Rewind();
    Play();
}

void Movie::SetVolume(int percent) {
    volume = percent;
    if (player) {
        player->SetVolume(percent);
    }
}

void Movie::SetRate(double newRate) {
    rate = newRate;
    if (player) {
        player->SetRate(newRate);
    }
}

void Movie::SetDecodeAllPictures(bool all) {
    decodeAll = all;
    if (player) {
        player->SetDecodeAllPictures(all);
    }
}

// Takes effect at the next mode decision; the old value is returned so that a caller can put it
// back.
bool Movie::SetBuffered(bool on) {
    const bool old = forceBuffered;
    forceBuffered = on;
    return old;
}

Rect Movie::FrameRect() const {
    Rect frame;
    if (player) {
        player->FrameRect(&frame);
    }
    return frame;
}

Surface* Movie::FrameSurface() const {
    return frameBuffer ? frameBuffer->FirstSurface() : nullptr;
}

void Movie::FitToFrame() {
    if (!player) {
        return;
    }
    const Rect frame = FrameRect();
    // At least one pixel each way, so a player that reports an empty frame still leaves a
    // non-empty object.
    rect.right = rect.left + std::max(frame.Width(), 1);
    rect.bottom = rect.top + std::max(frame.Height(), 1);
}

// Creates the buffer on demand, because its depth and format come from the window buffer. If there
// is no window buffer or the frame is empty, nothing is made and a later call tries again.
void Movie::EnsureFrameBuffer() {
    if (frameBuffer || !player) {
        return;
    }
    ViewHost* host = GetHost();
    Surface* buffer = host ? host->CurrentBuffer() : nullptr;
    const Rect frame = FrameRect();
    if (!buffer || frame.IsEmpty()) {
        return;
    }
    frameBuffer =
        new PictureResource(Rect::FromXywh(0, 0, frame.Width(), frame.Height()), buffer->Depth(), palette);
    // The frame buffer is copied to the window buffer, so it takes the buffer's channel layout too.
    Surface* surface = frameBuffer->FirstSurface();
    if (surface && surface->Format() != buffer->Format()) {
        surface->FreePixels();
        surface->CreatePixels(Rect::FromXywh(0, 0, frame.Width(), frame.Height()), buffer->Depth(), palette,
                              buffer->Format(), 0);
    }
}

// Chooses the drawing path anew at each call. Buffered is needed when forced, when the view is
// transparent, when the object is smaller than the frame, or when the frame lies partly off the
// window buffer. For a 320 wide frame in a 640 wide buffer, x = 600 leaves 40 columns visible and
// is buffered, while x = 700 leaves none and goes direct.
bool Movie::IsBufferedMode() {
    const auto decide = [this]() {
        if (forceBuffered || IsTransparent()) {
            return true;
        }
        if (!player) {
            return false;
        }
        Rect own;
        WindowRect(own);
        const Rect frame = FrameRect();
        if (own.Width() < frame.Width() || own.Height() < frame.Height()) {
            return true;
        }
        ViewHost* host = GetHost();
        Surface* buffer = host ? host->CurrentBuffer() : nullptr;
        if (!buffer) {
            return false;
        }
        const Rect placed = Rect::FromXywh(own.left, own.top, frame.Width(), frame.Height());
        const Rect onSurface = IntersectRects(placed, buffer->Bounds());
        return !onSurface.IsEmpty() && !(onSurface == placed);
    };
    const bool buffered = decide();
    // On the change from direct to buffered, the current picture is rendered once, since the frame
    // buffer is new or holds an older frame.
    if (buffered && !lastBuffered) {
        EnsureFrameBuffer();
        if (Surface* surface = FrameSurface(); surface && player) {
            Rect target = surface->Bounds();
            player->Render(surface, &target);
        }
    }
    lastBuffered = buffered;
    return buffered;
}

// Decodes into the private buffer and asks for a redraw when a new frame came out, so the picture
// reaches the window through Draw. Without a surface it reports NotStepped, which stops the movie
// and rules out looping.
Movie::StepResult Movie::TickBuffered(int64_t counter) {
    EnsureFrameBuffer();
    Surface* surface = FrameSurface();
    if (!surface) {
        return StepResult::NotStepped;
    }
    Rect frame = FrameRect();
    const bool more = player->Tick(counter, surface, &frame);
    if (player->TakeNewFrame()) {
        ++framesShown;
        Redraw(nullptr, nullptr, true, true);
    }
    return more ? StepResult::Running : StepResult::Ended;
}

Movie::StepResult Movie::TickDirect(int64_t counter) {
    ViewHost* host = GetHost();
    Surface* buffer = host ? host->CurrentBuffer() : nullptr;
    if (!buffer) {
        return StepResult::NotStepped;
    }
    // The lock spans both the decoding and the copy to the window.
    buffer->Lock();
    Point origin;
    GetOrigin(origin, true);
    Rect target = PlacedAt(FrameRect(), origin);
    // A frame wholly off the buffer is still stepped, but nothing is converted or copied.
    const Rect onSurface = IntersectRects(target, buffer->Bounds());
    const bool visible = !onSurface.IsEmpty();
    const bool more = player->Tick(counter, visible ? buffer : nullptr, visible ? &target : nullptr);
    if (player->TakeNewFrame()) {
        // Frames count even when off the buffer, so a movie scrolled out of view can still loop.
        ++framesShown;
        if (visible) {
            host->CopyToWindow(buffer, onSurface);
        }
    }
    buffer->Unlock();
    return more ? StepResult::Running : StepResult::Ended;
}

bool Movie::Tick() {
    if (!player) {
        return true;
    }
    // A MovieStopped handler may dispose of the movie; it stays alive until this tick is done.
    DispatchScope scope;
    const int64_t counter = platform::PerformanceCounter();
    const StepResult result = IsBufferedMode() ? TickBuffered(counter) : TickDirect(counter);
    playing = true;
    // NotStepped ends playback just as Ended does; the difference matters to the loop test in
    // OnStreamEnd.
    if (result != StepResult::Running) {
        OnStreamEnd(result);
    }
    return true;
}

// Stops player and task before sending the event, so a handler finds them already at rest. A
// looping movie therefore sends MovieStopped, then MovieStarted through Restart. If the handler
// itself rewinds or restarts, the new player has framesShown 0 and the loop test does not restart
// it again.
void Movie::OnStreamEnd(StepResult result) {
    player->SetRunning(false);
    task.SetActive(false);
    SendEvent(EventCode::MovieStopped);
    // Restarting a movie that cannot be shown, or that showed nothing, would rebuild the player on
    // every tick.
    if (loopMode == 1 && result == StepResult::Ended && framesShown > 0) {
        Restart();
    }
}

void Movie::Draw(DrawPort* port, const Rect* update) {
    if (!player || !port) {
        return;
    }
    Rect own;
    WindowRect(own);
    const Rect clipped = update ? IntersectRects(own, *update) : own;
    if (clipped.IsEmpty()) {
        return;
    }
    // This call can itself create and fill the frame buffer, so a movie that has just become
    // buffered has a picture to draw before its next tick.
    if (IsBufferedMode()) {
        // The buffered path draws the frame buffer into the object's rectangle, limited to the
        // update area.
        if (FrameSurface()) {
            frameBuffer->Draw(*port, own, &clipped);
        }
        return;
    }
    Surface* target = port->TargetSurface();
    if (!target) {
        return;
    }
    // The whole frame at the object's corner: the player draws nothing into a smaller rect, and a
    // rect of the object's size would stretch past the picture.
    Rect frame = Rect::FromXywh(own.left, own.top, FrameRect().Width(), FrameRect().Height());
    if (IntersectRects(frame, target->Bounds()).IsEmpty()) {
        return;
    }
    player->Render(target, &frame);
}

bool Movie::OnMouseDown(InputEvent* e) {
    SendEvent(EventCode::MovieMouseDown);
    return View::OnMouseDown(e);
}

bool Movie::OnMouseUp(InputEvent* e) {
    SendEvent(EventCode::MovieMouseUp);
    return View::OnMouseUp(e);
}

// A drag in progress outranks being draggable, which outranks the playable cursor. The last needs
// the movie and its tree to be both shown and enabled; otherwise cursor 0 is set.
bool Movie::OnSetCursor(InputEvent*) {
    uint16_t cursor = 0;
    if (theDraggedView == this) {
        cursor = DraggedCursor;
    } else if (draggable) {
        cursor = DraggableCursor;
    } else if (shown && enabled && IsShownInTree() && IsEnabledInTree()) {
        cursor = PlayableCursor;
    }
    SetCursorById(cursor);
    return true;
}
