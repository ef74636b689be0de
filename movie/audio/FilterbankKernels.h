#pragma once

// The inner loops of the filterbanks in vector form, compiled for several instruction sets and
// chosen at run time; Filterbank.h keeps the plain forms they are held to.
namespace FilterbankKernels {

// sums[j] = sum over i of window[i][j] even[i][j] + window[i][32 + j] odd[i][32 + j], j = 0..31.
// Every pointer is 32-byte aligned.
void WindowRow(const double* const* even, const double* const* odd, const double (*window)[64], double* sums);

// raw[i] = sum over k of lines[k] cosines[k][i], i = 0..19 (rows 18 and 19 of cosines are 0).
void Imdct18(const double* lines, const double (*cosines)[20], double* raw);

} // namespace FilterbankKernels
