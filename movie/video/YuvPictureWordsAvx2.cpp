#include "movie/video/YuvPictureWords.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define TARGET_AVX2 __attribute__((target("avx2")))

bool HaveWordRowAvx2() {
    return true;
}

namespace {

// A channel's field from two halves of eight sums: shifted, clamped to 0..max, in 16-bit lanes
// (in the lane order packs leaves, put right by the caller).
TARGET_AVX2 inline __m256i Channel(__m256i low, __m256i high, int shift, __m256i max) {
    __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(low, shift), _mm256_srai_epi32(high, shift));
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), max);
}

// Each chroma sample's sum goes to the two pixels it serves: the first four to pixels 0 to 7 (the
// luma terms l0), the last four to pixels 8 to 15 (l1).
TARGET_AVX2 inline void Sums(__m256i l0, __m256i l1, __m256i chroma, __m256i* low, __m256i* high) {
    const __m256i firstPairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i secondPairs = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    *low = _mm256_add_epi32(l0, _mm256_permutevar8x32_epi32(chroma, firstPairs));
    *high = _mm256_add_epi32(l1, _mm256_permutevar8x32_epi32(chroma, secondPairs));
}

} // namespace

TARGET_AVX2 int WriteWordRowAvx2(const YuvWordTerms& t, uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                                 const uint8_t* cr, int x0, int width) {
    const __m256i lumaStep = _mm256_set1_epi32(t.lumaStep);
    const __m256i crToR = _mm256_set1_epi32(t.crToRStep);
    const __m256i cbToB = _mm256_set1_epi32(t.cbToBStep);
    const __m256i cbToG = _mm256_set1_epi32(t.cbToGStep);
    const __m256i crToG = _mm256_set1_epi32(t.crToGStep);
    const __m256i redBase = _mm256_set1_epi32(t.redBase);
    const __m256i greenBase = _mm256_set1_epi32(t.greenBase);
    const __m256i blueBase = _mm256_set1_epi32(t.blueBase);
    const __m256i max31 = _mm256_set1_epi16(31);
    const __m256i maxGreen = _mm256_set1_epi16(t.sixBitGreen ? 63 : 31);
    const int greenShift = t.sixBitGreen ? 18 : 19;
    const int redPlace = t.sixBitGreen ? 11 : 10;
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5,
                                          4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    int i = 0;
    for (; i + 16 <= width; i += 16) {
        const int x = x0 + i;
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m256i l0 = _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_cvtepu8_epi32(luma), 2), lumaStep);
        const __m256i l1 =
            _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(luma, 8)), 2), lumaStep);
        const __m256i c5 = _mm256_srli_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2))), 3);
        const __m256i r5 = _mm256_srli_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2))), 3);
        const __m256i red = _mm256_add_epi32(_mm256_mullo_epi32(r5, crToR), redBase);
        const __m256i blue = _mm256_add_epi32(_mm256_mullo_epi32(c5, cbToB), blueBase);
        const __m256i green = _mm256_sub_epi32(
            greenBase, _mm256_add_epi32(_mm256_mullo_epi32(c5, cbToG), _mm256_mullo_epi32(r5, crToG)));
        __m256i low, high;
        Sums(l0, l1, red, &low, &high);
        __m256i word = _mm256_slli_epi16(Channel(low, high, 19, max31), redPlace);
        Sums(l0, l1, green, &low, &high);
        word = _mm256_or_si256(word, _mm256_slli_epi16(Channel(low, high, greenShift, maxGreen), 5));
        Sums(l0, l1, blue, &low, &high);
        word = _mm256_or_si256(word, Channel(low, high, 19, max31));
        // packs interleaved the halves by 128-bit lane.
        word = _mm256_permute4x64_epi64(word, 0xD8);
        if (t.swapWords) {
            word = _mm256_shuffle_epi8(word, swap);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), word);
    }
    return i;
}

#else

bool HaveWordRowAvx2() {
    return false;
}

int WriteWordRowAvx2(const YuvWordTerms&, uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, int,
                     int) {
    return 0;
}

#endif
