/*
 * Stands in for a desktop in memory: scripted or injected SDL events go in, and calls that would
 * reach a screen are recorded or ignored. Poll is the engine. It moves the test clock, runs the
 * hook, collects the events that are due and passes them to Deliver, which turns them into actions
 * for the window layer. WaitForEvents repeats Poll until a message is queued. The functions in the
 * headless namespace read and write the fields of the single backend instance, so a script or log
 * left by one test stays until Reset.
 */
#include "platform/headless/HeadlessBackend.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/Cursor.h"
#include "platform/InputTranslator.h"
#include "platform/Runtime.h"
#include "platform/Window.h"
#include "platform/headless/HeadlessBackendImpl.h"

namespace platform {

HeadlessBackend& HeadlessBackend::Get() {
    // Never destroyed: it is the fallback backend while the program exits.
    static HeadlessBackend& backend = *new HeadlessBackend;
    return backend;
}

void HeadlessBackend::Reset() {
    desktop = ScreenMode{640, 480, 16};
    modes.clear();
    scheduled.clear();
    timed.clear();
    clockStep = 0;
    hook = nullptr;
    polls = 0;
    boxes.clear();
    boxesFail = false;
    cursors.clear();
    captured = false;
    presents = 0;
    translator.Reset();
}

// One event may become several actions. Apply's result reports a lost focus, which ends activation
// at once here, except while a modal box is open.
void HeadlessBackend::Deliver(const SDL_Event& event) {
    std::vector<InputAction> actions;
    translator.Translate(event, actions);
    // Losing focus means another program took it: there is no other window of ours to have it.
    if (InputTranslator::Apply(actions) && !detail::IsModalBoxOpen()) {
        detail::SetFocusWindow(nullptr);
        detail::SetAppActive(false);
    }
}

void HeadlessBackend::Poll(bool) {
    // The counter moves on before the hook runs, so in the hook for poll 3 PollCount() already
    // gives 4.
    uint64_t poll = polls++;
    if (clockStep > 0 && TestClock::IsInstalled())
        TestClock::AdvanceMicroseconds(clockStep);
    // The hook runs before the events are looked up, so it can still schedule input for the very
    // poll it is called in.
    if (hook)
        hook(poll);
    // Due events are copied out first and delivered last, so nothing that delivery sets off can
    // disturb the loops over the two containers.
    std::vector<SDL_Event> due;
    auto range = scheduled.equal_range(poll);
    for (auto it = range.first; it != range.second; ++it)
        due.push_back(it->second);
    scheduled.erase(range.first, range.second);
    // Earlier polls may have been skipped past (a test that polls by hand): deliver those too.
    for (auto it = scheduled.begin(); it != scheduled.end() && it->first < poll;) {
        // The map is sorted by poll number, so the loop can stop at the first entry that is not
        // overdue. An event scheduled for poll 2 when the count is already 5 arrives in poll 5,
        // after that poll's own events.
        due.push_back(it->second);
        it = scheduled.erase(it);
    }
    // Read after the clock step and the hook, so input timed for the new tick is delivered in this
    // same poll.
    uint32_t now = TickCount();
    // Timed input keeps the order it was added in, not tick order: entries for 200 and then 100,
    // both due at 250, are delivered as 200, 100.
    for (auto it = timed.begin(); it != timed.end();) {
        if (TickReached(now, it->first)) {
            due.push_back(it->second);
            it = timed.erase(it);
        } else {
            ++it;
        }
    }
    for (const SDL_Event& e : due)
        Deliver(e);
    detail::CheckRestoreRequest();
}

void HeadlessBackend::WaitForEvents() {
    // Run the script forward until something arrives; with nothing left to come, a wait would
    // never end, so the run ends instead.
    for (int spin = 0; spin < 100000; ++spin) {
        Poll(true);
        if (detail::HasQueuedMessages())
            return;
        // A hook may still produce input, so it keeps the loop going. Timed input counts only if
        // the polls themselves move the clock, since otherwise its tick might never come. A hook
        // that never queues a message is stopped by the spin limit.
        if (scheduled.empty() && !hook && (timed.empty() || clockStep <= 0))
            break;
    }
    PostQuitMessage(-1);
}

void HeadlessBackend::Present() {
    std::vector<Rect> rects;
    for (Window* w : AllWindows()) {
        // Taking the rects is what a real present does too, so they do not pile up in the windows.
        // The count goes up per window with something to show: two such windows in one call add 2.
        w->TakePresentRects(rects);
        if (!rects.empty())
            ++presents;
    }
}

// Success is reported without a native handle being set, as the window's framebuffer is all that
// is needed.
bool HeadlessBackend::CreateNative(Window&) {
    return true;
}
void HeadlessBackend::DestroyNative(Window&) {}
void HeadlessBackend::SyncPlacement(Window&) {}
void HeadlessBackend::SyncVisibility(Window&) {}
void HeadlessBackend::SyncTopmost(Window&) {}
void HeadlessBackend::SyncTitle(Window&) {}
void HeadlessBackend::Raise(Window&) {}

void HeadlessBackend::Focus(Window& window) {
    // There is no other application: focusing a window of ours activates the program.
    detail::SetFocusWindow(&window);
    detail::SetAppActive(true);
}

void HeadlessBackend::ShowCursorShape(int id) {
    // Repeated requests for the same shape are logged each time.
    cursors.push_back(id);
}
void HeadlessBackend::Capture(Window* window) {
    captured = window != nullptr;
}
bool HeadlessBackend::QueryPointer(Point&) {
    // There is no pointer to ask, so the argument is left unwritten.
    return false;
}
ScreenMode HeadlessBackend::DesktopMode() {
    return desktop;
}

// Only answers whether the mode would be accepted; the desktop mode stays as the test set it.
bool HeadlessBackend::TrySetMode(const ScreenMode& mode) {
    if (modes.empty())
        return true;
    for (ScreenMode m : modes) {
        // A listed 15-bit mode counts as 16-bit: 640x480x15 in the list accepts a request for
        // 640x480x16. The loop works on a copy, so the list keeps its 15.
        if (m.bitsPerPixel == 15)
            m.bitsPerPixel = 16;
        if (m == mode)
            return true;
    }
    return false;
}

void HeadlessBackend::RestoreMode() {}

int HeadlessBackend::ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                                    uint32_t type) {
    // The box is recorded before the answer is chosen, so failed ones are logged as well. The
    // owner is kept as a plain pointer and does not keep the window alive.
    boxes.push_back({owner, text, caption, type});
    return boxesFail ? 0 : 1;
}

namespace headless {
namespace {

HeadlessBackend& B() {
    return HeadlessBackend::Get();
}

// SDL_Event is a union, so the coordinates must go into the member that belongs to the type.
// Fields not set here stay zero.
SDL_Event MouseEventAt(const Window& window, uint32_t type, int32_t x, int32_t y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = window.nativeId;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.windowID = window.nativeId;
        e.button.x = x;
        e.button.y = y;
        e.button.clicks = 1;
    }
    return e;
}

// The scan code a US keyboard gives the key, as SDL's default key map has it; the layer itself
// calls nothing of SDL, so scripted input does not need it loaded.
SDL_Scancode ScancodeOf(SDL_Keycode key) {
    // Keys without a character carry their scan code under a mask bit: SDLK_F1 is 0x4000003A,
    // which gives 0x3A.
    if (key & SDLK_SCANCODE_MASK)
        return static_cast<SDL_Scancode>(key & ~SDLK_SCANCODE_MASK);
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (key - SDLK_a));
    // Zero is in the table below because its scan code follows that of 9, while its key code
    // precedes that of 1.
    if (key >= SDLK_1 && key <= SDLK_9)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (key - SDLK_1));
    static constexpr struct {
        SDL_Keycode key;
        SDL_Scancode code;
    } others[] = {
        {SDLK_0, SDL_SCANCODE_0},
        {SDLK_RETURN, SDL_SCANCODE_RETURN},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE},
        {SDLK_TAB, SDL_SCANCODE_TAB},
        {SDLK_SPACE, SDL_SCANCODE_SPACE},
        {SDLK_MINUS, SDL_SCANCODE_MINUS},
        {SDLK_EQUALS, SDL_SCANCODE_EQUALS},
        {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET},
        {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET},
        {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON},
        {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE},
        {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE},
        {SDLK_COMMA, SDL_SCANCODE_COMMA},
        {SDLK_PERIOD, SDL_SCANCODE_PERIOD},
        {SDLK_SLASH, SDL_SCANCODE_SLASH},
        {SDLK_DELETE, SDL_SCANCODE_DELETE},
    };
    for (const auto& o : others) {
        if (o.key == key)
            return o.code;
    }
    return SDL_SCANCODE_UNKNOWN;
}

} // namespace

void Reset() {
    detail::ResetState();
    detail::ResetDisplayState();
    B().Reset();
    // Setting the arrow can itself log a shape through the backend, so the cursor log is emptied
    // once more afterwards.
    SetCursor(nullptr);
    B().cursors.clear();
}

void SetDesktopMode(const ScreenMode& mode) {
    B().desktop = mode;
}
void SetAvailableModes(const std::vector<ScreenMode>& modes) {
    B().modes = modes;
}
void Inject(const SDL_Event& event) {
    B().Deliver(event);
}
void Schedule(uint64_t poll, const SDL_Event& event) {
    // Events with the same poll number are delivered in the order they were scheduled.
    B().scheduled.emplace(poll, event);
}
void ScheduleAtTick(uint32_t tickMs, const SDL_Event& event) {
    B().timed.emplace_back(tickMs, event);
}
void SetClockStepPerPoll(int64_t microseconds) {
    B().clockStep = microseconds;
}
void SetPollHook(std::function<void(uint64_t)> hook) {
    B().hook = std::move(hook);
}
uint64_t PollCount() {
    return B().polls;
}

void MouseMove(const Window& window, int32_t x, int32_t y) {
    Inject(MouseEventAt(window, SDL_MOUSEMOTION, x, y));
}

void MouseButton(const Window& window, uint8_t sdlButton, bool down, int32_t x, int32_t y) {
    SDL_Event e = MouseEventAt(window, down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP, x, y);
    e.button.button = sdlButton;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    Inject(e);
}

void Key(const Window& window, SDL_Keycode key, bool down, uint16_t sdlModifiers, bool repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window.nativeId;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = ScancodeOf(key);
    e.key.keysym.mod = sdlModifiers;
    Inject(e);
}

void TypeText(const Window& window, const std::string& utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window.nativeId;
    // The event has a fixed text buffer. One byte is kept for the terminator and longer text is
    // cut, counted in bytes rather than characters.
    const size_t n = std::min(utf8.size(), sizeof e.text.text - 1);
    std::memcpy(e.text.text, utf8.data(), n);
    e.text.text[n] = '\0';
    Inject(e);
}

void WindowEvent(const Window& window, uint8_t sdlWindowEvent) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window.nativeId;
    e.window.event = sdlWindowEvent;
    Inject(e);
}

void Quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    Inject(e);
}

const std::vector<RecordedMessageBox>& MessageBoxes() {
    // This is the live list, not a copy: later boxes appear in it and Reset empties it.
    return B().boxes;
}
void FailMessageBoxes(bool fail) {
    B().boxesFail = fail;
}
const std::vector<int>& CursorLog() {
    return B().cursors;
}
bool IsCaptured() {
    return B().captured;
}
int PresentCount() {
    return B().presents;
}

} // namespace headless
} // namespace platform
