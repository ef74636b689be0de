/*
 * Turns decoded 8x8 blocks and motion-compensated areas into pixels, eight or sixteen at a time,
 * with SSE2 on x86. On other processors the same entry points forward to the scalar routines, so
 * callers need no conditional code. Nothing is kept between calls: the blocks are stored or added
 * through the caller's pointers, and area prediction settles its clamping and options once before
 * entering a row loop.
 */
#include "movie/video/MpegVideoKernels.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

bool HaveVideoKernelsSimd() {
    return true;
}

// Saturating packs clamp exactly as the scalar forms do, for every 32-bit value.
void StoreBlockSse2(const int32_t* v, uint8_t* dst, int stride) {
    // Flipping the top bit after the signed pack adds 128, so the input is centred on zero: -128
    // gives 0, 0 gives 128, and 200 is clamped to 127 and gives 255.
    const __m128i bias = _mm_set1_epi8(char(0x80));
    for (int r = 0; r < 8; ++r, v += 8, dst += stride) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4));
        __m128i words = _mm_packs_epi32(lo, hi);
        __m128i bytes = _mm_xor_si128(_mm_packs_epi16(words, words), bias);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
    }
}

void AddBlockSse2(const int32_t* v, uint8_t* dst, int stride) {
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r, v += 8, dst += stride) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4));
        __m128i words = _mm_packs_epi32(lo, hi);
        __m128i pixels = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
        // The add must saturate: 255 + 32767 stays at 32767 and packs to 255, where a wrapping add
        // would turn negative and pack to 0.
        __m128i sum = _mm_adds_epi16(pixels, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
    }
}

namespace {

// For W = 8 just eight bytes are read, so a narrow area never touches the bytes after them.
template <int W> inline __m128i Load(const uint8_t* p) {
    if constexpr (W == 16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
}

template <int W> inline void Store(uint8_t* p, __m128i v) {
    if constexpr (W == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    }
}

// _mm_avg_epu8 is (a + b + 1) >> 1 per byte, the scalar rounding exactly. One loop per form, so that
// no row tests what the whole area shares.
template <int W, bool HalfX, bool HalfY, bool Average>
void Predict(const uint8_t* s, int srcStride, uint8_t* dst, int dstStride, int h) {
    for (int y = 0; y < h; ++y, s += srcStride, dst += dstStride) {
        __m128i a = Load<W>(s);
        if constexpr (HalfX) {
            a = _mm_avg_epu8(a, Load<W>(s + 1));
        }
        // Averages across first, then down, as PredictArea does. The order of rounding shows:
        // pairs 0,1 over 0,0 give 1, then 1, while one rounded sum of four would give 0.
        if constexpr (HalfY) {
            __m128i b = Load<W>(s + srcStride);
            if constexpr (HalfX) {
                b = _mm_avg_epu8(b, Load<W>(s + srcStride + 1));
            }
            a = _mm_avg_epu8(a, b);
        }
        if constexpr (Average) {
            a = _mm_avg_epu8(a, Load<W>(dst));
        }
        Store<W>(dst, a);
    }
}

using PredictForm = void (*)(const uint8_t* s, int srcStride, uint8_t* dst, int dstStride, int h);

// The index is HalfX * 4 + HalfY * 2 + Average; the order of the entries must match the form
// computed in PredictAreaSse2.
template <int W>
constexpr PredictForm kPredictForms[8] = {
    Predict<W, false, false, false>, Predict<W, false, false, true>, Predict<W, false, true, false>,
    Predict<W, false, true, true>,   Predict<W, true, false, false>, Predict<W, true, false, true>,
    Predict<W, true, true, false>,   Predict<W, true, true, true>,
};

} // namespace

bool PredictAreaSse2(const MpegVideoPlaneView& src, uint8_t* dst, int dstStride, int w, int h, int sx, int sy,
                     int halfY, bool average) {
    // Other widths have no vector form, and an oversized area gets its false result from the
    // scalar routine. Past this test the upper bound for sx cannot be negative.
    if ((w != 16 && w != 8) || w > src.width || h > src.height) {
        return PredictArea(src, dst, dstStride, w, h, sx, sy, halfY, average);
    }
    // With h = 16 in a 16-line view, keeping halfY = 1 would make the upper bound for sy -1, below
    // its lower bound.
    if (h + halfY > src.height) {
        halfY = 0;
    }
    sx = std::clamp(sx, 0, src.width - w);
    sy = std::clamp(sy, 0, src.height - h - halfY);
    const uint8_t* s = src.base + sy * src.stride + sx;
    int form = (src.averageHorizontally ? 4 : 0) | (halfY ? 2 : 0) | (average ? 1 : 0);
    (w == 16 ? kPredictForms<16> : kPredictForms<8>)[form](s, src.stride, dst, dstStride, h);
    return true;
}

#else

bool HaveVideoKernelsSimd() {
    return false;
}
void StoreBlockSse2(const int32_t* v, uint8_t* dst, int stride) {
    MpegVideoDecoder::StoreBlock(v, dst, stride);
}
void AddBlockSse2(const int32_t* v, uint8_t* dst, int stride) {
    MpegVideoDecoder::AddBlock(v, dst, stride);
}
bool PredictAreaSse2(const MpegVideoPlaneView& src, uint8_t* dst, int dstStride, int w, int h, int sx, int sy,
                     int halfY, bool average) {
    return PredictArea(src, dst, dstStride, w, h, sx, sy, halfY, average);
}

#endif
