/*
 * Runs the filterbank arithmetic four doubles at a time. On the synthesis side, Dct32x4 transforms
 * four rows, FoldVector spreads each result into a 64-value vector, the WindowRow functions weight
 * and sum sixteen such vectors from a ring, and ToPcmRow or ToFloatRow converts the sums.
 * ImdctLong4 serves the earlier stage, turning the frequency lines of four subbands into rows of
 * samples. History, overlap and windows belong to the caller; the state kept here is the
 * fusedWindow flag, which picks the fused or unfused window sums.
 */
#include "movie/audio/FilterbankKernels.h"

#include "movie/audio/Dct32.h"
#include "movie/audio/Imdct36.h"
#include "platform/TargetClones.h"

#include <immintrin.h>

#include <climits>
#include <cstring>

namespace FilterbankKernels {

namespace {

// Loads and stores go through pointer casts, not helper functions: a function that returns a 32-byte
// vector has a different ABI with and without AVX.
typedef double Vector __attribute__((vector_size(32), aligned(8), may_alias));
// Without the attributes, for arrays and templates.
typedef double Lanes __attribute__((vector_size(32)));
// Integer lanes as wide as a double, so that comparison results and sign bits can be combined with
// the bits of a Vector by plain logic.
typedef long long Mask __attribute__((vector_size(32), aligned(8), may_alias));
typedef int Int4 __attribute__((vector_size(16)));

// The short fixed loops below are unrolled by pragma: at this optimisation level the compiler keeps them
// as loops, whose counting costs as much as their work.
#define LOAD(p) (*reinterpret_cast<const Vector*>(p))
#define STORE(p, v) (*reinterpret_cast<Vector*>(p) = (v))

} // namespace

// No fused multiply-add: the vector forms round as the plain ones do, term by term.
TARGET_CLONES_AVX2 void WindowRowUnfused(const double (*history)[64], int phase, const double (*window)[64],
                                         double* sums) {
    // Named accumulators stay in registers; an array of them went through memory every step.
    Vector a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};
    // The ring holds sixteen vectors and phase is the newest. Vectors of even age give their first
    // 32 values, those of odd age their last 32. The mask wraps negative indices: with phase 1 and
    // i = 1, e is slot 15 and o is slot 14.
    for (int i = 0; i < 8; ++i) {
        const double* e = history[(phase - 2 * i) & 15];
        const double* o = history[(phase - 2 * i - 1) & 15] + 32;
        const double* we = window[i];
        const double* wo = window[i] + 32;
        // The two products are added to each other before they join the accumulator. Another
        // grouping would round differently and break the match with the plain form.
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

TARGET_CLONES_AVX2 void ImdctLong4(const double* lines, const double* window, double* overlap, double* rows) {
    Lanes x[18], out[36];
// Lines 0-15 of the four subbands by 4 x 4 transposes, the last two one by one.
#pragma GCC unroll 16
    for (int m = 0; m < 16; m += 4) {
        Lanes r0 = Lanes(LOAD(lines + m)), r1 = Lanes(LOAD(lines + 18 + m));
        Lanes r2 = Lanes(LOAD(lines + 36 + m)), r3 = Lanes(LOAD(lines + 54 + m));
        // The first shuffles pair neighbouring subbands and the second join the pairs. t0 is
        // r0[0], r1[0], r0[2], r1[2], and x[m] ends as element 0 of r0, r1, r2 and r3, so lane q
        // belongs to subband q.
        Lanes t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6),
              t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
        Lanes t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6),
              t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
        x[m] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        x[m + 1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        x[m + 2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        x[m + 3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    }
    for (int k = 16; k < 18; ++k) {
        x[k] = Lanes{lines[k], lines[18 + k], lines[36 + k], lines[54 + k]};
    }
    // A subband is live when a line is neither +0 nor -0: when its magnitudes' bits are not all clear.
    const Mask sign = {LLONG_MIN, LLONG_MIN, LLONG_MIN, LLONG_MIN};
    Mask bits = {};
#pragma GCC unroll 16
    for (int k = 0; k < 18; ++k) {
        // Collecting the bits of all 18 lines lets a single nonzero line mark its subband as live.
        // Clearing the sign first keeps -0 from counting.
        bits |= Mask(x[k]) & ~sign;
    }
    // The comparison gives all ones or all zeros per lane, so live can be used directly as an AND
    // mask on the results below.
    Mask live = bits != Mask{};
    // Frequency inversion: odd rows of the odd subbands change sign.
    const Mask flip = {0, LLONG_MIN, 0, LLONG_MIN};
    if (!(live[0] | live[1] | live[2] | live[3])) {
// Four silent subbands (the top of most spectra): the transform would give zeros.
#pragma GCC unroll 16
        for (int i = 0; i < 18; i += 2) {
            // The addition of zero is not idle: it turns a stored -0 into +0, just as the general
            // path does when it adds the overlap to a masked +0. A plain copy would lose the
            // bit-for-bit match.
            Vector even = Vector{} + LOAD(overlap + 32 * i);
            Vector odd = Vector{} + LOAD(overlap + 32 * (i + 1));
            STORE(rows + 32 * i, even);
            // Lanes 1 and 3 are flipped, which is right only if the first of the four subbands has
            // an even number. The flip touches the output row and not the overlap.
            STORE(rows + 32 * (i + 1), Vector(Mask(odd) ^ flip));
            // The old overlap has been read by now. A silent block leaves nothing for the next
            // one, so zeros replace it.
            STORE(overlap + 32 * i, Vector{});
            STORE(overlap + 32 * (i + 1), Vector{});
        }
        return;
    }
    // All four lanes share one window and thus one block type. Of the 36 results, the first 18
    // complete this block's rows and the last 18 wait in overlap for the next call.
    Imdct36Form::Run(x, window, out);
#pragma GCC unroll 16
    for (int i = 0; i < 18; i += 2) {
        // The mask forces a silent subband to +0 even when its neighbours made the transform run,
        // since zero lines times negative factors could give -0.
        Vector even = Vector(Mask(out[i]) & live) + LOAD(overlap + 32 * i);
        Vector odd = Vector(Mask(out[i + 1]) & live) + LOAD(overlap + 32 * (i + 1));
        STORE(rows + 32 * i, even);
        // Taking rows in pairs puts the odd row in a fixed place, so the inversion needs no test.
        // Rows are 32 values apart because each has one sample for each of 32 subbands.
        STORE(rows + 32 * (i + 1), Vector(Mask(odd) ^ flip));
        // This must follow the load of the same overlap row above, as the second half of the block
        // overwrites it in place.
        STORE(overlap + 32 * i, Vector(Mask(out[18 + i]) & live));
        STORE(overlap + 32 * (i + 1), Vector(Mask(out[19 + i]) & live));
    }
}

// Fused multiply-adds: half the arithmetic of the unfused form, each product kept exact until it is
// added, so the sums differ from the plain form's in the last bits only.
__attribute__((target("avx2,fma"))) void WindowRowFused(const double (*history)[64], int phase,
                                                        const double (*window)[64], double* sums) {
    // This function is compiled for AVX2 and FMA alone and would fault on a processor without
    // them, so WindowRow enters it only when fusedWindow is set.
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int i = 0; i < 8; ++i) {
        const double* e = history[(phase - 2 * i) & 15];
        const double* o = history[(phase - 2 * i - 1) & 15] + 32;
        const double* we = window[i];
        const double* wo = window[i] + 32;
// The even product is added first, then the odd one, each with its own rounding.
// WindowRowPairFused keeps the same order, so one channel gets the same sums from either function.
#define TAP(a, k)                                                                                            \
    a = _mm256_fmadd_pd(_mm256_loadu_pd(we + k), _mm256_loadu_pd(e + k), a);                                 \
    a = _mm256_fmadd_pd(_mm256_loadu_pd(wo + k), _mm256_loadu_pd(o + k), a)
        // The second argument is the first sum that the accumulator covers: a0 collects sums 0 to
        // 3 and a7 sums 28 to 31.
        TAP(a0, 0);
        TAP(a1, 4);
        TAP(a2, 8);
        TAP(a3, 12);
        TAP(a4, 16);
        TAP(a5, 20);
        TAP(a6, 24);
        TAP(a7, 28);
#undef TAP
    }
    _mm256_storeu_pd(sums, a0);
    _mm256_storeu_pd(sums + 4, a1);
    _mm256_storeu_pd(sums + 8, a2);
    _mm256_storeu_pd(sums + 12, a3);
    _mm256_storeu_pd(sums + 16, a4);
    _mm256_storeu_pd(sums + 20, a5);
    _mm256_storeu_pd(sums + 24, a6);
    _mm256_storeu_pd(sums + 28, a7);
}

// The same taps in the same order per sum as WindowRowFused, half a row of both channels at a time.
__attribute__((target("avx2,fma"))) void WindowRowPairFused(const double (*left)[64], int leftPhase,
                                                            const double (*right)[64], int rightPhase,
                                                            const double (*window)[64], double* leftSums,
                                                            double* rightSums) {
    // Both channels at full width would need sixteen accumulators, which is every vector register
    // AVX2 has. Half a row needs eight and leaves room for the window value and the loads.
    for (int half = 0; half < 32; half += 16) {
        __m256d l0 = _mm256_setzero_pd(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
#pragma GCC unroll 16
        for (int i = 0; i < 8; ++i) {
            // The channels have separate rings and may stand at different phases, so each slot is
            // worked out from its own phase; just the window pointers are common to both.
            const double* le = left[(leftPhase - 2 * i) & 15] + half;
            const double* lo = left[(leftPhase - 2 * i - 1) & 15] + 32 + half;
            const double* re = right[(rightPhase - 2 * i) & 15] + half;
            const double* ro = right[(rightPhase - 2 * i - 1) & 15] + 32 + half;
            const double* we = window[i] + half;
            const double* wo = window[i] + 32 + half;
// Each window vector is loaded once into w and multiplied into both channels. That sharing is the
// gain over two calls of WindowRowFused.
#define TAP(l, r, k)                                                                                         \
    do {                                                                                                     \
        __m256d w = _mm256_loadu_pd(we + k);                                                                 \
        l = _mm256_fmadd_pd(w, _mm256_loadu_pd(le + k), l);                                                  \
        r = _mm256_fmadd_pd(w, _mm256_loadu_pd(re + k), r);                                                  \
        w = _mm256_loadu_pd(wo + k);                                                                         \
        l = _mm256_fmadd_pd(w, _mm256_loadu_pd(lo + k), l);                                                  \
        r = _mm256_fmadd_pd(w, _mm256_loadu_pd(ro + k), r);                                                  \
    } while (0)
            TAP(l0, r0, 0);
            TAP(l1, r1, 4);
            TAP(l2, r2, 8);
            TAP(l3, r3, 12);
#undef TAP
        }
        _mm256_storeu_pd(leftSums + half, l0);
        _mm256_storeu_pd(leftSums + half + 4, l1);
        _mm256_storeu_pd(leftSums + half + 8, l2);
        _mm256_storeu_pd(leftSums + half + 12, l3);
        _mm256_storeu_pd(rightSums + half, r0);
        _mm256_storeu_pd(rightSums + half + 4, r1);
        _mm256_storeu_pd(rightSums + half + 8, r2);
        _mm256_storeu_pd(rightSums + half + 12, r3);
    }
}

namespace {

// AVX2 and FMA are separate processor features, so both are tested.
bool fusedWindow = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

} // namespace

// A request for fusing is granted only if the processor can do it, so true may still leave the
// flag false. The value returned is the setting that was in force; passing it back restores it.
bool UseFusedWindow(bool use) {
    bool was = fusedWindow;
    fusedWindow = use && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return was;
}

void WindowRowPair(const double (*leftHistory)[64], int leftPhase, const double (*rightHistory)[64],
                   int rightPhase, const double (*window)[64], double* leftSums, double* rightSums) {
    if (fusedWindow) {
        WindowRowPairFused(leftHistory, leftPhase, rightHistory, rightPhase, window, leftSums, rightSums);
    } else {
        // Without fusing there is no paired form, and each channel is summed by itself with the
        // same window.
        WindowRowUnfused(leftHistory, leftPhase, window, leftSums);
        WindowRowUnfused(rightHistory, rightPhase, window, rightSums);
    }
}

void WindowRow(const double (*history)[64], int phase, const double (*window)[64], double* sums) {
    if (fusedWindow) {
        WindowRowFused(history, phase, window, sums);
    } else {
        WindowRowUnfused(history, phase, window, sums);
    }
}

// Rows of a 4 x 4 block become columns.
#define TRANSPOSE(a, b, c, d)                                                                                \
    do {                                                                                                     \
        Vector t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);                                               \
        Vector t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);                                               \
        Vector t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6);                                               \
        Vector t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);                                               \
        a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);                                                     \
        b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);                                                     \
        c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);                                                     \
        d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);                                                     \
    } while (0)

TARGET_CLONES_AVX2 void Dct32x4(const double* rows, double (*y)[36]) {
    // Each lane carries one row through the same butterflies as the plain form.
    Lanes in[32], out[32];
#pragma GCC unroll 16
    for (int k = 0; k < 32; k += 4) {
        // Takes four values from each of four rows. After the transpose, a holds value k of all
        // four rows, b value k + 1, and so on, which is the one-row-per-lane layout the DCT
        // template works on.
        Vector a = LOAD(rows + k), b = LOAD(rows + 32 + k), c = LOAD(rows + 64 + k), d = LOAD(rows + 96 + k);
        TRANSPOSE(a, b, c, d);
        in[k] = a;
        in[k + 1] = b;
        in[k + 2] = c;
        in[k + 3] = d;
    }
    // The template is the one the scalar form uses, with a vector in place of a double, so each
    // lane goes through the same operations in the same order.
    Dct32Form::Dct<Lanes, 32>::Run(in, out, Dct32Form::Coefficients());
#pragma GCC unroll 16
    for (int k = 0; k < 32; k += 4) {
        // The same transpose undoes the layout: lane r of out[k] to out[k + 3] becomes four
        // successive values of y[r].
        Vector a = out[k], b = out[k + 1], c = out[k + 2], d = out[k + 3];
        TRANSPOSE(a, b, c, d);
        STORE(y[0] + k, a);
        STORE(y[1] + k, b);
        STORE(y[2] + k, c);
        STORE(y[3] + k, d);
    }
#pragma GCC unroll 16
    for (int r = 0; r < 4; ++r) {
        // FoldVector reads as far as y[32], so that value must be set. Rows of 36 doubles take 288
        // bytes, a multiple of 32, which keeps every y[r] aligned when y is.
        y[r][32] = y[r][33] = y[r][34] = y[r][35] = 0.0;
    }
}

TARGET_CLONES_AVX2 void FoldVector(const double* y, double* v) {
#pragma GCC unroll 16
    for (int k = 0; k < 16; k += 4) {
        // The upper half of the DCT goes unchanged to v[0..15], and the lower half goes negated to
        // v[48..63].
        STORE(v + k, LOAD(y + 16 + k));
        STORE(v + 48 + k, -LOAD(y + k));
    }
// v[16 + i] = -y[32 - i], i = 1..31, read backwards four at a time.
#pragma GCC unroll 16
    for (int m = 0; m < 8; ++m) {
        // For m = 0 this loads y[29..32] and writes -y[32], -y[31], -y[30], -y[29] to v[16..19].
        // For m = 7 it loads y[1..4] and ends with v[47] = -y[1].
        Vector x = LOAD(y + 29 - 4 * m);
        STORE(v + 16 + 4 * m, -__builtin_shufflevector(x, x, 3, 2, 1, 0));
    }
    // The loop has just stored the negated y[32] here, which is -0 for a zero input. This line
    // makes it +0 and so has to come after the loop.
    v[16] = 0.0;
}

// The plain rule of ToPcm on four sums: scale, add a half, NaN to a half, clamp, truncate. The lower
// clamp comes from the signed saturation of the packing to 16 bits (a truncated value below -32768,
// or the conversion's INT_MIN for one beyond range, saturates to -32768), which gives the same.
#define SELECT(m, a, b) Vector((Mask(m) & Mask(a)) | (~Mask(m) & Mask(b)))
// A sum of 0.5 becomes 16384.5 and then 16384; a sum of 1.0 becomes 32768.5 and is held at 32767.
// NaN is the one value for which v == v fails. It must be replaced before the upper clamp, where
// its failed comparison would select 32767 instead.
#define PCM4(p, result)                                                                                      \
    do {                                                                                                     \
        const Vector high = {32767.0, 32767.0, 32767.0, 32767.0};                                            \
        const Vector half = {0.5, 0.5, 0.5, 0.5};                                                            \
        Vector v = LOAD(p) * 32768.0 + 0.5;                                                                  \
        v = SELECT(v == v, v, half);                                                                         \
        v = SELECT(v < high, v, high);                                                                       \
        result = __builtin_convertvector(v, Int4);                                                           \
    } while (0)

TARGET_CLONES_AVX2 void ToPcmRow(const double* left, const double* right, int channels, int16_t* out) {
    if (channels == 2) {
#pragma GCC unroll 16
        for (int k = 0; k < 32; k += 4) {
            Int4 l, r;
            PCM4(left + k, l);
            PCM4(right + k, r);
            // Interleaves the channels as l0 r0 l1 r1 and l2 r2 l3 r3, so that the pack yields
            // eight samples already in output order.
            Int4 low = __builtin_shufflevector(l, r, 0, 4, 1, 5);
            Int4 high = __builtin_shufflevector(l, r, 2, 6, 3, 7);
            __m128i pcm = _mm_packs_epi32(__m128i(low), __m128i(high));
            // Four samples of each channel fill eight output places, hence the offset 2 * k. The
            // copy by memcpy asks no 16-byte alignment of out.
            std::memcpy(out + 2 * k, &pcm, sizeof pcm);
        }
        return;
    }
#pragma GCC unroll 16
    // One channel steps by eight, because a pack takes two groups of four sums. The right pointer
    // is not read on this path.
    for (int k = 0; k < 32; k += 8) {
        Int4 a, b;
        PCM4(left + k, a);
        PCM4(left + k + 4, b);
        // The pack also supplies the lower clamp: a sum of -1.5 arrives as -49151 and leaves as
        // -32768.
        __m128i pcm = _mm_packs_epi32(__m128i(a), __m128i(b));
        std::memcpy(out + k, &pcm, sizeof pcm);
    }
}

#undef PCM4
#undef SELECT

void ToFloatRowScalar(const double* left, const double* right, int channels, float* out) {
    for (int s = 0; s < 32; ++s) {
        // With one channel the samples are adjacent; with two, the left ones take the even places
        // and the right ones the odd places.
        out[s * channels] = float(left[s]);
        if (channels == 2) {
            out[2 * s + 1] = float(right[s]);
        }
    }
}

typedef float Float4 __attribute__((vector_size(16)));

TARGET_CLONES_AVX2 void ToFloatRow(const double* left, const double* right, int channels, float* out) {
    if (channels != 2) {
#pragma GCC unroll 16
        for (int k = 0; k < 32; k += 4) {
            // Four doubles narrow to four floats, each rounded as the scalar cast rounds it. No
            // scaling or clamping is done, so values beyond 1.0 pass through.
            Float4 f = __builtin_convertvector(LOAD(left + k), Float4);
            std::memcpy(out + k, &f, sizeof f);
        }
        return;
    }
#pragma GCC unroll 16
    for (int k = 0; k < 32; k += 4) {
        Float4 l = __builtin_convertvector(LOAD(left + k), Float4);
        Float4 r = __builtin_convertvector(LOAD(right + k), Float4);
        // Same interleaving as in ToPcmRow, but four floats already fill a 16-byte vector, so each
        // step writes two of them, at 2 * k and 2 * k + 4.
        Float4 low = __builtin_shufflevector(l, r, 0, 4, 1, 5);
        Float4 high = __builtin_shufflevector(l, r, 2, 6, 3, 7);
        std::memcpy(out + 2 * k, &low, sizeof low);
        std::memcpy(out + 2 * k + 4, &high, sizeof high);
    }
}
#undef TRANSPOSE
#undef LOAD
#undef STORE

} // namespace FilterbankKernels
