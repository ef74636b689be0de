#pragma once

#include "graphics/ColorConverter.h"

#include <cstdint>

// The 15/16-bit table's words by the table's own arithmetic, for vector forms: every term the table
// is built from is linear in its 5 or 6-bit index, so a word is three sums, shifts and clamps.
struct YuvWordTerms {
    int32_t lumaStep = 0; // luma term of Y6 k: k x lumaStep + the bases below
    int32_t crToRStep = 0;
    int32_t cbToBStep = 0;
    int32_t cbToGStep = 0;
    int32_t crToGStep = 0;
    int32_t redBase = 0; // the constant parts of each channel's sum
    int32_t greenBase = 0;
    int32_t blueBase = 0;
    bool sixBitGreen = false; // RGB565 rather than RGB555
    bool swapWords = false;   // each word stored high byte first
};

// False when a term is not linear in its index (the table then serves).
bool MakeYuvWordTerms(const ColorConverter::CellTerms& cells, bool sixBitGreen, bool swapWords,
                      YuvWordTerms* out);

// The table's word for Y, Cb, Cr by the terms.
uint16_t YuvWord(const YuvWordTerms& t, int y, int cb, int cr);

// Whole steps of 16 pixels of a row from an even picture column x0: pixel i takes y[x0 + i] and
// chroma (x0 + i) / 2, its word stored little-endian (swapped when asked) at dst + 2i. With dst1 and
// y1 a second row on the same chroma is written alike. Returns the pixels written in each row (a
// multiple of 16, 0 without AVX2); the caller writes the rest.
int WriteWordRowsAvx2(const YuvWordTerms& t, uint8_t* dst, uint8_t* dst1, const uint8_t* y, const uint8_t* y1,
                      const uint8_t* cb, const uint8_t* cr, int x0, int width);
// Whether WriteWordRowsAvx2 was built for this processor family.
bool HaveWordRowAvx2();
