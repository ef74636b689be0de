#pragma once

#include <cstdint>
#include <string>

#include "platform/Display.h"
#include "platform/Geometry.h"
#include "platform/Platform.h"

namespace platform {

class Window;

// What a backend does natively; the layer's own state (queue, windows, capture, cursor ids, key
// state, display state) lives outside it and is the same for both.
class Backend {
public:
    virtual ~Backend() = default;
    virtual BackendKind Kind() const = 0;
    // Turns waiting OS events into messages; with mayWait it may sleep about a millisecond when
    // there is nothing.
    virtual void Poll(bool mayWait) = 0;
    // Blocks until an event has been turned into a message (GetMessage with an empty queue).
    virtual void WaitForEvents() = 0;
    // Shows the framebuffer rects that windows asked to present.
    virtual void Present() = 0;

    virtual bool CreateNative(Window& window) = 0;
    virtual void DestroyNative(Window& window) = 0;
    virtual void SyncPlacement(Window& window) = 0;
    virtual void SyncVisibility(Window& window) = 0;
    virtual void SyncTopmost(Window& window) = 0;
    virtual void SyncTitle(Window& window) = 0;
    virtual void Raise(Window& window) = 0;
    virtual void Focus(Window& window) = 0;

    virtual void ShowCursorShape(int id) = 0;
    virtual void Capture(Window* window) = 0;
    virtual bool QueryPointer(Point& screen) = 0;

    virtual ScreenMode DesktopMode() = 0;
    virtual bool TrySetMode(const ScreenMode& mode) = 0;
    virtual void RestoreMode() = 0;

    virtual int ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                               uint32_t type) = 0;
    // Called from any thread after a post, so that a waiting poll returns.
    virtual void Wake() {}
};

Backend& CurrentBackend();

} // namespace platform
