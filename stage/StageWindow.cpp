/*
 * Connects platform windows to their scenes. Input messages arrive at a StageWindow's handlers,
 * become events and go to its StageRoot; the root draws into the window's current buffer, if there
 * is one, and DrawSurfaceToWindow copies the result to the window. Paint, input and command
 * handlers open a DispatchScope, and while one is active StageWindow::Close queues the window
 * instead of deleting it. A window joins theWindowList when constructed and leaves it when
 * destroyed. MainWindow ties closing to the application's Quit, and ShowAllWindows walks the same
 * list.
 */
#include "stage/StageWindow.h"

#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "stage/Application.h"
#include "stage/DeviceContext.h"
#include "stage/DisplayMode.h"
#include "stage/DrawPort.h"

#include <algorithm>
#include <vector>

StageWindowList theWindowList;

StageWindowList::~StageWindowList() {
    // Each window leaves the list in its destructor.
    while (head) {
        delete head;
    }
}

namespace {

constexpr uint32_t kPopupStyle = platform::WS_POPUP | platform::WS_SYSMENU;
constexpr uint32_t kMaximizedStyle = platform::WS_POPUP | platform::WS_MAXIMIZE | platform::WS_SYSMENU;

// Windows closed while input or an event is being handled: the handler and the root that called it
// still run on them, so they are deleted when the outermost handler is done.
std::vector<StageWindow*>& ClosingWindows() {
    static std::vector<StageWindow*> closing;
    return closing;
}

// Returns whether the window was still queued and takes it off the list, so a second caller gets
// false.
bool ForgetClosing(StageWindow* window) {
    std::vector<StageWindow*>& closing = ClosingWindows();
    const auto found = std::find(closing.begin(), closing.end(), window);
    if (found == closing.end()) {
        return false;
    }
    closing.erase(found);
    return true;
}

// Queued with the scene objects disposed meanwhile; deletes a window that no one deleted first.
class WindowCloser : public TreeNode {
public:
    explicit WindowCloser(StageWindow* closing) : window(closing) {}
    ~WindowCloser() override {
        // If the window was deleted by another route, its destructor took it off the list, and the
        // pointer is not touched.
        if (ForgetClosing(window)) {
            delete window;
        }
    }

private:
    StageWindow* window;
};

} // namespace

// ---- the root ----

StageRoot::StageRoot(StageWindow& owner, int id) : PageContainer(StageRootClass::Stage, id), window(owner) {
    clipsChildren = true;
    SetHost(&owner);
}

// With a buffer, the scene is painted there and port goes unused; without one, it is painted
// straight to port.
void StageRoot::Redraw(DrawPort* port, const Rect* rect, bool, bool clipToAncestors) {
    if (!IsShownInTree()) {
        return;
    }
    Surface* buffer = window.CurrentBuffer();
    if (!buffer) {
        View::Redraw(port, rect, false, clipToAncestors);
        return;
    }
    {
        // The inner block destroys this port before the buffer is copied to the window.
        DrawPort bufferPort(buffer);
        View::Redraw(&bufferPort, rect, false, clipToAncestors);
    }
    Rect r = this->rect;
    if (rect) {
        // For a root 640 wide and a rect from x 600 to 700, just 600 to 640 is copied.
        r = IntersectRects(r, *rect);
    }
    if (!r.IsEmpty()) {
        DrawSurfaceToWindow(*buffer, window, r, r);
    }
}

StageWindow* StageRoot::GetWindow() {
    return &window;
}

void StageRoot::SetShown(bool show, bool redraw) {
    window.ShowWindow(show ? platform::SW_SHOW : platform::SW_HIDE);
    View::SetShown(show, redraw);
}

bool StageRoot::SetEnabled(bool on) {
    window.EnableWindow(on);
    window.SetFocus();
    const bool old = enabled;
    enabled = on;
    return old;
}

bool StageRoot::OnEvent(EventCode code, intptr_t data, EventNode* sender) {
    return window.OnRootEvent(code, data, sender);
}

bool StageRoot::Query(QueryCode code, intptr_t a, intptr_t b, intptr_t* out) {
    return window.OnRootQuery(code, a, b, out);
}

// ---- the stage window ----

StageWindow::StageWindow(int id, int, const Rect* rect, bool create, const String* title, bool isTopmost,
                         bool follows)
    : topmost(isTopmost), followsApp(follows), root(*this, id) {
    // With create false the object is listed without a native window, and root.rect waits for
    // Create.
    if (create) {
        Rect r = rect ? *rect : Rect{};
        Create(r, true, title, 0, StageClass());
    }
    theWindowList.Append(this);
}

StageWindow::~StageWindow() {
    // Stops a queued WindowCloser from deleting the window again.
    ForgetClosing(this);
    theWindowList.Remove(this, false);
    // With the slots empty CurrentBuffer returns null, so nothing the pages do while closing draws
    // into a freed surface.
    DeleteBuffers();
    while (View* first = root.FirstChildView()) {
        root.ClosePage(first->id, true);
        if (root.FirstChildView() == first) {
            // Not a page the container lets go of: the window must still close, and a handler of
            // that object may be what closes it.
            first->Dispose();
        }
    }
    root.activePage = nullptr;
    // The root is a member and is destroyed after this body, when it must no longer reach its
    // host.
    root.SetHost(nullptr);
    DestroyWindow();
}

platform::WindowClass StageWindow::StageClass() {
    platform::WindowClass c;
    c.style = 0;
    c.cursorId = 0;
    c.blackBackground = false;
    c.iconId = 1;
    return c;
}

bool StageWindow::Create(Rect& rect, bool keepInScreen, const String* title, uint32_t style,
                         const platform::WindowClass& windowClass) {
    const Rect screen = theDisplayMode.ScreenRect();
    if (keepInScreen) {
        // Pulls the right and bottom edges in, then pushes left and top back. On a screen from 0
        // to 800, a rect from 700 to 900 moves to 600 to 800. One from 0 to 1000 goes to -200 to
        // 800 and back to 0 to 1000, so an oversized window keeps its top left corner on the
        // screen. The caller's rect is changed too.
        int dx = 0;
        int dy = 0;
        if (rect.right > screen.right) {
            dx = screen.right - rect.right;
        }
        if (rect.bottom > screen.bottom) {
            dy = screen.bottom - rect.bottom;
        }
        rect = OffsetRect(rect, dx, dy);
        dx = rect.left < screen.left ? screen.left - rect.left : 0;
        dy = rect.top < screen.top ? screen.top - rect.top : 0;
        rect = OffsetRect(rect, dx, dy);
    }
    if (style == 0) {
        // On a screen 600 high, a height of 480 gives a plain popup, and 600 or more a maximized
        // one.
        style = rect.Height() < screen.Height() ? kPopupStyle : kMaximizedStyle;
    }
    if (!CreateEx(0, windowClass, "", style, rect.left, rect.top, rect.Width(), rect.Height())) {
        return false;
    }
    if (topmost) {
        SetWindowPos(platform::ZOrder::Topmost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    }
    root.shown = IsVisible();
    // An explicit title wins over the application's. The conditional yields a temporary copy,
    // which the const reference keeps alive until the function returns.
    const String& text = title ? *title : (theApp ? theApp->title : String(""));
    if (title || theApp) {
        SetTitle(text);
    }
    const Rect client = GetClientRect();
    root.rect = Rect::FromXywh(0, 0, client.Width(), client.Height());
    return true;
}

void StageWindow::DeleteBuffers() {
    for (int i = kMaxBuffers - 1; i >= 0; --i) {
        delete buffers[i];
        buffers[i] = nullptr;
    }
    bufferCount = 0;
}

void StageWindow::CreateBuffers(int depth, const Rect* rect, int count) {
    if (depth == 0) {
        int w = 0;
        int h = 0;
        theDisplayMode.GetScreen(w, h, depth);
    }
    const Rect area = rect ? *rect : root.rect;
    DeleteBuffers();
    const SurfaceKind oldKind = theDefaultSurfaceKind;
    // The surfaces below ask for the Default kind, so the global is switched for the loop:
    // DrawSurfaceToWindow copies pixels from DIB sections alone. The old value must be put back
    // afterwards.
    theDefaultSurfaceKind = SurfaceKind::DibSection;
    Palette* palette = CurrentPalette();
    for (int i = 0; i < std::min(count, kMaxBuffers); ++i) {
        Surface* s = new Surface(area, depth, palette, SurfaceKind::Default, NoFormat, 0);
        if (s->HasPixels()) {
            SetBuffer(s, i);
            ++bufferCount;
        } else {
            delete s;
        }
    }
    if (palette) {
        palette->Release();
    }
    theDefaultSurfaceKind = oldKind;
}

// Takes ownership of surface and deletes the one in the slot. Clearing the last counted slot
// lowers bufferCount: with a count of 2, clearing index 1 leaves 1, while clearing index 0 leaves
// 2.
void StageWindow::SetBuffer(Surface* surface, int index) {
    if (index < 0 || index >= kMaxBuffers) {
        return;
    }
    delete buffers[index];
    buffers[index] = surface;
    if (!surface && bufferCount > 0 && index == bufferCount - 1) {
        --bufferCount;
    }
}

// Returns null while buffers are suspended, when the index is out of range or when the slot is
// empty; StageRoot::Redraw then paints without a buffer.
Surface* StageWindow::CurrentBuffer() {
    if (suspendCount > 0 || currentBuffer < 0 || currentBuffer >= kMaxBuffers) {
        return nullptr;
    }
    return buffers[currentBuffer];
}

void StageWindow::Invalidate(const Rect* rect) {
    if (!root.IsShownInTree()) {
        return;
    }
    // Names the base explicitly, because this class's own InvalidateRect hides it and calls back
    // here.
    platform::Window::InvalidateRect(rect, false);
}

void StageWindow::Validate(const Rect* rect) {
    if (!root.IsShownInTree()) {
        return;
    }
    platform::Window::ValidateRect(rect);
}

void StageWindow::GetWindowRect(Rect& out) const {
    out = platform::Window::GetWindowRect();
}

void StageWindow::SetWindowRect(const Rect& r) {
    // SWP_NOZORDER makes the system ignore the Top argument, so the window moves without changing
    // its stacking.
    SetWindowPos(platform::ZOrder::Top, r.left, r.top, r.Width(), r.Height(),
                 platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
    root.rect = Rect::FromXywh(0, 0, r.Width(), r.Height());
}

void StageWindow::SetTitle(const String& text) {
    SetWindowText(text.Text());
}

bool StageWindow::IsTopWindow() const {
    return platform::GetTopWindow() == this;
}

bool StageWindow::BringToFront(bool conditional) {
    if (conditional) {
        return false;
    }
    BringWindowToTop();
    SetActiveWindow();
    return true;
}

// Outside a dispatch the window is gone when this returns, so the caller must not use it again.
// During one it exists until the outermost handler is done, and a repeated call finds it already
// listed.
void StageWindow::Close() {
    if (!DispatchScope::Active()) {
        delete this;
        return;
    }
    std::vector<StageWindow*>& closing = ClosingWindows();
    if (std::find(closing.begin(), closing.end(), this) == closing.end()) {
        closing.push_back(this);
        DispatchScope::DeleteLater(new WindowCloser(this));
    }
}

void StageWindow::RequestRedraw() {
    root.Draw(nullptr, nullptr);
}

bool StageWindow::OnRootEvent(EventCode, intptr_t, EventNode*) {
    return false;
}

bool StageWindow::OnRootQuery(QueryCode, intptr_t, intptr_t, intptr_t*) {
    return false;
}

// ---- what the views ask of their host ----

Rect StageWindow::ClientRect() {
    const Rect c = GetClientRect();
    return Rect::FromXywh(0, 0, c.Width(), c.Height());
}

// The caller owns the port and hands it back to ClosePort. A null buffer gives a port on the
// window itself.
DrawPort* StageWindow::OpenPort(Surface* buffer) {
    return buffer ? new DrawPort(buffer) : new DrawPort(this);
}

void StageWindow::ClosePort(DrawPort* port) {
    delete port;
}

void StageWindow::CopyToWindow(Surface* buffer, const Rect& rect) {
    if (buffer) {
        DrawSurfaceToWindow(*buffer, *this, rect, rect);
    }
}

bool StageWindow::InvalidateRect(const Rect& rect) {
    Invalidate(&rect);
    return true;
}

bool StageWindow::ValidateRect(const Rect& rect) {
    Validate(&rect);
    return true;
}

void StageWindow::CaptureMouse() {
    platform::SetCapture(this);
}

bool StageWindow::FillRect(DrawPort* port, const Rect& rect, const Rgb& colour) {
    if (port) {
        port->DrawRect(rect, &colour, nullptr, 0, DrawPortMode::Paint, DrawPortMode::None);
        return true;
    }
    DrawPort own(this);
    own.DrawRect(rect, &colour, nullptr, 0, DrawPortMode::Paint, DrawPortMode::None);
    return true;
}

// ---- messages ----

void StageWindow::OnPaint() {
    DispatchScope scope; // objects disposed by a handler live until it has returned
    const Rect paint = BeginPaint();
    {
        // The inner block ends the port and the context before EndPaint finishes the paint they
        // draw for.
        DeviceContext context(static_cast<platform::Window*>(this));
        context.SelectClipRect(&paint);
        DrawPort port(&context);
        root.Redraw(&port, &paint, false, true);
        context.SelectClipRect(nullptr);
    }
    EndPaint();
}

void StageWindow::MouseDown(uint32_t flags, Point point) {
    // Keeps whatever a handler closes or disposes alive until the root has returned.
    DispatchScope scope;
    InputEvent e(flags, Point{point.x, point.y});
    SetFocus();
    root.OnWindowMouseDown(&e);
}

void StageWindow::MouseUp(uint32_t flags, Point point) {
    DispatchScope scope;
    InputEvent e(flags, Point{point.x, point.y});
    root.OnWindowMouseUp(&e);
}

void StageWindow::OnLButtonDown(uint32_t flags, Point point) {
    MouseDown(flags, point);
}

void StageWindow::OnRButtonDown(uint32_t flags, Point point) {
    MouseDown(flags, point);
}

void StageWindow::OnLButtonUp(uint32_t flags, Point point) {
    MouseUp(flags, point);
}

void StageWindow::OnRButtonUp(uint32_t flags, Point point) {
    MouseUp(flags, point);
}

void StageWindow::OnMouseMove(uint32_t flags, Point point) {
    DispatchScope scope;
    InputEvent e(flags, Point{point.x, point.y});
    root.OnWindowMouseMove(&e);
    // Move handlers run first, so the cursor is chosen from the state they leave.
    root.OnWindowSetCursor(&e);
}

void StageWindow::KeyDown(uint32_t virtualKey, uint32_t flags) {
    DispatchScope scope;
    // A press that makes a character reaches the root twice: here with its virtual key and no
    // character, and from OnChar with the character and key 0.
    KeyEvent e(0, static_cast<int32_t>(virtualKey));
    e.character = 0;
    // An Alt combination the scene leaves unhandled, such as Alt+F4, goes on to the system. Other
    // unhandled keys stop here.
    if (!root.OnWindowKeyDown(&e) && (flags & platform::KF_ALTDOWN)) {
        Default();
    }
}

void StageWindow::KeyUp(uint32_t virtualKey, uint32_t flags) {
    DispatchScope scope;
    KeyEvent e(0, static_cast<int32_t>(virtualKey));
    if (!root.OnWindowKeyUp(&e) && (flags & platform::KF_ALTDOWN)) {
        Default();
    }
}

void StageWindow::OnKeyDown(uint32_t virtualKey, uint32_t, uint32_t flags) {
    KeyDown(virtualKey, flags);
}

void StageWindow::OnKeyUp(uint32_t virtualKey, uint32_t, uint32_t flags) {
    KeyUp(virtualKey, flags);
}

void StageWindow::OnSysKeyDown(uint32_t virtualKey, uint32_t, uint32_t flags) {
    // A system key without Alt arrives when no window has the keyboard focus, so this one takes
    // it.
    if (!(flags & platform::KF_ALTDOWN)) {
        SetFocus();
    }
    KeyDown(virtualKey, flags);
}

void StageWindow::OnSysKeyUp(uint32_t virtualKey, uint32_t, uint32_t flags) {
    KeyUp(virtualKey, flags);
}

void StageWindow::OnChar(uint32_t character, uint32_t, uint32_t) {
    DispatchScope scope;
    // The cast keeps the low byte: 0x141 becomes 0x41.
    KeyEvent e(static_cast<uint8_t>(character), 0);
    root.OnWindowKeyDown(&e);
}

void StageWindow::OnActivate(uint32_t state, platform::Window*, bool) {
    if (state != 0) {
        SetFocus();
    }
}

bool StageWindow::OnSetCursor(platform::Window*, uint32_t, uint32_t) {
    // True keeps the system from setting a cursor of its own; OnMouseMove lets the root choose.
    return true;
}

bool StageWindow::OnCommand(uintptr_t wParam, intptr_t) {
    DispatchScope scope;
    const intptr_t command = static_cast<intptr_t>(((wParam >> 8) << 16) | (wParam & 0xFF));
    root.Events()->SendFrontToBack(static_cast<int>(EventCode::MenuCommand), command, 0);
    return true;
}

void StageWindow::OnPaletteChanged(platform::Window*) {}

// ---- the main window ----

MainWindow::MainWindow(int id, int reserved, const Rect* rect, bool isTopmost, bool follows)
    : StageWindow(id, reserved, rect, true, nullptr, isTopmost, follows) {
    root.classId = StageRootClass::Main;
    if (theApp) {
        theApp->SetMainWindow(this);
    }
}

MainWindow::~MainWindow() {
    // Another window may have become the main one since. This runs before the base destructor, so
    // the application has let go before the pages close.
    if (theApp && theApp->mainWindow == this) {
        theApp->SetMainWindow(nullptr);
    }
}

void MainWindow::Close() {
    // Asks the application to quit and does not delete the window itself, unlike the base.
    if (theApp) {
        theApp->Quit();
    }
}

intptr_t MainWindow::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::WM_USER + 1) {
        OnStart();
        return 0;
    }
    return StageWindow::WindowProc(message, wParam, lParam);
}

// Default is not called, so the close request does not destroy the window by itself.
void MainWindow::OnClose() {
    if (theApp) {
        theApp->Quit();
    }
}

void MainWindow::OnActivateApp(bool active) {
    Default();
    if (theApp) {
        theApp->Activate(active);
    }
}

void MainWindow::OnSysCommand(uint32_t command, intptr_t) {
    // The low four bits of a system command are the system's own.
    if ((command & 0xFFF0) == platform::SC_SCREENSAVE) {
        return;
    }
    Default();
}

// ---- all windows ----

void ShowAllWindows(bool active, int) {
    for (ListNode* n = theWindowList.head; n; n = n->next) {
        StageWindow* w = static_cast<StageWindow*>(n);
        if (!w->followsApp) {
            continue;
        }
        const bool shown = w->Root().IsShownInTree();
        // When the application goes inactive, an enabled window is minimized and a disabled one
        // hidden; on return they are restored or shown.
        const bool usable = shown && w->Root().IsEnabledInTree();
        if (active) {
            // A window whose scene is hidden stays hidden: shown, it would show whatever its
            // framebuffer holds before the scene is drawn.
            if (shown) {
                w->ShowWindow(usable ? platform::SW_RESTORE : platform::SW_SHOW);
            }
        } else {
            w->ShowWindow(usable ? platform::SW_MINIMIZE : platform::SW_HIDE);
        }
    }
}

int ShowMessage(int, const String* text, int, MessageSeverity severity) {
    uint32_t type = platform::MB_OK;
    switch (severity) {
    case MessageSeverity::Error:
        type |= platform::MB_ICONHAND;
        break;
    case MessageSeverity::Warning:
        type |= platform::MB_ICONEXCLAMATION;
        break;
    case MessageSeverity::Information:
        type |= platform::MB_ICONASTERISK;
        break;
    }
    // Before an application exists the box has no owner and an empty caption.
    platform::Window* owner = theApp ? theApp->GetMainWindow() : nullptr;
    const char* caption = theApp ? theApp->title.Text() : "";
    return platform::MessageBox(owner, text ? text->Text() : "", caption, type);
}

int ShowError(int reserved, const String* text, int reserved2) {
    return ShowMessage(reserved, text, reserved2, MessageSeverity::Error);
}

// ---- drawing a buffer onto its window ----

void DrawSurfaceToWindow(Surface& source, StageWindow& window, const Rect& srcRect, const Rect& dstRect) {
    if (srcRect.IsEmpty() || dstRect.IsEmpty() || !window.Root().IsShownInTree()) {
        return;
    }
    // A solid surface is painted as one fill in its colour, clipped to the client area, with no
    // pixels read.
    if (source.IsSolid()) {
        Rect src = srcRect;
        Rect dst = dstRect;
        const Rect client = window.ClientRect();
        if (!ClipRectPair(src, source.Width(), source.Height(), dst, client.right, client.bottom)) {
            return;
        }
        DrawPort port(&window);
        port.DrawRect(dst, &source.solidColor, nullptr, 0, DrawPortMode::Paint, DrawPortMode::None);
        return;
    }
    SurfaceLock lock(&source);
    if (!lock.HasPixels() || source.Kind() != SurfaceKind::DibSection) {
        // Only a DIB section can be put on the window.
        return;
    }
    Rect src = srcRect;
    Rect dst = dstRect;
    const platform::Framebuffer fb = window.GetFramebuffer();
    if (!fb.pixels || !ClipRectPair(src, source.Width(), source.Height(), dst, fb.width, fb.height)) {
        return;
    }
    CopyRowsToFramebuffer(source, src, fb, dst.left, dst.top);
    // The size comes from src, as nothing is scaled: a 100 by 50 source placed at 10, 20 presents
    // the area from 10, 20 to 110, 70.
    window.PresentRect(Rect::FromLtrb(dst.left, dst.top, dst.left + src.Width(), dst.top + src.Height()));
}
