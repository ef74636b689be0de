/*
 * Computes the JPEG kernels eight floats at a time with AVX2 instructions, matching the scalar
 * arithmetic step by step. The inverse DCT runs one butterfly twice, with a transpose before each
 * pass, and the colour loops share one float-to-integer conversion. Loops of variable length do
 * whole groups of eight and leave the remainder to scalar code. Where the target is not x86, the
 * accessor returns null instead.
 */
#include "imagefiles/JpegKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

using namespace jpeg_detail;

// The SSE2 forms eight lanes wide: a whole row or column of the block per register.

namespace {

// Lets these functions use AVX2 even when the rest of the program is built for older processors,
// so they may run only after the CPU check. Naming avx2 does not itself turn on fused
// multiply-add, whose single rounding could give other results than the scalar code.
#define TARGET_AVX2 __attribute__((target("avx2")))

TARGET_AVX2 inline __m256 Set(float v) {
    return _mm256_set1_ps(v);
}

// Does eight transforms at once, in place: d[k] holds input k of each, one transform per lane. All
// eight registers are read into locals before the first is written.
TARGET_AVX2 void Butterfly(__m256* d, const IdctConstants& k) {
    const __m256 c0 = _mm256_mul_ps(d[0], Set(k.even)), c4 = _mm256_mul_ps(d[4], Set(k.even));
    __m256 z2 = d[2], z3 = d[6];
    __m256 z1 = _mm256_mul_ps(_mm256_add_ps(z2, z3), Set(k.c0));
    const __m256 t2 = _mm256_sub_ps(z1, _mm256_mul_ps(z3, Set(k.c1)));
    const __m256 t3 = _mm256_add_ps(z1, _mm256_mul_ps(z2, Set(k.c2)));
    const __m256 t0 = _mm256_add_ps(c0, c4), t1 = _mm256_sub_ps(c0, c4);
    const __m256 a0 = _mm256_add_ps(t0, t3), a3 = _mm256_sub_ps(t0, t3);
    const __m256 a1 = _mm256_add_ps(t1, t2), a2 = _mm256_sub_ps(t1, t2);
    __m256 b0 = d[7], b1 = d[5], b2 = d[3], b3 = d[1];
    z1 = _mm256_add_ps(b0, b3);
    z2 = _mm256_add_ps(b1, b2);
    z3 = _mm256_add_ps(b0, b2);
    __m256 z4 = _mm256_add_ps(b1, b3);
    const __m256 z5 = _mm256_mul_ps(_mm256_add_ps(z3, z4), Set(k.c3));
    b0 = _mm256_mul_ps(b0, Set(k.c4));
    b1 = _mm256_mul_ps(b1, Set(k.c5));
    b2 = _mm256_mul_ps(b2, Set(k.c6));
    b3 = _mm256_mul_ps(b3, Set(k.c7));
    z1 = _mm256_mul_ps(z1, Set(-k.c8));
    z2 = _mm256_mul_ps(z2, Set(-k.c9));
    z3 = _mm256_add_ps(_mm256_mul_ps(z3, Set(-k.c10)), z5);
    z4 = _mm256_add_ps(_mm256_mul_ps(z4, Set(-k.c11)), z5);
    // The inner sum comes first, as in the scalar b0 += z1 + z3; float addition is not
    // associative, so regrouping could change the last bit.
    b0 = _mm256_add_ps(b0, _mm256_add_ps(z1, z3));
    b1 = _mm256_add_ps(b1, _mm256_add_ps(z2, z4));
    b2 = _mm256_add_ps(b2, _mm256_add_ps(z2, z3));
    b3 = _mm256_add_ps(b3, _mm256_add_ps(z1, z4));
    d[0] = _mm256_add_ps(a0, b3);
    d[1] = _mm256_add_ps(a1, b2);
    d[2] = _mm256_add_ps(a2, b1);
    d[3] = _mm256_add_ps(a3, b0);
    d[4] = _mm256_sub_ps(a3, b0);
    d[5] = _mm256_sub_ps(a2, b1);
    d[6] = _mm256_sub_ps(a1, b2);
    d[7] = _mm256_sub_ps(a0, b3);
}

// Unpacks and shuffles work inside each 128-bit half: s0 holds column 0 of rows 0 to 3 in its low
// half and column 4 in its high half, and s4 the same for rows 4 to 7. Joining the low halves
// (0x20) gives column 0, the high halves (0x31) column 4.
TARGET_AVX2 inline void Transpose(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

TARGET_AVX2 void IdctAvx2(const int32_t* coefficients, float* out) {
    __m256 d[8];
    for (int k = 0; k < 8; ++k) {
        d[k] = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + 8 * k)));
    }
    // Lane i is row i, then, after the second transpose, column i.
    Transpose(d);
    Butterfly(d, kRowConstants);
    Transpose(d);
    // Each register now holds one row, so this pass runs down the columns and leaves d[k] as
    // output row k; no third transpose is needed.
    Butterfly(d, kColumnConstants);
    for (int k = 0; k < 8; ++k) {
        _mm256_storeu_ps(out + 8 * k, d[k]);
    }
}

TARGET_AVX2 void ShiftAndClampAvx2(float* block, float offset, float lo, float hi) {
    for (int i = 0; i < 64; i += 8) {
        const __m256 v = _mm256_add_ps(_mm256_loadu_ps(block + i), Set(offset));
        _mm256_storeu_ps(block + i, _mm256_min_ps(_mm256_max_ps(v, Set(lo)), Set(hi)));
    }
}

TARGET_AVX2 void SmoothDiagonalAvx2(float* out, const float* row, const float* above, int n) {
    int x = 1;
    // For n = 20 the vector steps start at 1 and 9, and the scalar loop does 17, 18 and 19.
    for (; x + 8 <= n; x += 8) {
        const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(row + x), _mm256_loadu_ps(above + x - 1));
        _mm256_storeu_ps(out + x, _mm256_mul_ps(sum, Set(0.5f)));
    }
    for (; x < n; ++x) {
        out[x] = (row[x] + above[x - 1]) * 0.5f;
    }
}

// Clamps, then truncates as the scalar cast does; rounding here would make some bytes one higher.
TARGET_AVX2 inline __m256i ToInt(__m256 v) {
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), Set(255.0f)));
}

TARGET_AVX2 void YccToRgbAvx2(const float* y, const float* cb, const float* cr, uint8_t* out, int n,
                              bool blueFirst) {
    // Each lane's three bytes side by side, the fourth dropped.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 8 <= n; x += 8, out += 24) {
        const __m256 yv = _mm256_loadu_ps(y + x), b = _mm256_loadu_ps(cb + x), r = _mm256_loadu_ps(cr + x);
        const __m256i red = ToInt(_mm256_add_ps(yv, _mm256_mul_ps(Set(kCrToRed), r)));
        const __m256i green = ToInt(_mm256_sub_ps(_mm256_sub_ps(yv, _mm256_mul_ps(Set(kCbToGreen), b)),
                                                  _mm256_mul_ps(Set(kCrToGreen), r)));
        const __m256i blue = ToInt(_mm256_add_ps(yv, _mm256_mul_ps(Set(kCbToBlue), b)));
        // Each lane becomes first | green << 8 | third << 16, so its bytes in memory are first,
        // green, third, 0.
        const __m256i first = blueFirst ? blue : red, third = blueFirst ? red : blue;
        const __m256i words = _mm256_or_si256(_mm256_or_si256(first, _mm256_slli_epi32(green, 8)),
                                              _mm256_slli_epi32(third, 16));
        const __m128i low = _mm_shuffle_epi8(_mm256_castsi256_si128(words), pack);
        const __m128i high = _mm_shuffle_epi8(_mm256_extracti128_si256(words, 1), pack);
        // Stores 8 + 4 bytes per half, 24 in all; a full 16-byte store could run past the end of
        // the row.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
        const uint32_t lowTail = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(low, 8)));
        std::memcpy(out + 8, &lowTail, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), high);
        const uint32_t highTail = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(high, 8)));
        std::memcpy(out + 20, &highTail, 4);
    }
    // out has already moved on with the loop, while y, cb and cr still need x added. At most 7
    // pixels are left, possibly none.
    JpegScalarKernels().yccToRgb(y + x, cb + x, cr + x, out, n - x, blueFirst);
}

TARGET_AVX2 void YccToDitheredAvx2(const float* y, const float* cb, const float* cr, uint8_t* out, int x0,
                                   int x1, int end, const int* dither, const int32_t* level5,
                                   const int32_t* level6, bool sixteen) {
    // Eight pixels a step, a multiple of the dither's period: each lane keeps its dither value.
    const __m256i d =
        _mm256_setr_epi32(dither[(end - x0) & 3], dither[(end - x0 - 1) & 3], dither[(end - x0 - 2) & 3],
                          dither[(end - x0 - 3) & 3], dither[(end - x0) & 3], dither[(end - x0 - 1) & 3],
                          dither[(end - x0 - 2) & 3], dither[(end - x0 - 3) & 3]);
    const __m256i greenDither = sixteen ? _mm256_srai_epi32(d, 1) : d;
    const int greenShift = sixteen ? 2 : 3;
    const int32_t* greenLevels = sixteen ? level6 : level5;
    const int redShift = sixteen ? 11 : 10;
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        const __m256 yv = _mm256_loadu_ps(y + x), b = _mm256_loadu_ps(cb + x), r = _mm256_loadu_ps(cr + x);
        const __m256i red = ToInt(_mm256_add_ps(yv, _mm256_mul_ps(Set(kCrToRed), r)));
        const __m256i green = ToInt(_mm256_sub_ps(_mm256_sub_ps(yv, _mm256_mul_ps(Set(kCbToGreen), b)),
                                                  _mm256_mul_ps(Set(kCrToGreen), r)));
        const __m256i blue = ToInt(_mm256_add_ps(yv, _mm256_mul_ps(Set(kCbToBlue), b)));
        const __m256i r5 = _mm256_i32gather_epi32(level5, _mm256_srai_epi32(_mm256_add_epi32(red, d), 3), 4);
        const __m256i g = _mm256_i32gather_epi32(
            greenLevels, _mm256_srai_epi32(_mm256_add_epi32(green, greenDither), greenShift), 4);
        const __m256i b5 = _mm256_i32gather_epi32(level5, _mm256_srai_epi32(_mm256_add_epi32(blue, d), 3), 4);
        // Red 31, green 0 and blue 1 make 0xF801 in 5-6-5 and 0x7C01 in 15-bit form. The pack
        // below saturates, so the words are masked to 16 bits first, like the scalar cast.
        const __m256i words = _mm256_or_si256(
            _mm256_or_si256(_mm256_sll_epi32(r5, _mm_cvtsi32_si128(redShift)), _mm256_slli_epi32(g, 5)), b5);
        // The low halves of the eight words.
        const __m128i packed =
            _mm_packus_epi32(_mm256_castsi256_si128(_mm256_and_si256(words, _mm256_set1_epi32(0xFFFF))),
                             _mm256_extracti128_si256(_mm256_and_si256(words, _mm256_set1_epi32(0xFFFF)), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), packed);
    }
    // Unlike the RGB tail, this one takes the unshifted pointers and the absolute x, so that (end
    // - x) & 3 continues the same dither pattern.
    JpegScalarKernels().yccToDithered(y, cb, cr, out, x, x1, end, dither, level5, level6, sixteen);
}

} // namespace

// Non-null says that the code was built, not that the CPU can run it; JpegKernelsFor checks the
// feature first.
const JpegKernels* JpegAvx2Kernels() {
    static const JpegKernels kernels{IdctAvx2, ShiftAndClampAvx2, SmoothDiagonalAvx2, YccToRgbAvx2,
                                     YccToDitheredAvx2};
    return &kernels;
}

#else

// Null makes JpegKernelsFor fall through to the SSE2 or scalar set.
const JpegKernels* JpegAvx2Kernels() {
    return nullptr;
}

#endif
