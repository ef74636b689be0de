/*
 * Answers key state, pointer and capture queries in the shape of the Windows calls. Key state
 * comes from the message queue's current snapshot. The pointer comes from the backend, with one
 * remembered position as fallback. The capture holder lives in the detail functions, and the
 * backend is told of its changes.
 */
#include "platform/Input.h"

#include "platform/Backend.h"
#include "platform/Messages.h"
#include "platform/Runtime.h"
#include "platform/Window.h"

namespace platform {
namespace {

// The last known pointer, written by both GetCursorPos and SetCursorScreenPos.
Point& CursorScreenPos() {
    static Point pos;
    return pos;
}

} // namespace

// The snapshot keeps one bit per modifier, so left and right codes answer alike. Keys without a
// bit read as up.
int16_t GetKeyState(int virtualKey) {
    uint32_t state = CurrentMessageKeyState();
    uint32_t bit = 0;
    switch (virtualKey) {
    case VK_SHIFT:
    case 0xA0: // left and right variants
    case 0xA1:
        bit = KS_SHIFT;
        break;
    case VK_CONTROL:
    case 0xA2:
    case 0xA3:
        bit = KS_CONTROL;
        break;
    case VK_MENU:
    case 0xA4:
    case 0xA5:
        bit = KS_ALT;
        break;
    case VK_LBUTTON:
        bit = KS_LBUTTON;
        break;
    case VK_RBUTTON:
        bit = KS_RBUTTON;
        break;
    case VK_MBUTTON:
        bit = KS_MBUTTON;
        break;
    default:
        return 0;
    }
    // 0xFF80 becomes -128: negative as callers expect, with the low (toggle) bit clear.
    return (state & bit) ? static_cast<int16_t>(0xFF80) : 0;
}

uint32_t MapVirtualKeyToChar(int vk) {
    // These virtual-key codes equal the ASCII codes of their characters.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return static_cast<uint32_t>(vk);
    // For example 0x67 gives '0' + 0x67 - 0x60, which is '7'.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return static_cast<uint32_t>('0' + vk - VK_NUMPAD0);
    switch (vk) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
        return static_cast<uint32_t>(vk);
    case VK_MULTIPLY:
        return '*';
    case VK_ADD:
        return '+';
    case VK_SUBTRACT:
        return '-';
    case VK_DECIMAL:
        return '.';
    case VK_DIVIDE:
        return '/';
    // The punctuation keys as a US layout has them.
    case VK_OEM_1:
        return ';';
    case VK_OEM_PLUS:
        return '=';
    case VK_OEM_COMMA:
        return ',';
    case VK_OEM_MINUS:
        return '-';
    case VK_OEM_PERIOD:
        return '.';
    case VK_OEM_2:
        return '/';
    case VK_OEM_3:
        return '`';
    case VK_OEM_4:
        return '[';
    case VK_OEM_5:
        return '\\';
    case VK_OEM_6:
        return ']';
    case VK_OEM_7:
        return '\'';
    default:
        return 0;
    }
}

bool GetCursorPos(Point& out) {
    Point live;
    // When the backend cannot tell, the position remembered from earlier input stands, so the call
    // still succeeds.
    if (CurrentBackend().QueryPointer(live))
        CursorScreenPos() = live;
    out = CursorScreenPos();
    return true;
}

// The window rectangle's corner serves as the client origin: with left at 100, screen x 130
// becomes 30. Without a window the point passes through unchanged.
Point ScreenToClient(const Window* window, Point screen) {
    if (!window)
        return screen;
    Rect r = window->GetWindowRect();
    return {screen.x - r.left, screen.y - r.top};
}

Point ClientToScreen(const Window* window, Point client) {
    if (!window)
        return client;
    Rect r = window->GetWindowRect();
    return {client.x + r.left, client.y + r.top};
}

Window* SetCapture(Window* window) {
    Window* previous = detail::CaptureWindow();
    // A window not yet created leaves the holder as it is. Null is let through and clears the
    // capture.
    if (window && !window->IsCreated())
        return previous;
    detail::SetCaptureWindow(window);
    CurrentBackend().Capture(window);
    return previous;
}

bool ReleaseCapture() {
    // The holder is cleared before the backend call, and a release without a holder never reaches
    // the backend.
    if (detail::CaptureWindow()) {
        detail::SetCaptureWindow(nullptr);
        CurrentBackend().Capture(nullptr);
    }
    return true;
}

Window* GetCapture() {
    return detail::CaptureWindow();
}

namespace detail {
void SetCursorScreenPos(Point screen) {
    CursorScreenPos() = screen;
}
} // namespace detail

} // namespace platform
