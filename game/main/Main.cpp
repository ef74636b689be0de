// The program's entry: the game's application object is built before main, as the framework
// expects, and the platform runs it (InitInstance, the pump, ExitInstance).
#include "framework/Task.h"
#include "game/GameApp.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/sdl/SdlDesktop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Ends the run after a number of ticks, so that a headless smoke run stops by itself.
class FrameLimit : public Task {
public:
    explicit FrameLimit(long frames) : Task(0, true, true, true, theRootTasks), remaining(frames) {}

    bool Step(int) override {
        if (--remaining > 0) {
            return true;
        }
        platform::PostQuitMessage(0);
        return false;
    }

private:
    long remaining;
};

class ProgramApp : public GameApp {
public:
    bool StartUp() override {
        if (!GameApp::StartUp()) {
            return false;
        }
        if (frameLimit > 0) {
            new FrameLimit(frameLimit);
        }
        return true;
    }

    long frameLimit = 0;
};

ProgramApp theGameApp;

// Takes "--frames N" out of the arguments. Answers 0 when absent, -1 when N is not a positive number.
long TakeFrameLimit(int& argc, char** argv) {
    long frames = 0;
    for (int i = 1; i < argc;) {
        if (std::strcmp(argv[i], "--frames") != 0) {
            ++i;
            continue;
        }
        if (i + 1 >= argc) {
            return -1;
        }
        char* end = nullptr;
        errno = 0;
        frames = std::strtol(argv[i + 1], &end, 10);
        if (errno != 0 || end == argv[i + 1] || *end != '\0' || frames <= 0) {
            return -1;
        }
        for (int j = i; j + 2 <= argc; ++j) {
            argv[j] = argv[j + 2];
        }
        argc -= 2;
    }
    return frames;
}

} // namespace

int main(int argc, char** argv) {
    const long frames = TakeFrameLimit(argc, argv);
    if (frames < 0) {
        std::fprintf(stderr, "tessra: --frames needs a positive number of frames\n");
        return 2;
    }
    theGameApp.frameLimit = frames;
    platform::UseSdlDesktop();
    return platform::RunApplication(argc, argv);
}
