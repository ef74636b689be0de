#include "movie/audio/FilterbankKernels.h"

#include <cstring>

namespace FilterbankKernels {

namespace {

typedef double Vector __attribute__((vector_size(32)));

Vector Load(const double* p) {
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store(double* p, Vector v) {
    std::memcpy(p, &v, sizeof v);
}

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
        a0 += Load(we) * Load(e) + Load(wo) * Load(o);
        a1 += Load(we + 4) * Load(e + 4) + Load(wo + 4) * Load(o + 4);
        a2 += Load(we + 8) * Load(e + 8) + Load(wo + 8) * Load(o + 8);
        a3 += Load(we + 12) * Load(e + 12) + Load(wo + 12) * Load(o + 12);
        a4 += Load(we + 16) * Load(e + 16) + Load(wo + 16) * Load(o + 16);
        a5 += Load(we + 20) * Load(e + 20) + Load(wo + 20) * Load(o + 20);
        a6 += Load(we + 24) * Load(e + 24) + Load(wo + 24) * Load(o + 24);
        a7 += Load(we + 28) * Load(e + 28) + Load(wo + 28) * Load(o + 28);
    }
    Store(sums, a0);
    Store(sums + 4, a1);
    Store(sums + 8, a2);
    Store(sums + 12, a3);
    Store(sums + 16, a4);
    Store(sums + 20, a5);
    Store(sums + 24, a6);
    Store(sums + 28, a7);
}

__attribute__((target_clones("avx2", "default"))) void Imdct18(const double* lines,
                                                               const double (*cosines)[20], double* raw) {
    Vector a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {};
    for (int k = 0; k < 18; ++k) {
        Vector x = {lines[k], lines[k], lines[k], lines[k]};
        const double* c = cosines[k];
        a0 += x * Load(c);
        a1 += x * Load(c + 4);
        a2 += x * Load(c + 8);
        a3 += x * Load(c + 12);
        a4 += x * Load(c + 16);
    }
    Store(raw, a0);
    Store(raw + 4, a1);
    Store(raw + 8, a2);
    Store(raw + 12, a3);
    Store(raw + 16, a4);
}

} // namespace FilterbankKernels
