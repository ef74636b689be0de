#pragma once

#include <cstdint>

namespace platform {

enum : int {
    IDC_ARROW = 0,       // also the class cursor of every window
    IDC_DRAGGABLE = 105, // open hand
    IDC_DRAGGING = 106,  // closed hand
    IDC_CLICKABLE = 107, // pointing hand
    IDC_WAIT = 32514,
};

// A cursor shape; owned by the layer, valid for the program's life.
struct Cursor {
    int id = IDC_ARROW;
};

// The cursor of an id, or null when there is none (callers fall back to the arrow).
const Cursor* LoadCursor(int id);
// Shows the cursor (null shows the arrow); answers the previous one.
const Cursor* SetCursor(const Cursor* cursor);
// The id of the cursor on show.
int CurrentCursorId();

// The project's own cursor pictures, 32x32: 'X' black, '.' white, ' ' clear; hot spot given.
struct CursorImage {
    const char* const* rows;
    int width;
    int height;
    int hotX;
    int hotY;
};
const CursorImage* FindCursorImage(int id);

} // namespace platform
