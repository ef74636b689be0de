#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace platform {

struct ScreenMode {
    int32_t width = 640;
    int32_t height = 480;
    int32_t bitsPerPixel = 8; // 16-bit screens are reported as 15
    bool operator==(const ScreenMode&) const = default;
};

// The screen as the program sees it now (the desktop mode, or the full-screen mode switched to).
ScreenMode GetScreenMode();
Rect GetDesktopRect();

enum : int {
    BITSPIXEL = 12,
    PLANES = 14,
    RASTERCAPS = 38,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
};
enum : int {
    RC_BITBLT = 0x0001,
    RC_PALETTE = 0x0100,
    RC_STRETCHDIB = 0x2000,
};
// The screen's device capabilities (BITSPIXEL answers 16 for a 15-bit screen, as the hardware does).
int GetDeviceCaps(int index);

// Display settings: a request naming only the fields it changes.
enum : uint32_t {
    DM_BITSPERPEL = 0x00040000,
    DM_PELSWIDTH = 0x00080000,
    DM_PELSHEIGHT = 0x00100000,
};
enum : uint32_t { CDS_FULLSCREEN = 0x00000004 };
enum : int {
    DISP_CHANGE_SUCCESSFUL = 0,
    DISP_CHANGE_FAILED = -1,
    DISP_CHANGE_BADMODE = -2,
};
struct DisplaySettings {
    uint32_t fields = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
};
// Null puts the desktop mode back.
int ChangeDisplaySettings(const DisplaySettings* settings, uint32_t flags);

// The system palette and the system colours. No 8-bit screen exists here: this is state that is
// kept and logged, never applied.
enum : int {
    SYSPAL_ERROR = 0,
    SYSPAL_STATIC = 1,
    SYSPAL_NOSTATIC = 2,
};
int GetSystemPaletteUse();
int SetSystemPaletteUse(int use);  // answers the previous use
uint32_t GetSysColor(int element); // 0x00BBGGRR, as GDI gives colours
bool SetSysColors(int count, const int* elements, const uint32_t* colours);
// The screen's palette realisation (the selection of the foreground palette on the screen).
void RealizeScreenPalette(const uint32_t* colours, int count);
// Every system-palette, system-colour and display-settings call, in order.
const std::vector<std::string>& DisplayCallLog();
void ClearDisplayCallLog();

} // namespace platform
