#pragma once

#include "framework/Geometry.h"

#include <cstdint>

// The screen's mode: the desktop mode found at start and a full-screen mode the application may
// switch to, put back when the application is deactivated or its display goes.
class DisplayMode {
public:
    DisplayMode() = default;
    ~DisplayMode();
    DisplayMode(const DisplayMode&) = delete;
    DisplayMode& operator=(const DisplayMode&) = delete;

    // Once: the screen becomes the current and the desktop mode.
    void Init();
    // Width and height of the desktop, bits as planes x bits per pixel (16 reported as 15);
    // 640 x 480 x 8 when the screen answers nothing.
    void GetScreen(int& width, int& height, int& bits);
    // (0, 0, height, width) of the current mode.
    Rect ScreenRect();
    // Only the given (non-zero) values are changed; 15 bits are asked for as 16.
    bool SetMode(int width, int height, int bits, bool remember);
    void Restore();
    void OnAppActivate(bool active);

    bool initialised = false;
    int32_t currentBits = 0;
    int32_t currentWidth = 0;
    int32_t currentHeight = 0;
    int32_t desktopBits = 0;
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    bool rememberResolution = false;
    bool rememberDepth = false;
    int32_t pixelsPerInchY = 72;
    bool inDesktopMode = true;
};

extern DisplayMode theDisplayMode;
