#pragma once

#include "framework/Task.h"
#include "framework/TypeCode.h"
#include "movie/PlayableObject.h"

#include <cstdint>

class Movie;
class Palette;
class PictureResource;
class Stream;
class StreamBitReader;
class StreamPlayer;
class Surface;

// The idle task embedded in a movie: each step is one tick of the movie.
class MovieTask : public Task {
public:
    MovieTask(Movie& movie, int id);

    bool Step(int counter) override;

    Movie& movie;
};

// Plays an 'MPG ' entry of the media container in the scene: a system stream through the
// demultiplexer, anything else as a bare video stream. In direct mode the player converts its
// pictures straight into the window's offscreen buffer; in buffered mode into a frame buffer of the
// movie's own, which is drawn like a picture. Reports MovieMouseDown, MovieMouseUp, MovieStarted and
// MovieStopped (also at the end of the stream) with its id.
class Movie : public PlayableObject {
public:
    static constexpr TypeCode EntryType = TypeCode("MPG ");
    static constexpr int ReaderBufferSize = 4096;
    static constexpr uint32_t PackStartCode = 0x000001BA;
    static constexpr uint16_t DraggedCursor = 106;
    static constexpr uint16_t DraggableCursor = 105;
    static constexpr uint16_t PlayableCursor = 107;

    // A width and height both above 0 fix the size; otherwise the movie takes its frame's size. An
    // entry id of 0 makes a movie without a stream.
    Movie(int id, int taskId, int entryId, int x, int y, int flagA, int flagB, int z, int width, int height,
          Palette* palette, View* parent);
    ~Movie() override;

    void Draw(DrawPort* port, const Rect* rect) override;
    bool OnMouseDown(InputEvent* e) override;
    bool OnMouseUp(InputEvent* e) override;
    bool OnKeyDown(KeyEvent*) override { return false; }
    bool OnSetCursor(InputEvent* e) override;

    // Runs from the resume point; without a player nothing starts and nothing is reported.
    void Play() override;
    // Pauses at the current position.
    void Stop() override;
    // Back to the start, stopped, with a new player.
    void Rewind() override;
    bool IsPlaying() override { return playing; }
    void SetVolume(int percent) override;
    void Reserved1(int) override {}
    // 1 restarts the movie when its stream ends.
    void SetLoop(int mode) override { loopMode = mode; }
    int Reserved2() override { return 0; }
    void Reserved3() override {}
    int Reserved4() override { return 0; }

    virtual void Restart();
    virtual void SetRate(double rate);
    // Builds and prepares the player for the reader; the task is left inactive.
    virtual void CreatePlayer();

    // Every picture decoded, none passed over however late.
    void SetDecodeAllPictures(bool all);
    // Answers the previous value.
    bool SetBuffered(bool on);
    // Also makes the frame buffer, and fills it, when buffered mode begins.
    bool IsBufferedMode();
    void EnsureFrameBuffer();
    // Takes the frame's size, keeping the top-left corner.
    void FitToFrame();
    // One tick: steps the player and presents what it shows; always true.
    bool Tick();

    StreamPlayer* Player() const { return player; }
    PictureResource* FrameBuffer() const { return frameBuffer; }
    // The frame buffer's surface, or null.
    Surface* FrameSurface() const;
    // The player's frame rect; empty without a player.
    Rect FrameRect() const;

    MovieTask task;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    bool forceBuffered = false;
    bool lastBuffered = false;
    StreamBitReader* reader = nullptr; // passes to the player
    StreamPlayer* player = nullptr;
    bool playing = false;
    Stream* entryStream = nullptr;
    bool fixedSize = false;
    PictureResource* frameBuffer = nullptr; // counted
    Palette* palette = nullptr;             // not counted
    int64_t startPosition = 0;

private:
    enum class StepResult { NotStepped, Ended, Running };

    void OpenEntry(int entryId);
    void NewReader();
    void DeletePlayer();
    void ApplySettings();
    StepResult TickBuffered(int64_t counter);
    StepResult TickDirect(int64_t counter);
    void OnStreamEnd(StepResult result);

    // Settings that live in the player, kept here so that a new player gets them too.
    bool decodeAll = false;
    int volume = -1; // -1: the player's own
    double rate = 1.0;
    // Pictures presented since the player was built: a loop restarts only a stream that shows some.
    int framesShown = 0;
};
