/*
 * Maps cursor ids to fixed cursor objects and pictures, and remembers which cursor is on show. A
 * caller gets a pointer from LoadCursor and passes it to SetCursor, which tells the backend about
 * a change by id. FindCursorImage answers the same ids with pixel rows for the three hand shapes
 * and null for the arrow and wait ids. The shown pointer is shared by the whole process and has no
 * lock.
 */
#include "platform/Cursor.h"

#include "platform/Backend.h"

namespace platform {
namespace {

// Open hand: fingers spread, for something that can be dragged.
const char* const openHand[] = {
    "       XX       ", "   XX X..XXX    ", "  X..XX..X..X   ", "  X..XX..X..X X ",
    "   X..X..X..XX.X", "   X..X..X..X..X", " XX X.......X..X", "X..XX..........X",
    "X...X.........X ", " X............X ", "  X...........X ", "  X..........X  ",
    "   X.........X  ", "    X.......X   ", "     X......X   ", "     X......X   ",
};

// Closed hand: the fist that holds what is being dragged.
const char* const closedHand[] = {
    "                ", "                ", "                ", "    XX XX XX    ",
    "   X..X..X..XX  ", "   X........X.X ", "    X..........X", "   XX..........X",
    "  X.X..........X", "  X...........X ", "  X...........X ", "   X.........X  ",
    "    X........X  ", "     X......X   ", "     X......X   ", "                ",
};

// Pointing hand: a finger over something that can be clicked.
const char* const pointingHand[] = {
    "     XX         ", "    X..X        ", "    X..X        ", "    X..X        ",
    "    X..XXX      ", "    X..X..XXX   ", "    X..X..X..XX ", "XXX X..X..X..X.X",
    "X..XX........X.X", " X..X..........X", "  X............X", "  X...........X ",
    "   X..........X ", "    X........X  ", "     X.......X  ", "     XXXXXXXXX  ",
};

// FindCursorImage picks these by position, so the order must match its switch, and each size must
// match the rows above.
const CursorImage images[] = {
    {openHand, 16, 16, 8, 8},
    {closedHand, 16, 16, 8, 8},
    {pointingHand, 16, 16, 5, 0},
};

const Cursor arrow{IDC_ARROW};
const Cursor wait{IDC_WAIT};
const Cursor draggable{IDC_DRAGGABLE};
const Cursor dragging{IDC_DRAGGING};
const Cursor clickable{IDC_CLICKABLE};

// Returns a reference to the pointer itself, so SetCursor can assign through it. It starts at the
// arrow and is never null.
const Cursor*& Shown() {
    static const Cursor* shown = &arrow;
    return shown;
}

} // namespace

const CursorImage* FindCursorImage(int id) {
    switch (id) {
    case IDC_DRAGGABLE:
        return &images[0];
    case IDC_DRAGGING:
        return &images[1];
    case IDC_CLICKABLE:
        return &images[2];
    default:
        return nullptr;
    }
}

const Cursor* LoadCursor(int id) {
    switch (id) {
    case IDC_ARROW:
        return &arrow;
    case IDC_WAIT:
        return &wait;
    case IDC_DRAGGABLE:
        return &draggable;
    case IDC_DRAGGING:
        return &dragging;
    case IDC_CLICKABLE:
        return &clickable;
    default:
        return nullptr;
    }
}

// The pointer is kept, not copied, so a cursor passed in must outlive its time on show.
const Cursor* SetCursor(const Cursor* cursor) {
    const Cursor* previous = Shown();
    Shown() = cursor ? cursor : &arrow;
    // Compares addresses, not ids: passing null while the arrow is on show makes no backend call.
    if (Shown() != previous)
        CurrentBackend().ShowCursorShape(Shown()->id);
    return previous;
}

int CurrentCursorId() {
    return Shown()->id;
}

} // namespace platform
