#pragma once

#include "movie/audio/LayerDecoder.h"

#include <cstdint>

class FrameBitReader;
class LayerIIDecoder;

// One subband of one channel: what the frame says about it and its 36 sample codes.
class LayerIISubband {
public:
    virtual ~LayerIISubband() = default;

    int32_t error = 0;
    int32_t scalefactor[3] = {};
    int32_t allocation = 0;
    int32_t scfsi = 0;
    int32_t index = 0;
    int32_t codes[36] = {};
    // The row's quantisation classes by allocation (-1: no samples) and the allocation code width.
    const int8_t* classes = nullptr;
    int32_t nbal = 0;
    int32_t writeIndex = 0;
    LayerIIDecoder* decoder = nullptr;
};

class LayerIIDecoder : public LayerDecoder {
public:
    static constexpr int MaxSubbands = 32;

    explicit LayerIIDecoder(MpegAudioHeader* header);

    // 0, -1005 (not Layer II) or -1006 (a bit rate the mode does not allow).
    int Decode(BitReader* reader) override;
    double* Output(int channel) override { return outputs[channel & 1]; }

    // The frame set-up alone (layer, rate and mode checks, table index, sblimit, bound); 0 or an
    // error code.
    int SetUp();
    int Sblimit() const { return sblimit; }
    int Bound() const { return bound; }
    int TableIndex() const { return tableIndex; }
    const LayerIISubband& Subband(int channel, int sb) const { return subbands[channel & 1][sb]; }

private:
    void AssignTables();
    // The frame's audio data (after the header and CRC word), copied once.
    static constexpr int MaxFrameBytes = 1732;

    FrameBitReader CopyFrame(BitReader* reader);
    void ReadAllocations(FrameBitReader& in);
    void ReadScaleFactors(FrameBitReader& in);
    void ReadSamples(FrameBitReader& in);
    struct TripleForm;
    struct Active;
    bool ReadColumns(FrameBitReader& in, const Active* active, int count);
    void ReadTriple(FrameBitReader& in, const TripleForm& form, LayerIISubband& sb);
    void Dequantise(const LayerIISubband& sb, double* out) const;
    void Silence();

    // Every channel has records for all 32 subbands, whatever sblimit a frame has.
    LayerIISubband subbands[2][MaxSubbands];
    int32_t sblimit = 0;
    double outputs[2][SamplesPerChannel] = {};
    uint8_t frameBytes[MaxFrameBytes + 8] = {};
};
