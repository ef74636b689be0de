#pragma once

#include <cstdint>

#include "platform/Geometry.h"
#include "platform/Messages.h"

// The layer's shared state, used by the backends and the translator; not for the subsystems.
namespace platform::detail {

// Input messages are queued behind posted ones.
void QueueInput(const Message& msg);
bool HasQueuedMessages();
void ForgetWindow(Window* window);
void ClearQueues();

// Live modifier and button state (KS_* bits), kept by the translator.
uint32_t LiveKeyState();
void SetLiveKeyState(uint32_t state);
void SetCursorScreenPos(Point screen);

// Application activation: WM_ACTIVATEAPP to every window when it changes.
void SetAppActive(bool active);
bool IsAppActive();
// While the program's own message box is up, losing focus is not deactivation.
void SetModalBoxOpen(bool open);
bool IsModalBoxOpen();

void RegisterWindow(Window* window);
void UnregisterWindow(Window* window);
Window* WindowFromNativeId(uint32_t id);
void SetFocusWindow(Window* window);
void SetActiveWindowPtr(Window* window);
void SetCaptureWindow(Window* window);
Window* CaptureWindow();
void RaiseInZOrder(Window* window);

// Resets everything but the windows (tests, and the hand-over between backends).
void ResetState();
void ResetDisplayState();

// The hook for a running instance asked by a second start to restore and raise its window.
void RestoreAndRaiseMainWindow();
// Answers a pending request of a second start.
void CheckRestoreRequest();

} // namespace platform::detail
