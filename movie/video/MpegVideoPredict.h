#pragma once

#include <cstdint>

// One plane of a reference as prediction reads it: a frame, or the lines of one field.
struct MpegVideoPlaneView {
    const uint8_t* base;
    int stride;
    int width;
    int height;
    // No half-sample copy was there: horizontal half samples are averaged on the fly.
    bool averageHorizontally;
};

// Forms a w x h prediction at source position (sx, sy) of the view (clamped so that every read,
// including the extra line of a vertical half sample, stays inside), vertically interpolated when
// halfY is set, and writes it to dst or averages it into dst. False (nothing written) when the area
// does not fit in the view at all.
bool PredictArea(const MpegVideoPlaneView& src, uint8_t* dst, int dstStride, int w, int h, int sx, int sy,
                 int halfY, bool average);
