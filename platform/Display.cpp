/*
 * Answers questions about the screen and keeps the palette, colour and mode state in one shared
 * object. Mode changes go through the backend, while palette use and system colours are only
 * stored here. Calls that change or request something add a line to a log that can be read back.
 * Colour depth has two spellings: 16 towards the backend, 15 in what GetScreenMode reports.
 */
#include "platform/Display.h"

#include <array>
#include <cstdio>

#include "platform/Backend.h"

namespace platform {
namespace {

// The standard colours of the elements 0-30, as 0x00BBGGRR.
constexpr std::array<uint32_t, 31> defaultSysColors = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0xF0F0F0, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0};

// switchedMode means something only while switched is true; otherwise the mode is asked from the
// backend each time.
struct DisplayState {
    bool switched = false;
    ScreenMode switchedMode;
    int paletteUse = SYSPAL_STATIC;
    std::array<uint32_t, 31> sysColors = defaultSysColors;
    std::vector<std::string> log;
};

DisplayState& State() {
    // Never destroyed: windows and static objects may still use it while the program exits.
    static DisplayState& state = *new DisplayState;
    return state;
}

// Formats take up to three integers; unused ones are ignored. Text beyond 95 characters is cut.
void Log(const char* format, int a, int b = 0, int c = 0) {
    char line[96];
    std::snprintf(line, sizeof line, format, a, b, c);
    State().log.emplace_back(line);
}

} // namespace

ScreenMode GetScreenMode() {
    if (State().switched)
        return State().switchedMode;
    ScreenMode mode = CurrentBackend().DesktopMode();
    // Only the desktop mode needs this step, because ChangeDisplaySettings stores a switched mode
    // already converted to 15.
    if (mode.bitsPerPixel == 16)
        mode.bitsPerPixel = 15;
    return mode;
}

Rect GetDesktopRect() {
    ScreenMode mode = GetScreenMode();
    return Rect::FromXywh(0, 0, mode.width, mode.height);
}

int GetDeviceCaps(int index) {
    switch (index) {
    case BITSPIXEL: {
        int bits = GetScreenMode().bitsPerPixel;
        return bits == 15 ? 16 : bits;
    }
    case PLANES:
        return 1;
    case RASTERCAPS:
        // The palette bit depends on the current mode, so it can appear or vanish after a mode
        // switch.
        return RC_BITBLT | RC_STRETCHDIB | (GetScreenMode().bitsPerPixel == 8 ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    default:
        return 0;
    }
}

int ChangeDisplaySettings(const DisplaySettings* settings, uint32_t flags) {
    DisplayState& s = State();
    if (!settings) {
        Log("ChangeDisplaySettings(restore, %d)", static_cast<int>(flags));
        if (s.switched)
            CurrentBackend().RestoreMode();
        s.switched = false;
        return DISP_CHANGE_SUCCESSFUL;
    }
    // Starting from the current mode lets unnamed fields keep their values: on a 640x480 screen, a
    // request naming only a depth of 8 asks for 640x480x8.
    ScreenMode want = GetScreenMode();
    if (settings->fields & DM_PELSWIDTH)
        want.width = settings->width;
    if (settings->fields & DM_PELSHEIGHT)
        want.height = settings->height;
    if (settings->fields & DM_BITSPERPEL)
        want.bitsPerPixel = settings->bitsPerPixel;
    if (want.bitsPerPixel == 15)
        want.bitsPerPixel = 16;
    Log("ChangeDisplaySettings(%dx%d", want.width, want.height);
    // Log takes only three integers, so the rest is appended to the entry just made, giving for
    // example "ChangeDisplaySettings(800x600x16, 4)". This happens before the mode is tried, so
    // refused requests are logged too.
    s.log.back() += "x" + std::to_string(want.bitsPerPixel) + ", " + std::to_string(flags) + ")";
    // The sizes are tested first, so the backend never sees a zero or negative one. A refusal
    // leaves the previous mode recorded.
    if (want.width <= 0 || want.height <= 0 || want.bitsPerPixel <= 0 || !CurrentBackend().TrySetMode(want))
        return DISP_CHANGE_BADMODE;
    if (want.bitsPerPixel == 16)
        want.bitsPerPixel = 15;
    s.switched = true;
    s.switchedMode = want;
    return DISP_CHANGE_SUCCESSFUL;
}

int GetSystemPaletteUse() {
    return State().paletteUse;
}

int SetSystemPaletteUse(int use) {
    DisplayState& s = State();
    // A refused value changes nothing and is not logged.
    if (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC)
        return SYSPAL_ERROR;
    int previous = s.paletteUse;
    s.paletteUse = use;
    Log("SetSystemPaletteUse(%d)", use);
    return previous;
}

uint32_t GetSysColor(int element) {
    if (element < 0 || element >= static_cast<int>(defaultSysColors.size()))
        return 0;
    return State().sysColors[static_cast<size_t>(element)];
}

bool SetSysColors(int count, const int* elements, const uint32_t* colours) {
    if (count < 0 || (count > 0 && (!elements || !colours)))
        return false;
    DisplayState& s = State();
    // Elements out of range are skipped without failing the call, and the top byte of each colour
    // is dropped: 0xFF123456 is stored as 0x123456.
    for (int i = 0; i < count; ++i)
        if (elements[i] >= 0 && elements[i] < static_cast<int>(s.sysColors.size()))
            s.sysColors[static_cast<size_t>(elements[i])] = colours[i] & 0xFFFFFF;
    Log("SetSysColors(%d)", count);
    return true;
}

void RealizeScreenPalette(const uint32_t*, int count) {
    Log("RealizePalette(%d)", count);
}

const std::vector<std::string>& DisplayCallLog() {
    return State().log;
}

void ClearDisplayCallLog() {
    State().log.clear();
}

namespace detail {
void ResetDisplayState() {
    DisplayState& s = State();
    s.switched = false;
    s.paletteUse = SYSPAL_STATIC;
    s.sysColors = defaultSysColors;
    s.log.clear();
}
} // namespace detail

} // namespace platform
