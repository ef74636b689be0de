#pragma once

// Layer III stages in vector form chosen at run time, beside the plain forms they are held to.
namespace LayerIIIKernels {

// The alias butterflies at the boundaries between subbands i and i + 1, i = 0..boundaries - 1:
// a = x[18 i + 17 - k], b = x[18 i + 18 + k] become a cs[k] - b ca[k] and b cs[k] + a ca[k], k = 0..7.
void AliasReduce(double* x, int boundaries, const double* cs, const double* ca);
void AliasReduceScalar(double* x, int boundaries, const double* cs, const double* ca);
// Lines 0 to 4 fours - 1 of l and r become (l + r) scale and (l - r) scale.
void MidSide(double* l, double* r, int fours, double scale);

} // namespace LayerIIIKernels
