#pragma once

// The inner loops of the filterbanks in vector form, compiled for several instruction sets and
// chosen at run time; Filterbank.h keeps the plain forms they are held to.
#include <cstdint>

namespace FilterbankKernels {

// The 32-point DCT of four rows of 32 subband samples (rows + 32 r, r = 0..3) into y[r][0..31] as the
// plain form computes it, bit for bit; y[r][32..35] are set to 0. y is 32-byte aligned.
void Dct32x4(const double* rows, double (*y)[36]);

// The synthesis vector V (64 values) from a row's DCT y (36 values, y[32] = 0); both 32-byte aligned.
void FoldVector(const double* y, double* v);

// One row of 32 sums per channel to PCM by the plain rule, channels interleaved (right unused for one
// channel).
void ToPcmRow(const double* left, const double* right, int channels, int16_t* out);
// The same row's sums as floats, laid out as the PCM.
void ToFloatRow(const double* left, const double* right, int channels, float* out);
void ToFloatRowScalar(const double* left, const double* right, int channels, float* out);

// sums[j] = sum over i of window[i][j] even[i][j] + window[i][32 + j] odd[i][32 + j], j = 0..31, where
// even[i] = history[(phase - 2 i) & 15] and odd[i] = history[(phase - 2 i - 1) & 15]. Every pointer is
// 32-byte aligned.
// With fused multiply-adds where the processor has them (the sums then differ from the plain form's in
// the last bits), else term by term as the plain form rounds.
void WindowRow(const double (*history)[64], int phase, const double (*window)[64], double* sums);
// WindowRow of two channels' rows; with fused multiply-adds each window load serves both.
void WindowRowPair(const double (*leftHistory)[64], int leftPhase, const double (*rightHistory)[64],
                   int rightPhase, const double (*window)[64], double* leftSums, double* rightSums);
// Tests: whether WindowRow fuses (only where the processor can); returns the previous choice.
bool UseFusedWindow(bool use);

// Four subbands (lines + 18 q, q = 0..3) of one long block type through the plain form's IMDCT
// (HybridFilterbank::Imdct) with the window given, overlap-added and frequency-inverted, bit for bit as
// the plain loop does it: row i of the four goes to rows[32 i + q], the overlap is held the same way
// (overlap[32 i + q]). A subband whose lines are all zero transforms to +0.
void ImdctLong4(const double* lines, const double* window, double* overlap, double* rows);

} // namespace FilterbankKernels
