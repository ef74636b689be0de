#pragma once

#include <cstdint>

#include "platform/Geometry.h"
#include "platform/Messages.h"

namespace platform {

class Window;

// The application shell: the one application object of the program, with the pump of a
// single-threaded GUI program. While the queue is empty OnIdle(count++) runs; once a message is
// queued, every pending message is pumped (each through PreTranslateMessage) before idle resumes.
class AppShell {
public:
    AppShell();
    virtual ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // false ends the program: Main then runs ExitInstance.
    virtual bool InitInstance();
    // The pump; ends on WM_QUIT and returns ExitInstance's result.
    virtual int Run();
    // true asks for more idle passes; false waits for the next message.
    virtual bool OnIdle(long count);
    // true when the message was handled and must not be dispatched.
    virtual bool PreTranslateMessage(Message& msg);
    // Answers the exit code (the WM_QUIT's wParam unless overridden).
    virtual int ExitInstance();

    // InitInstance, then Run; ExitInstance also after a failed InitInstance.
    int Main();

    void SetMainWindow(Window* window) { mainWindow = window; }
    Window* GetMainWindow() const { return mainWindow; }
    // The message being handled by the pump.
    const Message& CurrentMessage() const { return current; }
    int ExitCode() const { return exitCode; }

    static AppShell* Instance();

private:
    bool PumpMessage();
    static bool IsIdleMessage(const Message& msg, Point& lastMovePoint, uint32_t& lastMoveMessage);

    Window* mainWindow = nullptr;
    Message current;
    int exitCode = 0;
};

} // namespace platform
