/*
 * Turns dequantised coefficients into samples, and samples into RGB bytes or dithered 16-bit
 * words, in plain scalar code, and picks the kernel set for the CPU. A set is a table of function
 * pointers, so callers work the same way whichever form was chosen. The AVX2 forms lean on this
 * code: they finish leftover pixels with it, and a change to its arithmetic needs the same change
 * there.
 */
#include "imagefiles/JpegKernels.h"

#include <algorithm>
#include <cstring>

using namespace jpeg_detail;

namespace {

// One pass of the butterfly over eight values `step` apart.
void Butterfly(const float* in, float* out, int step, const IdctConstants& k) {
    // The even inputs give a0 to a3 and the odd ones b0 to b3; outputs k and 7 - k are the sum and
    // difference of one such pair.
    const float c0 = in[0] * k.even, c4 = in[4 * step] * k.even;
    float z2 = in[2 * step], z3 = in[6 * step];
    float z1 = (z2 + z3) * k.c0;
    const float t2 = z1 - z3 * k.c1;
    const float t3 = z1 + z2 * k.c2;
    const float t0 = c0 + c4;
    const float t1 = c0 - c4;
    const float a0 = t0 + t3, a3 = t0 - t3, a1 = t1 + t2, a2 = t1 - t2;
    float b0 = in[7 * step], b1 = in[5 * step], b2 = in[3 * step], b3 = in[step];
    z1 = b0 + b3;
    z2 = b1 + b2;
    z3 = b0 + b2;
    float z4 = b1 + b3;
    const float z5 = (z3 + z4) * k.c3;
    b0 *= k.c4;
    b1 *= k.c5;
    b2 *= k.c6;
    b3 *= k.c7;
    z1 *= -k.c8;
    z2 *= -k.c9;
    z3 = z3 * -k.c10 + z5;
    z4 = z4 * -k.c11 + z5;
    b0 += z1 + z3;
    b1 += z2 + z4;
    b2 += z2 + z3;
    b3 += z1 + z4;
    out[0] = a0 + b3;
    out[step] = a1 + b2;
    out[2 * step] = a2 + b1;
    out[3 * step] = a3 + b0;
    out[4 * step] = a3 - b0;
    out[5 * step] = a2 - b1;
    out[6 * step] = a1 - b2;
    out[7 * step] = a0 - b3;
}

void IdctScalar(const int32_t* coefficients, float* out) {
    float in[64];
    float work[64];
    for (int i = 0; i < 64; ++i) {
        in[i] = float(coefficients[i]);
    }
    for (int row = 0; row < 8; ++row) {
        const float* r = in + row * 8;
        float* w = work + row * 8;
        // With the row constants, where even is 1, the butterfly would give r[0] eight times
        // anyway. A lone first coefficient of 80 becomes a row of 80s, which the column pass
        // scales to 10.
        if (r[1] == 0 && r[2] == 0 && r[3] == 0 && r[4] == 0 && r[5] == 0 && r[6] == 0 && r[7] == 0) {
            std::fill(w, w + 8, r[0]);
            continue;
        }
        Butterfly(r, w, 1, kRowConstants);
    }
    for (int column = 0; column < 8; ++column) {
        Butterfly(work + column, out + column, 8, kColumnConstants);
    }
}

void ShiftAndClampScalar(float* block, float offset, float lo, float hi) {
    for (int i = 0; i < 64; ++i) {
        block[i] = std::min(std::max(block[i] + offset, lo), hi);
    }
}

void SmoothDiagonalScalar(float* out, const float* row, const float* above, int n) {
    // Starts at 1 because above[x - 1] would lie before the row at 0; out[0] stays untouched.
    for (int x = 1; x < n; ++x) {
        out[x] = (row[x] + above[x - 1]) * 0.5f;
    }
}

// Clamping comes first because converting an out-of-range float is undefined. The fraction is
// dropped: 254.9 gives 254.
inline uint8_t ToByte(float v) {
    return uint8_t(int(std::min(std::max(v, 0.0f), 255.0f)));
}

void YccToRgbScalar(const float* y, const float* cb, const float* cr, uint8_t* out, int n, bool blueFirst) {
    const int red = blueFirst ? 2 : 0, blue = 2 - red;
    for (int x = 0; x < n; ++x, out += 3) {
        const float yv = y[x], b = cb[x], r = cr[x];
        out[red] = ToByte(yv + kCrToRed * r);
        out[1] = ToByte(yv - kCbToGreen * b - kCrToGreen * r);
        out[blue] = ToByte(yv + kCbToBlue * b);
    }
}

void YccToDitheredScalar(const float* y, const float* cb, const float* cr, uint8_t* out, int x0, int x1,
                         int end, const int* dither, const int32_t* level5, const int32_t* level6,
                         bool sixteen) {
    for (int x = x0; x < x1; ++x) {
        uint8_t c[3];
        YccToRgbScalar(y + x, cb + x, cr + x, c, 1, false);
        const int d = dither[(end - x) & 3];
        // Green in 5-6-5 has steps of 4 rather than 8, hence half the dither. level5 must reach
        // index (255 + largest dither) >> 3, and level6 (255 + half of it) >> 2.
        const uint16_t word = sixteen
                                  ? uint16_t(level5[(c[0] + d) >> 3] << 11 |
                                             level6[(c[1] + (d >> 1)) >> 2] << 5 | level5[(c[2] + d) >> 3])
                                  : uint16_t(level5[(c[0] + d) >> 3] << 10 | level5[(c[1] + d) >> 3] << 5 |
                                             level5[(c[2] + d) >> 3]);
        std::memcpy(out + 2 * x, &word, 2);
    }
}

} // namespace

const JpegKernels& JpegScalarKernels() {
    static const JpegKernels kernels{IdctScalar, ShiftAndClampScalar, SmoothDiagonalScalar, YccToRgbScalar,
                                     YccToDitheredScalar};
    return kernels;
}

const JpegKernels& JpegKernelsFor(const platform::CpuFeatures& features) {
    // A set needs both the CPU feature and code in this build; otherwise the next one is tried.
    if (features.avx2 && JpegAvx2Kernels()) {
        return *JpegAvx2Kernels();
    }
    if (features.sse2 && JpegSse2Kernels()) {
        return *JpegSse2Kernels();
    }
    return JpegScalarKernels();
}
