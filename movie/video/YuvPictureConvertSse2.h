#pragma once

#include <cstdint>

// The 16-bit form of the 24/32-bit frame conversion: terms with 5 fraction bits, each the high half of
// a signed 16-bit product, eight pixels a step in the vector form. Its results differ from the 16.16
// tables' by at most one step.
struct YuvWordCoefficients {
    int16_t luma = 0;  // luma scale >> 2
    int16_t crToR = 0; // the 16.16 chroma coefficients >> 3
    int16_t cbToB = 0;
    int16_t cbToG = 0;
    int16_t crToG = 0;
};

// False when a coefficient does not fit a 16-bit lane; the 16.16 path serves then.
bool MakeYuvWordCoefficients(int lumaScale, int crToR, int cbToB, int cbToG, int crToG,
                             YuvWordCoefficients* out);

// Byte positions of red, green, blue and (at 4 bytes a pixel) the spare byte, which is written 0.
struct RgbBytePositions {
    int r = 2, g = 1, b = 0, spare = 3;
};

// One row of `width` pixels from picture column x0: pixel i takes y[x0 + i] and chroma sample
// (x0 + i) / 2. bytesPerPixel is 3 or 4.
void ConvertRowWords(const YuvWordCoefficients& k, const RgbBytePositions& order, int bytesPerPixel,
                     uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int x0, int width);
// The same bytes, eight pixels a step with the remainder done by ConvertRowWords.
void ConvertRowWordsSse2(const YuvWordCoefficients& k, const RgbBytePositions& order, int bytesPerPixel,
                         uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int x0,
                         int width);
// Whether ConvertRowWordsSse2 was built for this processor family.
bool HaveYuvConvertSse2();
