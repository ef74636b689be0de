/*
 * Tracks the screen's mode and switches between the desktop's mode and one the program asks for.
 * The public calls that need the mode run Init themselves, so the first of them records the
 * desktop. SetMode makes a switch and clears inDesktopMode, which is what lets Restore undo it
 * later. OnAppActivate ties the two together: losing activation restores the desktop, and
 * regaining it asks again for whatever was remembered.
 */
#include "stage/DisplayMode.h"

#include "platform/Cursor.h"
#include "platform/Display.h"

DisplayMode theDisplayMode;

namespace {

// The wait cursor for the time of a mode switch.
class WaitCursor {
public:
    // Tied to scope, so the old cursor returns on each way out of SetMode, failure included.
    WaitCursor() : old(platform::SetCursor(platform::LoadCursor(platform::IDC_WAIT))) {}
    ~WaitCursor() { platform::SetCursor(old); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    const platform::Cursor* old;
};

} // namespace

DisplayMode::~DisplayMode() {
    // The desktop comes back at exit whatever the program left behind.
    Restore();
}

void DisplayMode::Init() {
    if (initialised) {
        return;
    }
    // Set before GetScreen, which calls Init itself; otherwise the two would call each other
    // without end.
    initialised = true;
    GetScreen(currentWidth, currentHeight, currentBits);
    desktopWidth = currentWidth;
    desktopHeight = currentHeight;
    desktopBits = currentBits;
    pixelsPerInchY = platform::GetDeviceCaps(platform::LOGPIXELSY);
}

void DisplayMode::GetScreen(int& width, int& height, int& bits) {
    Init();
    width = 640;
    height = 480;
    bits = 8;
    const int screenBits =
        platform::GetDeviceCaps(platform::PLANES) * platform::GetDeviceCaps(platform::BITSPIXEL);
    if (screenBits > 0) {
        // One plane of 16 bits is reported as 15, the value SetMode turns back into 16 when asking
        // the platform.
        bits = screenBits == 16 ? 15 : screenBits;
    }
    const Rect desktop = platform::GetDesktopRect();
    if (!desktop.IsEmpty()) {
        width = desktop.Width();
        height = desktop.Height();
    }
}

Rect DisplayMode::ScreenRect() {
    Init();
    return Rect::FromXywh(0, 0, currentWidth, currentHeight);
}

bool DisplayMode::SetMode(int width, int height, int bits, bool remember) {
    Init();
    // The wish is recorded before the switch is tried, so it stands even if the switch fails.
    // SetMode(0, 0, 0, true) changes no mode but clears both flags.
    if (remember) {
        rememberResolution = width != 0 || height != 0;
        rememberDepth = bits != 0;
    }
    if (width == 0 && height == 0 && bits == 0) {
        return false;
    }
    WaitCursor wait;
    platform::DisplaySettings settings;
    if (width != 0) {
        settings.fields |= platform::DM_PELSWIDTH;
        settings.width = width;
    }
    if (height != 0) {
        settings.fields |= platform::DM_PELSHEIGHT;
        settings.height = height;
    }
    if (bits != 0) {
        settings.fields |= platform::DM_BITSPERPEL;
        settings.bitsPerPixel = bits == 15 ? 16 : bits;
    }
    if (platform::ChangeDisplaySettings(&settings, platform::CDS_FULLSCREEN) !=
        platform::DISP_CHANGE_SUCCESSFUL) {
        return false;
    }
    // Current values change just after success and keep the caller's figures: asking for 800 x 600
    // x 15 sends 16 bits and stores 15.
    if (width != 0) {
        currentWidth = width;
    }
    if (height != 0) {
        currentHeight = height;
    }
    if (bits != 0) {
        currentBits = bits;
    }
    inDesktopMode = false;
    return true;
}

void DisplayMode::Restore() {
    // Makes repeated calls harmless, as from deactivation, a crash and the destructor in turn.
    if (inDesktopMode) {
        return;
    }
    platform::ChangeDisplaySettings(nullptr, platform::CDS_FULLSCREEN);
    // The current values stay: activation switches back to them when they are remembered.
    inDesktopMode = true;
}

void DisplayMode::OnAppActivate(bool active) {
    if (!initialised) {
        return;
    }
    if (!active) {
        Restore();
        return;
    }
    const int width = currentWidth;
    const int height = currentHeight;
    const int bits = currentBits;
    // The desktop is read afresh because its mode may have changed while the program was inactive.
    GetScreen(desktopWidth, desktopHeight, desktopBits);
    // Passes remember as false so that the flags survive. If only the depth was remembered as 15,
    // this is SetMode(0, 0, 15, false); if nothing was, it returns without a switch.
    SetMode(rememberResolution ? width : 0, rememberResolution ? height : 0, rememberDepth ? bits : 0, false);
}
