#include "movie/video/MpegVideoDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The scaled inverse DCT: coefficients come prescaled (dequantised value x S / 2, S with a 14-bit
// fraction), so each one-dimensional pass is the five-multiplication flow graph with 8-bit constants.

namespace {

constexpr int32_t kSqrt2 = 362; // 1.414213562
constexpr int32_t k1847 = 473;  // 1.847759065
constexpr int32_t k1082 = 277;  // 1.082392200
constexpr int32_t k2613 = 669;  // 2.613125930

inline int32_t Mul(int32_t a, int32_t c) {
    return (a * c + 128) >> 8;
}

// One transform of eight values a step apart. The first pass descales its inputs; the second rounds
// its outputs to pixels.
template <bool First> inline void Transform(int32_t* p, int step) {
    int32_t d[8];
    for (int i = 0; i < 8; ++i) {
        d[i] = First ? (p[i * step] + 2048) >> 12 : p[i * step];
    }
    int32_t tmp10 = d[0] + d[4];
    int32_t tmp11 = d[0] - d[4];
    int32_t tmp13 = d[2] + d[6];
    int32_t tmp12 = Mul(d[2] - d[6], kSqrt2) - tmp13;
    int32_t e0 = tmp10 + tmp13;
    int32_t e3 = tmp10 - tmp13;
    int32_t e1 = tmp11 + tmp12;
    int32_t e2 = tmp11 - tmp12;

    int32_t z13 = d[5] + d[3];
    int32_t z10 = d[5] - d[3];
    int32_t z11 = d[1] + d[7];
    int32_t z12 = d[1] - d[7];
    int32_t o7 = z11 + z13;
    int32_t o11 = Mul(z11 - z13, kSqrt2);
    int32_t z5 = Mul(z10 + z12, k1847);
    int32_t o10 = Mul(z12, k1082) - z5;
    int32_t o12 = ((128 - z10 * k2613) >> 8) + z5;
    int32_t o6 = o12 - o7;
    int32_t o5 = o11 - o6;
    int32_t o4 = o10 + o5;

    int32_t out[8] = {e0 + o7, e1 + o6, e2 + o5, e3 - o4, e3 + o4, e2 - o5, e1 - o6, e0 - o7};
    for (int i = 0; i < 8; ++i) {
        p[i * step] = First ? out[i] : (out[i] + 8) >> 4;
    }
}

// A second-pass line whose seven AC values are zero is its first value everywhere.
inline void SecondPass(int32_t* p, int step) {
    bool ac = false;
    for (int i = 1; i < 8; ++i) {
        ac |= p[i * step] != 0;
    }
    if (ac) {
        Transform<false>(p, step);
        return;
    }
    int32_t v = (p[0] + 8) >> 4;
    for (int i = 0; i < 8; ++i) {
        p[i * step] = v;
    }
}

} // namespace

void MpegVideoDecoder::InverseDct(Block& b) {
    int32_t* c = b.coefficients;
    if (b.count <= 1) {
        int32_t v = (((c[0] + 2048) >> 12) + 8) >> 4;
        std::fill(c, c + 64, v);
        return;
    }
    if (b.columns == 1) {
        Transform<true>(c, 8);
        for (int r = 0; r < 8; ++r) {
            std::fill(c + 8 * r, c + 8 * r + 8, (c[8 * r] + 8) >> 4);
        }
        return;
    }
    if (b.rows == 1) {
        Transform<true>(c, 1);
        // Row by row, so that the copies go a vector at a time.
        int32_t v[8];
        for (int col = 0; col < 8; ++col) {
            v[col] = (c[col] + 8) >> 4;
        }
        for (int r = 0; r < 8; ++r) {
            std::memcpy(c + 8 * r, v, sizeof v);
        }
        return;
    }
    if (std::popcount(unsigned(b.columns)) < std::popcount(unsigned(b.rows))) {
        for (int col = 0; col < 8; ++col) {
            if (b.columns & (1 << col)) {
                Transform<true>(c + col, 8);
            }
        }
        for (int r = 0; r < 8; ++r) {
            SecondPass(c + 8 * r, 1);
        }
    } else {
        for (int r = 0; r < 8; ++r) {
            if (b.rows & (1 << r)) {
                Transform<true>(c + 8 * r, 1);
            }
        }
        for (int col = 0; col < 8; ++col) {
            SecondPass(c + col, 8);
        }
    }
}

void MpegVideoDecoder::StoreBlock(const int32_t* v, uint8_t* dst, int stride) {
    for (int r = 0; r < 8; ++r, dst += stride, v += 8) {
        for (int i = 0; i < 8; ++i) {
            dst[i] = uint8_t(std::clamp(v[i], -128, 127) + 128);
        }
    }
}

void MpegVideoDecoder::AddBlock(const int32_t* v, uint8_t* dst, int stride) {
    for (int r = 0; r < 8; ++r, dst += stride, v += 8) {
        for (int i = 0; i < 8; ++i) {
            dst[i] = uint8_t(std::clamp(int32_t(dst[i]) + std::clamp(v[i], -1024, 1023), 0, 255));
        }
    }
}
