/*
 * Works on arrays of lines in place or from integers to doubles, four doubles at a time, with
 * scalar loops beside two of the three vector routines. The scalar and vector forms take the same
 * arguments and multiply in the same order. The routines share no state; tables and lengths come
 * from the caller.
 */
#include "movie/audio/LayerIIIKernels.h"
#include "platform/TargetClones.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace LayerIIIKernels {

namespace {

// aligned(8) lets a load or store start at any double, since offsets such as 18 * i + 14 are
// rarely multiples of four; may_alias permits the cast from double*.
typedef double Vector __attribute__((vector_size(32), aligned(8), may_alias));
typedef long long Long4 __attribute__((vector_size(32)));
typedef int Int4 __attribute__((vector_size(16)));
typedef unsigned UInt4 __attribute__((vector_size(16)));

#define LOAD(p) (*reinterpret_cast<const Vector*>(p))
#define STORE(p, v) (*reinterpret_cast<Vector*>(p) = (v))
#define REVERSE(v) __builtin_shufflevector(v, v, 3, 2, 1, 0)

} // namespace

void AliasReduceScalar(double* x, int boundaries, const double* cs, const double* ca) {
    for (int i = 0; i < boundaries; ++i) {
        for (int k = 0; k < 8; ++k) {
            double a = x[18 * i + 17 - k];
            double b = x[18 * (i + 1) + k];
            x[18 * i + 17 - k] = a * cs[k] - b * ca[k];
            x[18 * (i + 1) + k] = b * cs[k] + a * ca[k];
        }
    }
}

// Four butterflies a step: the lower lines are read and written backwards.
TARGET_CLONES_AVX2 void AliasReduce(double* x, int boundaries, const double* cs, const double* ca) {
    for (int i = 0; i < boundaries; ++i) {
#pragma GCC unroll 2
        for (int g = 0; g < 2; ++g) {
            double* lower = x + 18 * i + 14 - 4 * g;
            double* upper = x + 18 * (i + 1) + 4 * g;
            Vector a = REVERSE(LOAD(lower));
            Vector b = LOAD(upper);
            Vector s = LOAD(cs + 4 * g), c = LOAD(ca + 4 * g);
            Vector na = a * s - b * c;
            STORE(upper, b * s + a * c);
            STORE(lower, REVERSE(na));
        }
    }
}

// Four lines a step: l, r become (l + r) scale and (l - r) scale.
TARGET_CLONES_AVX2 void MidSide(double* l, double* r, int fours, double scale) {
    for (int q = 0; q < fours; ++q) {
        // Both inputs are loaded before either store, because the difference still needs the old
        // l.
        Vector a = LOAD(l + 4 * q), b = LOAD(r + 4 * q);
        STORE(l + 4 * q, (a + b) * scale);
        STORE(r + 4 * q, (a - b) * scale);
    }
}

void RequantiseScalar(const int32_t* x, int n, const double* pow43, int last, double a, double scale,
                      double* out) {
    for (int k = 0; k < n; ++k) {
        uint32_t magnitude = x[k] < 0 ? 0u - uint32_t(x[k]) : uint32_t(x[k]);
        double value = a * pow43[std::min(magnitude, uint32_t(last))] * scale;
        // Flipping bit 63 negates the product; x[k] = 0 leaves its sign unchanged.
        out[k] = std::bit_cast<double>(std::bit_cast<uint64_t>(value) ^ (uint64_t(x[k] < 0) << 63));
    }
}

// Four lines a step: the table is read line by line, the products and signs are vector steps.
TARGET_CLONES_AVX2 void Requantise(const int32_t* x, int n, const double* pow43, int last, double a,
                                   double scale, double* out) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        Int4 v;
        std::memcpy(&v, x + k, sizeof v);
        const UInt4 bits = UInt4(v);
        UInt4 magnitude = v < 0 ? UInt4{} - bits : bits; // in unsigned: -INT32_MIN has no int
        magnitude = magnitude < uint32_t(last) ? magnitude : uint32_t(last);
        Vector p = {pow43[magnitude[0]], pow43[magnitude[1]], pow43[magnitude[2]], pow43[magnitude[3]]};
        Vector value = a * p * scale;
        // Each negative lane's -1 widens to 64 one bits, and the mask keeps just the sign bit.
        Long4 negative = __builtin_convertvector(v < 0, Long4) & LLONG_MIN;
        STORE(out + k, Vector(Long4(value) ^ negative));
    }
    // The remaining 0 to 3 lines: n = 10 leaves k = 8 and two lines.
    RequantiseScalar(x + k, n - k, pow43, last, a, scale, out + k);
}

#undef REVERSE
#undef STORE
#undef LOAD

} // namespace LayerIIIKernels
