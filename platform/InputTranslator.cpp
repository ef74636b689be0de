/*
 * Turns SDL events into an ordered list of actions, then carries that list out. Translate picks a
 * handler by event type; the handlers update the button and modifier mask, find the target window
 * and append actions without running window code. Apply later queues or sends the messages and
 * notes window state changes, in list order. The mask is published as the live key state whenever
 * an event changes it and is copied into each message, so a handler sees the keys as they were at
 * that event.
 */
#include "platform/InputTranslator.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/AppShell.h"
#include "platform/Cp1252.h"
#include "platform/Input.h"
#include "platform/Runtime.h"
#include "platform/Window.h"

namespace platform {
namespace {

// The hit-test code placed in the low word of WM_SETCURSOR's lParam.
constexpr intptr_t HTCLIENT = 1;

// An id whose window is not, or no longer, created counts as unknown, so callers need only test
// for null.
Window* Lookup(uint32_t windowId) {
    Window* w = detail::WindowFromNativeId(windowId);
    return w && w->IsCreated() ? w : nullptr;
}

bool Usable(const Window* w) {
    return w && w->IsEnabled() && w->IsVisible() && !w->IsMinimized();
}

// Covers just the keys identified by position; 0 sends the caller on to the key code.
int VirtualKeyFromScancode(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_SEMICOLON:
        return VK_OEM_1;
    case SDL_SCANCODE_EQUALS:
        return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA:
        return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS:
        return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD:
        return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH:
        return VK_OEM_2;
    case SDL_SCANCODE_GRAVE:
        return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET:
        return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH:
        return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET:
        return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE:
        return VK_OEM_7;
    case SDL_SCANCODE_KP_0:
        return VK_NUMPAD0;
    case SDL_SCANCODE_KP_ENTER:
        return VK_RETURN;
    case SDL_SCANCODE_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS:
        return VK_ADD;
    case SDL_SCANCODE_KP_MINUS:
        return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD:
        return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE:
        return VK_DIVIDE;
    default:
        // SDL numbers keypad 1 to 9 in a row with 0 after 9, hence the separate case for 0. Keypad
        // 3 gives 0x60 + 1 + 2 = 0x63.
        if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9)
            return VK_NUMPAD0 + 1 + (code - SDL_SCANCODE_KP_1);
        return 0;
    }
}

// Keys whose messages carry KF_EXTENDED. The choice rests on the virtual key alone, so keys
// sharing a code cannot differ here.
bool IsExtendedKey(int vk) {
    switch (vk) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_DIVIDE:
        return true;
    default:
        return false;
    }
}

} // namespace

// The scan code is tried first, then the key code, so a keypad digit becomes a VK_NUMPAD code and
// not a plain digit.
int VirtualKeyFromSdl(const SDL_Keysym& keysym) {
    // Keypad and punctuation keys by position; letters and digits by what the layout prints.
    if (int vk = VirtualKeyFromScancode(keysym.scancode))
        return vk;
    SDL_Keycode sym = keysym.sym;
    // Without a scan code (scripted input) the key code says the same: keypad codes carry their scan
    // code, punctuation is its US character.
    if (sym & SDLK_SCANCODE_MASK) {
        // Clearing the mask bit leaves the scan code that SDL embedded in the key code.
        if (int vk = VirtualKeyFromScancode(static_cast<SDL_Scancode>(sym & ~SDLK_SCANCODE_MASK)))
            return vk;
    }
    static constexpr struct {
        SDL_Keycode sym;
        int vk;
    } punctuation[] = {
        {SDLK_SEMICOLON, VK_OEM_1},    {SDLK_EQUALS, VK_OEM_PLUS},   {SDLK_COMMA, VK_OEM_COMMA},
        {SDLK_MINUS, VK_OEM_MINUS},    {SDLK_PERIOD, VK_OEM_PERIOD}, {SDLK_SLASH, VK_OEM_2},
        {SDLK_BACKQUOTE, VK_OEM_3},    {SDLK_LEFTBRACKET, VK_OEM_4}, {SDLK_BACKSLASH, VK_OEM_5},
        {SDLK_RIGHTBRACKET, VK_OEM_6}, {SDLK_QUOTE, VK_OEM_7}};
    for (const auto& p : punctuation)
        if (p.sym == sym)
            return p.vk;
    // SDL names letters by their lower-case character while virtual keys use upper case: 'c' gives
    // 'A' + 2, which is 'C'.
    if (sym >= SDLK_a && sym <= SDLK_z)
        return 'A' + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9)
        return '0' + (sym - SDLK_0);
    // F1 to F12 are consecutive in both numberings: F10 gives 0x70 + 9 = 0x79.
    if (sym >= SDLK_F1 && sym <= SDLK_F12)
        return VK_F1 + (sym - SDLK_F1);
    switch (sym) {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    // Both sides fold into the generic code, as the key state mask does not tell them apart
    // either.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    case SDLK_PRINTSCREEN:
        return VK_SNAPSHOT;
    case SDLK_NUMLOCKCLEAR:
        return VK_NUMLOCK;
    case SDLK_SCROLLLOCK:
        return VK_SCROLL;
    case SDLK_LGUI:
        return VK_LWIN;
    case SDLK_RGUI:
        return VK_RWIN;
    case SDLK_APPLICATION:
        return VK_APPS;
    default:
        return 0;
    }
}

// Replaces the three modifier bits and leaves the button bits alone, since key events say nothing
// about buttons.
void InputTranslator::SetModifiers(uint16_t mod) {
    keyState &= ~(KS_SHIFT | KS_CONTROL | KS_ALT);
    if (mod & KMOD_SHIFT)
        keyState |= KS_SHIFT;
    if (mod & KMOD_CTRL)
        keyState |= KS_CONTROL;
    if (mod & KMOD_ALT)
        keyState |= KS_ALT;
    detail::SetLiveKeyState(keyState);
}

// Button bits are rebuilt first because SetModifiers ends by publishing the whole mask; in the
// other order the live state would miss the buttons.
void InputTranslator::Resync(uint16_t sdlModifiers, uint32_t sdlButtons) {
    keyState &= ~(KS_LBUTTON | KS_RBUTTON | KS_MBUTTON);
    if (sdlButtons & SDL_BUTTON_LMASK)
        keyState |= KS_LBUTTON;
    if (sdlButtons & SDL_BUTTON_RMASK)
        keyState |= KS_RBUTTON;
    if (sdlButtons & SDL_BUTTON_MMASK)
        keyState |= KS_MBUTTON;
    SetModifiers(sdlModifiers);
}

// The KS_ and MK_ bits differ in value, so each is mapped: left button with Shift is 0x09 in
// keyState and 0x05 here. Alt has no MK_ bit and is left out.
uint32_t InputTranslator::MouseFlags() const {
    uint32_t flags = 0;
    if (keyState & KS_LBUTTON)
        flags |= MK_LBUTTON;
    if (keyState & KS_RBUTTON)
        flags |= MK_RBUTTON;
    if (keyState & KS_MBUTTON)
        flags |= MK_MBUTTON;
    if (keyState & KS_SHIFT)
        flags |= MK_SHIFT;
    if (keyState & KS_CONTROL)
        flags |= MK_CONTROL;
    return flags;
}

void InputTranslator::Translate(const SDL_Event& event, std::vector<InputAction>& out) {
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        Mouse(event, out);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        Key(event, out);
        break;
    case SDL_TEXTINPUT:
        Text(event, out);
        break;
    case SDL_WINDOWEVENT:
        WindowEvent(event, out);
        break;
    case SDL_QUIT: {
        AppShell* app = AppShell::Instance();
        // A quit request belongs to no window, so it goes to the main window, or to the top window
        // when there is none. With neither, nothing is produced.
        Window* target = app && app->GetMainWindow() ? app->GetMainWindow() : GetTopWindow();
        if (target)
            out.push_back({InputAction::Send, Message{target, WM_CLOSE, 0, 0, keyState}});
        break;
    }
    default:
        break; // the wheel and everything else are not used
    }
}

// Works in this order: update the held mask, find the source window, remember the pointer, choose
// the target, emit. An early return therefore drops only the message, not the state gathered
// before it.
void InputTranslator::Mouse(const SDL_Event& event, std::vector<InputAction>& out) {
    bool motion = event.type == SDL_MOUSEMOTION;
    uint32_t windowId = motion ? event.motion.windowID : event.button.windowID;
    int32_t ex = motion ? event.motion.x : event.button.x;
    int32_t ey = motion ? event.motion.y : event.button.y;
    Window* source = Lookup(windowId);
    uint32_t message = WM_MOUSEMOVE;
    if (!motion) {
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        uint32_t bit = 0;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT:
            bit = KS_LBUTTON;
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        case SDL_BUTTON_RIGHT:
            bit = KS_RBUTTON;
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        case SDL_BUTTON_MIDDLE:
            bit = KS_MBUTTON; // held mask only: the middle button gives no message
            message = 0;
            break;
        default:
            return;
        }
        // Done before the window is checked, so a release over an unknown window still clears its
        // bit and the button does not stay held.
        keyState = down ? keyState | bit : keyState & ~bit;
        detail::SetLiveKeyState(keyState);
        if (!message)
            return;
    }
    if (!source)
        return;
    // Event coordinates are relative to the source window, but a capture may redirect the message
    // to another one. Screen coordinates link the two: x 20 in a window at 100 is 120 on screen,
    // and -180 for a capturing window at 300.
    Point screen = ClientToScreen(source, {ex, ey});
    detail::SetCursorScreenPos(screen);
    Window* capture = GetCapture();
    Window* target = capture ? capture : source;
    // A disabled target gets nothing, even when it holds the capture.
    if (!target->IsEnabled())
        return;
    Point client = ScreenToClient(target, screen);
    // Only uncaptured input must hit the client area of a usable window. A capturing window skips
    // these tests and gets no WM_SETCURSOR, so drags beyond its edges continue.
    if (!capture) {
        if (!Usable(target) || !target->GetClientRect().Contains(client.x, client.y))
            return;
        // Low word hit-test code, high word mouse message: a left press gives 0x02010001.
        uint32_t hit = static_cast<uint32_t>(HTCLIENT) | (message << 16);
        // Sent rather than queued, so the cursor is settled before the mouse message listed after
        // it is taken from the queue.
        out.push_back({InputAction::Send, Message{target, WM_SETCURSOR, reinterpret_cast<uintptr_t>(target),
                                                  static_cast<intptr_t>(hit), keyState}});
    }
    // The point is packed into signed 16-bit halves, so a client x of -180 survives and
    // PointParamX reads it back.
    out.push_back({InputAction::Queue,
                   Message{target, message, MouseFlags(), MakePointParam(client.x, client.y), keyState}});
}

// One key event gives a key message and, for control characters, a WM_CHAR right after it.
// Printable characters come through Text instead.
void InputTranslator::Key(const SDL_Event& event, std::vector<InputAction>& out) {
    bool down = event.type == SDL_KEYDOWN;
    // Comes before any return, so the mask follows the keyboard even when no window takes the key.
    SetModifiers(event.key.keysym.mod);
    int vk = VirtualKeyFromSdl(event.key.keysym);
    Window* target = Lookup(event.key.windowID);
    // Events without a known window go to the window that has the focus.
    if (!target)
        target = GetFocusWindow();
    if (!vk || !target || !target->IsEnabled())
        return;
    bool alt = (keyState & KS_ALT) != 0;
    uint32_t flags = (alt ? uint32_t(KF_ALTDOWN) : 0u) | (IsExtendedKey(vk) ? uint32_t(KF_EXTENDED) : 0u);
    // KF_REPEAT means the key was already down. That holds for auto-repeat and for every release,
    // which is why a key-up sets it together with KF_UP.
    if (down && event.key.repeat)
        flags |= KF_REPEAT;
    if (!down)
        flags |= KF_UP | KF_REPEAT;
    // Alt combinations, and F10 even without Alt, use the system key messages.
    uint32_t message =
        (alt || vk == VK_F10) ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // Repeat count 1 in the low word, SDL's scan code cut to eight bits above it, flags on top. An
    // auto-repeated Up arrow (scan code 0x52, flags 0x4100) gives 0x41520001.
    intptr_t param = MakeKeyParam(1, flags, static_cast<uint32_t>(event.key.keysym.scancode));
    out.push_back(
        {InputAction::Queue, Message{target, message, static_cast<uintptr_t>(vk), param, keyState}});
    // Characters come from presses only, auto-repeats included, and not while Alt is held.
    if (!down || alt)
        return;
    // The characters SDL does not type: control characters.
    uint32_t character = 0;
    // Control with a letter gives codes 1 to 26: Ctrl+C is 'C' - 'A' + 1 = 3.
    if ((keyState & KS_CONTROL) && vk >= 'A' && vk <= 'Z')
        character = static_cast<uint32_t>(vk - 'A' + 1);
    else if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE)
        character = static_cast<uint32_t>(vk);
    // Appended after the key-down and with the same param, so the handler meets the key before its
    // character.
    if (character)
        out.push_back({InputAction::Queue, Message{target, WM_CHAR, character, param, keyState}});
}

// Relies on the mask left by the latest key event, as a text event carries no modifiers.
void InputTranslator::Text(const SDL_Event& event, std::vector<InputAction>& out) {
    // Typed text with Control or Alt held would duplicate the characters made from the keys.
    if (keyState & (KS_ALT | KS_CONTROL))
        return;
    Window* target = Lookup(event.text.windowID);
    if (!target)
        target = GetFocusWindow();
    if (!target || !target->IsEnabled())
        return;
    const char* typed = event.text.text;
    // The length is bounded by the event's fixed array, so the read stays inside it even without a
    // terminator.
    std::string text = Utf8ToCp1252(std::string_view(typed, strnlen(typed, sizeof event.text.text)));
    // In cp1252 each byte is one character and gets its own WM_CHAR. The cast through uint8_t
    // keeps 0xE9 as 0xE9; a signed char would widen to a huge wParam.
    for (char c : text)
        out.push_back({InputAction::Queue,
                       Message{target, WM_CHAR, static_cast<uint8_t>(c), MakeKeyParam(1, 0, 0), keyState}});
}

void InputTranslator::WindowEvent(const SDL_Event& event, std::vector<InputAction>& out) {
    Window* w = Lookup(event.window.windowID);
    if (!w)
        return;
    // For window state actions Apply reads only the window from this message; the close case fills
    // in the rest.
    Message msg{w, 0, 0, 0, keyState};
    switch (event.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
        out.push_back({InputAction::Expose, msg});
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        out.push_back({InputAction::FocusGained, msg});
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        out.push_back({InputAction::FocusLost, msg});
        break;
    case SDL_WINDOWEVENT_MOVED:
        // For a move, data1 and data2 hold the new x and y.
        out.push_back({InputAction::Moved, msg, event.window.data1, event.window.data2});
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        out.push_back({InputAction::Minimized, msg});
        break;
    case SDL_WINDOWEVENT_RESTORED:
        out.push_back({InputAction::Restored, msg});
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The close button becomes a system command, unlike SDL_QUIT, which sends WM_CLOSE
        // directly.
        msg.message = WM_SYSCOMMAND;
        msg.wParam = SC_CLOSE;
        out.push_back({InputAction::Send, msg});
        break;
    default:
        break;
    }
}

// Runs window code through SendMessage and the window calls, so windows may vanish between two
// actions.
bool InputTranslator::Apply(const std::vector<InputAction>& actions) {
    bool lostFocus = false;
    for (const InputAction& a : actions) {
        Window* w = a.msg.window;
        // A sent message may have destroyed a window named by a later action.
        const auto& all = AllWindows();
        // Compares pointers only, so a destroyed window is never dereferenced. The list is fetched
        // anew for each action.
        if (std::find(all.begin(), all.end(), w) == all.end())
            continue;
        switch (a.kind) {
        case InputAction::Queue:
            detail::QueueInput(a.msg);
            break;
        case InputAction::Send:
            SendMessage(w, a.msg.message, a.msg.wParam, a.msg.lParam);
            break;
        case InputAction::Expose:
            // Marks the whole window for painting and presents it at once, without waiting for the
            // message loop to reach a paint.
            w->InvalidateRect(nullptr);
            w->PresentAll();
            break;
        case InputAction::FocusGained:
            detail::SetFocusWindow(w);
            detail::SetActiveWindowPtr(w);
            detail::SetAppActive(true);
            // A gain cancels an earlier loss in the same batch. When focus moves between two of
            // the program's windows, loss then gain answers false; gain then loss answers true.
            lostFocus = false;
            break;
        case InputAction::FocusLost:
            lostFocus = true;
            break;
        case InputAction::Moved:
            w->NoteNativeMove(a.x, a.y);
            break;
        case InputAction::Minimized:
            w->NoteNativeMinimized(true);
            break;
        case InputAction::Restored:
            w->NoteNativeMinimized(false);
            break;
        }
    }
    return lostFocus;
}

} // namespace platform
