#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Writes sound entries: RIFF WAVE files chunk by chunk (so that tests can put chunks in any order
// and make their sizes lie) and RSX entries.
class SoundWriter {
public:
    using Bytes = std::vector<uint8_t>;

    // A chunk with its true size; an odd body gets its pad byte.
    SoundWriter& Chunk(std::string_view id, const Bytes& body);
    // A chunk whose size field says `declaredSize`; only the body is written, with no pad.
    SoundWriter& ChunkWithSize(std::string_view id, const Bytes& body, uint32_t declaredSize);
    SoundWriter& Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
    SoundWriter& Data(const Bytes& samples);

    // "RIFF", the size of what follows, "WAVE" and the chunks.
    Bytes Build() const;
    Bytes Build(uint32_t riffSize) const;

    // "fmt " bodies: the 16-byte form, the 14-byte form without the sample size, and the 50-byte
    // Microsoft ADPCM form with its coefficient pairs.
    static Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
    static Bytes ShortFormatBody(uint16_t channels, uint32_t rate, uint32_t avgBytesPerSec);
    static Bytes AdpcmFormatBody(uint16_t channels, uint32_t rate, uint16_t coefficientCount = 7,
                                 uint16_t bits = 4);

    // A plain PCM WAVE file: "fmt " then "data".
    static Bytes PcmWave(uint32_t rate, uint16_t bits, uint16_t channels, const Bytes& samples);
    // An RSX entry: the 14-byte header and the samples.
    static Bytes Rsx(uint32_t rate, uint16_t bits, uint16_t channels, const Bytes& samples,
                     uint16_t compression = 0);

    static void PutU16(Bytes& out, uint16_t v);
    static void PutU32(Bytes& out, uint32_t v);

private:
    Bytes chunks;
};
