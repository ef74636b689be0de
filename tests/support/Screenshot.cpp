/*
 * Captures the X root window by reading a binary PPM from a shell pipeline, and checks that a
 * desktop test has the tools for it. Take parses the header, reads the samples and packs them into
 * pixels; TakeScreenRect takes a new screenshot on each call and copies out one rectangle.
 */
#include "tests/support/Screenshot.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// One header field of a PPM, skipping blanks and comment lines.
bool ReadPpmNumber(FILE* in, int& value) {
    int c = std::fgetc(in);
    while (c == '#' || std::isspace(c)) {
        if (c == '#') {
            while (c != '\n' && c != EOF) {
                c = std::fgetc(in);
            }
        }
        c = std::fgetc(in);
    }
    if (!std::isdigit(c)) {
        return false;
    }
    value = 0;
    // The bound keeps the int from overflowing: after six significant digits the loop stops, and a
    // seventh fails the check below.
    while (std::isdigit(c) && value < 100000) {
        value = value * 10 + (c - '0');
        c = std::fgetc(in);
    }
    // The one whitespace character after the number has been consumed, so after the last header
    // field the pipe stands at the first sample.
    return std::isspace(c);
}

} // namespace

bool Screenshot::Take() {
    // The time limit keeps a hung capture from blocking the test. A failing command still yields a
    // pipe, and the header check then meets its end.
    FILE* pipe = popen("timeout 20 sh -c 'xwd -root -silent | convert xwd:- ppm:-' 2>/dev/null", "r");
    if (!pipe) {
        return false;
    }
    int maxValue = 0;
    // The fields must be read in this order. A maximum of 255 means one byte per sample, and the
    // size cap bounds the buffer allocated next.
    bool ok = std::fgetc(pipe) == 'P' && std::fgetc(pipe) == '6' && ReadPpmNumber(pipe, width) &&
              ReadPpmNumber(pipe, height) && ReadPpmNumber(pipe, maxValue) && maxValue == 255 && width > 0 &&
              height > 0 && width <= 8192 && height <= 8192;
    std::vector<uint8_t> rgb;
    if (ok) {
        rgb.resize(static_cast<size_t>(width) * height * 3);
        ok = std::fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size();
    }
    pclose(pipe);
    if (!ok) {
        return false;
    }
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    }
    return true;
}

bool TakeScreenRect(const Rect& at, std::vector<uint32_t>& out) {
    Screenshot shot;
    // Right and bottom are exclusive, so they may equal the screen size. On failure `out` is left
    // as it was.
    if (!shot.Take() || at.left < 0 || at.top < 0 || shot.width < at.right || shot.height < at.bottom) {
        return false;
    }
    out.clear();
    for (int y = at.top; y < at.bottom; ++y) {
        for (int x = at.left; x < at.right; ++x) {
            out.push_back(shot.At(x, y));
        }
    }
    return true;
}

// The name becomes part of a shell line, so it must be a plain command word.
bool HaveTool(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string MissingDesktopPrerequisite() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        return "no X display: run under xvfb-run -a -s \"-screen 0 1024x768x24\"";
    }
    for (const char* tool : {"xdotool", "xwd", "convert"}) {
        if (!HaveTool(tool)) {
            return std::string(tool) + " is missing (apt-get install xdotool x11-apps imagemagick)";
        }
    }
    return "";
}
