/*
 * Rebuilds 15/16-bit pixel words from a colour table's terms without the table itself.
 * MakeYuvWordTerms reduces each term array to a step and folds the entries at index 0 into one
 * base per channel; YuvWord then evaluates those sums for one pixel.
 */
#include "movie/video/YuvPictureWords.h"

#include <algorithm>

namespace {

template <int N> bool Linear(const int32_t (&v)[N], int32_t* step) {
    *step = v[1] - v[0];
    // Checked in 64 bits, so that a large step times k cannot wrap and pass as linear.
    for (int k = 0; k < N; ++k) {
        if (int64_t(v[k]) != int64_t(v[0]) + int64_t(k) * *step) {
            return false;
        }
    }
    return true;
}

} // namespace

bool MakeYuvWordTerms(const ColorConverter::CellTerms& c, bool sixBitGreen, bool swapWords,
                      YuvWordTerms* out) {
    YuvWordTerms t;
    if (!Linear(c.luma, &t.lumaStep) || !Linear(c.crToR, &t.crToRStep) || !Linear(c.cbToB, &t.cbToBStep) ||
        !Linear(c.cbToG, &t.cbToGStep) || !Linear(c.crToG, &t.crToGStep)) {
        // *out is left untouched on failure.
        return false;
    }
    t.redBase = c.luma[0] + c.crToR[0];
    t.greenBase = c.luma[0] - c.cbToG[0] - c.crToG[0];
    t.blueBase = c.luma[0] + c.cbToB[0];
    t.sixBitGreen = sixBitGreen;
    t.swapWords = swapWords;
    *out = t;
    return true;
}

// Clamping the 8-bit channel and then keeping its top 5 (or 6) bits is clamping the sum shifted
// 3 (or 2) bits further.
uint16_t YuvWord(const YuvWordTerms& t, int y, int cb, int cr) {
    // Luma is indexed by its top 6 bits and chroma by its top 5, as the steps expect.
    const int32_t l = (y >> 2) * t.lumaStep;
    const int32_t c5 = cb >> 3, r5 = cr >> 3;
    const int32_t red = std::clamp((l + r5 * t.crToRStep + t.redBase) >> 19, 0, 31);
    const int32_t blue = std::clamp((l + c5 * t.cbToBStep + t.blueBase) >> 19, 0, 31);
    const int32_t green = l - c5 * t.cbToGStep - r5 * t.crToGStep + t.greenBase;
    uint16_t w = t.sixBitGreen ? uint16_t(red << 11 | std::clamp(green >> 18, 0, 63) << 5 | blue)
                               : uint16_t(red << 10 | std::clamp(green >> 19, 0, 31) << 5 | blue);
    // Full red and green without blue in 565 form is 0xFFE0, stored swapped as 0xE0FF.
    return t.swapWords ? uint16_t(w >> 8 | w << 8) : w;
}
