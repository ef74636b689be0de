#pragma once

#include "movie/Movie.h"
#include "scene/Picture.h"

#include <cstdint>
#include <functional>
#include <memory>

class SoundChannel;
class SoundResource;
class Surface;

// The playing field: a movie whose picture is cut into cols x rows cells, one of them the hole.
// Each cell shows the home area of the tile lying in it, mirrored left to right when flagged. A
// left click slides the run between a tile and the hole one step toward the hole; any other button
// mirrors the tile. BoardSolved goes up once per game, when every tile is home and unmirrored.
class TileBoard : public Movie {
public:
    static constexpr int OverlayId = 14397;
    static constexpr int HoleCoverId = 14398;
    static constexpr int SlideSoundEntry = 1040;
    static constexpr int MirrorSoundEntry = 1042;
    static constexpr int MusicEntry = 1043;
    static constexpr int MusicLoops = 100;
    static constexpr int SoundKey = 0x7FFF;
    static constexpr int StepsPerCell = 500;
    static constexpr int StepsPerTick = 256;
    static constexpr int MirrorMode = 2;

    // Draws numbers 0 to 0x7FFF.
    using RandomSource = std::function<int()>;

    TileBoard(int id, int taskId, int movieEntryId, int x, int y, int z, int width, int height, View* parent);
    ~TileBoard() override;

    void Draw(DrawPort* port, const Rect* rect) override;
    bool OnMouseDown(InputEvent* e) override;
    bool OnMouseUp(InputEvent* e) override;
    bool OnMouseMove(InputEvent* e) override;
    bool OnSetCursor(InputEvent* e) override;

    // 4x3, 4x4 and 5x5 have pictures of their own; any other size becomes 3x3.
    void SetGridSize(int cols, int rows);
    // Every tile home and unmirrored, the hole in the last cell: a new game.
    void Reset();
    // A random walk of the hole and random mirror flags; never leaves the board solved.
    void Shuffle();
    void SetPeek(bool on);
    void RestartMusic();
    void StopMusic();

    // p relative to the board's top-left corner; -1 outside every cell.
    int CellAt(Point local) const;
    bool CanSlide(int cell) const;
    void Slide(int cell);
    void ToggleMirror(int cell);
    void SetHole(int cell);
    void MakeHole();
    void RestoreHoleTile();
    void CheckSolved();
    // Mode 2 mirrors a 15- or 16-bit surface left to right; other modes do nothing.
    static void TransformCell(Surface* surface, int mode);

    // Stand-ins for tests: the shuffle's generator (C rand by default, seeded from the time once)
    // and what the shuffle runs to keep the application's tasks going (Application::Tick).
    void SetRandomSource(RandomSource source) { random = std::move(source); }
    void SetShuffleTick(std::function<void()> tick) { shuffleTick = std::move(tick); }

    int Cells() const { return cols * rows; }
    // Arrays made for the current grid: a size change leaves the old ones unused until Reset.
    bool HasArrays() const { return tileAt && mirrored && arrayCells == Cells(); }
    bool IsSolvedArrangement() const;

    Surface* cellBuffer = nullptr;
    int32_t cols = 4;
    int32_t rows = 3;
    std::unique_ptr<int32_t[]> tileAt;
    std::unique_ptr<uint8_t[]> mirrored;
    int32_t arrayCells = 0;
    int32_t heldTile = -1;
    int32_t hole = -1;
    bool peek = true;
    SoundResource* slideSound = nullptr;
    SoundResource* mirrorSound = nullptr;
    SoundResource* music = nullptr;
    SoundChannel* musicChannel = nullptr;
    Picture* overlay = nullptr;
    Picture* holeCover = nullptr;
    // BoardSolved went up in this game.
    bool solvedReported = false;

private:
    void FinishConstruction();
    void NewCellBuffer();
    void StartMusic();
    int Random();
    int PressedButtons(const InputEvent& e) const;
    void DrawCell(DrawPort& port, Surface& frame, const Rect& clip, const Rect& dst, int tile, bool flip);

    RandomSource random;
    std::function<void()> shuffleTick;
    // The buttons held after the last mouse message the board saw: a press's own button is the one
    // that was not held before.
    uint16_t heldButtons = 0;
};
