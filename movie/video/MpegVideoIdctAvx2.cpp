/*
 * Turns one block of prescaled coefficients into pixel values in place, eight lanes at a time. The
 * rows are loaded into eight registers, Pass runs once for each direction with Transpose swapping
 * the axes, and the results are stored over the coefficients. Each pass rounds, so the order of
 * the two directions affects the result and follows the same row and column masks as the scalar
 * code.
 */
#include "movie/video/MpegVideoKernels.h"

#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// The scalar transform with each register one row of eight 32-bit lanes: a pass across the
// registers transforms all eight columns at once, and a transpose turns it into the row pass. The
// 32-bit products and arithmetic shifts are those of the scalar code, so the bytes are the same.

namespace {

// Enables AVX2 code generation function by function, so the caller must know that the processor
// has it before entering InverseDctAvx2.
#define TARGET_AVX2 __attribute__((target("avx2")))

TARGET_AVX2 inline __m256i Mul(__m256i a, int c) {
    return _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(c)), _mm256_set1_epi32(128)), 8);
}

// Register i holds input i of eight independent transforms. Lanes that are all zero stay zero, so
// empty columns or rows need no test here.
template <bool First> TARGET_AVX2 inline void Pass(__m256i* d) {
    if (First) {
        const __m256i half = _mm256_set1_epi32(2048);
        for (int i = 0; i < 8; ++i) {
            d[i] = _mm256_srai_epi32(_mm256_add_epi32(d[i], half), 12);
        }
    }
    __m256i tmp10 = _mm256_add_epi32(d[0], d[4]);
    __m256i tmp11 = _mm256_sub_epi32(d[0], d[4]);
    __m256i tmp13 = _mm256_add_epi32(d[2], d[6]);
    __m256i tmp12 = _mm256_sub_epi32(Mul(_mm256_sub_epi32(d[2], d[6]), 362), tmp13);
    __m256i e0 = _mm256_add_epi32(tmp10, tmp13);
    __m256i e3 = _mm256_sub_epi32(tmp10, tmp13);
    __m256i e1 = _mm256_add_epi32(tmp11, tmp12);
    __m256i e2 = _mm256_sub_epi32(tmp11, tmp12);

    __m256i z13 = _mm256_add_epi32(d[5], d[3]);
    __m256i z10 = _mm256_sub_epi32(d[5], d[3]);
    __m256i z11 = _mm256_add_epi32(d[1], d[7]);
    __m256i z12 = _mm256_sub_epi32(d[1], d[7]);
    __m256i o7 = _mm256_add_epi32(z11, z13);
    __m256i o11 = Mul(_mm256_sub_epi32(z11, z13), 362);
    __m256i z5 = Mul(_mm256_add_epi32(z10, z12), 473);
    __m256i o10 = _mm256_sub_epi32(Mul(z12, 277), z5);
    // The product is negated before rounding, as in the scalar code. Mul followed by a negation
    // would differ on halves: z10 = 128 gives -334 here but -335 that way.
    __m256i o12 = _mm256_add_epi32(
        _mm256_srai_epi32(
            _mm256_sub_epi32(_mm256_set1_epi32(128), _mm256_mullo_epi32(z10, _mm256_set1_epi32(669))), 8),
        z5);
    __m256i o6 = _mm256_sub_epi32(o12, o7);
    __m256i o5 = _mm256_sub_epi32(o11, o6);
    __m256i o4 = _mm256_add_epi32(o10, o5);

    d[0] = _mm256_add_epi32(e0, o7);
    d[7] = _mm256_sub_epi32(e0, o7);
    d[1] = _mm256_add_epi32(e1, o6);
    d[6] = _mm256_sub_epi32(e1, o6);
    d[2] = _mm256_add_epi32(e2, o5);
    d[5] = _mm256_sub_epi32(e2, o5);
    d[4] = _mm256_add_epi32(e3, o4);
    d[3] = _mm256_sub_epi32(e3, o4);
    if (!First) {
        const __m256i round = _mm256_set1_epi32(8);
        for (int i = 0; i < 8; ++i) {
            d[i] = _mm256_srai_epi32(_mm256_add_epi32(d[i], round), 4);
        }
    }
}

// The unpacks work within 128-bit halves, so u0 holds column 0 and column 4 of rows 0 to 3, and u4
// the same for rows 4 to 7. Selector 0x20 joins the low halves into column 0, 0x31 the high halves
// into column 4.
TARGET_AVX2 inline void Transpose(__m256i* r) {
    __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
    __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
    __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
    __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
    __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
    __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
    __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
    __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

} // namespace

TARGET_AVX2 void InverseDctAvx2(MpegVideoDecoder::Block& b) {
    // A lone DC value is its rounded value everywhere (half the blocks of a typical stream).
    if (b.count <= 1) {
        // The two shifts must stay separate: 30720 gives 8 and then 1, whereas a single rounded
        // shift by 16 would give 0.
        const __m256i v = _mm256_set1_epi32((((b.coefficients[0] + 2048) >> 12) + 8) >> 4);
        for (int i = 0; i < 8; ++i) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.coefficients + 8 * i), v);
        }
        return;
    }
    // The other sparse forms cost little already and are taken as the scalar code takes them.
    if (b.columns == 1 || b.rows == 1) {
        MpegVideoDecoder::InverseDct(b);
        return;
    }
    __m256i r[8];
    for (int i = 0; i < 8; ++i) {
        // The aligned load relies on the alignas(32) of the coefficients.
        r[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.coefficients + 8 * i));
    }
    // The direction with fewer occupied lines goes first; a tie takes the rows first.
    if (std::popcount(unsigned(b.columns)) < std::popcount(unsigned(b.rows))) {
        Pass<true>(r); // columns
        Transpose(r);
        Pass<false>(r); // rows
        // Brings the registers back to raster order for the store; the other branch already ends
        // in it.
        Transpose(r);
    } else {
        Transpose(r);
        Pass<true>(r); // rows
        Transpose(r);
        Pass<false>(r); // columns
    }
    for (int i = 0; i < 8; ++i) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(b.coefficients + 8 * i), r[i]);
    }
}

#else

void InverseDctAvx2(MpegVideoDecoder::Block& b) {
    MpegVideoDecoder::InverseDct(b);
}

#endif
