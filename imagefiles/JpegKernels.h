#pragma once

#include "platform/CpuFeatures.h"

#include <cstdint>

// The JPEG reader's inner loops: the inverse DCT and the colour matrix. The scalar forms are the
// reference; the vector forms compute each value with the same float operations in the same order,
// so their output is the same.
struct JpegKernels {
    // 64 dequantised coefficients (natural order) to 64 samples, without the level shift.
    void (*idct)(const int32_t* coefficients, float* out);
    // The 64 samples of a block moved by offset and clamped to lo..hi, in place.
    void (*shiftAndClamp)(float* block, float offset, float lo, float hi);
    // out[x] = (row[x] + above[x - 1]) / 2 for x from 1 to n - 1; out may be neither input.
    void (*smoothDiagonal)(float* out, const float* row, const float* above, int n);
    // n pixels of luma (0..255) and centred chroma (-128..127) to 3 bytes each, red first, or blue first
    // when blueFirst is set.
    void (*yccToRgb)(const float* y, const float* cb, const float* cr, uint8_t* out, int n, bool blueFirst);
    // Pixels x0..x1-1 of a row as 15-bit (or, with sixteen, 5-6-5) words at out + 2x, the colour
    // matrix's bytes rounded through the level tables with the ordered dither: pixel x takes
    // dither[(end - x) & 3].
    void (*yccToDithered)(const float* y, const float* cb, const float* cr, uint8_t* out, int x0, int x1,
                          int end, const int* dither, const int32_t* level5, const int32_t* level6,
                          bool sixteen);
};

const JpegKernels& JpegScalarKernels();
// The fastest forms the features allow.
const JpegKernels& JpegKernelsFor(const platform::CpuFeatures& features);

// The vector forms, null where this build has none.
const JpegKernels* JpegSse2Kernels();
const JpegKernels* JpegAvx2Kernels();

namespace jpeg_detail {

// The constants of one pass of the float LLM butterfly; the column pass carries the final 1/8.
struct IdctConstants {
    float c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, even;
};
inline constexpr IdctConstants kRowConstants{0.5411961f, 1.847759f,   0.76536685f, 1.1758755f, 0.29863134f,
                                             2.0531199f, 3.072711f,   1.5013211f,  0.8999762f, 2.5629156f,
                                             1.9615705f, 0.39018065f, 1.0f};
inline constexpr IdctConstants kColumnConstants{
    0.06764951f, 0.23096988f,  0.09567086f, 0.14698444f, 0.037328918f, 0.25664f,   0.38408887f,
    0.18766513f, 0.112497024f, 0.32036445f, 0.24519631f, 0.04877258f,  1.0f / 8.0f};

// The colour matrix's factors.
inline constexpr float kCbToBlue = 1.773f, kCbToGreen = 0.344f, kCrToGreen = 0.714f, kCrToRed = 1.403f;

} // namespace jpeg_detail
