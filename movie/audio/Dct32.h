#pragma once

// The 32-point DCT of the synthesis by repeated halving, for one value type: double for the plain
// form, a vector of four rows for the batched one. Both do the same operations in the same order.
// Every loop is unrolled in full, so that the halves stay in registers.
namespace Dct32Form {

// Splits an n-point DCT into two of n / 2 points: the sums give the even outputs, the scaled
// differences the odd ones. coefficients[s] holds 1 / (2 cos((2k + 1) pi / (2n))) for stage s.
template <typename T, int N> struct Dct {
    __attribute__((always_inline)) static inline void Run(const T* in, T* out,
                                                          const double* const* coefficients) {
        constexpr int H = N / 2;
        const double* c = coefficients[0];
        T a[H], b[H], evens[H], odds[H];
#pragma GCC unroll 32
        for (int k = 0; k < H; ++k) {
            a[k] = in[k] + in[N - 1 - k];
            b[k] = (in[k] - in[N - 1 - k]) * c[k];
        }
        Dct<T, H>::Run(a, evens, coefficients + 1);
        Dct<T, H>::Run(b, odds, coefficients + 1);
#pragma GCC unroll 32
        for (int m = 0; m < H - 1; ++m) {
            out[2 * m] = evens[m];
            out[2 * m + 1] = odds[m] + odds[m + 1];
        }
        out[N - 2] = evens[H - 1];
        out[N - 1] = odds[H - 1];
    }
};

template <typename T> struct Dct<T, 1> {
    __attribute__((always_inline)) static inline void Run(const T* in, T* out, const double* const*) {
        out[0] = in[0];
    }
};

// The five stages' coefficients, computed once in extended precision.
const double* const* Coefficients();

} // namespace Dct32Form
