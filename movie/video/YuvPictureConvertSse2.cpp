/*
 * Converts one row of planar YCbCr to 3- or 4-byte RGB pixels, eight pixels at a time on x86. The
 * scalar ConvertRowWords takes an odd first column and the last pixels that do not fill a step, so
 * both must round alike for a seamless row. y, cb and cr are indexed by picture column, but dst
 * already points at the first pixel to be written, so it advances by i and not by x0 + i. On other
 * processors the whole row goes to the scalar code.
 */
#include "movie/video/YuvPictureConvertSse2.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

bool HaveYuvConvertSse2() {
    return true;
}

void ConvertRowWordsSse2(const YuvWordCoefficients& k, const RgbBytePositions& order, int bytesPerPixel,
                         uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int x0,
                         int width) {
    int i = 0;
    // An even first column lets each step take four whole chroma samples.
    if ((x0 & 1) && width > 0) {
        // With x0 = 5 this pixel uses chroma sample 2, and the vector steps then start at column 6
        // with sample 3. Without it each duplicated pair would straddle two samples.
        ConvertRowWords(k, order, bytesPerPixel, dst, y, cb, cr, x0, 1);
        i = 1;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign = _mm_set1_epi16(int16_t(0x8000));
    const __m128i lumaOffset = _mm_set1_epi16(2048);
    const __m128i luma = _mm_set1_epi16(k.luma);
    const __m128i crToR = _mm_set1_epi16(k.crToR);
    const __m128i cbToB = _mm_set1_epi16(k.cbToB);
    const __m128i cbToG = _mm_set1_epi16(k.cbToG);
    const __m128i crToG = _mm_set1_epi16(k.crToG);
    const __m128i clampLow = _mm_set1_epi16(0x6000);
    const __m128i clampHigh = _mm_set1_epi16(0x2000);
    // Saturate to 0..8191 in three steps, then drop the 5 fraction bits.
    auto clamp = [&](__m128i v) {
        v = _mm_adds_epi16(v, clampLow);
        v = _mm_adds_epu16(v, clampHigh);
        v = _mm_subs_epu16(v, sign);
        return _mm_srli_epi16(v, 5);
    };
    for (; i + 8 <= width; i += 8) {
        const int x = x0 + i;
        __m128i yw = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero);
        // (Y - 16) * 128, which stays inside a signed lane: 255 gives 30592. The high half of its
        // product with a scale already shifted right by 2 has 5 fraction bits, matching the chroma
        // terms.
        __m128i l = _mm_sub_epi16(_mm_slli_epi16(yw, 7), lumaOffset);
        __m128i yterm = _mm_mulhi_epi16(l, luma);
        int32_t cb4, cr4;
        // Exactly four samples are read, so a step touches no chroma beyond its own eight pixels.
        std::memcpy(&cb4, cb + x / 2, 4);
        std::memcpy(&cr4, cr + x / 2, 4);
        // (C - 128) * 256: the sample in the high byte, its top bit flipped.
        __m128i cbw = _mm_xor_si128(_mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(cb4)), sign);
        __m128i crw = _mm_xor_si128(_mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(cr4)), sign);
        // Each chroma sample serves two neighbouring pixels.
        cbw = _mm_unpacklo_epi16(cbw, cbw);
        crw = _mm_unpacklo_epi16(crw, crw);
        __m128i r = _mm_adds_epi16(yterm, _mm_mulhi_epi16(crw, crToR));
        __m128i b = _mm_adds_epi16(yterm, _mm_mulhi_epi16(cbw, cbToB));
        __m128i g =
            _mm_subs_epi16(yterm, _mm_adds_epi16(_mm_mulhi_epi16(crw, crToG), _mm_mulhi_epi16(cbw, cbToG)));
        r = _mm_packus_epi16(clamp(r), zero);
        g = _mm_packus_epi16(clamp(g), zero);
        b = _mm_packus_epi16(clamp(b), zero);
        // Four-byte pixels in the asked order, the spare byte 0.
        __m128i channel[4] = {zero, zero, zero, zero};
        // r, g and b must be distinct indices, below 3 for three-byte pixels, whose fourth byte is
        // discarded. order.spare is not read: the slot left over simply stays zero.
        channel[order.r] = r;
        channel[order.g] = g;
        channel[order.b] = b;
        __m128i bytes01 = _mm_unpacklo_epi8(channel[0], channel[1]);
        __m128i bytes23 = _mm_unpacklo_epi8(channel[2], channel[3]);
        __m128i first = _mm_unpacklo_epi16(bytes01, bytes23);
        __m128i second = _mm_unpackhi_epi16(bytes01, bytes23);
        uint8_t* out = dst + i * bytesPerPixel;
        if (bytesPerPixel == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
            continue;
        }
        // Three-byte pixels: each pair of pixels closes up to six bytes, four pairs fill 24.
        const __m128i lowPixel = _mm_set1_epi64x(0xFFFFFF);
        const __m128i highPixel = _mm_set1_epi64x(0xFFFFFF000000);
        // Bytes 4 to 6 of each 64-bit half move down to 3 to 5, over the spare byte of the lower
        // pixel.
        first =
            _mm_or_si128(_mm_and_si128(first, lowPixel), _mm_and_si128(_mm_srli_epi64(first, 8), highPixel));
        second = _mm_or_si128(_mm_and_si128(second, lowPixel),
                              _mm_and_si128(_mm_srli_epi64(second, 8), highPixel));
        alignas(16) uint64_t pairs[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 2), second);
        // Six bytes of pair 0 and two of pair 1, then four of pair 1 and four of pair 2, then two
        // of pair 2 and six of pair 3. Copying 24 bytes rather than two full vectors keeps the
        // write inside the eight pixels.
        const uint64_t packed[3] = {pairs[0] | pairs[1] << 48, pairs[1] >> 16 | pairs[2] << 32,
                                    pairs[2] >> 32 | pairs[3] << 16};
        std::memcpy(out, packed, 24);
    }
    if (i < width) {
        ConvertRowWords(k, order, bytesPerPixel, dst + i * bytesPerPixel, y, cb, cr, x0 + i, width - i);
    }
}

#else

bool HaveYuvConvertSse2() {
    return false;
}

void ConvertRowWordsSse2(const YuvWordCoefficients& k, const RgbBytePositions& order, int bytesPerPixel,
                         uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int x0,
                         int width) {
    ConvertRowWords(k, order, bytesPerPixel, dst, y, cb, cr, x0, width);
}

#endif
