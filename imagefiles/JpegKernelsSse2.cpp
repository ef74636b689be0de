/*
 * Vector versions of the JPEG inner loops: the inverse transform, the offset and clamp of a block,
 * chroma smoothing and colour conversion to packed 24-bit pixels. They are handed out as a table
 * of function pointers by JpegSse2Kernels, which yields null in a build without SSE2. The
 * transform runs one butterfly over rows and then over columns, with a scratch block between the
 * passes. Loops over a pixel row take four values at a time and finish the remainder in scalar
 * code, and dithered conversion is borrowed from the scalar table.
 */
#include "imagefiles/JpegKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

using namespace jpeg_detail;

// Four lanes, each one row (first pass) or one column (second pass) of the block, through the scalar
// butterfly's operations in its order.

namespace {

inline __m128 Set(float v) {
    return _mm_set1_ps(v);
}

// Works in place: d[i] enters as term i of four independent lines and leaves as sample i. Terms 0,
// 2, 4 and 6 build a0..a3, terms 1, 3, 5 and 7 build b0..b3, and the outputs are their sums and
// mirrored differences. Float addition is not associative, so regrouping these sums can change the
// low bits of the result.
void Butterfly(__m128* d, const IdctConstants& k) {
    const __m128 c0 = _mm_mul_ps(d[0], Set(k.even)), c4 = _mm_mul_ps(d[4], Set(k.even));
    __m128 z2 = d[2], z3 = d[6];
    __m128 z1 = _mm_mul_ps(_mm_add_ps(z2, z3), Set(k.c0));
    const __m128 t2 = _mm_sub_ps(z1, _mm_mul_ps(z3, Set(k.c1)));
    const __m128 t3 = _mm_add_ps(z1, _mm_mul_ps(z2, Set(k.c2)));
    const __m128 t0 = _mm_add_ps(c0, c4), t1 = _mm_sub_ps(c0, c4);
    const __m128 a0 = _mm_add_ps(t0, t3), a3 = _mm_sub_ps(t0, t3);
    const __m128 a1 = _mm_add_ps(t1, t2), a2 = _mm_sub_ps(t1, t2);
    // The odd terms are taken in reverse, so b3 starts as d[1] and ends up paired with a0 in
    // outputs 0 and 7.
    __m128 b0 = d[7], b1 = d[5], b2 = d[3], b3 = d[1];
    z1 = _mm_add_ps(b0, b3);
    z2 = _mm_add_ps(b1, b2);
    z3 = _mm_add_ps(b0, b2);
    __m128 z4 = _mm_add_ps(b1, b3);
    const __m128 z5 = _mm_mul_ps(_mm_add_ps(z3, z4), Set(k.c3));
    b0 = _mm_mul_ps(b0, Set(k.c4));
    b1 = _mm_mul_ps(b1, Set(k.c5));
    b2 = _mm_mul_ps(b2, Set(k.c6));
    b3 = _mm_mul_ps(b3, Set(k.c7));
    z1 = _mm_mul_ps(z1, Set(-k.c8));
    z2 = _mm_mul_ps(z2, Set(-k.c9));
    z3 = _mm_add_ps(_mm_mul_ps(z3, Set(-k.c10)), z5);
    z4 = _mm_add_ps(_mm_mul_ps(z4, Set(-k.c11)), z5);
    b0 = _mm_add_ps(b0, _mm_add_ps(z1, z3));
    b1 = _mm_add_ps(b1, _mm_add_ps(z2, z4));
    b2 = _mm_add_ps(b2, _mm_add_ps(z2, z3));
    b3 = _mm_add_ps(b3, _mm_add_ps(z1, z4));
    d[0] = _mm_add_ps(a0, b3);
    d[1] = _mm_add_ps(a1, b2);
    d[2] = _mm_add_ps(a2, b1);
    d[3] = _mm_add_ps(a3, b0);
    d[4] = _mm_sub_ps(a3, b0);
    d[5] = _mm_sub_ps(a2, b1);
    d[6] = _mm_sub_ps(a1, b2);
    d[7] = _mm_sub_ps(a0, b3);
}

// Rows r0..r0+3 of an 8-wide matrix, columns c0..c0+3, transposed into four registers.
inline void LoadTransposed(const float* m, int r0, int c0, __m128* out) {
    __m128 a = _mm_loadu_ps(m + r0 * 8 + c0), b = _mm_loadu_ps(m + (r0 + 1) * 8 + c0);
    __m128 c = _mm_loadu_ps(m + (r0 + 2) * 8 + c0), d = _mm_loadu_ps(m + (r0 + 3) * 8 + c0);
    // Afterwards register i holds column c0 + i, with row r0 + j in lane j, which is the layout
    // Butterfly expects.
    _MM_TRANSPOSE4_PS(a, b, c, d);
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

// Undoes LoadTransposed: a..d are columns c0..c0+3 and go back as four row pieces. They are passed
// by value, so the macro overwrites copies and not the caller's registers.
inline void StoreTransposed(__m128 a, __m128 b, __m128 c, __m128 d, float* m, int r0, int c0) {
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(m + r0 * 8 + c0, a);
    _mm_storeu_ps(m + (r0 + 1) * 8 + c0, b);
    _mm_storeu_ps(m + (r0 + 2) * 8 + c0, c);
    _mm_storeu_ps(m + (r0 + 3) * 8 + c0, d);
}

void IdctSse2(const int32_t* coefficients, float* out) {
    alignas(16) float in[64];
    alignas(16) float work[64];
    // The coefficients may have any alignment and are loaded unaligned, while the local arrays are
    // aligned for the faster stores and loads.
    for (int i = 0; i < 64; i += 4) {
        _mm_store_ps(in + i,
                     _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + i))));
    }
    // Rows: lane i is row r0 + i.
    for (int r0 = 0; r0 < 8; r0 += 4) {
        __m128 d[8];
        LoadTransposed(in, r0, 0, d);
        LoadTransposed(in, r0, 4, d + 4);
        Butterfly(d, kRowConstants);
        StoreTransposed(d[0], d[1], d[2], d[3], work, r0, 0);
        StoreTransposed(d[4], d[5], d[6], d[7], work, r0, 4);
    }
    // Columns: lane i is column c0 + i.
    for (int c0 = 0; c0 < 8; c0 += 4) {
        __m128 d[8];
        // No transpose is needed here, since four neighbouring floats of a row already belong to
        // four different columns.
        for (int k = 0; k < 8; ++k) {
            d[k] = _mm_load_ps(work + k * 8 + c0);
        }
        Butterfly(d, kColumnConstants);
        for (int k = 0; k < 8; ++k) {
            _mm_storeu_ps(out + k * 8 + c0, d[k]);
        }
    }
}

// Handles exactly 64 floats in place. With offset 128 and limits 0 and 255, a sample of 150
// becomes 278 and is held at 255.
void ShiftAndClampSse2(float* block, float offset, float lo, float hi) {
    for (int i = 0; i < 64; i += 4) {
        const __m128 v = _mm_add_ps(_mm_loadu_ps(block + i), Set(offset));
        _mm_storeu_ps(block + i, _mm_min_ps(_mm_max_ps(v, Set(lo)), Set(hi)));
    }
}

// Averages each sample with the one above and to the left. Index 0 has no left neighbour and is
// not written, so the caller has to set out[0].
void SmoothDiagonalSse2(float* out, const float* row, const float* above, int n) {
    int x = 1;
    // With n = 10 the vector loop covers 1..4 and 5..8, and the scalar loop does 9.
    for (; x + 4 <= n; x += 4) {
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(row + x), _mm_loadu_ps(above + x - 1));
        _mm_storeu_ps(out + x, _mm_mul_ps(sum, Set(0.5f)));
    }
    for (; x < n; ++x) {
        out[x] = (row[x] + above[x - 1]) * 0.5f;
    }
}

// Clamps before truncating, so each lane fits in its low byte and the shifted channels in
// YccToRgbSse2 cannot overlap.
inline __m128i ToInt(__m128 v) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), Set(255.0f)));
}

void YccToRgbSse2(const float* y, const float* cb, const float* cr, uint8_t* out, int n, bool blueFirst) {
    int x = 0;
    alignas(16) uint32_t words[4];
    for (; x + 4 <= n; x += 4, out += 12) {
        const __m128 yv = _mm_loadu_ps(y + x), b = _mm_loadu_ps(cb + x), r = _mm_loadu_ps(cr + x);
        const __m128i red = ToInt(_mm_add_ps(yv, _mm_mul_ps(Set(kCrToRed), r)));
        const __m128i green =
            ToInt(_mm_sub_ps(_mm_sub_ps(yv, _mm_mul_ps(Set(kCbToGreen), b)), _mm_mul_ps(Set(kCrToGreen), r)));
        const __m128i blue = ToInt(_mm_add_ps(yv, _mm_mul_ps(Set(kCbToBlue), b)));
        // x86 stores the low byte of a word first, so the unshifted channel becomes the first byte
        // of the pixel.
        const __m128i first = blueFirst ? blue : red, third = blueFirst ? red : blue;
        _mm_store_si128(
            reinterpret_cast<__m128i*>(words),
            _mm_or_si128(_mm_or_si128(first, _mm_slli_epi32(green, 8)), _mm_slli_epi32(third, 16)));
        // Each word's spare byte is overwritten by the next pixel; the last pixel writes three.
        std::memcpy(out, words, 4);
        std::memcpy(out + 3, words + 1, 4);
        std::memcpy(out + 6, words + 2, 4);
        std::memcpy(out + 9, words + 3, 3);
    }
    // The remaining 0 to 3 pixels; out has already moved past the 12 bytes of each vector step.
    JpegScalarKernels().yccToRgb(y + x, cb + x, cr + x, out, n - x, blueFirst);
}

} // namespace

// The table is built on the first call and shared afterwards, so the caller must not free it.
const JpegKernels* JpegSse2Kernels() {
    static const JpegKernels kernels{IdctSse2, ShiftAndClampSse2, SmoothDiagonalSse2, YccToRgbSse2,
                                     JpegScalarKernels().yccToDithered};
    return &kernels;
}

#else

const JpegKernels* JpegSse2Kernels() {
    return nullptr;
}

#endif
