/*
 * Writes 15/16-bit pixel words sixteen at a time, doing the arithmetic of YuvWord in 32-bit lanes.
 * For each step Chroma computes the chroma and base part of every channel once, and Step adds the
 * luma of a row to it, so a second row sharing that chroma costs only another Step. Channel
 * narrows the sums to fields, which Step joins into words and puts back in pixel order.
 */
#include "movie/video/YuvPictureWords.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Enables AVX2 for the marked functions only, so the rest of the file still builds for the
// baseline processor. The caller must know that the processor has AVX2 before calling
// WriteWordRowsAvx2.
#define TARGET_AVX2 __attribute__((target("avx2")))

bool HaveWordRowAvx2() {
    return true;
}

namespace {

struct Vectors {
    __m256i lumaStep, crToR, cbToB, cbToG, crToG, redBase, greenBase, blueBase, max31, maxGreen, swap;
    int greenShift, redPlace;
    bool swapWords;
};

// The chroma sums of the 16 pixels of a step, each sample's sum in the two lanes of its pixels:
// low for pixels 0 to 7, high for 8 to 15.
struct ChromaSums {
    __m256i red[2], green[2], blue[2];
};

// Doubles eight sums into sixteen: out[0] holds samples 0 to 3 twice each, out[1] samples 4 to 7.
// The permute crosses the 128-bit lanes, which an unpack would not.
TARGET_AVX2 inline void Spread(__m256i sums, __m256i* out) {
    out[0] = _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    out[1] = _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
}

// Reads eight samples from each plane. The bases are added here, so Step has only the luma term
// left to add.
TARGET_AVX2 inline ChromaSums Chroma(const Vectors& v, const uint8_t* cb, const uint8_t* cr) {
    const __m256i c5 =
        _mm256_srli_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb))), 3);
    const __m256i r5 =
        _mm256_srli_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr))), 3);
    ChromaSums s;
    Spread(_mm256_add_epi32(_mm256_mullo_epi32(r5, v.crToR), v.redBase), s.red);
    Spread(_mm256_add_epi32(_mm256_mullo_epi32(c5, v.cbToB), v.blueBase), s.blue);
    Spread(_mm256_sub_epi32(v.greenBase, _mm256_add_epi32(_mm256_mullo_epi32(c5, v.cbToG),
                                                          _mm256_mullo_epi32(r5, v.crToG))),
           s.green);
    return s;
}

// A channel's field of 16 pixels: the sums shifted, clamped to 0..max in 16-bit lanes (unsigned
// saturation clamps below), in the lane order the pack leaves.
TARGET_AVX2 inline __m256i Channel(__m256i l0, __m256i l1, const __m256i* chroma, int shift, __m256i max) {
    __m256i low = _mm256_srai_epi32(_mm256_add_epi32(l0, chroma[0]), shift);
    __m256i high = _mm256_srai_epi32(_mm256_add_epi32(l1, chroma[1]), shift);
    // After a shift of 18 or more a 32-bit sum is at most 8191, so the packed values never reach
    // the sign bit and the signed minimum is correct.
    return _mm256_min_epi16(_mm256_packus_epi32(low, high), max);
}

TARGET_AVX2 inline void Step(const Vectors& v, const ChromaSums& c, const uint8_t* y, uint8_t* dst) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m256i l0 = _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_cvtepu8_epi32(luma), 2), v.lumaStep);
    const __m256i l1 =
        _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(luma, 8)), 2), v.lumaStep);
    // The three channels share the same scrambled lane order, so they can be combined first and
    // reordered once.
    __m256i word = _mm256_slli_epi16(Channel(l0, l1, c.red, 19, v.max31), v.redPlace);
    word = _mm256_or_si256(word, _mm256_slli_epi16(Channel(l0, l1, c.green, v.greenShift, v.maxGreen), 5));
    word = _mm256_or_si256(word, Channel(l0, l1, c.blue, 19, v.max31));
    // The pack interleaved the halves by 128-bit lane.
    word = _mm256_permute4x64_epi64(word, 0xD8);
    if (v.swapWords) {
        word = _mm256_shuffle_epi8(word, v.swap);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), word);
}

} // namespace

TARGET_AVX2 int WriteWordRowsAvx2(const YuvWordTerms& t, uint8_t* dst, uint8_t* dst1, const uint8_t* y,
                                  const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, int x0,
                                  int width) {
    Vectors v;
    v.lumaStep = _mm256_set1_epi32(t.lumaStep);
    v.crToR = _mm256_set1_epi32(t.crToRStep);
    v.cbToB = _mm256_set1_epi32(t.cbToBStep);
    v.cbToG = _mm256_set1_epi32(t.cbToGStep);
    v.crToG = _mm256_set1_epi32(t.crToGStep);
    v.redBase = _mm256_set1_epi32(t.redBase);
    v.greenBase = _mm256_set1_epi32(t.greenBase);
    v.blueBase = _mm256_set1_epi32(t.blueBase);
    v.max31 = _mm256_set1_epi16(31);
    v.maxGreen = _mm256_set1_epi16(t.sixBitGreen ? 63 : 31);
    v.swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                              8, 11, 10, 13, 12, 15, 14);
    v.greenShift = t.sixBitGreen ? 18 : 19;
    v.redPlace = t.sixBitGreen ? 11 : 10;
    v.swapWords = t.swapWords;
    int i = 0;
    // x0 must be even, or x / 2 would pair the wrong pixels with each sample. A width of 40 runs
    // two steps and returns 32, leaving 8 pixels to the caller.
    for (; i + 16 <= width; i += 16) {
        const int x = x0 + i;
        const ChromaSums c = Chroma(v, cb + x / 2, cr + x / 2);
        Step(v, c, y + x, dst + 2 * i);
        // A null dst1 means a single row, and y1 is then not read.
        if (dst1) {
            Step(v, c, y1 + x, dst1 + 2 * i);
        }
    }
    return i;
}

#else

bool HaveWordRowAvx2() {
    return false;
}

int WriteWordRowsAvx2(const YuvWordTerms&, uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                      const uint8_t*, int, int) {
    return 0;
}

#endif
