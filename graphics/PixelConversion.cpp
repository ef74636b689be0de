#include "graphics/PixelConversion.h"

#include "graphics/Palette.h"

#include <algorithm>
#include <cstring>

namespace {

// Clips two rects as a pair against each other and their surfaces; false when nothing is left.
bool ClipPair(Rect& s, const Rect& sBounds, Rect& d, const Rect& dBounds) {
    if (s.left < 0) {
        d.left -= s.left;
        s.left = 0;
    }
    if (s.top < 0) {
        d.top -= s.top;
        s.top = 0;
    }
    if (d.left < 0) {
        s.left -= d.left;
        d.left = 0;
    }
    if (d.top < 0) {
        s.top -= d.top;
        d.top = 0;
    }
    s.right = std::min(s.right, sBounds.right);
    s.bottom = std::min(s.bottom, sBounds.bottom);
    d.right = std::min(d.right, dBounds.right);
    d.bottom = std::min(d.bottom, dBounds.bottom);
    const int width = std::min(RectWidth(s), RectWidth(d));
    const int height = std::min(RectHeight(s), RectHeight(d));
    if (width <= 0 || height <= 0) {
        return false;
    }
    s.right = s.left + width;
    s.bottom = s.top + height;
    d.right = d.left + width;
    d.bottom = d.top + height;
    return true;
}

} // namespace

RowConverter SelectRowConverter(int, int) { return nullptr; }

bool CopyPixels(Surface& src, Surface& dst, const Rect* srcRect, const Rect* dstRect) {
    Rect s = srcRect ? *srcRect : src.Bounds();
    Rect d = dstRect ? *dstRect : dst.Bounds();
    if (!ClipPair(s, src.Bounds(), d, dst.Bounds())) {
        return false;
    }
    SurfaceLock srcLock(&src);
    SurfaceLock dstLock(&dst);
    if (!srcLock.HasPixels() || !dstLock.HasPixels()) {
        return false;
    }
    const int width = RectWidth(s), height = RectHeight(s);
    const int bpp = BytesPerPixel(src.Depth());
    const uint8_t* sp = src.Row(s.top) + bpp * s.left;
    uint8_t* dp = dst.Row(d.top) + BytesPerPixel(dst.Depth()) * d.left;
    if (src.Format() == dst.Format() && src.Depth() == dst.Depth()) {
        for (int y = 0; y < height; ++y, sp += src.RowStep(), dp += dst.RowStep()) {
            std::memmove(dp, sp, size_t(width) * bpp);
        }
    }
    return true;
}
