#pragma once

#include <cstdint>

// Constants of the MPEG-1 audio standard (frame header, Layer II, Layer III, synthesis window).
namespace MpegAudioTables {

// Indexed by sampling_frequency; 0 for the reserved index.
extern const int32_t kSamplingFrequencies[4];
// Bits per second by layer (1-3) and bitrate_index; 0 for free format and index 15.
extern const int32_t kBitRates[3][16];

// One quantisation class of Layer II.
struct QuantClass {
    int32_t levels;
    int32_t bits; // bits per codeword (one codeword holds three samples when grouped)
    bool grouped;
    int32_t nb; // smallest n with 2^n >= levels
    double c;
    double d;
};
extern const QuantClass kQuantClasses[17];
// Per row class and allocation code: the quantisation class, or -1 for no samples. Row classes:
// 0-3 the high-rate table's subbands 0-2, 3-10, 11-22, 23 and up; 4 the low-rate tables.
constexpr int kRowClassCount = 5;
extern const int8_t kRowClasses[kRowClassCount][16];
// 2^(1 - i / 3) for i = 0..62 and 1e-20 for 63.
extern const double* LayerIIScaleFactors();

// Scale-factor band boundaries by sampling_frequency: 23 long (lines) and 14 short (lines of one
// window).
extern const int16_t kLongBands[3][23];
extern const int16_t kShortBands[3][14];
extern const int8_t kPretab[22];
extern const int8_t kSlen[2][16];
extern const int8_t kLinbits[32];
// |x|^(4/3) to six decimals, for x up to 15 + 8191 (the escape value plus 13 linbits).
constexpr int kPow43Size = 8207;
extern const double* Pow43();
// One entry by the extended-precision power the table must equal.
double Pow43Reference(int x);
// 2^(-n / 2) for n = 0..63, single precision.
extern const double* PowHalf();
// tan(is_pos x pi / 12) for is_pos 0..6 (6 standing for the vertical).
extern const double kIntensityRatios[7];
// Alias-reduction butterflies, single precision.
extern const double* AliasCs();
extern const double* AliasCa();
// 1 / sqrt(2) in single precision.
constexpr double kMidSide = double(0.70710677f);

// D[0..511] of the synthesis window as printed.
extern const double kSynthesisWindow[512];

} // namespace MpegAudioTables
