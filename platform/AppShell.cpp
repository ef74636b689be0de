/*
 * Runs the message loop of the application and its idle work. Main calls InitInstance and then
 * Run, which alternates between idle passes on an empty queue and draining the queue through
 * PumpMessage. IsIdleMessage decides which messages start a new idle period, and the quit message
 * ends the loop with its exit code.
 */
#include "platform/AppShell.h"

#include "platform/Backend.h"
#include "platform/Runtime.h"

namespace platform {
namespace {

AppShell* theShell = nullptr;

// The idle-time variant of a peek: the backend may sleep briefly when nothing is there.
bool PeekForIdle() {
    // Presenting comes first, so that finished drawing is on screen before Poll may sleep.
    CurrentBackend().Present();
    CurrentBackend().Poll(true);
    return detail::HasQueuedMessages();
}

} // namespace

AppShell::AppShell() {
    // The first shell constructed stays the instance; a later one neither replaces it nor clears
    // it when destroyed.
    if (!theShell)
        theShell = this;
}

AppShell::~AppShell() {
    if (theShell == this)
        theShell = nullptr;
}

AppShell* AppShell::Instance() {
    return theShell;
}

bool AppShell::InitInstance() {
    return true;
}

bool AppShell::OnIdle(long) {
    return false;
}

bool AppShell::PreTranslateMessage(Message&) {
    return false;
}

int AppShell::ExitInstance() {
    return exitCode;
}

int AppShell::Main() {
    if (!InitInstance())
        return ExitInstance();
    return Run();
}

// Moves to the same point and paints do not end idle time (so a still pointer does not restart
// the idle count).
bool AppShell::IsIdleMessage(const Message& msg, Point& lastMovePoint, uint32_t& lastMoveMessage) {
    if (msg.message == WM_MOUSEMOVE) {
        Point p{PointParamX(msg.lParam), PointParamY(msg.lParam)};
        // Only an immediate repeat is ignored: a move to the same point after another message,
        // even a paint, counts as activity again.
        if (lastMoveMessage == WM_MOUSEMOVE && p == lastMovePoint)
            return false;
        lastMovePoint = p;
        lastMoveMessage = msg.message;
        return true;
    }
    lastMoveMessage = msg.message;
    return msg.message != WM_PAINT;
}

bool AppShell::PumpMessage() {
    if (!GetMessage(current)) {
        exitCode = static_cast<int>(current.wParam);
        return false;
    }
    if (!PreTranslateMessage(current))
        DispatchMessage(current);
    return true;
}

int AppShell::Run() {
    bool idle = true;
    long idleCount = 0;
    Point lastMovePoint;
    uint32_t lastMoveMessage = 0;
    for (;;) {
        // Once OnIdle answers false, this loop is skipped and PumpMessage waits in GetMessage
        // until a message arrives.
        while (idle && !PeekForIdle()) {
            if (!OnIdle(idleCount++))
                idle = false;
        }
        do {
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(current, lastMovePoint, lastMoveMessage)) {
                idle = true;
                idleCount = 0;
            }
        } while (PeekMessage(nullptr, false));
        // With idle false the loop above presents nothing, so what this batch drew is shown here.
        CurrentBackend().Present();
    }
}

} // namespace platform
