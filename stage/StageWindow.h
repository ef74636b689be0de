#pragma once

#include "framework/Geometry.h"
#include "framework/LinkedList.h"
#include "framework/String.h"
#include "platform/Window.h"
#include "stage/PageContainer.h"
#include "stage/View.h"

#include <cstdint>

class Surface;
class StageWindow;

// Root class ids of the stage windows.
namespace StageRootClass {
enum : int {
    Stage = 0x700,
    Main = 0x701,
    Backdrop = 0x702,
    Game = 0x703,
};
}

// The root of a stage window's scene: a page container that draws through the window's buffer and
// shows, hides and enables the window with itself. Its events and queries go to the window.
class StageRoot : public PageContainer {
public:
    StageRoot(StageWindow& window, int id);

    void Redraw(DrawPort* port, const Rect* rect, bool withFollowingSiblings, bool clipToAncestors) override;
    StageWindow* GetWindow() override;
    void SetShown(bool shown, bool redraw) override;
    bool SetEnabled(bool on) override;
    bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override;
    bool Query(QueryCode code, intptr_t a, intptr_t b, intptr_t* out) override;

private:
    StageWindow& window;
};

// A popup window without a caption that hosts a scene: it owns the scene's root page container and
// up to three offscreen buffers, and turns the window's paint, mouse and key messages into calls on
// the root.
class StageWindow : public platform::Window, public ListNode, public ViewHost {
public:
    static constexpr int kMaxBuffers = 3;

    StageWindow(int id, int reserved, const Rect* rect, bool create, const String* title, bool topmost,
                bool followsApp);
    ~StageWindow() override;

    virtual bool BringToFront(bool conditional);
    // Deletes the window.
    virtual void Close();
    virtual void RequestRedraw();
    // The root's events and queries, for derived windows that answer them.
    virtual bool OnRootEvent(EventCode code, intptr_t data, EventNode* sender);
    virtual bool OnRootQuery(QueryCode code, intptr_t a, intptr_t b, intptr_t* out);

    // Moves the rect into the screen when asked and creates the window there.
    bool Create(Rect& rect, bool keepInScreen, const String* title, uint32_t style,
                const platform::WindowClass& windowClass);
    // Depth 0: the screen's; rect null: the root's.
    void CreateBuffers(int depth, const Rect* rect, int count);
    void SetBuffer(Surface* surface, int index);
    int BufferCount() const { return bufferCount; }
    Surface* Buffer(int index) const { return index >= 0 && index < kMaxBuffers ? buffers[index] : nullptr; }

    void Invalidate(const Rect* rect);
    void Validate(const Rect* rect);
    using platform::Window::GetWindowRect;
    void GetWindowRect(Rect& out) const;
    void SetWindowRect(const Rect& r);
    void SetTitle(const String& text);
    bool IsTopWindow() const;

    PageContainer& Root() { return root; }
    const PageContainer& Root() const { return root; }

    // ViewHost
    StageWindow* Window() override { return this; }
    Surface* CurrentBuffer() override;
    Rect ClientRect() override;
    DrawPort* OpenPort(Surface* buffer) override;
    void ClosePort(DrawPort* port) override;
    void CopyToWindow(Surface* buffer, const Rect& rect) override;
    bool InvalidateRect(const Rect& rect) override;
    bool ValidateRect(const Rect& rect) override;
    void CaptureMouse() override;
    bool FillRect(DrawPort* port, const Rect& rect, const Rgb& colour) override;
    using platform::Window::InvalidateRect;
    using platform::Window::ValidateRect;

    int32_t currentBuffer = 0;
    int32_t suspendCount = 0;
    bool topmost = false;
    bool followsApp = false;

protected:
    void OnPaint() override;
    void OnMouseMove(uint32_t flags, Point point) override;
    void OnLButtonDown(uint32_t flags, Point point) override;
    void OnLButtonUp(uint32_t flags, Point point) override;
    void OnRButtonDown(uint32_t flags, Point point) override;
    void OnRButtonUp(uint32_t flags, Point point) override;
    void OnKeyDown(uint32_t virtualKey, uint32_t repeat, uint32_t flags) override;
    void OnKeyUp(uint32_t virtualKey, uint32_t repeat, uint32_t flags) override;
    void OnSysKeyDown(uint32_t virtualKey, uint32_t repeat, uint32_t flags) override;
    void OnSysKeyUp(uint32_t virtualKey, uint32_t repeat, uint32_t flags) override;
    void OnChar(uint32_t character, uint32_t repeat, uint32_t flags) override;
    void OnActivate(uint32_t state, platform::Window* other, bool minimized) override;
    bool OnSetCursor(platform::Window* window, uint32_t hitTest, uint32_t mouseMessage) override;
    bool OnCommand(uintptr_t wParam, intptr_t lParam) override;
    void OnPaletteChanged(platform::Window* focusWindow) override;

    // The window class of stage windows: no class style, the arrow, the null brush, icon 1.
    static platform::WindowClass StageClass();

    StageRoot root;

private:
    void MouseDown(uint32_t flags, Point point);
    void MouseUp(uint32_t flags, Point point);
    void KeyDown(uint32_t virtualKey, uint32_t flags);
    void KeyUp(uint32_t virtualKey, uint32_t flags);
    void DeleteBuffers();

    Surface* buffers[kMaxBuffers] = {};
    int32_t bufferCount = 0;
};

// The stage window that is the application's main window and answers the application's messages.
class MainWindow : public StageWindow {
public:
    MainWindow(int id, int reserved, const Rect* rect, bool topmost, bool followsApp);
    ~MainWindow() override;

    // Quits the application.
    void Close() override;
    // The application's start message (WM_USER + 1).
    virtual void OnStart() {}

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

protected:
    void OnClose() override;
    void OnActivateApp(bool active) override;
    void OnSysCommand(uint32_t command, intptr_t lParam) override;
};

// Every stage window, in order of construction; the windows still in it at exit are deleted.
class StageWindowList : public LinkedList {
public:
    ~StageWindowList() override;
};
extern StageWindowList theWindowList;

// Restores or shows (active), or minimises or hides, every window that follows the application.
void ShowAllWindows(bool active, int reserved);

enum class MessageSeverity : int {
    Error = 1,
    Warning = 2,
    Information = 3,
};

// The one message box of the program; the icon follows the severity. Answers the box's result.
int ShowMessage(int reserved, const String* text, int reserved2, MessageSeverity severity);
int ShowError(int reserved, const String* text, int reserved2);
