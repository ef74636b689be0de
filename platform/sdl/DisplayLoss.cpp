#include "platform/sdl/DisplayLoss.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

namespace platform::detail {
namespace {

// Scores and settings are written as they are made, so ending here loses nothing of the player's.
int DisplayLost(Display*) {
    static const char message[] = "tessra: the connection to the display was lost\n";
    ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    (void)written;
    _exit(1);
}

} // namespace

void EndOnDisplayLoss() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) {
        XSetIOErrorHandler(DisplayLost);
    }
}

} // namespace platform::detail
