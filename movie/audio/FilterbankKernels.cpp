#include "movie/audio/FilterbankKernels.h"

namespace FilterbankKernels {

namespace {

// Loads and stores go through pointer casts, not helper functions: a function that returns a 32-byte
// vector has a different ABI with and without AVX.
typedef double Vector __attribute__((vector_size(32), aligned(8), may_alias));

#define LOAD(p) (*reinterpret_cast<const Vector*>(p))
#define STORE(p, v) (*reinterpret_cast<Vector*>(p) = (v))

} // namespace

// No fused multiply-add: the vector forms round as the plain ones do, term by term.
__attribute__((target_clones("avx2", "default"))) void
WindowRow(const double* const* even, const double* const* odd, const double (*window)[64], double* sums) {
    // Named accumulators stay in registers; an array of them went through memory every step.
    Vector a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};
    for (int i = 0; i < 8; ++i) {
        const double* e = even[i];
        const double* o = odd[i] + 32;
        const double* we = window[i];
        const double* wo = window[i] + 32;
        a0 += LOAD(we) * LOAD(e) + LOAD(wo) * LOAD(o);
        a1 += LOAD(we + 4) * LOAD(e + 4) + LOAD(wo + 4) * LOAD(o + 4);
        a2 += LOAD(we + 8) * LOAD(e + 8) + LOAD(wo + 8) * LOAD(o + 8);
        a3 += LOAD(we + 12) * LOAD(e + 12) + LOAD(wo + 12) * LOAD(o + 12);
        a4 += LOAD(we + 16) * LOAD(e + 16) + LOAD(wo + 16) * LOAD(o + 16);
        a5 += LOAD(we + 20) * LOAD(e + 20) + LOAD(wo + 20) * LOAD(o + 20);
        a6 += LOAD(we + 24) * LOAD(e + 24) + LOAD(wo + 24) * LOAD(o + 24);
        a7 += LOAD(we + 28) * LOAD(e + 28) + LOAD(wo + 28) * LOAD(o + 28);
    }
    STORE(sums, a0);
    STORE(sums + 4, a1);
    STORE(sums + 8, a2);
    STORE(sums + 12, a3);
    STORE(sums + 16, a4);
    STORE(sums + 20, a5);
    STORE(sums + 24, a6);
    STORE(sums + 28, a7);
}

__attribute__((target_clones("avx2", "default"))) void Imdct18(const double* lines,
                                                               const double (*cosines)[20], double* raw) {
    Vector a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {};
    for (int k = 0; k < 18; ++k) {
        Vector x = {lines[k], lines[k], lines[k], lines[k]};
        const double* c = cosines[k];
        a0 += x * LOAD(c);
        a1 += x * LOAD(c + 4);
        a2 += x * LOAD(c + 8);
        a3 += x * LOAD(c + 12);
        a4 += x * LOAD(c + 16);
    }
    STORE(raw, a0);
    STORE(raw + 4, a1);
    STORE(raw + 8, a2);
    STORE(raw + 12, a3);
    STORE(raw + 16, a4);
}

#undef LOAD
#undef STORE

} // namespace FilterbankKernels
