#pragma once

#include <cstdint>

// Layer III stages in vector form chosen at run time, beside the plain forms they are held to.
namespace LayerIIIKernels {

// The alias butterflies at the boundaries between subbands i and i + 1, i = 0..boundaries - 1:
// a = x[18 i + 17 - k], b = x[18 i + 18 + k] become a cs[k] - b ca[k] and b cs[k] + a ca[k], k = 0..7.
void AliasReduce(double* x, int boundaries, const double* cs, const double* ca);
void AliasReduceScalar(double* x, int boundaries, const double* cs, const double* ca);
// out[k] = a pow43[min(|x[k]|, last)] scale with the sign of x[k], k = 0..n - 1, multiplied in that
// order.
void Requantise(const int32_t* x, int n, const double* pow43, int last, double a, double scale, double* out);
void RequantiseScalar(const int32_t* x, int n, const double* pow43, int last, double a, double scale,
                      double* out);
// Lines 0 to 4 fours - 1 of l and r become (l + r) scale and (l - r) scale.
void MidSide(double* l, double* r, int fours, double scale);

} // namespace LayerIIIKernels
