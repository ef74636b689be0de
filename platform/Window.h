#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Messages.h"
#include "platform/UpdateRegion.h"

namespace platform {

enum : uint32_t {
    WS_POPUP = 0x80000000u,
    WS_VISIBLE = 0x10000000u,
    WS_DISABLED = 0x08000000u,
    WS_MAXIMIZE = 0x01000000u,
    WS_SYSMENU = 0x00080000u,
};

// ShowWindow commands.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
};

// SetWindowPos flags and z positions.
enum : uint32_t {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
};
enum class ZOrder { Top, Topmost, NoTopmost };

struct WindowClass {
    uint32_t style = 0;           // no CS_DBLCLKS: a fast second click is a plain press
    int cursorId = 0;             // shown by the default WM_SETCURSOR handling
    bool blackBackground = false; // false: the null brush, nothing is erased
    int iconId = 1;
    bool messageOnly = false; // never shown: no native window, no framebuffer
    std::string name{};       // the class name the window is registered under
};

// The window's device context: its client area as 32-bit 0x00RRGGBB pixels, rows top-down.
struct Framebuffer {
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0; // in pixels
    uint32_t* Row(int32_t y) const { return pixels + static_cast<intptr_t>(y) * pitch; }
};

// A top-level window. Its message handlers are virtuals; WindowProc routes each message to them and
// anything unhandled goes to DefWindowProc. The native window (if the backend has one) mirrors this
// object's state.
class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Created hidden unless the style has WS_VISIBLE.
    bool CreateEx(uint32_t exStyle, const WindowClass& windowClass, const std::string& title, uint32_t style,
                  int32_t x, int32_t y, int32_t width, int32_t height);
    void DestroyWindow();
    bool IsCreated() const { return created; }

    bool ShowWindow(int command); // answers whether it was visible before
    bool IsVisible() const { return visible; }
    bool IsMinimized() const { return minimized; }
    bool SetWindowPos(ZOrder z, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
    Rect GetWindowRect() const { return Rect::FromXywh(x, y, width, height); }
    Rect GetClientRect() const { return Rect::FromXywh(0, 0, width, height); }
    bool IsTopmost() const { return topmost; }
    void BringWindowToTop();
    void SetActiveWindow();
    bool EnableWindow(bool enable); // answers whether it was disabled before
    bool IsEnabled() const { return enabled; }
    void SetFocus();
    bool HasFocus() const;
    void SetWindowText(const std::string& cp1252Title);
    const std::string& GetWindowText() const { return title; }
    uint32_t GetStyle() const { return style; }
    const WindowClass& GetClass() const { return windowClass; }

    // Update region: invalidate adds, validate removes (null means the whole client area).
    void InvalidateRect(const Rect* rect, bool erase = false);
    void ValidateRect(const Rect* rect);
    bool GetUpdateRect(Rect& out) const; // bounding box; false when nothing is pending
    const UpdateRegion& GetUpdateRegion() const { return updateRegion; }
    // Paint bracket: the bounding box of the update region, which becomes empty.
    Rect BeginPaint();
    void EndPaint() {}
    unsigned PaintCount() const { return paints; }

    // Drawing into the framebuffer is shown on screen once the rects are presented.
    Framebuffer GetFramebuffer();
    void PresentRect(const Rect& rect);
    void PresentAll();
    const std::vector<Rect>& PendingPresentRects() const { return presentRects; }
    void TakePresentRects(std::vector<Rect>& out);

    // Message handling.
    virtual intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    virtual intptr_t DefWindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // DefWindowProc with the message being handled.
    intptr_t Default();

    // Backends only: the native window was moved, minimised or restored by the user.
    void NoteNativeMove(int32_t newX, int32_t newY);
    void NoteNativeMinimized(bool isMinimized);

    // The backend's handle and the id its events name the window by.
    void* nativeHandle = nullptr;
    uint32_t nativeId = 0;

protected:
    virtual void OnPaint();
    virtual void OnMouseMove(uint32_t flags, Point point);
    virtual void OnLButtonDown(uint32_t flags, Point point);
    virtual void OnLButtonUp(uint32_t flags, Point point);
    virtual void OnRButtonDown(uint32_t flags, Point point);
    virtual void OnRButtonUp(uint32_t flags, Point point);
    virtual void OnKeyDown(uint32_t virtualKey, uint32_t repeat, uint32_t flags);
    virtual void OnKeyUp(uint32_t virtualKey, uint32_t repeat, uint32_t flags);
    virtual void OnSysKeyDown(uint32_t virtualKey, uint32_t repeat, uint32_t flags);
    virtual void OnSysKeyUp(uint32_t virtualKey, uint32_t repeat, uint32_t flags);
    virtual void OnChar(uint32_t character, uint32_t repeat, uint32_t flags);
    virtual void OnActivate(uint32_t state, Window* other, bool minimized);
    virtual void OnActivateApp(bool active);
    virtual void OnSysCommand(uint32_t command, intptr_t lParam);
    virtual bool OnSetCursor(Window* window, uint32_t hitTest, uint32_t mouseMessage);
    virtual void OnClose();
    virtual bool OnCommand(uintptr_t wParam, intptr_t lParam);
    virtual void OnPaletteChanged(Window* focusWindow);

private:
    bool ResizeFramebuffer(int32_t newWidth, int32_t newHeight);

    bool created = false;
    bool visible = false;
    bool minimized = false;
    bool enabled = true;
    bool topmost = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t style = 0;
    std::string title;
    WindowClass windowClass;
    UpdateRegion updateRegion;
    std::vector<uint32_t> pixels;
    std::vector<Rect> presentRects;
    unsigned paints = 0;
};

// Every created window, bottom of the z order first.
const std::vector<Window*>& AllWindows();
Window* GetTopWindow();
Window* GetFocusWindow();
Window* GetActiveWindow();

} // namespace platform
