#pragma once

#include <cstdint>

// Constants of the MPEG video standards and of the decoder's prescaled inverse DCT.
namespace MpegVideoTables {

extern const uint8_t kZigzagScan[64];
extern const uint8_t kAlternateScan[64];
extern const uint8_t kNonLinearQuantiserScale[32];
extern const uint8_t kDefaultIntraMatrix[64];
// round(16384 x a(u) x a(v)), a(0) = 1, a(k) = sqrt(2) cos(k pi / 16), raster order.
extern const int32_t kPrescale[64];
// (2047 x kPrescale[i]) >> 1: the largest dequantised magnitude in the prescaled domain.
extern const int32_t kCoefficientLimit[64];
// Frame rates of frame_rate_code 0 to 15 (0 where the code is not defined).
extern const double kFrameRates[16];

} // namespace MpegVideoTables
