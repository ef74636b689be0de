#include "movie/audio/LayerIIIKernels.h"
#include "platform/TargetClones.h"

namespace LayerIIIKernels {

namespace {

typedef double Vector __attribute__((vector_size(32), aligned(8), may_alias));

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
        Vector a = LOAD(l + 4 * q), b = LOAD(r + 4 * q);
        STORE(l + 4 * q, (a + b) * scale);
        STORE(r + 4 * q, (a - b) * scale);
    }
}

#undef REVERSE
#undef STORE
#undef LOAD

} // namespace LayerIIIKernels
