#pragma once

// The 36-point IMDCT of 18 lines, windowed, by a factorisation for one value type: double for the plain
// form, a vector of four subbands for the batched one. Both do the same operations in the same order.
//
// The outputs are the DCT-IV z[n] = sum x[k] cos(pi / 72 (2n + 1)(2k + 1)) folded: out[i] = z[9 + i]
// and out[17 - i] = -z[9 + i], out[18 + i] = out[35 - i] = -z[8 - i] (i = 0..8), each times its window.
// The DCT-IV of 18 is 1 / (2 cos(pi (2n + 1) / 72)) times a DCT-III of the sums x[k] + x[k - 1], whose
// even part is a 9-point DCT-III and odd part a 9-point DCT-IV, taken the same way again.
// The loops are unrolled in full (the compiler does not at this level): the small arrays then stay in
// registers instead of going through memory at every step.
namespace Imdct36Form {

struct Constants {
    double c9[8][4]; // cos(pi j (2n + 1) / 18), j = 1..8, n = 0..3
    double s9[9];    // 1 / (2 cos(pi (2n + 1) / 36))
    double s18[18];  // 1 / (2 cos(pi (2n + 1) / 72))
};
const Constants& TheConstants();

// d[n] = sum over j of q[j] cos(pi j (2n + 1) / 18), n = 0..8, by the symmetry d[8 - n] against d[n].
template <typename T>
__attribute__((always_inline)) inline void Dct3Of9(const T* q, T* d, const Constants& k) {
#pragma GCC unroll 32
    for (int n = 0; n < 4; ++n) {
        T even = q[0] + q[2] * k.c9[1][n] + q[4] * k.c9[3][n] + q[6] * k.c9[5][n] + q[8] * k.c9[7][n];
        T odd = q[1] * k.c9[0][n] + q[3] * k.c9[2][n] + q[5] * k.c9[4][n] + q[7] * k.c9[6][n];
        d[n] = even + odd;
        d[8 - n] = even - odd;
    }
    d[4] = q[0] - q[2] + q[4] - q[6] + q[8];
}

template <typename T>
__attribute__((always_inline)) inline void Run(const T* x, const double* window, T* out) {
    const Constants& k = TheConstants();
    T s[18];
    s[0] = x[0];
#pragma GCC unroll 32
    for (int j = 1; j < 18; ++j) {
        s[j] = x[j] + x[j - 1];
    }
    T even[9], odd[9], e[9], f[9];
#pragma GCC unroll 32
    for (int m = 0; m < 9; ++m) {
        even[m] = s[2 * m];
    }
    odd[0] = s[1];
#pragma GCC unroll 32
    for (int m = 1; m < 9; ++m) {
        odd[m] = s[2 * m + 1] + s[2 * m - 1];
    }
    Dct3Of9(even, e, k);
    Dct3Of9(odd, f, k);
    T z[18];
#pragma GCC unroll 32
    for (int n = 0; n < 9; ++n) {
        T o = f[n] * k.s9[n];
        z[n] = (e[n] + o) * k.s18[n];
        z[17 - n] = (e[n] - o) * k.s18[17 - n];
    }
#pragma GCC unroll 32
    for (int i = 0; i < 9; ++i) {
        out[i] = z[9 + i] * window[i];
        out[17 - i] = -z[9 + i] * window[17 - i];
        out[18 + i] = -z[8 - i] * window[18 + i];
        out[35 - i] = -z[8 - i] * window[35 - i];
    }
}

} // namespace Imdct36Form
