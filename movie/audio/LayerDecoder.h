#pragma once

#include <cstdint>

class BitReader;
class MpegAudioHeader;

// The base of the Layer II and Layer III decoders: one frame at a time against the current header,
// leaving each channel's 36 rows of 32 subband samples for the synthesis filterbank.
class LayerDecoder {
public:
    static constexpr int Rows = 36;
    static constexpr int Subbands = 32;
    static constexpr int SamplesPerChannel = Rows * Subbands;

    explicit LayerDecoder(MpegAudioHeader* header) : header(header) {}
    LayerDecoder(const LayerDecoder&) = delete;
    LayerDecoder& operator=(const LayerDecoder&) = delete;
    virtual ~LayerDecoder() = default;

    // 0 or an error code. On an error the outputs hold silence.
    virtual int Decode(BitReader* reader) = 0;
    // 1152 doubles, row-major (row r, subband s at r * 32 + s).
    virtual double* Output(int channel) = 0;

    const MpegAudioHeader* Header() const { return header; }
    int Channels() const { return channels; }

protected:
    int32_t readError = 0;
    MpegAudioHeader* header;
    int32_t channels = 1;
    int32_t bound = 0;
    int32_t tableIndex = -1;
};
