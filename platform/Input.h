#pragma once

#include <cstdint>

#include "platform/Geometry.h"

namespace platform {

class Window;

// Bits of a message's key state snapshot.
enum : uint32_t {
    KS_SHIFT = 0x01,
    KS_CONTROL = 0x02,
    KS_ALT = 0x04,
    KS_LBUTTON = 0x08,
    KS_RBUTTON = 0x10,
    KS_MBUTTON = 0x20,
};

// Windows' answer shape: the high bit (negative value) when the key is down. Answers from the key
// state of the message being handled, or the live state outside message handling.
int16_t GetKeyState(int virtualKey);
// The unshifted character of a virtual key (MapVirtualKey with MAPVK_VK_TO_CHAR); 0 when none.
uint32_t MapVirtualKeyToChar(int virtualKey);

// The pointer, in screen coordinates, as of the last input seen.
bool GetCursorPos(Point& out);
Point ScreenToClient(const Window* window, Point screen);
Point ClientToScreen(const Window* window, Point client);

// While a window holds the capture, its moves and the release arrive even outside it, with
// coordinates that may be negative or past its edges.
Window* SetCapture(Window* window); // answers the previous holder
bool ReleaseCapture();
Window* GetCapture();

} // namespace platform
