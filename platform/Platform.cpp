/*
 * Picks the backend the program runs on and wraps the application's Main in start-up and shutdown.
 * One owning pointer holds a chosen backend, and while it is empty the headless backend answers,
 * so calls made before InitPlatform work too. The backend can change only while no window exists,
 * which is why ShutdownPlatform destroys the windows before it drops the pointer.
 */
#include "platform/Platform.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/AppShell.h"
#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/Cursor.h"
#include "platform/DesktopServices.h"
#include "platform/Window.h"
#include "platform/headless/HeadlessBackendImpl.h"

namespace platform {
namespace {

// A function-local static is built on first use, so static constructors elsewhere may call in
// before this file's own globals would be ready.
std::unique_ptr<Backend>& Chosen() {
    static std::unique_ptr<Backend> chosen;
    return chosen;
}

// Removes argv[index], keeping the array null-terminated.
void DropArgument(int& argc, char** argv, int index) {
    for (int i = index; i < argc; ++i)
        argv[i] = argv[i + 1];
    --argc;
}

} // namespace

Backend& CurrentBackend() {
    if (Chosen())
        return *Chosen();
    return HeadlessBackend::Get();
}

bool SelectBackend(BackendKind kind) {
    if (kind == ActiveBackend())
        return true;
    if (!AllWindows().empty())
        return false; // windows cannot move between backends
    if (kind == BackendKind::Headless) {
        Chosen().reset();
        return true;
    }
    const DesktopServices& desktop = InstalledDesktopServices();
    // Built into a local first: with no factory installed, or one that returns null, the present
    // backend stays in use.
    std::unique_ptr<Backend> sdl = desktop.createBackend ? desktop.createBackend() : nullptr;
    if (!sdl)
        return false;
    Chosen() = std::move(sdl);
    Chosen()->ShowCursorShape(CurrentCursorId());
    return true;
}

BackendKind ActiveBackend() {
    return CurrentBackend().Kind();
}

BackendKind InitPlatform(int& argc, char** argv) {
    BackendKind wanted = BackendKind::Sdl;
    if (const char* env = std::getenv("TESSRA_BACKEND")) {
        if (std::strcmp(env, "headless") == 0)
            wanted = BackendKind::Headless;
    }
    // The index stays put after a removal, because the next argument has moved into that slot. The
    // last flag wins: "--headless --sdl" asks for SDL, whatever the environment says.
    for (int i = 1; argv && i < argc;) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            wanted = BackendKind::Headless;
            DropArgument(argc, argv, i);
        } else if (std::strcmp(argv[i], "--sdl") == 0) {
            wanted = BackendKind::Sdl;
            DropArgument(argc, argv, i);
        } else {
            ++i;
        }
    }
    if (!SelectBackend(wanted))
        SelectBackend(BackendKind::Headless);
    return ActiveBackend();
}

void ShutdownPlatform() {
    // Destroying one window may destroy others: take the last one left each time.
    while (!AllWindows().empty())
        AllWindows().back()->DestroyWindow();
    Chosen().reset();
}

int RunApplication(int argc, char** argv) {
    // A program run without a display is deterministic: its time moves one millisecond per poll.
    if (InitPlatform(argc, argv) == BackendKind::Headless && !TestClock::IsInstalled()) {
        TestClock::Install();
        headless::SetClockStepPerPoll(1000);
    }
    AppShell* app = AppShell::Instance();
    // Without a shell the exit code is -1, and the shutdown below still runs.
    int code = app ? app->Main() : -1;
    ShutdownPlatform();
    return code;
}

} // namespace platform
