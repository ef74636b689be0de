/*
 * Runs a sliding-tile puzzle on top of a playing movie: two arrays say which tile lies in each
 * cell and whether it is mirrored, and drawing copies pieces of the current movie frame
 * accordingly. Reset must build the arrays for the current grid before shuffling, sliding or
 * mirroring has any effect. Mouse presses are turned into a cell number, which leads to a slide or
 * a mirror flip, then a redraw and a check for the solved state. One cell is the hole, marked by
 * -1 in the tile array, while its tile is kept aside until the puzzle is solved. Cell positions
 * use the board size divided by the grid and rounded down, in drawing, hit testing and placing the
 * hole cover alike, so these must change together.
 */
#include "game/TileBoard.h"

#include "framework/Memory.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "movie/StreamPlayer.h"
#include "sound/SoundChannel.h"
#include "sound/SoundResource.h"
#include "stage/Application.h"
#include "stage/DrawPort.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr int OverlayZ = 5;
constexpr int HoleCoverZ = 6;

struct GridPictures {
    int cols;
    int rows;
    int overlay;
    int holeCover;
};

constexpr GridPictures KnownGrids[] = {
    {4, 3, 1010, 1012},
    {4, 4, 1020, 1022},
    {5, 5, 1030, 1032},
};
constexpr GridPictures OtherGrid = {3, 3, 1010, 1012};

// Rounds up so that a cell's size covers a fractional remainder: a width of 322 over 4 columns
// gives 81, where plain division gives 80. A divisor of zero or less gives 0.
int CeilDiv(int a, int b) {
    return b > 0 ? (a + b - 1) / b : 0;
}

// Without a redraw; the picture holds a reference of its own.
void SetPictureEntry(Picture& picture, int entryId) {
    auto* image = new PictureResource(entryId);
    picture.SetImage(image, false);
    image->Release();
}

void ReleaseSound(SoundResource*& sound) {
    if (sound) {
        sound->Release();
        sound = nullptr;
    }
}

} // namespace

TileBoard::TileBoard(int id, int taskId, int movieEntryId, int x, int y, int z, int width, int height,
                     View* parent)
    : Movie(id, taskId, movieEntryId, x, y, 0, 0, z, width, height, nullptr, parent) {
    FinishConstruction();
}

// The music channel is stopped before the music resource is released, so playback does not outlast
// the board's reference to the sound.
TileBoard::~TileBoard() {
    ReleaseSound(slideSound);
    ReleaseSound(mirrorSound);
    if (music) {
        StopMusic();
        ReleaseSound(music);
    }
    delete cellBuffer;
}

void TileBoard::FinishConstruction() {
    NewCellBuffer();
    overlay = new Picture(OverlayId, KnownGrids[0].overlay, 0, 0, OverlayZ, 0, 0, nullptr);
    holeCover = new Picture(HoleCoverId, KnownGrids[0].holeCover, 0, 0, HoleCoverZ, 0, 0, nullptr);
    AttachTo(this, overlay);
    AttachTo(this, holeCover);
    slideSound = new SoundResource(SlideSoundEntry);
    mirrorSound = new SoundResource(MirrorSoundEntry);
    music = new SoundResource(MusicEntry);
    if (Ask(QueryCode::MusicOn) != 0) {
        StartMusic();
    }
}

// The buffer's size follows the grid, so this has to run again whenever cols or rows change. Its
// depth of 15 is one that TransformCell accepts; at another depth such as 8 mirrored tiles would
// be drawn unmirrored.
void TileBoard::NewCellBuffer() {
    delete cellBuffer;
    cellBuffer = new Surface(Rect::FromXywh(0, 0, CeilDiv(rect.Width(), cols), CeilDiv(rect.Height(), rows)),
                             15, nullptr);
}

// The arrays are left alone here. The possible grids have 12, 16, 25 and 9 cells, all different,
// so comparing cell counts is enough for HasArrays to notice a real change of size; choosing the
// same size again keeps the running game.
void TileBoard::SetGridSize(int c, int r) {
    GridPictures grid = OtherGrid;
    for (const GridPictures& known : KnownGrids) {
        if (known.cols == c && known.rows == r) {
            grid = known;
        }
    }
    SetPictureEntry(*overlay, grid.overlay);
    SetPictureEntry(*holeCover, grid.holeCover);
    cols = grid.cols;
    rows = grid.rows;
    NewCellBuffer();
}

void TileBoard::Reset() {
    tileAt = std::make_unique<int32_t[]>(size_t(Cells()));
    mirrored = std::make_unique<uint8_t[]>(size_t(Cells()));
    arrayCells = Cells();
    overlay->SetShown(true, false);
    holeCover->SetShown(true, false);
    for (int i = 0; i < Cells(); ++i) {
        tileAt[i] = i;
        mirrored[i] = 0;
    }
    // MakeHole does nothing while a hole exists, so the old one has to be forgotten first. On a
    // 4x3 board it then takes tile 11 out of cell 11 and keeps it in heldTile.
    hole = -1;
    heldTile = -1;
    solvedReported = false;
    MakeHole();
}

void TileBoard::MakeHole() {
    if (!HasArrays() || hole != -1) {
        return;
    }
    const int last = Cells() - 1;
    heldTile = tileAt[last];
    SetHole(last);
}

// Overwrites whatever the cell holds, so the caller must already have moved that tile elsewhere or
// stored it in heldTile; otherwise the tile is lost.
void TileBoard::SetHole(int cell) {
    if (!HasArrays() || cell < 0 || cell >= Cells()) {
        return;
    }
    tileAt[cell] = -1;
    mirrored[cell] = 0;
    hole = cell;
    Point origin;
    GetOrigin(origin, true);
    const Point at{origin.x + rect.Width() / cols * (cell % cols),
                   origin.y + rect.Height() / rows * (cell / cols)};
    holeCover->MoveTo(at, true, false, false);
}

// The tile comes back unmirrored, because SetHole cleared the flag of this cell.
void TileBoard::RestoreHoleTile() {
    if (!HasArrays() || hole == -1) {
        return;
    }
    tileAt[hole] = heldTile;
    hole = -1;
    heldTile = -1;
}

// The mask keeps results in 0 to 0x7FFF whatever the source returns, so callers can use a
// remainder as an index without meeting a negative number.
int TileBoard::Random() {
    if (random) {
        return random() & 0x7FFF;
    }
    if (!theRandomSeeded) {
        SeedRandom();
    }
    return std::rand() & 0x7FFF;
}

// The hole moves only by legal single steps, so the tile order can be undone by play; a random
// permutation would not guarantee that. MakeHole comes first because a solved game has given its
// hole back.
void TileBoard::Shuffle() {
    if (!HasArrays()) {
        return;
    }
    Stop();
    MakeHole();
    const int steps = StepsPerCell * Cells();
    for (int step = 0; step < steps; ++step) {
        // Keeps the application's tasks running during the long loop: a 4x3 board takes 6000 steps
        // and ticks 24 times, the first at step 0.
        if (step % StepsPerTick == 0) {
            if (shuffleTick) {
                shuffleTick();
            } else if (theApp) {
                theApp->Tick();
            }
        }
        const int c = hole % cols;
        const int r = hole / cols;
        int target = hole;
        switch (Random() % 4) {
        case 0:
            target = c > 0 ? hole - 1 : hole;
            break;
        case 1:
            target = c < cols - 1 ? hole + 1 : hole;
            break;
        case 2:
            target = r > 0 ? hole - cols : hole;
            break;
        case 3:
            target = r < rows - 1 ? hole + cols : hole;
            break;
        }
        // At a border target equals hole, so the cell is copied onto itself and the step changes
        // nothing.
        tileAt[hole] = tileAt[target];
        mirrored[hole] = mirrored[target];
        SetHole(target);
    }
    for (int i = 0; i < cols; ++i) {
        for (int j = 0; j < rows; ++j) {
            const int cell = i + cols * j;
            if (cell != hole) {
                mirrored[cell] = uint8_t(Random() & 1);
            }
        }
    }
    // A walk can come home with no tile mirrored; a game must not begin solved.
    if (IsSolvedArrangement()) {
        // The offset skips the hole: with 12 cells and the hole at 11, the sum runs from 12 to 22
        // and the remainder from 0 to 10.
        const int cell = (hole + 1 + Random() % (Cells() - 1)) % Cells();
        mirrored[cell] = 1;
    }
    solvedReported = false;
    Redraw(nullptr, nullptr, true, true);
    CheckSolved();
    Restart();
}

// Sizes below one pixel per cell are refused before the divisions, which would otherwise divide by
// zero. The strip left by rounding belongs to no cell: at width 322 and 4 columns, x = 321 gives
// column 4 and so -1.
int TileBoard::CellAt(Point p) const {
    const int w = rect.Width();
    const int h = rect.Height();
    if (w <= 0 || h <= 0 || w < cols || h < rows || p.x < 0 || p.y < 0) {
        return -1;
    }
    const int column = p.x / (w / cols);
    const int row = p.y / (h / rows);
    if (column >= cols || row >= rows) {
        return -1;
    }
    return column + cols * row;
}

// With the hole at 11 on a 4x3 board, cells 3 and 7 qualify by column and 8, 9 and 10 by row.
bool TileBoard::CanSlide(int cell) const {
    if (!HasArrays() || hole == -1 || cell < 0 || cell >= Cells() || peek || cell == hole) {
        return false;
    }
    return cell % cols == hole % cols || cell / cols == hole / cols;
}

void TileBoard::Slide(int cell) {
    if (peek || !CanSlide(cell)) {
        return;
    }
    // Tiles move one cell toward the hole: each cell from the hole to the clicked one takes its
    // neighbour's tile.
    const int step = cell % cols == hole % cols ? (cell > hole ? cols : -cols) : (cell > hole ? 1 : -1);
    // With the hole at 11 and cell 3 clicked on a 4x3 board, step is -4: cell 11 takes from 7,
    // then 7 from 3. Mirror flags travel with their tiles, and SetHole may empty cell 3 only after
    // its tile has been copied.
    for (int at = hole; at != cell; at += step) {
        tileAt[at] = tileAt[at + step];
        mirrored[at] = mirrored[at + step];
    }
    SetHole(cell);
    Redraw(nullptr, nullptr, true, true);
    CheckSolved();
}

void TileBoard::ToggleMirror(int cell) {
    if (peek || !HasArrays() || cell < 0 || cell >= Cells()) {
        return;
    }
    mirrored[cell] = !mirrored[cell];
    Redraw(nullptr, nullptr, true, true);
    CheckSolved();
}

bool TileBoard::IsSolvedArrangement() const {
    if (!HasArrays()) {
        return false;
    }
    for (int c = 0; c < Cells(); ++c) {
        if (c != hole && (tileAt[c] != c || mirrored[c])) {
            return false;
        }
    }
    return true;
}

void TileBoard::CheckSolved() {
    // Once a game is solved, mirroring a tile and back again is not a second solution.
    if (solvedReported || !IsSolvedArrangement()) {
        return;
    }
    // Set before the event goes out, so that a handler leading back here cannot report the same
    // game twice.
    solvedReported = true;
    SendEvent(EventCode::BoardSolved);
    RestoreHoleTile();
    overlay->SetShown(false, false);
    holeCover->SetShown(false, false);
}

// With left held and right newly down, only right is returned. When no button is new, the full
// state is used instead of nothing.
int TileBoard::PressedButtons(const InputEvent& e) const {
    const int pressed = e.buttons & ~heldButtons;
    return pressed != 0 ? pressed : e.buttons;
}

bool TileBoard::OnMouseDown(InputEvent* e) {
    // Must be worked out before heldButtons is overwritten, or no button would look new.
    const int pressed = PressedButtons(*e);
    heldButtons = e->buttons;
    if (View::OnMouseDown(e)) {
        return true;
    }
    // A board without a picture takes no input.
    if (!player || FrameRect().IsEmpty()) {
        return false;
    }
    Point origin;
    GetOrigin(origin, true);
    const int cell = CellAt(Point{e->x - origin.x, e->y - origin.y});
    // Once solved, hole is -1 and so matches a point outside every cell as well. During a game
    // such a point passes on, and a left press there sends PictureClicked.
    if (cell == hole) {
        return false;
    }
    if (pressed & ButtonLeft) {
        if (CanSlide(cell)) {
            slideSound->Play(SoundKey, 440.0f);
            Slide(cell);
        } else {
            SendEvent(EventCode::PictureClicked);
        }
    } else if (HasArrays() && cell != -1 && !peek) {
        mirrorSound->Play(SoundKey, 440.0f);
        ToggleMirror(cell);
    }
    return true;
}

bool TileBoard::OnMouseUp(InputEvent* e) {
    heldButtons = e->buttons;
    return View::OnMouseUp(e);
}

bool TileBoard::OnMouseMove(InputEvent* e) {
    heldButtons = e->buttons;
    return Movie::OnMouseMove(e);
}

bool TileBoard::OnSetCursor(InputEvent* e) {
    Point origin;
    GetOrigin(origin, true);
    const int cell = CellAt(Point{e->x - origin.x, e->y - origin.y});
    if (cell == hole) {
        return false;
    }
    SetCursorById(CanSlide(cell) ? Movie::PlayableCursor : 0);
    return true;
}

void TileBoard::SetPeek(bool on) {
    if (on == peek) {
        return;
    }
    // After a solution there is no hole to cover.
    holeCover->SetShown(!on && hole != -1, false);
    peek = on;
    Redraw(nullptr, nullptr, true, true);
}

void TileBoard::StartMusic() {
    music->loopCount = MusicLoops;
    if (!music->PlayOnNewChannel(&musicChannel, SoundKey, 440.0f)) {
        musicChannel = nullptr;
    }
}

// Clearing the pointer at the end makes repeated calls harmless.
void TileBoard::StopMusic() {
    if (!musicChannel) {
        return;
    }
    musicChannel->Stop();
    musicChannel->finished = true;
    musicChannel->Release();
    musicChannel = nullptr;
}

void TileBoard::RestartMusic() {
    StopMusic();
    if (music) {
        StartMusic();
    }
}

void TileBoard::TransformCell(Surface* surface, int mode) {
    if (!surface || mode != MirrorMode || (surface->Depth() != 15 && surface->Depth() != 16)) {
        return;
    }
    SurfaceLock lock(surface);
    if (!lock.HasPixels()) {
        return;
    }
    const int width = surface->Width();
    for (int y = 0; y < surface->Height(); ++y) {
        // Both accepted depths use two bytes per pixel, so reversing 16-bit units keeps each pixel
        // whole. Only the visible width is reversed, not any padding after it.
        auto* row = reinterpret_cast<uint16_t*>(surface->Row(y));
        std::reverse(row, row + width);
    }
}

void TileBoard::Draw(DrawPort* port, const Rect* update) {
    if (peek || !HasArrays()) {
        Movie::Draw(port, update);
        return;
    }
    EnsureFrameBuffer();
    Surface* frame = FrameSurface();
    if (!frame || !port) {
        return;
    }
    if (player) {
        Rect frameRect = FrameRect();
        player->Render(frame, &frameRect);
    }
    const int w = rect.Width();
    const int h = rect.Height();
    if (w < cols || h < rows) {
        return;
    }
    const int cellW = w / cols;
    const int cellH = h / rows;
    Rect own;
    WindowRect(own);
    const Rect clip = update ? IntersectRects(own, *update) : own;
    if (clip.IsEmpty()) {
        return;
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const int cell = j + cols * i;
            const int tile = tileAt[cell];
            if (tile < 0 || tile >= Cells()) {
                continue; // the hole: the cover shows there
            }
            // Positions round down but sizes round up, so with a remainder neighbours overlap by a
            // pixel instead of leaving a gap: at width 322, cells start at 0, 80, 160 and 240,
            // each 81 wide.
            const Rect dst =
                Rect::FromXywh(own.left + cellW * j, own.top + cellH * i, CeilDiv(w, cols), CeilDiv(h, rows));
            DrawCell(*port, *frame, clip, dst, tile, mirrored[cell] != 0);
        }
    }
}

void TileBoard::DrawCell(DrawPort& port, Surface& frame, const Rect& clip, const Rect& dst, int tile,
                         bool flip) {
    const int cellW = rect.Width() / cols;
    const int cellH = rect.Height() / rows;
    // The tile number gives the source area in the frame: tile 6 on a 4x3 board with 80 by 60
    // cells comes from (160, 60).
    const Rect home = Rect::FromXywh(cellW * (tile % cols), cellH * (tile / cols), dst.Width(), dst.Height());
    const Rect shown = IntersectRects(dst, clip);
    if (shown.IsEmpty()) {
        return;
    }
    // The part of the cell that shows, in the cell's own coordinates.
    const Rect part = OffsetRect(shown, -dst.left, -dst.top);
    if (!flip) {
        frame.Draw(port, OffsetRect(part, home.left, home.top), shown);
        return;
    }
    if (!cellBuffer) {
        return;
    }
    // The whole cell is copied even when only part shows, because the visible left side of a
    // mirrored tile comes from the right side of its home area.
    frame.DrawToSurface(*cellBuffer, home, Rect::FromXywh(0, 0, home.Width(), home.Height()));
    TransformCell(cellBuffer, MirrorMode);
    cellBuffer->Draw(port, part, shown);
}
