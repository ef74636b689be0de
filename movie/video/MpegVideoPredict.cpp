#include "movie/video/MpegVideoPredict.h"

#include <algorithm>

namespace {

inline uint8_t Avg(int a, int b) {
    return uint8_t((a + b + 1) >> 1);
}

} // namespace

bool PredictArea(const MpegVideoPlaneView& src, uint8_t* dst, int dstStride, int w, int h, int sx, int sy,
                 int halfY, bool average) {
    // Only a damaged stream asks for an area larger than the reference (a field picture of a
    // progressive sequence); one line short of room drops the vertical half sample.
    if (w > src.width || h > src.height) {
        return false;
    }
    if (h + halfY > src.height) {
        halfY = 0;
    }
    // A damaged stream can point anywhere: the source is kept inside the view.
    sx = std::clamp(sx, 0, src.width - w);
    sy = std::clamp(sy, 0, src.height - h - halfY);
    const uint8_t* s = src.base + sy * src.stride + sx;
    uint8_t line[16];
    for (int y = 0; y < h; ++y, s += src.stride, dst += dstStride) {
        const uint8_t* a = s;
        const uint8_t* b = s + src.stride;
        if (src.averageHorizontally) {
            for (int x = 0; x < w; ++x) {
                line[x] = halfY ? Avg(Avg(a[x], a[x + 1]), Avg(b[x], b[x + 1])) : Avg(a[x], a[x + 1]);
            }
        } else if (halfY) {
            for (int x = 0; x < w; ++x) {
                line[x] = Avg(a[x], b[x]);
            }
        } else {
            std::copy(a, a + w, line);
        }
        if (average) {
            for (int x = 0; x < w; ++x) {
                dst[x] = Avg(dst[x], line[x]);
            }
        } else {
            std::copy(line, line + w, dst);
        }
    }
    return true;
}
