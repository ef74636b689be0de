/*
 * Implements top-level windows on the Win32 model: a Window holds its own state and pixels and
 * calls the current backend to bring the native window into line. One process-wide state records
 * the registered windows in z order and which has focus, activation and capture; CreateEx enters a
 * window there and DestroyWindow takes it out. Messages enter at WindowProc and go to virtual
 * handlers; base handlers such as OnPaint return through Default to DefWindowProc, using a stack
 * of messages in progress. For painting, InvalidateRect gathers an area, BeginPaint hands it out,
 * and PresentRect queues what TakePresentRects passes on.
 */
#include "platform/Window.h"

#include <algorithm>
#include <new>

#include "platform/AppShell.h"
#include "platform/Backend.h"
#include "platform/Cursor.h"
#include "platform/Input.h"
#include "platform/Runtime.h"
#include "platform/SingleInstance.h"

namespace platform {
namespace {

struct WindowState {
    // Not owned: a window enters in CreateEx and leaves in DestroyWindow, which its destructor
    // also calls.
    std::vector<Window*> windows; // z order, bottom first
    Window* focus = nullptr;
    Window* active = nullptr;
    Window* capture = nullptr;
    bool appActive = false;
    bool modalBoxOpen = false;
    // Ids of windows without a native one (message-only windows, headless windows) start far above
    // the small ids SDL numbers its windows with, so that an event is never taken for the wrong window.
    uint32_t nextId = 0x40000000;
};

WindowState& State() {
    // Never destroyed: a static window may be destroyed after it otherwise.
    static WindowState& state = *new WindowState;
    return state;
}

// The messages being handled, innermost last.
std::vector<Message>& DispatchStack() {
    static std::vector<Message>& stack = *new std::vector<Message>;
    return stack;
}

// Compares the pointer without following it, so it may be asked about a window that has already
// been deleted.
bool IsLive(const Window* window) {
    const auto& v = AllWindows();
    return std::find(v.begin(), v.end(), window) != v.end();
}

// Upper limit on a window's side, so that a bad size cannot ask for an absurd framebuffer.
constexpr int32_t MaxSide = 16384;

} // namespace

const std::vector<Window*>& AllWindows() {
    return State().windows;
}
// May answer a hidden or message-only window, since those are registered as well.
Window* GetTopWindow() {
    return State().windows.empty() ? nullptr : State().windows.back();
}
Window* GetFocusWindow() {
    return State().focus;
}
Window* GetActiveWindow() {
    return State().active;
}

namespace detail {

void RegisterWindow(Window* window) {
    WindowState& s = State();
    // CreateEx calls the backend before registering, so an id that is already set is kept.
    if (!window->nativeId)
        window->nativeId = s.nextId++;
    s.windows.push_back(window);
    RaiseInZOrder(window);
}

// Focus and activation are not handed to another window; they stay null until someone sets them.
void UnregisterWindow(Window* window) {
    WindowState& s = State();
    s.windows.erase(std::remove(s.windows.begin(), s.windows.end(), window), s.windows.end());
    if (s.focus == window)
        s.focus = nullptr;
    if (s.active == window)
        s.active = nullptr;
    if (s.capture == window) {
        s.capture = nullptr;
        CurrentBackend().Capture(nullptr);
    }
    ForgetWindow(window);
}

Window* WindowFromNativeId(uint32_t id) {
    for (Window* w : State().windows)
        if (w->nativeId == id)
            return w;
    return nullptr;
}

void SetFocusWindow(Window* window) {
    State().focus = window;
}
void SetActiveWindowPtr(Window* window) {
    State().active = window;
}
void SetCaptureWindow(Window* window) {
    State().capture = window;
}
Window* CaptureWindow() {
    return State().capture;
}

// Topmost windows stay above the others; within a band the raised window goes on top.
void RaiseInZOrder(Window* window) {
    auto& v = State().windows;
    auto it = std::find(v.begin(), v.end(), window);
    if (it == v.end())
        return;
    // The insert position is looked up after the erase, which invalidates iterators. Raising A in
    // [A, B, T], where only T is topmost, gives [B, A, T]; raising a topmost window puts it at the
    // very end.
    v.erase(it);
    auto pos = v.end();
    if (!window->IsTopmost())
        pos = std::find_if(v.begin(), v.end(), [](Window* w) { return w->IsTopmost(); });
    v.insert(pos, window);
}

void SetAppActive(bool active) {
    WindowState& s = State();
    if (s.appActive == active)
        return;
    s.appActive = active;
    // Walks a copy because a handler may create or destroy windows, which would invalidate
    // iterators into the live list.
    std::vector<Window*> windows = s.windows;
    for (Window* w : windows)
        if (IsLive(w)) // an earlier handler may have destroyed it
            SendMessage(w, WM_ACTIVATEAPP, active ? 1 : 0, 0);
    // Chosen only after the loop: a handler may have changed the active window, and
    // UnregisterWindow has nulled the pointer if that window was destroyed.
    Window* target =
        s.active ? s.active : (AppShell::Instance() ? AppShell::Instance()->GetMainWindow() : nullptr);
    if (target)
        SendMessage(target, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
}

bool IsAppActive() {
    return State().appActive;
}
void SetModalBoxOpen(bool open) {
    State().modalBoxOpen = open;
}
bool IsModalBoxOpen() {
    return State().modalBoxOpen;
}

void RestoreAndRaiseMainWindow() {
    AppShell* app = AppShell::Instance();
    Window* main = app ? app->GetMainWindow() : nullptr;
    if (!main || !main->IsCreated())
        return;
    if (main->IsMinimized())
        main->ShowWindow(SW_RESTORE);
    main->BringWindowToTop();
    main->SetActiveWindow();
}

void CheckRestoreRequest() {
    if (TakeRestoreRequest())
        RestoreAndRaiseMainWindow();
}

// The window list and nextId are left alone, so windows that still exist stay registered and no id
// is handed out twice.
void ResetState() {
    WindowState& s = State();
    s.focus = nullptr;
    s.active = nullptr;
    s.capture = nullptr;
    s.appActive = false;
    s.modalBoxOpen = false;
    ClearQueues();
    SetLiveKeyState(0);
}

} // namespace detail

Window::Window() = default;

// Virtual calls made from here no longer reach a derived class. A subclass that must see
// WM_DESTROY has to have DestroyWindow called before its destructor runs.
Window::~Window() {
    DestroyWindow();
}

bool Window::CreateEx(uint32_t, const WindowClass& cls, const std::string& text, uint32_t windowStyle,
                      int32_t left, int32_t top, int32_t w, int32_t h) {
    if (created)
        return false;
    windowClass = cls;
    title = text;
    // The shown state lives in `visible`, so GetStyle does not report WS_VISIBLE even for a window
    // created with it.
    style = windowStyle & ~WS_VISIBLE;
    x = left;
    y = top;
    enabled = (windowStyle & WS_DISABLED) == 0;
    if (cls.messageOnly) {
        created = true;
        detail::RegisterWindow(this);
        return true;
    }
    // The framebuffer comes first, so the backend finds the final, clamped size. If either step
    // fails the size goes back to zero and the window stays unregistered, so CreateEx can be tried
    // again.
    if (!ResizeFramebuffer(w, h) || !CurrentBackend().CreateNative(*this)) {
        pixels.clear();
        width = height = 0;
        return false;
    }
    created = true;
    detail::RegisterWindow(this);
    if (windowStyle & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return true;
}

void Window::DestroyWindow() {
    if (!created)
        return;
    // The handler runs while the window is still registered and its native window exists.
    // Unregistering next clears focus, activation and capture before the native window goes.
    WindowProc(WM_DESTROY, 0, 0);
    detail::UnregisterWindow(this);
    if (!windowClass.messageOnly)
        CurrentBackend().DestroyNative(*this);
    created = false;
    visible = false;
    minimized = false;
    updateRegion.Clear();
    presentRects.clear();
    nativeHandle = nullptr;
}

bool Window::ResizeFramebuffer(int32_t newWidth, int32_t newHeight) {
    newWidth = std::clamp(newWidth, 0, MaxSide);
    newHeight = std::clamp(newHeight, 0, MaxSide);
    if (newWidth == width && newHeight == height && !pixels.empty())
        return true;
    std::vector<uint32_t> next;
    try {
        next.assign(static_cast<size_t>(newWidth) * newHeight, 0);
    } catch (const std::bad_alloc&) {
        return false; // the window keeps its old size
    }
    // Keeps the top left part both sizes share; new pixels stay 0. Going from 100x50 to 60x80
    // copies 50 rows of 60 pixels, row 2 moving from offset 200 to 120, and leaves the lower 30
    // rows black.
    for (int32_t row = 0; row < std::min(height, newHeight); ++row)
        std::copy_n(pixels.begin() + static_cast<size_t>(row) * width, std::min(width, newWidth),
                    next.begin() + static_cast<size_t>(row) * newWidth);
    pixels.swap(next);
    width = newWidth;
    height = newHeight;
    return true;
}

bool Window::ShowWindow(int command) {
    // A minimised window counts as visible here and in the answer.
    bool wasVisible = visible;
    if (!created || windowClass.messageOnly)
        return false;
    switch (command) {
    case SW_HIDE:
        visible = false;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        visible = true;
        minimized = true;
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        visible = true;
        minimized = false;
        break;
    default: // SW_SHOW, SW_SHOWNA and the rest show without changing the minimised state
        visible = true;
        break;
    }
    CurrentBackend().SyncVisibility(*this);
    // Showing a window that is already visible adds no repaint, but restoring one does, as its
    // content may be needed again.
    if (visible && !minimized && (!wasVisible || command == SW_RESTORE || command == SW_SHOWNORMAL))
        InvalidateRect(nullptr);
    // Showing and restoring activate the window, as they do on Windows.
    if (visible && !minimized && (command == SW_SHOW || command == SW_RESTORE || command == SW_SHOWNORMAL))
        SetActiveWindow();
    // A hidden window must not go on holding the mouse.
    if (!visible && detail::CaptureWindow() == this)
        ReleaseCapture();
    return wasVisible;
}

bool Window::SetWindowPos(ZOrder z, int32_t left, int32_t top, int32_t w, int32_t h, uint32_t flags) {
    if (!created)
        return false;
    if (!(flags & SWP_NOZORDER)) {
        // ZOrder::Top leaves the topmost flag as it is. The flag is set before RaiseInZOrder,
        // which reads it to pick the band.
        if (z == ZOrder::Topmost || z == ZOrder::NoTopmost) {
            topmost = z == ZOrder::Topmost;
            CurrentBackend().SyncTopmost(*this);
        }
        detail::RaiseInZOrder(this);
        CurrentBackend().Raise(*this);
    }
    bool placed = false;
    if (!(flags & SWP_NOMOVE)) {
        x = left;
        y = top;
        placed = true;
    }
    // When the new framebuffer cannot be allocated the old size stays and the call still returns
    // true; the backend is then told only of a move, if there was one.
    if (!(flags & SWP_NOSIZE) && (w != width || h != height)) {
        if (ResizeFramebuffer(w, h)) {
            InvalidateRect(nullptr);
            placed = true;
        }
    }
    if (placed)
        CurrentBackend().SyncPlacement(*this);
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(SW_HIDE);
    // Records the active window only; unlike SetActiveWindow it leaves the focus where it was.
    if (!(flags & SWP_NOACTIVATE) && !(flags & SWP_NOZORDER))
        detail::SetActiveWindowPtr(this);
    return true;
}

// Only stores the position: the native window is already there, so nothing is sent back to the
// backend.
void Window::NoteNativeMove(int32_t newX, int32_t newY) {
    x = newX;
    y = newY;
}

void Window::NoteNativeMinimized(bool isMinimized) {
    if (minimized == isMinimized)
        return;
    minimized = isMinimized;
    if (!minimized)
        InvalidateRect(nullptr);
}

void Window::BringWindowToTop() {
    if (!created)
        return;
    detail::RaiseInZOrder(this);
    CurrentBackend().Raise(*this);
}

void Window::SetActiveWindow() {
    if (!created)
        return;
    detail::SetActiveWindowPtr(this);
    SetFocus();
}

bool Window::EnableWindow(bool enable) {
    bool wasDisabled = !enabled;
    enabled = enable;
    if (!enable && detail::CaptureWindow() == this)
        ReleaseCapture();
    return wasDisabled;
}

void Window::SetFocus() {
    if (!created)
        return;
    // Focus is recorded even for a hidden or minimised window; the backend is asked only once the
    // window can be seen, which ShowWindow does through SetActiveWindow.
    detail::SetFocusWindow(this);
    if (visible && !minimized)
        CurrentBackend().Focus(*this);
}

bool Window::HasFocus() const {
    return GetFocusWindow() == this;
}

void Window::SetWindowText(const std::string& text) {
    title = text;
    if (created)
        CurrentBackend().SyncTitle(*this);
}

// The erase argument is ignored; whether the background is filled depends on the window class, in
// BeginPaint.
void Window::InvalidateRect(const Rect* rect, bool) {
    if (!created)
        return;
    Rect client = GetClientRect();
    updateRegion.Add(rect ? Intersect(*rect, client) : client);
}

void Window::ValidateRect(const Rect* rect) {
    if (rect)
        updateRegion.Remove(*rect);
    else
        updateRegion.Clear();
}

bool Window::GetUpdateRect(Rect& out) const {
    out = updateRegion.Bounds();
    return !updateRegion.IsEmpty();
}

Rect Window::BeginPaint() {
    ++paints;
    Rect paint = updateRegion.Bounds();
    // Emptied before any drawing, so an area invalidated while painting stays pending for the next
    // paint.
    updateRegion.Clear();
    if (windowClass.blackBackground && !paint.IsEmpty()) {
        Framebuffer fb = GetFramebuffer();
        for (int32_t row = paint.top; row < paint.bottom; ++row)
            std::fill(fb.Row(row) + paint.left, fb.Row(row) + paint.right, 0u);
        PresentRect(paint);
    }
    return paint;
}

// The pixel pointer is null while there are no pixels and goes stale when the size changes, so
// fetch it anew rather than keeping it.
Framebuffer Window::GetFramebuffer() {
    return Framebuffer{pixels.empty() ? nullptr : pixels.data(), width, height, width};
}

void Window::PresentRect(const Rect& rect) {
    Rect r = Intersect(rect, GetClientRect());
    if (r.IsEmpty())
        return;
    // Unlike the update region, this list may hold overlapping rects: a rect is dropped only if
    // one stored rect covers it, and replaces only the first one it covers.
    for (Rect& have : presentRects) {
        if (Intersect(have, r) == r)
            return;
        if (Intersect(have, r) == have) {
            have = r;
            return;
        }
    }
    // Many small rects are cheaper shown as their bounding box.
    if (presentRects.size() >= 16) {
        Rect all = r;
        for (const Rect& have : presentRects)
            all = Union(all, have);
        presentRects.assign(1, all);
        return;
    }
    presentRects.push_back(r);
}

void Window::PresentAll() {
    PresentRect(GetClientRect());
}

void Window::TakePresentRects(std::vector<Rect>& out) {
    // The swap lets both vectors keep their allocations; the clear stops the caller's old contents
    // from becoming pending rects.
    out.swap(presentRects);
    presentRects.clear();
}

intptr_t Window::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Message msg{this, message, wParam, lParam, CurrentMessageKeyState()};
    // Kept outside the window: a handler may delete it.
    DispatchStack().push_back(msg);
    intptr_t result = 0;
    Point point{PointParamX(lParam), PointParamY(lParam)};
    uint32_t flags = static_cast<uint32_t>(wParam);
    uint32_t key = static_cast<uint32_t>(wParam);
    switch (message) {
    case WM_PAINT:
        OnPaint();
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(flags, point);
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(flags, point);
        break;
    case WM_LBUTTONUP:
        OnLButtonUp(flags, point);
        break;
    case WM_RBUTTONDOWN:
        OnRButtonDown(flags, point);
        break;
    case WM_RBUTTONUP:
        OnRButtonUp(flags, point);
        break;
    case WM_KEYDOWN:
        OnKeyDown(key, KeyParamRepeat(lParam), KeyParamFlags(lParam));
        break;
    case WM_KEYUP:
        OnKeyUp(key, KeyParamRepeat(lParam), KeyParamFlags(lParam));
        break;
    case WM_SYSKEYDOWN:
        OnSysKeyDown(key, KeyParamRepeat(lParam), KeyParamFlags(lParam));
        break;
    case WM_SYSKEYUP:
        OnSysKeyUp(key, KeyParamRepeat(lParam), KeyParamFlags(lParam));
        break;
    case WM_CHAR:
        OnChar(key, KeyParamRepeat(lParam), KeyParamFlags(lParam));
        break;
    // The low 16 bits carry the state and the rest the minimised flag: 0x00010001 gives state 1
    // and true.
    case WM_ACTIVATE:
        OnActivate(static_cast<uint32_t>(wParam & 0xFFFF), reinterpret_cast<Window*>(lParam),
                   (wParam >> 16) != 0);
        break;
    case WM_ACTIVATEAPP:
        OnActivateApp(wParam != 0);
        break;
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<uint32_t>(wParam), lParam);
        break;
    case WM_SETCURSOR:
        result = OnSetCursor(reinterpret_cast<Window*>(wParam), static_cast<uint32_t>(lParam & 0xFFFF),
                             static_cast<uint32_t>((lParam >> 16) & 0xFFFF))
                     ? 1
                     : 0;
        break;
    case WM_CLOSE:
        OnClose();
        break;
    case WM_COMMAND:
        result = OnCommand(wParam, lParam) ? 1 : 0;
        break;
    case WM_PALETTECHANGED:
        OnPaletteChanged(reinterpret_cast<Window*>(wParam));
        break;
    default:
        result = DefWindowProc(message, wParam, lParam);
        break;
    }
    // By now the window may be gone, so only the stack and locals are touched from here on.
    DispatchStack().pop_back();
    return result;
}

// Alt+F4 passes through here in steps: WM_SYSKEYDOWN sends WM_SYSCOMMAND, that sends WM_CLOSE, and
// that destroys the window. Each step is a message of its own, so a subclass can stop the chain at
// OnSysCommand or OnClose.
intptr_t Window::DefWindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_PAINT:
        // Taking the update region empties it; otherwise a window that paints nothing would keep
        // its paint pending.
        BeginPaint();
        EndPaint();
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (KeyParamFlags(lParam) & KF_ALTDOWN))
            SendMessage(this, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command, so 0xF063 compares as 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessage(this, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_CLOSE:
        // Ends the window but does not delete the object, which its owner may create again.
        DestroyWindow();
        return 0;
    case WM_SETCURSOR:
        SetCursor(LoadCursor(windowClass.cursorId));
        return 1;
    case WM_ACTIVATE:
        if ((wParam & 0xFFFF) != WA_INACTIVE)
            SetFocus();
        return 0;
    default:
        return 0;
    }
}

intptr_t Window::Default() {
    const auto& stack = DispatchStack();
    // Searches from the innermost message outwards. If A's handler sends B a message and B's
    // handler calls A's Default, the search skips B's entry and finds A's. The arguments are those
    // first delivered, not values a handler has changed since; with no message in progress the
    // answer is 0.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->window == this)
            return DefWindowProc(it->message, it->wParam, it->lParam);
    return 0;
}

void Window::OnPaint() {
    Default();
}
void Window::OnMouseMove(uint32_t, Point) {
    Default();
}
void Window::OnLButtonDown(uint32_t, Point) {
    Default();
}
void Window::OnLButtonUp(uint32_t, Point) {
    Default();
}
void Window::OnRButtonDown(uint32_t, Point) {
    Default();
}
void Window::OnRButtonUp(uint32_t, Point) {
    Default();
}
void Window::OnKeyDown(uint32_t, uint32_t, uint32_t) {
    Default();
}
void Window::OnKeyUp(uint32_t, uint32_t, uint32_t) {
    Default();
}
void Window::OnSysKeyDown(uint32_t, uint32_t, uint32_t) {
    Default();
}
void Window::OnSysKeyUp(uint32_t, uint32_t, uint32_t) {
    Default();
}
void Window::OnChar(uint32_t, uint32_t, uint32_t) {
    Default();
}
void Window::OnActivate(uint32_t, Window*, bool) {
    Default();
}
void Window::OnActivateApp(bool) {
    Default();
}
void Window::OnSysCommand(uint32_t, intptr_t) {
    Default();
}
bool Window::OnSetCursor(Window*, uint32_t, uint32_t) {
    // The default handling answers 1 once it has set the class cursor, which becomes true here.
    return Default() != 0;
}
void Window::OnClose() {
    Default();
}
// Does not go through Default: an unhandled command simply makes WindowProc answer 0.
bool Window::OnCommand(uintptr_t, intptr_t) {
    return false;
}
void Window::OnPaletteChanged(Window*) {}

} // namespace platform
