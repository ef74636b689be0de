#pragma once

#include "platform/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

// The X screen as 0x00RRGGBB pixels, taken with xwd and converted by ImageMagick (desktop tests).
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // False when the tools fail or give no picture.
    bool Take();
};

// The pixels of a rect of the screen (a window's client area), row by row; false when no screenshot
// could be taken or the rect is not all on the screen.
bool TakeScreenRect(const Rect& at, std::vector<uint32_t>& out);

// True when the command is on the path.
bool HaveTool(const char* name);
// What a desktop test lacks (a display, xdotool, xwd, convert), or empty.
std::string MissingDesktopPrerequisite();
