/*
 * Drives a sliding tile board through mouse events and direct calls, then checks its cell arrays,
 * sounds, reported events and drawn pixels. The fixture writes the media entries, opens them as a
 * scene and hangs the board under a parent listener that records what the board reports. Fixture
 * tests call NewBoard first, because the helpers use the board pointer it sets. SetGridSize
 * followed by Reset gives a usable grid; sliding, mirroring and shuffling then change tileAt,
 * mirrored and hole together. Drawing tests read the pixels back from the scene's host buffer.
 */
#include "game/TileBoard.h"

#include "graphics/PictureResource.h"
#include "sound/SoundChannel.h"
#include "sound/SoundMixer.h"
#include "sound/SoundResource.h"
#include "tests/movie/MovieFixture.h"
#include "tests/sound/FakeSoundDevice.h"
#include "tests/sound/SoundTestSupport.h"
#include "writers/PictureWriter.h"
#include "writers/SoundWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using namespace movietest;

constexpr int MovieEntry = 5000;
constexpr int BoardId = 8300;

PictureWriter::Layer Flat(int width, int height) {
    PictureWriter::Layer l;
    l.width = width;
    l.height = height;
    l.depth = 24;
    l.format = Bgr24;
    l.pixels.assign(size_t(width * height * 3), 0x40);
    return l;
}

// The movie, the six grid pictures and the three sounds of the board.
MsfWriter BoardMedia(bool withMovie = true) {
    MsfWriter msf;
    if (withMovie) {
        msf.Add(MovieEntry, TypeCode("MPG "), VideoStream("G I0 P3 B1 B2", 48, 32));
    }
    for (int id : {1010, 1012, 1020, 1022, 1030, 1032}) {
        // Entries ending in 0 are the overlays, 320 wide like the default board; those ending in 2
        // are the hole covers, so 1012 % 10 = 2 gives an 80x60 picture.
        msf.Add(uint16_t(id), TypeCode("RIX "), PictureWriter::Rix({Flat(id % 10 == 0 ? 320 : 80, 60)}));
    }
    for (int id : {TileBoard::SlideSoundEntry, TileBoard::MirrorSoundEntry, TileBoard::MusicEntry}) {
        msf.Add(uint16_t(id), TypeCode("WAVE"), SoundWriter::PcmWave(22050, 8, 1, Bytes(2000, 0x80)));
    }
    return msf;
}

// Answers MusicOn and counts the board's events.
class BoardParent : public Listener {
public:
    using Listener::Listener;
    bool Query(QueryCode code, intptr_t, intptr_t, intptr_t* out) override {
        if (code == QueryCode::MusicOn) {
            *out = musicOn;
            return true;
        }
        return false;
    }
    int Count(EventCode code) const { return int(std::count(events.begin(), events.end(), int(code))); }
    int musicOn = 0;
};

// A board in a scene, with a mixer whose device never pulls, so every sound started stays on its
// channel to be counted.
class BoardTest : public ::testing::Test {
protected:
    explicit BoardTest(bool withMovie = true) : scene(BoardMedia(withMovie)) {}

    // The music answer, the random source and the shuffle tick go in before the first Reset, so a
    // test has to set musicOn before calling this. Peek is switched off last, because nothing
    // slides while it is on.
    TileBoard* NewBoard(int width = 320, int height = 240, int c = 4, int r = 3) {
        parent = new BoardParent(&scene.root);
        parent->musicOn = musicOn;
        board = new TileBoard(BoardId, 78, MovieEntry, 0, 0, 1, width, height, parent);
        board->SetRandomSource([this] { return int(rng() & 0x7FFF); });
        board->SetShuffleTick([this] { ++ticks; });
        board->SetGridSize(c, r);
        board->Reset();
        board->SetPeek(false);
        return board;
    }

    // Sounds of `sound` waiting on the mixer's channels.
    int Playing(SoundSource* sound) {
        ScopedLock hold(&mixer.lock);
        int n = 0;
        for (ListNode* c = mixer.channels.head; c; c = c->next) {
            auto* entry = static_cast<SoundQueueEntry*>(static_cast<SoundChannel*>(c)->queue.head);
            // A channel with an empty queue has a null head and adds 0. Only the first entry of a
            // queue is compared, so sounds waiting behind it are not counted.
            n += entry && entry->Source() == sound;
        }
        return n;
    }

    // Sends a press and a release but returns what the press answered. The release matters to the
    // next call: the board tells a new button from one still held, so a button left down would
    // change how the following click is read.
    bool Click(int x, int y, uint16_t buttons) {
        InputEvent e;
        e.x = x;
        e.y = y;
        e.buttons = buttons;
        const bool handled = board->OnMouseDown(&e);
        InputEvent up;
        up.x = x;
        up.y = y;
        board->OnMouseUp(&up);
        return handled;
    }
    // The centre of a cell of the 320x240 board in window coordinates.
    Point Centre(int cell) const {
        // Whole-number cell sizes with no offset for the rect's corner, so this holds while the
        // board sits at 0,0. On the 4x3 board cell 9 is column 1 of row 2, which gives (80 + 40,
        // 160 + 40) = (120, 200).
        const int w = board->rect.Width() / board->cols;
        const int h = board->rect.Height() / board->rows;
        return Point{w * (cell % board->cols) + w / 2, h * (cell / board->cols) + h / 2};
    }
    std::vector<int> Tiles() const {
        return std::vector<int>(board->tileAt.get(), board->tileAt.get() + board->Cells());
    }
    std::vector<int> Mirrors() const {
        return std::vector<int>(board->mirrored.get(), board->mirrored.get() + board->Cells());
    }
    // Writes straight into the arrays, past the move rules, the sounds and the solved check. Both
    // vectors need an entry for each cell, and the -1 among the tiles decides where the hole is;
    // heldTile stays as Reset left it.
    void Arrange(const std::vector<int>& tiles, const std::vector<int>& mirrors) {
        for (int i = 0; i < board->Cells(); ++i) {
            board->tileAt[i] = tiles[size_t(i)];
            board->mirrored[i] = uint8_t(mirrors[size_t(i)]);
            if (tiles[size_t(i)] == -1) {
                board->hole = i;
            }
        }
    }

    // Declaration order counts: the mixer takes the device's address, so the device is built
    // first, and the scene follows both so that it is destroyed while they still exist.
    RegisteredSoundFormats formats;
    FakeSoundDevice device{PcmFormat(22050, 8, false, SampleEncoding::Unsigned)};
    SoundMixer mixer{&device, 16};
    MovieScene scene;
    std::mt19937 rng{12345};
    int ticks = 0;
    int musicOn = 0;
    BoardParent* parent = nullptr;
    TileBoard* board = nullptr;
};

// Three of the sizes are kept, while 6x2 and 0x0 fall back to 3x3. The same board goes through
// them in turn, so a size is also checked after a different one was in use.
TEST_F(BoardTest, ResetPutsTheHoleInTheLastCellOfEachSize) {
    struct Case {
        int c, r;
        int cols, rows;
        int overlayWidth;
    } cases[] = {
        {4, 3, 4, 3, 320}, {4, 4, 4, 4, 320}, {5, 5, 5, 5, 320}, {6, 2, 3, 3, 320}, {0, 0, 3, 3, 320}};
    NewBoard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c * 10 + c.r);
        board->SetGridSize(c.c, c.r);
        board->Reset();
        EXPECT_EQ(board->cols, c.cols);
        EXPECT_EQ(board->rows, c.rows);
        const int last = c.cols * c.rows - 1;
        EXPECT_EQ(board->hole, last);
        EXPECT_EQ(board->heldTile, last);
        EXPECT_EQ(board->tileAt[last], -1);
        EXPECT_EQ(board->overlay->rect.Width(), c.overlayWidth);
        EXPECT_TRUE(board->overlay->shown);
        EXPECT_TRUE(board->holeCover->shown);
        // The cell buffer is rounded up, while cells are placed at rounded-down steps. With three
        // columns the buffer is (320 + 2) / 3 = 107 wide, but the last column starts at 106 * 2 =
        // 212.
        EXPECT_EQ(board->cellBuffer->Width(), (320 + c.cols - 1) / c.cols);
        EXPECT_EQ(board->cellBuffer->Height(), (240 + c.rows - 1) / c.rows);
        const Rect cover = board->holeCover->rect;
        EXPECT_EQ(cover.left, 320 / c.cols * (last % c.cols));
        EXPECT_EQ(cover.top, 240 / c.rows * (last / c.cols));
    }
    board->SetGridSize(4, 4);
    EXPECT_EQ(board->overlay->Image()->entryId, 1020);
    board->SetGridSize(6, 2);
    EXPECT_EQ(board->overlay->Image()->entryId, 1010);
    EXPECT_EQ(board->holeCover->Image()->entryId, 1012);
}

// Between SetGridSize and Reset the board has no cell arrays, so clicking, shuffling and drawing
// must all cope without them. The old arrays had 12 entries, and using them for cell 23 or 24 of
// the new grid would run past their end.
TEST_F(BoardTest, AGridSizeChangeBeforeTheResetUsesNoArrayOfTheOldSize) {
    NewBoard();
    board->SetGridSize(5, 5);
    EXPECT_FALSE(board->HasArrays());
    EXPECT_FALSE(board->CanSlide(20));
    EXPECT_TRUE(Click(Centre(24).x, Centre(24).y, ButtonLeft)) << "PictureClicked, nothing slides";
    Click(Centre(23).x, Centre(23).y, ButtonRight);
    board->Shuffle();
    DrawPort port(scene.host.buffer.get());
    board->Draw(&port, nullptr);
    board->Reset();
    EXPECT_TRUE(board->HasArrays());
    EXPECT_EQ(board->hole, 24);
}

// The width of 373 does not divide by four: cells are 93 wide, four of them end at 372, and the
// pixel column at x = 372 belongs to no cell. The hole is at 11, so cells 3 and 7 above it and 8
// in its row can slide, but 6 cannot.
TEST_F(BoardTest, CellAtAndCanSlide) {
    NewBoard(373, 240);
    struct Case {
        Point p;
        int cell;
        bool canSlide;
    } cases[] = {
        {{0, 0}, 0, false},     {{92, 79}, 0, false}, {{93, 0}, 1, false},     {{279, 0}, 3, true},
        {{372, 10}, -1, false}, {{0, 160}, 8, true},  {{279, 160}, 11, false}, {{200, 100}, 6, false},
        {{279, 100}, 7, true},  {{-1, 5}, -1, false}, {{5, 240}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.x * 1000 + c.p.y);
        EXPECT_EQ(board->CellAt(c.p), c.cell);
        EXPECT_EQ(board->CanSlide(c.cell), c.canSlide);
    }
    for (const Case& c : cases) {
        InputEvent e;
        e.x = c.p.x;
        e.y = c.p.y;
        // The hole is the one place that sets no cursor. A point outside the grid has cell -1,
        // which is not the hole, so it still gets cursor 0.
        const bool set = board->OnSetCursor(&e);
        EXPECT_EQ(set, c.cell != board->hole);
        if (set) {
            EXPECT_EQ(theCurrentCursorId, c.canSlide ? Movie::PlayableCursor : 0);
        }
    }
    board->SetPeek(true);
    EXPECT_FALSE(board->CanSlide(3)) << "nothing slides while peeking";
    // Three pixels over four columns give a cell width of 0, so CellAt has to answer -1 before
    // dividing by it.
    board->rect = Rect::FromXywh(0, 0, 3, 240);
    EXPECT_EQ(board->CellAt(Point{0, 0}), -1) << "narrower than the columns";
}

// A click moves the whole run of tiles between it and the hole by one cell, with one sound for the
// run, and the clicked cell becomes the hole. A mirror flag travels with its tile: the one set on
// cell 9 ends on cell 10, the one set on cell 1 on cell 5.
TEST_F(BoardTest, SlidesCarryTilesAndMirrorFlagsTowardTheHole) {
    NewBoard();
    // Row: the hole at 11, a click on 9 moves 9 and 10 right.
    board->mirrored[9] = 1;
    EXPECT_TRUE(Click(Centre(9).x, Centre(9).y, ButtonLeft));
    EXPECT_EQ(Tiles(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 9, 10}));
    EXPECT_EQ(Mirrors(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(board->hole, 9);
    // Column: a click on 1 moves 1 and 5 down.
    board->mirrored[1] = 1;
    EXPECT_TRUE(Click(Centre(1).x, Centre(1).y, ButtonLeft));
    EXPECT_EQ(Tiles(), (std::vector<int>{0, -1, 2, 3, 4, 1, 6, 7, 8, 5, 9, 10}));
    EXPECT_EQ(Mirrors(), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(board->hole, 1);
    EXPECT_EQ(Playing(board->slideSound), 2);
    // Neither row nor column: no sound, PictureClicked.
    EXPECT_TRUE(Click(Centre(11).x, Centre(11).y, ButtonLeft));
    EXPECT_EQ(parent->Count(EventCode::PictureClicked), 1);
    EXPECT_EQ(Playing(board->slideSound), 2);
    // The hole itself is not handled, whatever the button.
    EXPECT_FALSE(Click(Centre(1).x, Centre(1).y, ButtonRight));
    EXPECT_EQ(Playing(board->mirrorSound), 0);
}

// The second press arrives with no release before it and carries both button bits, so the board
// must find the new button by comparing with those it saw before. Going by the left bit alone
// would take it for a slide.
TEST_F(BoardTest, TheButtonOfThePressDecidesNotTheButtonsHeld) {
    NewBoard();
    InputEvent left;
    left.x = Centre(0).x;
    left.y = Centre(0).y;
    left.buttons = ButtonLeft;
    board->OnMouseDown(&left); // not in the hole's row or column: PictureClicked
    InputEvent right = left;
    right.buttons = ButtonLeft | ButtonRight; // the left still held
    board->OnMouseDown(&right);
    EXPECT_EQ(board->mirrored[0], 1) << "mirrored, not slid";
    EXPECT_EQ(Playing(board->mirrorSound), 1);
    EXPECT_EQ(Playing(board->slideSound), 0);
    InputEvent middle = left;
    middle.buttons = ButtonMiddle;
    InputEvent released;
    board->OnMouseUp(&released);
    board->OnMouseDown(&middle);
    EXPECT_EQ(board->mirrored[0], 0) << "any other button mirrors";
}

TEST_F(BoardTest, PeekShowsThePlainMovieAndTakesNoMoves) {
    NewBoard();
    board->SetPeek(true);
    EXPECT_FALSE(board->holeCover->shown);
    const std::vector<int> before = Tiles();
    Click(Centre(10).x, Centre(10).y, ButtonLeft);
    Click(Centre(3).x, Centre(3).y, ButtonRight);
    EXPECT_EQ(Tiles(), before);
    EXPECT_EQ(Mirrors(), std::vector<int>(12, 0));
    EXPECT_EQ(Playing(board->mirrorSound), 0) << "no mirror sound for a mirror that does not happen";
    EXPECT_EQ(Playing(board->slideSound), 0);
    board->SetPeek(false);
    EXPECT_TRUE(board->holeCover->shown);
}

// A fresh board already has its tiles in order, but Reset reports no solution. The first toggle
// turns tile 0 over and breaks the order; the second turns it back and is the move that sends
// BoardSolved.
TEST_F(BoardTest, BoardSolvedGoesUpOncePerGame) {
    NewBoard();
    board->ToggleMirror(0);
    EXPECT_EQ(parent->Count(EventCode::BoardSolved), 0);
    board->ToggleMirror(0);
    EXPECT_EQ(parent->Count(EventCode::BoardSolved), 1);
    EXPECT_EQ(board->hole, -1) << "the held tile is back";
    EXPECT_EQ(board->tileAt[11], 11);
    EXPECT_FALSE(board->overlay->shown);
    EXPECT_FALSE(board->holeCover->shown);
    // After the solution: left clicks are refused, mirroring still works but solves nothing again.
    Click(Centre(10).x, Centre(10).y, ButtonLeft);
    EXPECT_EQ(Playing(board->slideSound), 0);
    Click(Centre(3).x, Centre(3).y, ButtonRight);
    Click(Centre(3).x, Centre(3).y, ButtonRight);
    EXPECT_EQ(parent->Count(EventCode::BoardSolved), 1);
    // Peek after the solution does not bring the hole cover back over a real tile.
    board->SetPeek(true);
    board->SetPeek(false);
    EXPECT_FALSE(board->holeCover->shown);
    // A new game may be solved again.
    board->Reset();
    board->ToggleMirror(2);
    board->ToggleMirror(2);
    EXPECT_EQ(parent->Count(EventCode::BoardSolved), 2);
}

// Tiles in order along the rows with the hole taken out: the board can be solved only when the
// permutation's parity and the hole's distance from its home agree.
bool Solvable(const std::vector<int>& tiles, int cols, int rows, int hole) {
    std::vector<int> p = tiles;
    // The hole stands for the held tile, the highest number, which makes p a permutation of 0 to n
    // - 1.
    p[size_t(hole)] = cols * rows - 1;
    int inversions = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        for (size_t j = i + 1; j < p.size(); ++j) {
            inversions += p[i] > p[j];
        }
    }
    // One step of the hole swaps two entries, which flips the parity of the inversions, and
    // changes the distance by one, so the sum stays even. With the hole moved from 11 to 10 on a
    // 4x3 board, 11 stands before 10 for one inversion and the distance is 1, in total 2.
    const int distance = (cols - 1 - hole % cols) + (rows - 1 - hole / cols);
    return (inversions + distance) % 2 == 0;
}

TEST_F(BoardTest, ShufflesKeepTheBoardSolvableAndNeverSolved) {
    NewBoard();
    struct Size {
        int c, r;
        int ticks;
    } sizes[] = {{4, 3, 24}, {4, 4, 32}, {5, 5, 49}};
    for (const Size& s : sizes) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(s.c * 100 + s.r * 10 + round);
            board->SetGridSize(s.c, s.r);
            // The generator is not reseeded between rounds, so the shuffles of a size draw on
            // different numbers, while the tick count must come out the same.
            board->Reset();
            ticks = 0;
            board->Shuffle();
            EXPECT_EQ(ticks, s.ticks);
            std::vector<int> tiles = Tiles();
            ASSERT_EQ(std::count(tiles.begin(), tiles.end(), -1), 1);
            EXPECT_EQ(tiles[size_t(board->hole)], -1);
            EXPECT_EQ(board->mirrored[board->hole], 0);
            std::vector<int> sorted = tiles;
            // With the held tile back in the hole, the sorted list must be 0 to n - 1, which shows
            // that no tile was lost or doubled.
            sorted[size_t(board->hole)] = board->heldTile;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < s.c * s.r; ++i) {
                EXPECT_EQ(sorted[size_t(i)], i);
            }
            EXPECT_TRUE(Solvable(tiles, s.c, s.r, board->hole));
            EXPECT_FALSE(board->IsSolvedArrangement());
            EXPECT_TRUE(board->IsPlaying()) << "the movie runs again";
        }
    }
    EXPECT_EQ(parent->Count(EventCode::BoardSolved), 0);
}

TEST_F(BoardTest, AShuffleThatWalksHomeIsNotLeftSolved) {
    NewBoard();
    // Left, right, left, right...: the hole comes home; even numbers leave every tile unmirrored.
    int step = 0;
    board->SetRandomSource([&step] {
        const int s = step++;
        return s < 6000 ? (s % 2 == 0 ? 0 : 1) : 2;
    });
    board->Shuffle();
    EXPECT_EQ(board->hole, 11);
    EXPECT_FALSE(board->IsSolvedArrangement());
    const std::vector<int> mirrors = Mirrors();
    // The walk was undone and the hole is home, so this one mirrored tile is what keeps the board
    // from starting out solved.
    EXPECT_EQ(std::count(mirrors.begin(), mirrors.end(), 1), 1);
    EXPECT_EQ(parent->Count(EventCode::BoardSolved), 0);
}

TEST_F(BoardTest, MusicStartsWhenAskedAndStopsWithTheBoard) {
    musicOn = 1;
    NewBoard();
    ASSERT_NE(board->musicChannel, nullptr);
    EXPECT_EQ(board->music->loopCount, TileBoard::MusicLoops);
    EXPECT_EQ(Playing(board->music), 1);
    board->RestartMusic();
    EXPECT_EQ(Playing(board->music), 1) << "the old channel was stopped";
    board->StopMusic();
    EXPECT_EQ(board->musicChannel, nullptr);
    EXPECT_EQ(Playing(board->music), 0);
    board->RestartMusic();
    SoundResource* music = board->music;
    // The extra reference keeps the sound object alive past Dispose, so its address can still be
    // compared with what the channels play. The Release below gives it back.
    music->AddRef();
    board->Dispose();
    EXPECT_EQ(Playing(music), 0) << "the board's music ends with it";
    music->Release();
}

// The frame buffer's pixel (x, y) holds x mod 128 and y mod 256, so every drawn pixel says where in
// the frame it came from.
uint16_t Code(int x, int y) {
    // Seven bits of x and eight of y fill 15 bits and leave the top one clear: Code(130, 3) is 2 |
    // 3 << 7 = 386. x repeats after 128 pixels, while y is unique within the 240 rows.
    return uint16_t((x & 127) | (y & 255) << 7);
}

TEST_F(BoardTest, EachCellShowsItsTilesHomeAreaMirroredWhereFlagged) {
    struct Case {
        int width, height, c, r;
    } cases[] = {{373, 240, 4, 3}, {320, 240, 5, 5}, {320, 240, 4, 4}};
    NewBoard();
    for (const Case& s : cases) {
        SCOPED_TRACE(s.width);
        board->rect = Rect::FromXywh(30, 40, s.width, s.height);
        board->SetGridSize(s.c, s.r);
        board->Reset();
        std::vector<int> tiles(size_t(s.c * s.r));
        std::vector<int> mirrors(tiles.size());
        for (size_t i = 0; i < tiles.size(); ++i) {
            tiles[i] = int((i * 7 + 3) % tiles.size()); // 7 is prime to 12, 16 and 25
            mirrors[i] = int(i % 2);
        }
        // The highest tile number is the held one, so its cell becomes the hole: cell 8 on the 4x3
        // board, 3 on 5x5 and 4 on 4x4.
        tiles[std::find(tiles.begin(), tiles.end(), int(tiles.size()) - 1) - tiles.begin()] = -1;
        Arrange(tiles, mirrors);
        // On the 5x5 board the hole is at the odd cell 3, which the loop has flagged; a hole
        // carries no mirror flag.
        board->mirrored[board->hole] = 0;
        if (board->frameBuffer) {
            board->frameBuffer->Release();
        }
        board->frameBuffer = new PictureResource(Rect::FromXywh(0, 0, s.width, s.height), 15, nullptr);
        Surface* frame = board->FrameSurface();
        for (int y = 0; y < s.height; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(frame->Row(y));
            for (int x = 0; x < s.width; ++x) {
                row[x] = Code(x, y);
            }
        }
        scene.host.Clear();
        DrawPort port(scene.host.buffer.get());
        board->Draw(&port, nullptr);
        const int cellW = s.width / s.c;
        const int cellH = s.height / s.r;
        const int drawnW = (s.width + s.c - 1) / s.c;
        const int drawnH = (s.height + s.r - 1) / s.r;
        int wrong = 0;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                // The last cell drawn over a pixel wins: cells overlap where drawnW > cellW.
                const int col = std::min(x / cellW, s.c - 1);
                const int row = std::min(y / cellH, s.r - 1);
                const int cell = col + s.c * row;
                const int t = board->tileAt[cell];
                const uint16_t got = scene.host.Pixel(30 + x, 40 + y);
                if (t < 0) {
                    // The cells left of and above the hole may spill their extra pixels into it,
                    // so its first drawnW - cellW columns and drawnH - cellH rows are let off. At
                    // a width of 373 that is one column, 94 - 93.
                    wrong += got != 0 && x >= cellW * col + (drawnW - cellW) &&
                             y >= cellH * row + (drawnH - cellH);
                    continue;
                }
                int dx = x - cellW * col;
                const int dy = y - cellH * row;
                if (board->mirrored[cell]) {
                    // Mirroring runs over the drawn width, not the step: with 94 drawn pixels the
                    // cell's first one shows column 93 of the tile's home area.
                    dx = drawnW - 1 - dx;
                }
                wrong += got != Code(cellW * (t % s.c) + dx, cellH * (t / s.c) + dy);
            }
        }
        EXPECT_EQ(wrong, 0);
        const Rect own = Rect::FromXywh(30, 40, s.width, s.height);
        EXPECT_EQ(scene.host.WrittenAnywhere(), scene.host.Written(own)) << "nothing outside the board";
        // A partial update draws only inside it.
        scene.host.Clear();
        const Rect update = Rect::FromXywh(100, 90, 57, 33);
        board->Draw(&port, &update);
        EXPECT_EQ(scene.host.WrittenAnywhere(), scene.host.Written(update));
        // Half is a loose bound because the hole stays blank: in the 4x4 case it covers 10 * 23 =
        // 230 of the update's 1881 pixels.
        EXPECT_GT(scene.host.Written(update), 57 * 33 / 2);
    }
}

TEST(TransformCellTest, MirrorsEachRowOfTwoBytePixels) {
    // A width of 1 has nothing to swap, 5 keeps its middle pixel, and 94 is the drawn cell width
    // of the 373-pixel board above. The value y * 1000 + x differs for each pixel, so one taken
    // from the wrong row shows too.
    for (int width : {1, 2, 5, 94}) {
        SCOPED_TRACE(width);
        Surface s(Rect::FromXywh(0, 0, width, 3), 15);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                reinterpret_cast<uint16_t*>(s.Row(y))[x] = uint16_t(y * 1000 + x);
            }
        }
        TileBoard::TransformCell(&s, TileBoard::MirrorMode);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                EXPECT_EQ(reinterpret_cast<uint16_t*>(s.Row(y))[x], uint16_t(y * 1000 + width - 1 - x));
            }
        }
        TileBoard::TransformCell(&s, 1);
        TileBoard::TransformCell(nullptr, TileBoard::MirrorMode);
        EXPECT_EQ(reinterpret_cast<uint16_t*>(s.Row(0))[0], uint16_t(width - 1)) << "other modes do nothing";
    }
}

class BoardWithoutMovieTest : public BoardTest {
protected:
    BoardWithoutMovieTest() : BoardTest(false) {}
};

TEST_F(BoardWithoutMovieTest, DrawsNothingAndTakesNoInput) {
    NewBoard();
    EXPECT_EQ(board->Player(), nullptr);
    board->Shuffle();
    // Taken after Shuffle, so the test does not depend on whether a board without a movie
    // shuffles.
    const std::vector<int> before = Tiles();
    DrawPort port(scene.host.buffer.get());
    board->Draw(&port, nullptr);
    EXPECT_EQ(scene.host.WrittenAnywhere(), 0);
    const int hole = board->hole;
    // Picks a cell beside the hole in the same row of four, which a board with a movie would
    // slide, so the refusal comes from the missing movie.
    const int neighbour = hole % 4 > 0 ? hole - 1 : hole + 1;
    EXPECT_FALSE(Click(Centre(neighbour).x, Centre(neighbour).y, ButtonLeft));
    EXPECT_FALSE(Click(Centre(neighbour).x, Centre(neighbour).y, ButtonRight));
    EXPECT_EQ(Tiles(), before);
    scene.Run(10);
}

} // namespace
