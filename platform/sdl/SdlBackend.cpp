/*
 * Connects the window layer to a real desktop through SDL. Poll and WaitForEvents fetch SDL events
 * and give them to Handle, which translates them into actions and only notes a lost focus;
 * FinishPass then decides whether the whole program was deactivated. In the other direction, the
 * Sync calls copy a window's state to its SDL window, and Present copies changed parts of its
 * framebuffer to the screen. The two sides are tied by the native handle and id stored in each
 * window, so calls for a window without a handle do nothing.
 */
#include "platform/sdl/SdlBackend.h"

#include <SDL2/SDL.h>

#include <map>
#include <string>
#include <vector>

#include "platform/AppShell.h"
#include "platform/Cp1252.h"
#include "platform/Cursor.h"
#include "platform/InputTranslator.h"
#include "platform/MessageBox.h"
#include "platform/Runtime.h"
#include "platform/Window.h"
#include "platform/sdl/DisplayLoss.h"

namespace platform {
namespace {

// Losing focus this soon after our own message box closed is the box's doing, not another program's.
constexpr uint32_t BoxFocusGraceMs = 500;
// How often the running copy looks for a second start's request.
constexpr uint32_t RestoreCheckMs = 50;
// At most one present in this many milliseconds (about 60 a second, a display's rate).
constexpr uint32_t MinPresentMs = 16;

// The picture goes to the window's own surface (shared memory on X11): a renderer would load a GL
// library of some 50 MB for nothing but copying rows.
struct NativeWindow {
    SDL_Window* window = nullptr;
    // The size last asked for, before it is raised to at least 1. SyncPlacement compares against
    // it to tell a move from a resize.
    int width = 0;
    int height = 0;
};

// Null before CreateNative has succeeded and after DestroyNative, so callers test the result.
NativeWindow* Native(Window& w) {
    return static_cast<NativeWindow*>(w.nativeHandle);
}

// Icon 1: a 4x4 board of tiles with one gap, drawn here.
SDL_Surface* MakeIcon() {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon)
        return nullptr;
    auto* px = static_cast<uint32_t*>(icon->pixels);
    // The pitch is in bytes and a pixel takes four, so this is the row step in pixels.
    int pitch = icon->pitch / 4;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            int cx = x / 8, cy = y / 8;
            // Cells are 8 pixels wide, and the first and last pixel of each form its outline: x =
            // 15 is in cell 1 and, as 15 % 8 is 7, on its edge.
            bool edge = x % 8 == 0 || y % 8 == 0 || x % 8 == 7 || y % 8 == 7;
            bool gap = cx == 3 && cy == 3;
            uint32_t tile = ((cx + cy) & 1) ? 0xFF3070C0u : 0xFFE0A030u;
            // The gap is tested first, so that the missing tile has no outline and is fully
            // transparent.
            px[y * pitch + x] = gap ? 0x00000000u : edge ? 0xFF202020u : tile;
        }
    }
    return icon;
}

// An id without an image of its own gets the system arrow. The result is null if SDL cannot make
// the cursor.
SDL_Cursor* MakeCursor(int id) {
    if (id == IDC_WAIT)
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    const CursorImage* image = FindCursorImage(id);
    if (!image)
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormat(0, image->width, image->height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s)
        return nullptr;
    auto* px = static_cast<uint32_t*>(s->pixels);
    int pitch = s->pitch / 4;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            char c = image->rows[y][x];
            // X is black and a dot is white, both opaque; other characters are transparent.
            px[y * pitch + x] = c == 'X' ? 0xFF000000u : c == '.' ? 0xFFFFFFFFu : 0u;
        }
    }
    SDL_Cursor* cursor = SDL_CreateColorCursor(s, image->hotX, image->hotY);
    // SDL has made its own cursor from the picture by now, so the surface can go.
    SDL_FreeSurface(s);
    return cursor;
}

class SdlBackend final : public Backend {
public:
    SdlBackend() = default;
    ~SdlBackend() override;
    bool Start();

    BackendKind Kind() const override { return BackendKind::Sdl; }
    void Poll(bool mayWait) override;
    void WaitForEvents() override;
    void Present() override;
    bool CreateNative(Window& window) override;
    void DestroyNative(Window& window) override;
    void SyncPlacement(Window& window) override;
    void SyncVisibility(Window& window) override;
    void SyncTopmost(Window& window) override;
    void SyncTitle(Window& window) override;
    void Raise(Window& window) override;
    void Focus(Window& window) override;
    void ShowCursorShape(int id) override;
    void Capture(Window* window) override;
    bool QueryPointer(Point& screen) override;
    ScreenMode DesktopMode() override;
    bool TrySetMode(const ScreenMode& mode) override;
    void RestoreMode() override;
    int ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                       uint32_t type) override;
    void Wake() override;

private:
    void Handle(const SDL_Event& event);
    void FinishPass();
    void PresentWindow(Window& w, NativeWindow& n, const std::vector<Rect>& rects);
    Window* ModeWindow() const;

    bool started = false;
    InputTranslator translator;
    std::map<int, SDL_Cursor*> cursors;
    SDL_Surface* icon = nullptr;
    uint32_t wakeEvent = 0;
    // Set by Handle and used up by FinishPass, once the events at hand have been seen.
    bool focusLost = false;
    uint32_t boxClosedAt = 0;
    // Tells a closing time of 0 from no box at all; without it, a focus loss in the first half
    // second would be put down to a box.
    bool boxWasShown = false;
    // Not owned. DestroyNative clears it, so that RestoreMode never reaches for a window that is
    // gone.
    Window* fullScreenWindow = nullptr;
    uint32_t lastRestoreCheck = 0;
    uint32_t lastPresent = 0;
};

bool SdlBackend::Start() {
    // The hints come before the video start so that they already hold for it. This one stops SDL
    // from sending a quit event when the last window closes.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The click that activates a window is also delivered to it as a click.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    // Without this SDL opens a GL context to decide how window surfaces are made.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    started = true;
    // Must follow the video start, since SDL has no current driver to name before that.
    detail::EndOnDisplayLoss();
    wakeEvent = SDL_RegisterEvents(1);
    icon = MakeIcon();
    // SDL sends typed characters as text events only while text input is on.
    SDL_StartTextInput();
    return true;
}

// Cursors and icon are freed while the video system is still up. It is shut down only if Start got
// it running.
SdlBackend::~SdlBackend() {
    for (auto& [id, cursor] : cursors)
        if (cursor)
            SDL_FreeCursor(cursor);
    if (icon)
        SDL_FreeSurface(icon);
    if (started)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlBackend::Handle(const SDL_Event& event) {
    // A wake event carries nothing; it has done its work by ending the wait.
    if (event.type == wakeEvent)
        return;
    // The screen contents are lost or out of size, so the whole picture is marked for the next
    // present.
    if (event.type == SDL_WINDOWEVENT &&
        (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
        if (Window* w = detail::WindowFromNativeId(event.window.windowID))
            w->PresentAll();
    // Keys and buttons may have changed while another program had the input. The translator takes
    // over their present state before it sees this event.
    if (event.type == SDL_WINDOWEVENT &&
        (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || event.window.event == SDL_WINDOWEVENT_ENTER))
        translator.Resync(static_cast<uint16_t>(SDL_GetModState()), SDL_GetMouseState(nullptr, nullptr));
    std::vector<InputAction> actions;
    translator.Translate(event, actions);
    // Only noted here: when the focus moves between two of our windows, the loss of one is
    // followed by the gain of the other, and acting at once would deactivate the program in
    // between.
    if (InputTranslator::Apply(actions))
        focusLost = true;
}

// Activation belongs to the application: it ends only when no window of ours has the keyboard
// and the loss was not caused by our own message box.
void SdlBackend::FinishPass() {
    if (!focusLost)
        return;
    // Cleared before the checks, so a loss that is excused once is not looked at again in a later
    // pass.
    focusLost = false;
    if (detail::IsModalBoxOpen())
        return;
    // For a box closed at 1000, a loss seen at 1300 is ignored and one at 1600 counts. The
    // unsigned difference stays right when the tick counter wraps.
    if (boxWasShown && SDL_GetTicks() - boxClosedAt < BoxFocusGraceMs)
        return;
    SDL_Window* focused = SDL_GetKeyboardFocus();
    if (focused && detail::WindowFromNativeId(SDL_GetWindowID(focused)))
        return;
    detail::SetFocusWindow(nullptr);
    detail::SetAppActive(false);
}

void SdlBackend::Poll(bool mayWait) {
    SDL_Event event;
    bool any = false;
    // The queue is emptied before FinishPass judges the focus, so a gain that follows a loss is
    // already known.
    while (SDL_PollEvent(&event)) {
        Handle(event);
        any = true;
    }
    FinishPass();
    uint32_t now = SDL_GetTicks();
    if (now - lastRestoreCheck >= RestoreCheckMs) {
        lastRestoreCheck = now;
        detail::CheckRestoreRequest();
    }
    // Sleeps only if this pass brought nothing and no message is queued, which keeps an idle loop
    // from using a whole processor without delaying work.
    if (mayWait && !any && !detail::HasQueuedMessages())
        SDL_Delay(1);
}

void SdlBackend::WaitForEvents() {
    Present(); // what waits to be shown must not wait for the next message
    SDL_Event event;
    // Takes one event at most and gives up after 10 ms, so the caller gets control back even when
    // nothing happens. Further events stay in SDL's queue.
    if (SDL_WaitEventTimeout(&event, 10))
        Handle(event);
    FinishPass();
}

// Ends a wait in WaitForEvents early by putting an event in SDL's queue, which SDL allows from
// other threads too.
void SdlBackend::Wake() {
    SDL_Event event{};
    event.type = wakeEvent;
    SDL_PushEvent(&event);
}

bool SdlBackend::CreateNative(Window& w) {
    Rect r = w.GetWindowRect();
    auto* n = new NativeWindow;
    // Created hidden; SyncVisibility shows it when the window is meant to be visible.
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    // SDL does not accept an empty size, so a window of 0x0 gets a native one of 1x1.
    n->window = SDL_CreateWindow(Cp1252ToUtf8(w.GetWindowText()).c_str(), r.left, r.top,
                                 std::max(1, r.Width()), std::max(1, r.Height()), flags);
    if (!n->window) {
        delete n;
        return false;
    }
    n->width = r.Width();
    n->height = r.Height();
    if (icon)
        SDL_SetWindowIcon(n->window, icon);
    w.nativeHandle = n;
    // Incoming events name their window by this id, so it is what leads them back to this object.
    w.nativeId = SDL_GetWindowID(n->window);
    return true;
}

void SdlBackend::DestroyNative(Window& w) {
    NativeWindow* n = Native(w);
    if (!n)
        return;
    if (fullScreenWindow == &w)
        fullScreenWindow = nullptr;
    SDL_DestroyWindow(n->window);
    delete n;
    w.nativeHandle = nullptr;
}

// The position is sent each time, the size only when it has changed. A resize replaces the
// window's surface, so the whole picture has to be presented again.
void SdlBackend::SyncPlacement(Window& w) {
    NativeWindow* n = Native(w);
    if (!n)
        return;
    Rect r = w.GetWindowRect();
    SDL_SetWindowPosition(n->window, r.left, r.top);
    if (r.Width() != n->width || r.Height() != n->height) {
        SDL_SetWindowSize(n->window, std::max(1, r.Width()), std::max(1, r.Height()));
        n->width = r.Width();
        n->height = r.Height();
        w.PresentAll();
    }
}

void SdlBackend::SyncVisibility(Window& w) {
    NativeWindow* n = Native(w);
    if (!n)
        return;
    // Read once, before any change, so the tests below see the state the window was in on entry.
    uint32_t flags = SDL_GetWindowFlags(n->window);
    if (!w.IsVisible()) {
        SDL_HideWindow(n->window);
    } else if (w.IsMinimized()) {
        // A hidden window is shown first, so that it can then be minimized.
        if (!(flags & SDL_WINDOW_SHOWN))
            SDL_ShowWindow(n->window);
        SDL_MinimizeWindow(n->window);
    } else {
        if (!(flags & SDL_WINDOW_SHOWN))
            SDL_ShowWindow(n->window);
        if (flags & SDL_WINDOW_MINIMIZED)
            SDL_RestoreWindow(n->window);
        // A window manager may place a new window where it likes; ours says where it goes.
        Rect r = w.GetWindowRect();
        SDL_SetWindowPosition(n->window, r.left, r.top);
        // Rects of a hidden window are dropped by Present, so the full picture is asked for when
        // it appears.
        w.PresentAll();
    }
}

void SdlBackend::SyncTopmost(Window& w) {
    if (NativeWindow* n = Native(w))
        SDL_SetWindowAlwaysOnTop(n->window, w.IsTopmost() ? SDL_TRUE : SDL_FALSE);
}

void SdlBackend::SyncTitle(Window& w) {
    if (NativeWindow* n = Native(w))
        SDL_SetWindowTitle(n->window, Cp1252ToUtf8(w.GetWindowText()).c_str());
}

void SdlBackend::Raise(Window& w) {
    NativeWindow* n = Native(w);
    if (n && (SDL_GetWindowFlags(n->window) & SDL_WINDOW_SHOWN))
        SDL_RaiseWindow(n->window);
}

// A window not yet shown cannot take the keyboard, so the request is dropped for it.
void SdlBackend::Focus(Window& w) {
    NativeWindow* n = Native(w);
    if (!n || !(SDL_GetWindowFlags(n->window) & SDL_WINDOW_SHOWN))
        return;
    SDL_RaiseWindow(n->window);
    SDL_SetWindowInputFocus(n->window);
}

void SdlBackend::ShowCursorShape(int id) {
    auto it = cursors.find(id);
    if (it == cursors.end())
        it = cursors.emplace(id, MakeCursor(id)).first;
    if (it->second)
        SDL_SetCursor(it->second);
}

void SdlBackend::Capture(Window* window) {
    // While captured, the mouse is reported outside our windows too. SDL captures for the program
    // as a whole, so only null or not matters here.
    SDL_CaptureMouse(window ? SDL_TRUE : SDL_FALSE);
}

bool SdlBackend::QueryPointer(Point& screen) {
    int x = 0, y = 0;
    // Desktop coordinates, not relative to a window.
    SDL_GetGlobalMouseState(&x, &y);
    screen = {x, y};
    return true;
}

ScreenMode SdlBackend::DesktopMode() {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return ScreenMode{};
    int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
    // SDL counts only the colour bits: a format with 8 bits each for red, green and blue plus an
    // unused byte gives 24, but takes 32 bits per pixel. A packed format of three bytes stays 24.
    if (bits == 24 && SDL_BYTESPERPIXEL(mode.format) == 4)
        bits = 32;
    return ScreenMode{mode.w, mode.h, bits};
}

// The application's main window is preferred once it is created; before that, the top window
// serves.
Window* SdlBackend::ModeWindow() const {
    AppShell* app = AppShell::Instance();
    if (app && app->GetMainWindow() && app->GetMainWindow()->IsCreated())
        return app->GetMainWindow();
    return GetTopWindow();
}

// A mode switch is a full-screen switch of the main window into a mode the display lists.
bool SdlBackend::TrySetMode(const ScreenMode& want) {
    Window* w = ModeWindow();
    NativeWindow* n = w ? Native(*w) : nullptr;
    if (!n)
        return false;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0)
            continue;
        int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
        if (bits == 24 && SDL_BYTESPERPIXEL(mode.format) == 4)
            bits = 32;
        // Size must match exactly. Depth must too, except that a 15-bit mode serves a request for
        // 16.
        if (mode.w != want.width || mode.h != want.height ||
            (bits != want.bitsPerPixel && !(bits == 15 && want.bitsPerPixel == 16)))
            continue;
        // The mode is set before going full screen, as SDL switches to the mode the window holds
        // at that moment. If the first match fails, no further mode is tried.
        if (SDL_SetWindowDisplayMode(n->window, &mode) != 0 ||
            SDL_SetWindowFullscreen(n->window, SDL_WINDOW_FULLSCREEN) != 0)
            return false;
        fullScreenWindow = w;
        return true;
    }
    return false;
}

// Does nothing when no mode switch is in force, so it may be called repeatedly.
void SdlBackend::RestoreMode() {
    if (fullScreenWindow)
        if (NativeWindow* n = Native(*fullScreenWindow))
            SDL_SetWindowFullscreen(n->window, 0);
    fullScreenWindow = nullptr;
}

int SdlBackend::ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                               uint32_t type) {
    uint32_t flags = 0;
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        flags = SDL_MESSAGEBOX_ERROR;
        break;
    case MB_ICONEXCLAMATION:
        flags = SDL_MESSAGEBOX_WARNING;
        break;
    case MB_ICONASTERISK:
        flags = SDL_MESSAGEBOX_INFORMATION;
        break;
    default:
        break;
    }
    std::string body;
    // Line ends of CR LF become a plain LF: "a\r\nb" is shown as two lines without a stray
    // character.
    for (char c : Cp1252ToUtf8(text))
        if (c != '\r')
            body += c;
    NativeWindow* n = owner ? Native(*owner) : nullptr;
    // A hidden owner is not passed on; the box then has no parent.
    SDL_Window* parent = n && (SDL_GetWindowFlags(n->window) & SDL_WINDOW_SHOWN) ? n->window : nullptr;
    // A window kept on top would hide the box, and the program would seem to hang behind it.
    std::vector<NativeWindow*> lowered;
    for (Window* w : AllWindows()) {
        NativeWindow* native = Native(*w);
        if (native && w->IsTopmost()) {
            SDL_SetWindowAlwaysOnTop(native->window, SDL_FALSE);
            lowered.push_back(native);
        }
    }
    // Blocks until the user closes the box. The answer is IDOK, or 0 when SDL could not show it.
    int result =
        SDL_ShowSimpleMessageBox(flags, Cp1252ToUtf8(caption).c_str(), body.c_str(), parent) == 0 ? IDOK : 0;
    for (NativeWindow* native : lowered)
        SDL_SetWindowAlwaysOnTop(native->window, SDL_TRUE);
    boxWasShown = true;
    // Taken after the box has closed, because the grace time in FinishPass runs from this moment.
    boxClosedAt = SDL_GetTicks();
    if (parent) {
        // The keyboard does not surely return to the owner by itself, so it is asked for.
        SDL_RaiseWindow(parent);
        SDL_SetWindowInputFocus(parent);
    }
    return result;
}

void SdlBackend::Present() {
    // The loop may pass a thousand times a second; the screen need not follow every pass. The rects
    // wait in their windows and are shown with the next present.
    uint32_t now = SDL_GetTicks();
    // After a present at 100, a call at 110 returns without taking any rects and one at 116 shows
    // them all.
    if (now - lastPresent < MinPresentMs)
        return;
    lastPresent = now;
    std::vector<Rect> rects;
    for (Window* w : AllWindows()) {
        NativeWindow* n = Native(*w);
        // Taken from each window, even one that cannot be drawn, so old rects do not gather there.
        w->TakePresentRects(rects);
        if (n && !rects.empty() && w->IsVisible())
            PresentWindow(*w, *n, rects);
    }
}

void SdlBackend::PresentWindow(Window& w, NativeWindow& n, const std::vector<Rect>& rects) {
    // The surface is fetched each time: a resize or a mode switch replaces it.
    SDL_Surface* target = SDL_GetWindowSurface(n.window);
    Framebuffer fb = w.GetFramebuffer();
    if (!target || !fb.pixels || fb.width <= 0 || fb.height <= 0)
        return;
    // Wraps the framebuffer without copying it; freeing the surface later leaves the pixels alone.
    // The framebuffer's pitch is in pixels, SDL's in bytes, hence the factor 4.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(fb.pixels, fb.width, fb.height, 32, fb.pitch * 4,
                                                             SDL_PIXELFORMAT_RGB888);
    if (!source)
        return;
    if (target->w != fb.width || target->h != fb.height) {
        // A full-screen mode of another size shows the whole picture scaled.
        SDL_BlitScaled(source, nullptr, target, nullptr);
        SDL_UpdateWindowSurface(n.window);
        SDL_FreeSurface(source);
        return;
    }
    std::vector<SDL_Rect> areas;
    for (const Rect& r : rects) {
        // Keeps the rect inside the picture: one from x 600 to 700 in a picture 640 wide is cut to
        // 600 to 640.
        Rect c = Intersect(r, Rect::FromXywh(0, 0, fb.width, fb.height));
        if (c.IsEmpty())
            continue;
        SDL_Rect area{c.left, c.top, c.Width(), c.Height()};
        // SDL writes the clipped result into the target rect, so a copy is passed and area stays
        // as it was for the update below.
        SDL_Rect at = area;
        SDL_BlitSurface(source, &area, target, &at);
        areas.push_back(area);
    }
    SDL_FreeSurface(source);
    // All changed areas go to the screen in one call, after the copying is done.
    if (!areas.empty())
        SDL_UpdateWindowSurfaceRects(n.window, areas.data(), static_cast<int>(areas.size()));
}

} // namespace

std::unique_ptr<Backend> CreateSdlBackend() {
    auto backend = std::make_unique<SdlBackend>();
    // On failure the half-made backend is destroyed on return; its destructor sees that video
    // never started and leaves it alone.
    if (!backend->Start())
        return nullptr;
    return backend;
}

} // namespace platform
