#pragma once

#include <cstdint>

// Parameters of a compressed sound that its decoder needs beyond the sample format.
class CodecParams {
public:
    explicit CodecParams(int32_t kind) : kind(kind) {}
    virtual ~CodecParams() = default;

    int32_t kind;
};

// Microsoft ADPCM, as its WAVE "fmt " chunk gives it.
class AdpcmParams : public CodecParams {
public:
    static constexpr int32_t Kind = 8;
    static constexpr int CoefficientPairs = 7;

    AdpcmParams() : CodecParams(Kind) {}

    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t samplesPerBlock = 0;
    uint16_t coefficientCount = 0;
    int16_t coefficients[CoefficientPairs][2] = {};
};
