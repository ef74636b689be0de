#pragma once

#include "framework/Geometry.h"
#include "framework/Rgb.h"

#include <cstdint>

class AlphaMask;
class BitmapFont;
class DeviceContext;
class Font;
class Palette;
class StageWindow;
class Surface;
class SurfaceLock;

namespace platform {
class GdiFont;
}

// Fill and frame modes of DrawRect and DrawEllipse; any other value paints.
namespace DrawPortMode {
enum : int {
    None = 3,
    Invert = 5, // a fill that inverts; as a frame mode, no frame
    Paint = 0,
};
}

// One drawing target for the time of one drawing operation: a paint context, a stage window or an
// offscreen surface. Shapes and text are drawn in software into the window's framebuffer or the
// surface's pixels.
class DrawPort {
public:
    // On a context handed in (the paint context of a window); it stays the caller's.
    explicit DrawPort(DeviceContext* context);
    // On the window's framebuffer.
    explicit DrawPort(StageWindow* window);
    // Locks the surface for the port's life; a DIB-section surface gets a context over its pixels.
    explicit DrawPort(Surface* surface);
    virtual ~DrawPort();
    DrawPort(const DrawPort&) = delete;
    DrawPort& operator=(const DrawPort&) = delete;

    virtual bool IsPrinting();
    virtual void DrawRect(const Rect& rect, const Rgb* fill, const Rgb* frame, int penWidth, int fillMode,
                          int frameMode);
    virtual void DrawEllipse(const Rect& rect, const Rgb* fill, const Rgb* frame, int penWidth, int fillMode,
                             int frameMode);
    virtual void DrawLine(Point from, Point to, const Rgb* colour, int width);
    // y is the baseline.
    virtual void DrawText(const char* characters, int count, int x, int y, Font* font, const Rgb* colour,
                          bool transparent, const Rect* clip);
    virtual int TextWidth(const char* characters, int count, Font* font);
    virtual void SetFont(Font* font);

    // The port's surface, else the window's current offscreen buffer, else null.
    Surface* TargetSurface() const;
    void RestoreFont();
    int Ascent(Font* font);
    int Descent(Font* font);
    // The text's coverage at 2^q x 2^q samples a pixel, as a new mask (the caller releases it), or null.
    AlphaMask* MakeTextMask(DrawPort* measuringPort, const char* characters, int count, Font* font, int q);

    DeviceContext* Context() const { return context; }
    StageWindow* Window() const { return window; }
    Surface* GetSurface() const { return surface; }
    bool GdiText() const { return gdiText; }
    Font* CurrentGdiFont() const { return currentGdiFont; }
    BitmapFont* CurrentBitmapFont() const { return currentBitmapFont; }

private:
    friend class FontSelection;

    DeviceContext* context = nullptr;
    StageWindow* window = nullptr;
    Font* currentGdiFont = nullptr;
    platform::GdiFont* previousGdiFont = nullptr;
    bool previousFontSaved = false;
    BitmapFont* currentBitmapFont = nullptr;
    bool gdiText = true;
    Surface* surface = nullptr;
    SurfaceLock* surfaceLock = nullptr;
    Palette* palette = nullptr;
    bool ownsContext = false;
};

// A clip rectangle on a port's context for a scope; the clip it found is put back, also when there
// was none.
class ClipGuard {
public:
    ClipGuard(DrawPort& port, const Rect& rect);
    ~ClipGuard();
    ClipGuard(const ClipGuard&) = delete;
    ClipGuard& operator=(const ClipGuard&) = delete;

private:
    DrawPort& port;
    bool saved = false;
    bool hadClip = false;
    Rect savedBox{};
};

// Surface drawing through a port: onto its target surface, else onto its window.
void DrawSurface(Surface& source, DrawPort& port, const Rect& srcRect, const Rect& dstRect);
// Copies a rect of a DIB-section surface onto the window (a solid surface fills it).
void DrawSurfaceToWindow(Surface& source, StageWindow& window, const Rect& srcRect, const Rect& dstRect);
