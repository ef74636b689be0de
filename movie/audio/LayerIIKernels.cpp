/*
 * Turns 36 integer codes into scaled doubles, written 32 apart in out so that they fill one column
 * of a 36-row array. The scalar and vector forms do the same arithmetic in the same order.
 */
#include "movie/audio/LayerIIKernels.h"
#include "platform/TargetClones.h"

namespace LayerIIKernels {

namespace {

typedef double Vector __attribute__((vector_size(32), aligned(8), may_alias));
typedef int Int4 __attribute__((vector_size(16), aligned(4), may_alias));

} // namespace

void DequantiseColumnScalar(const int32_t* codes, int nb, double c, double d, const double* factors,
                            double* out) {
    int half = 1 << (nb - 1);
    double inverse = 1.0 / half; // a power of two: the same as dividing
    for (int r = 0; r < 36; ++r) {
        int code = codes[r];
        // With nb = 4, half is 8: code 12 has the top bit set and gives 0 + 4/8 = 0.5, while code
        // 4 gives -1 + 4/8 = -0.5.
        double f = ((code & half) ? 0.0 : -1.0) + double(code & (half - 1)) * inverse;
        double value = c * (d + f);
        out[r * 32] = factors[r / 12] * value;
    }
}

// Four rows per step; the sign term comes from converting the all-ones compare mask (-1) to double.
TARGET_CLONES_AVX2 void DequantiseColumn(const int32_t* codes, int nb, double c, double d,
                                         const double* factors, double* out) {
    int half = 1 << (nb - 1);
    double inverse = 1.0 / half;
    Int4 top = {half, half, half, half};
    Int4 low = top - 1;
    for (int r = 0; r < 36; r += 4) {
        Int4 code = *reinterpret_cast<const Int4*>(codes + r);
        Vector sign = __builtin_convertvector((code & top) == 0, Vector);
        Vector f = sign + __builtin_convertvector(code & low, Vector) * inverse;
        // Each factor covers 12 rows, a multiple of four, so one step never straddles two factors.
        Vector value = factors[r / 12] * (c * (d + f));
        for (int k = 0; k < 4; ++k) {
            out[(r + k) * 32] = value[k];
        }
    }
}

} // namespace LayerIIKernels
