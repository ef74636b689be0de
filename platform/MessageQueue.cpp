/*
 * Holds the program's message queue and runs window procedures. Posted messages, input and a quit
 * flag are stored apart and taken in a fixed order, with paints made on demand when nothing else
 * waits. PeekMessage and GetMessage poll the backend before looking. SendMessage and
 * DispatchMessage call the window directly, pointing dispatchKeyState at the message's key state
 * for the length of the call, so that CurrentMessageKeyState answers for the innermost message
 * being handled.
 */
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/AppShell.h"
#include "platform/Backend.h"
#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/Runtime.h"
#include "platform/Window.h"

namespace platform {
namespace {

// postedLock guards posted, quitPosted and quitCode. The input queue and dispatchKeyState have no
// lock and must stay on the main thread; liveKeyState is atomic because PostMessage reads it from
// other threads.
struct QueueState {
    std::mutex postedLock;
    std::deque<Message> posted;
    bool quitPosted = false;
    int quitCode = 0;
    std::deque<Message> input;
    std::atomic<uint32_t> liveKeyState{0};
    const uint32_t* dispatchKeyState = nullptr;
};

QueueState& Queue() {
    // Never destroyed: windows and static objects may still use it while the program exits.
    static QueueState& state = *new QueueState;
    return state;
}

// A null out only tests for a message; without remove the message stays at the front.
bool TakePosted(Message* out, bool remove) {
    QueueState& q = Queue();
    std::lock_guard<std::mutex> guard(q.postedLock);
    if (q.posted.empty())
        return false;
    if (out)
        *out = q.posted.front();
    if (remove)
        q.posted.pop_front();
    return true;
}

bool TakeInput(Message* out, bool remove) {
    QueueState& q = Queue();
    if (q.input.empty())
        return false;
    if (out)
        *out = q.input.front();
    if (remove)
        q.input.pop_front();
    return true;
}

// Quit is a flag, not a queue entry: repeated requests merge, the last exit code wins, and
// messages already posted are taken first.
bool TakeQuit(Message* out, bool remove) {
    QueueState& q = Queue();
    std::lock_guard<std::mutex> guard(q.postedLock);
    if (!q.quitPosted)
        return false;
    if (out)
        *out = Message{nullptr, WM_QUIT, static_cast<uintptr_t>(q.quitCode), 0, q.liveKeyState};
    if (remove)
        q.quitPosted = false;
    return true;
}

// A paint is made, not queued: any shown window with a pending update region gets one.
bool TakePaint(Message* out) {
    for (Window* w : AllWindows()) {
        // Nothing is consumed here, so the same window is reported until its update region
        // empties.
        if (w->IsVisible() && !w->IsMinimized() && !w->GetUpdateRegion().IsEmpty()) {
            if (out)
                *out = Message{w, WM_PAINT, 0, 0, Queue().liveKeyState};
            return true;
        }
    }
    return false;
}

bool PeekQueued(Message* out, bool remove) {
    // Short-circuiting sets the priority: a later source is asked only when the earlier ones are
    // empty.
    return TakePosted(out, remove) || TakeInput(out, remove) || TakeQuit(out, remove) || TakePaint(out);
}

} // namespace

bool PostMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    QueueState& q = Queue();
    {
        // The inner scope frees the lock before Wake, so the backend is not entered while it is
        // held.
        std::lock_guard<std::mutex> guard(q.postedLock);
        q.posted.push_back(Message{window, message, wParam, lParam, q.liveKeyState});
    }
    CurrentBackend().Wake();
    return true;
}

void PostQuitMessage(int exitCode) {
    QueueState& q = Queue();
    {
        std::lock_guard<std::mutex> guard(q.postedLock);
        q.quitPosted = true;
        q.quitCode = exitCode;
    }
    CurrentBackend().Wake();
}

intptr_t SendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!window)
        return 0;
    QueueState& q = Queue();
    // A local copy keeps the answer steady during the call, even if new input changes the live
    // state.
    uint32_t state = q.liveKeyState;
    // Calls nest, so the outer message's state is put back afterwards.
    const uint32_t* saved = q.dispatchKeyState;
    q.dispatchKeyState = &state;
    intptr_t result = window->WindowProc(message, wParam, lParam);
    q.dispatchKeyState = saved;
    return result;
}

bool PeekMessage(Message* out, bool remove) {
    CurrentBackend().Poll(false);
    return PeekQueued(out, remove);
}

bool GetMessage(Message& out) {
    for (;;) {
        CurrentBackend().Poll(false);
        // Polling may run handlers that post messages, so the queues are checked before waiting.
        if (PeekQueued(&out, true))
            return out.message != WM_QUIT;
        CurrentBackend().WaitForEvents();
    }
}

void DispatchMessage(const Message& msg) {
    if (!msg.window || msg.message == WM_QUIT)
        return;
    const auto& windows = AllWindows();
    // The window may have been destroyed after the message was taken from the queue; comparing
    // pointers avoids touching it.
    if (std::find(windows.begin(), windows.end(), msg.window) == windows.end())
        return;
    QueueState& q = Queue();
    const uint32_t* saved = q.dispatchKeyState;
    // Points into msg itself, which must therefore outlive the handler.
    q.dispatchKeyState = &msg.keyState;
    Window* window = msg.window;
    // Compared after the handler to tell whether painting was begun.
    unsigned paints = window->PaintCount();
    window->WindowProc(msg.message, msg.wParam, msg.lParam);
    q.dispatchKeyState = saved;
    // A paint handler that never began painting would be asked again for ever: the region goes.
    if (msg.message == WM_PAINT && std::find(windows.begin(), windows.end(), window) != windows.end() &&
        window->PaintCount() == paints)
        window->ValidateRect(nullptr);
}

uint32_t CurrentMessageKeyState() {
    QueueState& q = Queue();
    return q.dispatchKeyState ? *q.dispatchKeyState : q.liveKeyState.load(std::memory_order_relaxed);
}

namespace detail {

void QueueInput(const Message& msg) {
    Queue().input.push_back(msg);
}

// Only looks: it neither polls the backend nor removes anything, and a pending paint counts too.
bool HasQueuedMessages() {
    return PeekQueued(nullptr, false);
}

// Drops what is still queued for the window, so its pointer is not delivered later. A pending quit
// stays.
void ForgetWindow(Window* window) {
    QueueState& q = Queue();
    auto named = [window](const Message& m) { return m.window == window; };
    q.input.erase(std::remove_if(q.input.begin(), q.input.end(), named), q.input.end());
    std::lock_guard<std::mutex> guard(q.postedLock);
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), named), q.posted.end());
}

// Empties the queues and the quit request but leaves the live key state as it is.
void ClearQueues() {
    QueueState& q = Queue();
    q.input.clear();
    std::lock_guard<std::mutex> guard(q.postedLock);
    q.posted.clear();
    q.quitPosted = false;
    q.quitCode = 0;
}

uint32_t LiveKeyState() {
    return Queue().liveKeyState.load(std::memory_order_relaxed);
}
// Relaxed order is enough, as the mask stands alone and announces no other data.
void SetLiveKeyState(uint32_t state) {
    Queue().liveKeyState.store(state, std::memory_order_relaxed);
}

} // namespace detail
} // namespace platform
