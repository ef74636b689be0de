#pragma once

#include "framework/Geometry.h"
#include "framework/Rgb.h"
#include "graphics/Surface.h"

#include <cstdint>
#include <optional>

class Palette;

namespace platform {
class GdiFont;
class Window;
} // namespace platform

// The drawing target that GDI's device context stands for: software drawing into a window's
// framebuffer or into the pixels of a surface (any depth and row order). It keeps a clip rectangle,
// the selected font, the text colour and the background mode; a window context presents what it
// drew when it is flushed or destroyed.
class DeviceContext {
public:
    // Over the window's framebuffer.
    explicit DeviceContext(platform::Window* window);
    // Over the surface's pixels; the caller keeps the surface locked for the context's life.
    explicit DeviceContext(Surface* surface);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    bool HasPixels() const { return buffer != nullptr; }
    platform::Window* GetWindow() const { return window; }
    Surface* GetSurface() const { return surface; }
    // The target's extent (0, 0, height, width).
    Rect Extent() const { return Rect::FromXywh(0, 0, width, height); }

    // The clip region is one rectangle or none. GetClipBox answers false without a region.
    bool GetClipBox(Rect& out) const;
    const std::optional<Rect>& ClipRegion() const { return clip; }
    void SelectClipRect(const Rect* rect);

    void FillSolidRect(const Rect& rect, const Rgb& colour);
    void InvertRect(const Rect& rect);
    // An inside-frame pen of the width (at least 1) with no brush.
    void FrameRect(const Rect& rect, const Rgb& colour, int penWidth);
    // The ellipse inscribed in the rect: filled when fill is given, framed inside when pen is given.
    void Ellipse(const Rect& rect, const Rgb* fill, const Rgb* pen, int penWidth);
    // From `from` to `to`, the last point left out, as LineTo draws.
    void Line(Point from, Point to, const Rgb& colour, int penWidth);

    platform::GdiFont* SelectFont(platform::GdiFont* font);
    platform::GdiFont* SelectedFont() const { return font; }
    Rgb SetTextColor(const Rgb& colour);
    Rgb TextColor() const { return textColour; }
    // True: transparent; false: the text cell is filled with the background colour.
    bool SetTransparent(bool on);
    Rgb SetBackgroundColor(const Rgb& colour);
    // y is the baseline. Nothing without a selected font.
    void TextOut(int x, int y, const uint8_t* text, int count);
    // The selected font's advance sum; 0 without one.
    int TextWidth(const uint8_t* text, int count) const;

    // Presents what a window context drew since the last flush.
    void Flush();

private:
    // Pixel spans in target coordinates, cut to the extent and the clip.
    void Span(int y, int x0, int x1, const Rgb& colour);
    void InvertSpan(int y, int x0, int x1);
    bool CutSpan(int y, int& x0, int& x1) const;
    uint8_t* PixelAt(int x, int y) const;
    void Touch(int y, int x0, int x1);

    platform::Window* window = nullptr;
    Surface* surface = nullptr;
    uint8_t* buffer = nullptr;
    int rowBytes = 0;
    int width = 0;
    int height = 0;
    int depth = 32;
    PixelFormat format = Xrgb32;
    bool bottomUp = false;
    Palette* palette = nullptr;

    std::optional<Rect> clip;
    platform::GdiFont* font = nullptr;
    Rgb textColour{};
    Rgb backgroundColour{255, 255, 255};
    bool transparent = false;
    Rect dirty{};
};

namespace platform {
struct Framebuffer;
}

// Copies src of the surface into the framebuffer with its top-left at (x, y), converting to the
// framebuffer's 0x00RRGGBB words; the caller has clipped both.
void CopyRowsToFramebuffer(Surface& source, const Rect& src, const platform::Framebuffer& fb, int x, int y);
