// Drawing surfaces onto surfaces: draw-mode normalisation, the core copy, fills and hit tests.
#include "graphics/Surface.h"

#include "graphics/AlphaMask.h"
#include "graphics/MaskImage.h"
#include "graphics/Palette.h"
#include "graphics/kernels/PixelKernel.h"

#include <algorithm>

// Draws one surface onto another, fills rectangles with one colour and answers how opaque a pixel
// is. DrawToSurface brings 8-bit palettes into line, locks both surfaces and hands raw rows to
// CopyTo, which cuts the area step by step, works out start addresses and row steps, and runs one
// pixel kernel over what is left. The draw mode steers all of it: SetDrawMode turns its key into
// the form the surface's depth can use, CopyTo adjusts a private copy of it, and HitTest reads it
// without drawing. FillRect uses the same kernels with an empty mode.
void Surface::SetDrawMode(const DrawMode& mode) {
    drawMode.Copy(mode);
    uint32_t& flags = drawMode.flags;
    // Pixels outside 8 bits hold no indices, so the key index becomes the palette's colour. With
    // no palette to ask, the key colour copied from the given mode stands.
    if ((flags & DrawModeFlag::KeyIndex) && depth != 8) {
        PaletteRef colours(palette ? GetPalette() : CurrentPalette());
        if (colours) {
            drawMode.keyColor = colours->Entry(drawMode.keyIndex);
        }
        flags = (flags & ~DrawModeFlag::KeyIndex) | DrawModeFlag::KeyColor;
    }
    if ((flags & DrawModeFlag::KeyColor) && depth == 8) {
        // The key must be an index of the palette the pixels are written in.
        PaletteRef colours(palette ? GetPalette() : CurrentPalette());
        // Without a palette the index is -1, and the key stays a colour key that HitTest can still
        // compare through its 8-bit branch.
        const int index = colours ? colours->NearestIndex(drawMode.keyColor, true) : -1;
        if (index >= 0) {
            drawMode.keyIndex = uint8_t(index);
            flags = (flags & ~DrawModeFlag::KeyColor) | DrawModeFlag::KeyIndex;
        }
    }
    // An alpha map must have exactly the surface's size. Dropping one that doesn't also clears the
    // AlphaMap flag, so the surface then draws without per-pixel alpha.
    const AlphaMask* mask = drawMode.AlphaMaskAttachment();
    if (mask && (mask->Width() != Width() || mask->Height() != Height())) {
        drawMode.SetAlphaMask(nullptr);
    }
}

// The clip is first cut to the source: for a 100 x 80 source, a clip from (60, 10) to (140, 50)
// becomes (60, 10) to (100, 50) and the copy is 40 x 40. If CreatePixels fails, the copy has no
// pixels but still receives the draw mode.
Surface::Surface(const Surface& source, const Rect* clip)
    : solidColor(source.solidColor), kind(source.kind), format(source.format), solid(source.solid),
      depth(source.depth) {
    Rect part = source.bounds;
    if (clip) {
        part.left = std::max(part.left, clip->left);
        part.top = std::max(part.top, clip->top);
        part.right = std::min(part.right, clip->right);
        part.bottom = std::min(part.bottom, clip->bottom);
    }
    if (solid) {
        // A clip that misses the source leaves a negative width or height, which becomes 0 here.
        bounds = Rect::FromXywh(0, 0, std::max(0, part.Width()), std::max(0, part.Height()));
        rowBytes = bounds.right;
        palette = source.GetPalette();
    } else if (CreatePixels(part, source.depth, source.palette, source.format, 0)) {
        // Same depth and format: the rows are copied as they are, and the source's mode is not touched.
        SurfaceLock lock(const_cast<Surface*>(&source));
        if (lock.HasPixels()) {
            const int bpp = BytesPerPixel(depth);
            // Row() counts from the top of the image on both sides, so storage order plays no
            // part, and only pixel bytes are copied, not row padding.
            for (int y = 0; y < bounds.bottom; ++y) {
                std::copy_n(source.Row(part.top + y) + bpp * part.left, size_t(bpp) * bounds.right, Row(y));
            }
        }
    }
    DrawMode mode(source.drawMode);
    AlphaMask* mask = mode.AlphaMaskAttachment();
    if (mask) {
        // The copy's alpha map is the source's, clipped to the same part as the pixels, so that a clip
        // reaching past the source cannot shift the map against them.
        AlphaMask* copy = new AlphaMask(*mask, clip ? &part : nullptr);
        // SetAlphaMask takes its own reference, so the one held since `new` is given up right
        // after. Only the local mode changes; the source keeps its own map.
        mode.SetAlphaMask(copy);
        copy->Release();
    }
    // Copied directly and not through SetDrawMode: the key already suits this depth, and the map
    // is not checked against the size again.
    drawMode.Copy(mode);
}

void Surface::DrawToSurface(Surface& destination, const Rect& srcRect, const Rect& dstRect) {
    if (srcRect.IsEmpty() || dstRect.IsEmpty() || destination.solid) {
        return;
    }
    // Indices mean the same colours on both sides only under equal palettes. The remap changes
    // this surface for good, so the next draw under that palette skips it. It comes before CopyTo
    // is given `palette`, which must be the new one.
    if (depth == 8 && destination.depth == 8 && palette && destination.palette &&
        !destination.palette->Equals(palette)) {
        SetPalette(destination.palette, true);
    }
    SurfaceLock srcLock(this);
    SurfaceLock dstLock(&destination);
    // A solid source has no pixels to lock and is let through; the destination must have some.
    if (!dstLock.HasPixels() || (!solid && !srcLock.HasPixels())) {
        return;
    }
    // The counted reference keeps the destination's map alive throughout CopyTo, and is given back
    // below.
    AlphaMask* dstAlpha = destination.drawMode.GetAlphaMask();
    CopyTo(destination.pixels, destination.rowBytes, destination.bounds, destination.depth,
           destination.bottomUp, destination.format, srcRect, dstRect, drawMode, dstAlpha, solid, solidColor,
           palette);
    if (dstAlpha) {
        static_cast<RefCounted*>(dstAlpha)->Release();
    }
}

namespace {

// The address of (x, y) in a block of rows; bottom-up rows count from the block's end.
uint8_t* PixelAddress(uint8_t* pixels, int rowBytes, int height, bool bottomUp, int bpp, int x, int y) {
    // With 10 rows of 32 bytes stored bottom-up, image row 2 is memory row 7, at byte 224. A step
    // of -32 then leads to image row 3.
    const int memoryRow = bottomUp ? height - 1 - y : y;
    return pixels + int64_t(memoryRow) * rowBytes + int64_t(x) * bpp;
}

// Cuts the drawn area (w x h at src and dst origins) to where a map placed at `origin + offset` in
// `mapSize` has values; false when nothing is left.
bool ClipToMap(int& sx, int& sy, int& dx, int& dy, int& w, int& h, int mapX, int mapY, int mapW, int mapH) {
    // mapX and mapY say where the area's corner falls in the map. With mapX -3, w 10 and mapW 5,
    // the first 3 columns go, both origins move right by 3, and w becomes 7, then 5.
    const int left = std::max(0, -mapX), top = std::max(0, -mapY);
    sx += left, dx += left, w -= left, mapX += left;
    sy += top, dy += top, h -= top, mapY += top;
    w = std::min(w, mapW - mapX);
    h = std::min(h, mapH - mapY);
    return w > 0 && h > 0;
}

} // namespace

void Surface::CopyTo(uint8_t* dstPixels, int dstRowBytes, const Rect& dstBounds, int dstDepth,
                     bool dstBottomUp, PixelFormat dstFormat, const Rect& srcRect, const Rect& dstRect,
                     const DrawMode& sourceMode, AlphaMask* dstAlpha, bool solidSource, const Rgb& colour,
                     Palette* srcPalette) {
    // A working copy: the flags cleared and the mask dropped below must not reach the caller's
    // mode. It also holds references to both attachments until the kernel is done.
    DrawMode mode(sourceMode);
    if (!dstPixels || dstRowBytes < 1) {
        return;
    }
    if (solidSource) {
        PaletteRef colours(srcPalette ? (srcPalette->AddRef(), srcPalette) : CurrentPalette());
        // One colour is either wholly keyed out or wholly drawn. If its nearest index is the key,
        // nothing is drawn; otherwise the key flags go, since no pixel is left to test.
        if ((mode.flags & DrawModeFlag::KeyIndex) && colours &&
            colours->NearestIndex(colour, true) == mode.keyIndex) {
            return;
        }
        if ((mode.flags & DrawModeFlag::KeyColor) && colour == mode.keyColor) {
            return;
        }
        mode.flags &= ~(DrawModeFlag::KeyIndex | DrawModeFlag::KeyColor);
    } else if (!pixels || rowBytes < 1 || depth != dstDepth || format != dstFormat) {
        // Nothing is converted here: image pixels must already have the destination's depth and
        // format.
        return;
    }

    Rect from = srcRect, to = dstRect;
    if (!ClipRectPair(from, bounds.right, bounds.bottom, to, dstBounds.right, dstBounds.bottom)) {
        return;
    }
    // Nothing is scaled. After the paired clip both rects have one size, so w and h serve source
    // and destination alike.
    int sx = from.left, sy = from.top, dx = to.left, dy = to.top;
    int w = from.Width(), h = from.Height();

    const uint8_t* alpha = nullptr;
    int alphaStep = 0;
    AlphaMask* srcMask = (mode.flags & DrawModeFlag::AlphaMap) ? mode.AlphaMaskAttachment() : nullptr;
    if (mode.flags & DrawModeFlag::AlphaMap) {
        // Outside the map there is no alpha: nothing is drawn there.
        if (!srcMask || !srcMask->surface.HasPixels() ||
            !ClipToMap(sx, sy, dx, dy, w, h, sx + srcMask->xOffset, sy + srcMask->yOffset,
                       srcMask->surface.Width(), srcMask->surface.Height())) {
            return;
        }
    }
    uint8_t* dstAlphaAddress = nullptr;
    int dstAlphaStep = 0;
    // The destination's map matters only to a draw that mixes. An opaque copy neither changes it
    // nor is cut to it.
    const bool blends = mode.flags & (DrawModeFlag::Blend | DrawModeFlag::AlphaMap);
    if (dstAlpha && blends) {
        if (!dstAlpha->surface.HasPixels() ||
            !ClipToMap(sx, sy, dx, dy, w, h, dx + dstAlpha->xOffset, dy + dstAlpha->yOffset,
                       dstAlpha->surface.Width(), dstAlpha->surface.Height())) {
            return;
        }
        // Maps hold one byte per pixel, so x is added without bpp.
        dstAlphaAddress = dstAlpha->surface.Row(dy + dstAlpha->yOffset) + dx + dstAlpha->xOffset;
        dstAlphaStep = dstAlpha->surface.RowStep();
        if (srcMask) {
            // These two rects are in the maps' own coordinates and hide the outer `from` and `to`.
            // Combine gets them before the kernel runs, so the kernel sees the destination map as
            // Combine left it.
            const Rect from = Rect::FromLtrb(sx + srcMask->xOffset, sy + srcMask->yOffset,
                                             sx + srcMask->xOffset + w, sy + srcMask->yOffset + h);
            const Rect to = Rect::FromLtrb(dx + dstAlpha->xOffset, dy + dstAlpha->yOffset,
                                           dx + dstAlpha->xOffset + w, dy + dstAlpha->yOffset + h);
            srcMask->Combine(*dstAlpha, from, to, mode.Level());
        }
    }
    if (srcMask) {
        // Taken only now, because clipping to the destination's map may have moved sx and sy.
        alpha = srcMask->surface.Row(sy + srcMask->yOffset) + sx + srcMask->xOffset;
        alphaStep = srcMask->surface.RowStep();
    }

    const uint8_t* maskAddress = nullptr;
    int maskStep = 0;
    if (mode.flags & DrawModeFlag::Mask) {
        MaskImage* maskImage = mode.MaskImageAttachment();
        Surface* maskSurface = maskImage ? maskImage->FirstSurface() : nullptr;
        const Rect& area = maskImage ? maskImage->Bounds() : bounds;
        // Unlike an alpha map, a mask does not cut the area. It must be 8-bit and cover all of it,
        // or it is dropped and the draw goes on unmasked.
        const bool inside = maskSurface && maskSurface->HasPixels() && maskSurface->depth == 8 &&
                            sx >= area.left && sy >= area.top &&
                            sx + w <= std::min(area.right, maskSurface->Width()) &&
                            sy + h <= std::min(area.bottom, maskSurface->Height());
        if (inside) {
            maskAddress = maskSurface->Row(sy) + sx;
            maskStep = maskSurface->RowStep();
        } else {
            mode.SetMaskImage(nullptr);
        }
    }

    // Chosen after the mask is settled, because the mode's flags pick the kernel and dropping the
    // mask clears its flag.
    const PixelKernel kernel = SelectPixelKernel(mode, dstDepth, dstFormat, solidSource);
    if (!kernel) {
        return;
    }
    const int bpp = BytesPerPixel(dstDepth);
    const uint8_t* src = nullptr;
    int srcStep = 0;
    if (!solidSource) {
        // Both addresses are of the area's top-left image pixel. The signed steps then let the
        // kernel go down the image whichever way either side is stored.
        src = PixelAddress(pixels, rowBytes, bounds.bottom, bottomUp, bpp, sx, sy);
        srcStep = bottomUp ? -rowBytes : rowBytes;
    }
    uint8_t* dst = PixelAddress(dstPixels, dstRowBytes, dstBounds.bottom, dstBottomUp, bpp, dx, dy);
    const int dstStep = dstBottomUp ? -dstRowBytes : dstRowBytes;
    kernel(src, srcStep, dst, dstStep, alpha, alphaStep, dstAlphaAddress, dstAlphaStep, w, h, bpp, dstDepth,
           dstFormat, &mode, &colour, srcPalette, maskAddress, maskStep);
}

void Surface::Draw(DrawPort& port, const Rect& srcRect, const Rect& dstRect) {
    if (theSurfacePortDraw) {
        theSurfacePortDraw(*this, port, srcRect, dstRect);
    }
}

void Surface::DrawToWindow(StageWindow& window, const Rect& srcRect, const Rect& dstRect) {
    if (theSurfaceWindowDraw) {
        theSurfaceWindowDraw(*this, window, srcRect, dstRect);
    }
}

void Surface::FillRect(const Rect* rect, const Rgb* colour, Palette* colourPalette) {
    SurfaceLock lock(this);
    if (!lock.HasPixels()) {
        return;
    }
    // Clipped to the image, not to the row padding.
    Rect area = rect ? *rect : bounds;
    // An 8-bit row 5 pixels wide may take 8 bytes. The raw fill would allow 8 pixels there, so the
    // right edge is cut to 5 first.
    area.right = std::min(area.right, bounds.right);
    FillRect(pixels, rowBytes, bounds.bottom, depth, format, bottomUp, &area, colour ? *colour : solidColor,
             colourPalette ? colourPalette : palette);
}

void Surface::FillRect(uint8_t* buffer, int bufferRowBytes, int rows, int bufferDepth,
                       PixelFormat bufferFormat, bool bufferBottomUp, const Rect* rect, const Rgb& colour,
                       Palette* colourPalette) {
    const int bpp = BytesPerPixel(bufferDepth);
    if (!buffer || bufferRowBytes < 1 || rows < 1 || bpp < 1) {
        return;
    }
    // Whole pixels per row only: 32 bytes at 24 bits give 10 pixels, and the last 2 bytes stay
    // untouched.
    Rect area = rect ? *rect : Rect::FromXywh(0, 0, bufferRowBytes / bpp, rows);
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    area.right = std::min(area.right, bufferRowBytes / bpp);
    area.bottom = std::min(area.bottom, rows);
    if (area.IsEmpty()) {
        return;
    }
    // A mode without flags makes the fill plain, whatever key, level or map the surface carries.
    const DrawMode empty;
    const PixelKernel fill = SelectPixelKernel(empty, bufferDepth, bufferFormat, true);
    if (!fill) {
        return;
    }
    uint8_t* dst = PixelAddress(buffer, bufferRowBytes, rows, bufferBottomUp, bpp, area.left, area.top);
    fill(nullptr, 0, dst, bufferBottomUp ? -bufferRowBytes : bufferRowBytes, nullptr, 0, nullptr, 0,
         area.Width(), area.Height(), bpp, bufferDepth, bufferFormat, &empty, &colour, colourPalette, nullptr,
         0);
}

namespace {

// Repeating the top bits at the bottom spreads the value over the full range: 31 gives 248 | 7 =
// 255, and 16 gives 128 | 4 = 132.
int Widen5(int c) {
    return (c << 3) | (c >> 2);
}
int Widen6(int c) {
    return (c << 2) | (c >> 4);
}

} // namespace

// Keys are tested first and give 0; only then do level and alpha map count. Without Blend or
// AlphaMap an unkeyed pixel gives 63. A solid surface has no pixel to compare, so its keys are
// skipped.
int Surface::HitTest(int x, int y) const {
    if (x < 0 || y < 0 || x >= bounds.right || y >= bounds.bottom) {
        return 0;
    }
    const uint8_t* p = pixels ? Row(y) + int64_t(x) * BytesPerPixel(depth) : nullptr;
    const uint32_t flags = drawMode.flags;
    if ((flags & DrawModeFlag::KeyIndex) && p && p[0] == drawMode.keyIndex) {
        return 0;
    }
    if ((flags & DrawModeFlag::KeyColor) && p) {
        Rgb key = drawMode.keyColor;
        Rgb at{};
        uint16_t w = 0;
        if (depth == 15 || depth == 16) {
            std::copy_n(p, 2, reinterpret_cast<uint8_t*>(&w));
        }
        if (depth == 8) {
            PaletteRef colours(palette ? GetPalette() : CurrentPalette());
            at = colours ? colours->Entry(p[0]) : Rgb{};
        } else if (depth == 15) {
            at = Rgb{uint8_t(Widen5(w >> 10 & 31)), uint8_t(Widen5(w >> 5 & 31)), uint8_t(Widen5(w & 31))};
            // The key loses the same low bits as the pixels, or it could never match: red 130
            // becomes 16 and then 132, just as a stored 16 does.
            key = Rgb{uint8_t(Widen5(key.red >> 3)), uint8_t(Widen5(key.green >> 3)),
                      uint8_t(Widen5(key.blue >> 3))};
        } else if (depth == 16) {
            at = Rgb{uint8_t(Widen5(w >> 11)), uint8_t(Widen6(w >> 5 & 63)), uint8_t(Widen5(w & 31))};
            key = Rgb{uint8_t(Widen5(key.red >> 3)), uint8_t(Widen6(key.green >> 2)),
                      uint8_t(Widen5(key.blue >> 3))};
        } else if (depth == 24) {
            at = format == Rgb24 ? Rgb{p[0], p[1], p[2]} : Rgb{p[2], p[1], p[0]};
        } else if (depth == 32) {
            uint32_t v;
            std::copy_n(p, 4, reinterpret_cast<uint8_t*>(&v));
            int rs, gs, bs;
            ChannelShifts32(format, rs, gs, bs);
            at = Rgb{uint8_t(v >> rs), uint8_t(v >> gs), uint8_t(v >> bs)};
        }
        if (at == key) {
            return 0;
        }
    }
    const bool blend = flags & DrawModeFlag::Blend;
    if (blend && drawMode.level == 0) {
        // A surface faded out completely still counts as hit, since IsTransparentAt asks for 0.
        return 1;
    }
    int a = 63;
    if (flags & DrawModeFlag::AlphaMap) {
        const AlphaMask* mask = drawMode.AlphaMaskAttachment();
        a = mask ? std::clamp(mask->AlphaAt(x, y), 0, 63) : 0;
    }
    // The division rounds down: alpha 40 at level 32 gives 1280 / 63 = 20, and alpha 1 gives 0.
    return blend ? a * std::min<int>(drawMode.level, 63) / 63 : a;
}
