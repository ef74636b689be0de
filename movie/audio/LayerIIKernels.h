#pragma once

#include <cstdint>

// The Layer II dequantisation of one subband column, plain and in vector form chosen at run time.
namespace LayerIIKernels {

// out[32 r] = factors[r / 12] x (c x (d + f)), r = 0..35, with f = (0 when bit nb - 1 of codes[r] is
// set, else -1) + (codes[r] & (2^(nb-1) - 1)) / 2^(nb-1); nb from 2 to 16.
void DequantiseColumn(const int32_t* codes, int nb, double c, double d, const double* factors, double* out);
// The same without vectors, held as the reference.
void DequantiseColumnScalar(const int32_t* codes, int nb, double c, double d, const double* factors,
                            double* out);

} // namespace LayerIIKernels
