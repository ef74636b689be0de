// The program's entry: the application object is built before main, as the framework expects, and
// the platform runs it (InitInstance, the pump, ExitInstance).
#include "framework/Task.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/sdl/SdlDesktop.h"
#include "stage/Application.h"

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

// Stands in for the game's application until it exists: starts, has no main window, and quits when
// the frame limit says so. Without a window and without a limit nothing could ever end the run, so
// it ends at once.
class ProgramApp : public Application {
public:
    MainWindow* CreateMainWindow(const Rect&) override { return nullptr; }

    bool StartUp() override {
        if (frameLimit > 0) {
            new FrameLimit(frameLimit);
            return true;
        }
        if (!GetMainWindow()) {
            std::fprintf(stderr, "tessra: the game is not built yet; nothing to show\n");
            return false;
        }
        return true;
    }

    long frameLimit = 0;
};

ProgramApp theProgram;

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
    theProgram.frameLimit = frames;
    platform::UseSdlDesktop();
    return platform::RunApplication(argc, argv);
}
