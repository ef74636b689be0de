/*
 * Declares the WAVE reader, whose ParseHeader fills the inherited format and data range and, for
 * ADPCM, the parameters that GetCodecParams lends out.
 */
#pragma once

#include "sound/SoundFileReader.h"

#include <memory>

// RIFF WAVE entries: PCM, and Microsoft ADPCM, which is parsed but has no decoder.
class WaveReader : public SoundFileReader {
public:
    static constexpr uint16_t PcmTag = 1;
    static constexpr uint16_t AdpcmTag = 2;
    // Goes into `format.formatTag` for ADPCM; the chunk's own tag is kept in the parameters.
    static constexpr uint16_t AdpcmKey = 8;

    WaveReader() = default;
    explicit WaveReader(const Stream& entry) : SoundFileReader(entry) {}

    int ParseHeader() override;
    SoundFileReader* Create(const Stream& entry) const override { return new WaveReader(entry); }
    TypeCode GetTypeCode() const override { return TypeCode("WAVE"); }
    CodecParams* GetCodecParams() override { return adpcm.get(); }

    // Null for PCM; ParseHeader frees it, ending earlier GetCodecParams pointers.
    std::unique_ptr<AdpcmParams> adpcm;

private:
    enum class Chunk { Bad, Good };
    Chunk ParseFormat(int64_t at, uint32_t size);
};
