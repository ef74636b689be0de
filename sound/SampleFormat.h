#pragma once

#include <cstdint>

// How sample bytes encode values. Bit 0 set means offset binary; values from 0x4000 up are
// compressed data that only a decoder of its own can read.
enum class SampleEncoding : int32_t {
    Other = 0,
    Signed = 2,
    Unsigned = 3,
    MsAdpcm = 0x4001,
};

inline bool IsCompressed(SampleEncoding e) {
    return static_cast<int32_t>(e) >= 0x4000;
}
inline bool IsOffsetBinary(SampleEncoding e) {
    return (static_cast<int32_t>(e) & 1) != 0;
}
// Two encodings that differ in bit 0 alone are sign variants of each other.
inline bool AreSignVariants(SampleEncoding a, SampleEncoding b) {
    return (static_cast<int32_t>(a) ^ static_cast<int32_t>(b)) == 1;
}

// Rate, sample size and channel count, with the conversions between frames (one sample per
// channel), bytes, samples and milliseconds.
class SampleFormat {
public:
    SampleFormat(int32_t rate, int32_t bits, bool stereo) : stereo(stereo), rate(rate), bits(bits) {}
    virtual ~SampleFormat() = default;
    SampleFormat(const SampleFormat&) = default;
    SampleFormat& operator=(const SampleFormat&) = default;

    virtual int FramesToSamples(int frames) const;
    virtual int FramesToBytes(int frames) const;
    // 0 for a rate of 0: a format read from a file must not divide by zero.
    virtual int FramesToMs(int frames) const;
    virtual int BytesToFrames(int bytes) const;
    virtual int BytesToSamples(int bytes) const;
    // Saturates at the int32 range instead of overflowing.
    virtual int MsToBytes(int ms) const;
    virtual int BytesPerFrame() const;
    virtual int BytesPerSecond() const;

    int Channels() const { return stereo ? 2 : 1; }
    int BytesPerSample() const { return (bits + 7) / 8; }

    bool operator==(const SampleFormat& other) const {
        return stereo == other.stereo && rate == other.rate && bits == other.bits;
    }

    bool stereo;
    int32_t rate;
    int32_t bits;
};

// A sample format with its encoding, byte order and the tag of the decoder that reads it.
class PcmFormat : public SampleFormat {
public:
    static constexpr int32_t LittleEndian = 1;
    static constexpr int32_t BigEndian = 0;

    PcmFormat() : SampleFormat(22050, 16, false) {}
    // Unsigned for 8 bits, Signed for 16, else Other; little-endian; tag 0.
    explicit PcmFormat(const SampleFormat& f);
    PcmFormat(int32_t rate, int32_t bits, bool stereo, SampleEncoding encoding,
              int32_t byteOrder = LittleEndian, uint16_t formatTag = 0)
        : SampleFormat(rate, bits, stereo), encoding(encoding), byteOrder(byteOrder), formatTag(formatTag) {}
    PcmFormat(const PcmFormat&) = default;
    PcmFormat& operator=(const PcmFormat&) = default;

    bool operator==(const PcmFormat& other) const {
        return SampleFormat::operator==(other) && encoding == other.encoding &&
               byteOrder == other.byteOrder && formatTag == other.formatTag;
    }
    bool operator!=(const PcmFormat& other) const { return !(*this == other); }

    SampleEncoding encoding = SampleEncoding::Signed;
    int32_t byteOrder = LittleEndian;
    uint16_t formatTag = 0;
};
