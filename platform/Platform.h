#pragma once

namespace platform {

enum class BackendKind { Headless, Sdl };

// Chooses the backend: the flags "--headless" and "--sdl" (removed from argv), else the environment
// setting TESSRA_BACKEND ("headless" or "sdl"), else SDL; SDL falls back to headless when no display
// opens or the desktop services are not installed (DesktopServices.h). Calls made before it (static
// constructors) land in the headless backend's state, which the chosen backend takes over.
BackendKind InitPlatform(int& argc, char** argv);
// Chooses a backend directly; false when it cannot start (the headless one is kept).
bool SelectBackend(BackendKind kind);
BackendKind ActiveBackend();
void ShutdownPlatform();

// The program's entry: InitPlatform, then the application shell's Main, then ShutdownPlatform.
// Headless, the test clock drives time, one millisecond per poll.
int RunApplication(int argc, char** argv);

} // namespace platform
