#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/Geometry.h"

// Controls of the headless backend, for tests. Everything is in memory and deterministic: windows
// are framebuffers, input is injected (as SDL events, through the same translation as real input),
// message boxes are recorded, the screen mode is set by the test. The clock is the layer's test
// clock, advanced by the test (for example from the poll hook).
namespace platform {
class Window;
}

namespace platform::headless {

struct RecordedMessageBox {
    Window* owner = nullptr;
    std::string text;
    std::string caption;
    uint32_t type = 0;
};

// Fresh state: empty queues, no capture or focus, arrow cursor, 640x480x16 desktop, every mode
// accepted, no script, nothing recorded. Windows stay as they are.
void Reset();

void SetDesktopMode(const ScreenMode& mode); // 16 bits are reported as 15
// The modes a display change may switch to; empty means any.
void SetAvailableModes(const std::vector<ScreenMode>& modes);

// Input, as SDL would deliver it: turned into messages at once.
void Inject(const SDL_Event& event);
// Input delivered by the poll with the given number (polls are counted from Reset).
void Schedule(uint64_t poll, const SDL_Event& event);
// Input delivered by the first poll at which the tick count has reached tickMs.
void ScheduleAtTick(uint32_t tickMs, const SDL_Event& event);
// Each poll first moves the test clock (when installed) on by this much; 0, the default, leaves it.
void SetClockStepPerPoll(int64_t microseconds);
// Called at every poll with its number, before scheduled input is delivered.
void SetPollHook(std::function<void(uint64_t poll)> hook);
uint64_t PollCount();

// Helpers building the SDL events; coordinates are the window's client coordinates.
void MouseMove(const Window& window, int32_t x, int32_t y);
void MouseButton(const Window& window, uint8_t sdlButton, bool down, int32_t x, int32_t y);
void Key(const Window& window, SDL_Keycode key, bool down, uint16_t sdlModifiers = 0, bool repeat = false);
void TypeText(const Window& window, const std::string& utf8);
void WindowEvent(const Window& window, uint8_t sdlWindowEvent);
void Quit();

const std::vector<RecordedMessageBox>& MessageBoxes();
// Boxes are still recorded but answer 0, as when no box can be shown at all (until Reset).
void FailMessageBoxes(bool fail);
// Cursor shapes asked for, in order (the backend call, not the id lookups).
const std::vector<int>& CursorLog();
bool IsCaptured();
int PresentCount();

} // namespace platform::headless
