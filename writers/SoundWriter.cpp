/*
 * Serialises audio into byte vectors, either as RIFF WAVE or as an RSX entry. For WAVE, each chunk
 * call appends to one shared buffer and returns the writer, so chunks land in the file in call
 * order. Building then copies that buffer behind a RIFF header and leaves it unchanged, so more
 * chunks can follow. Neither the order nor the contents of chunks are checked.
 */
#include "writers/SoundWriter.h"

namespace {

// Always emits four bytes: a shorter id is filled with spaces and a longer one is cut.
void PutId(SoundWriter::Bytes& out, std::string_view id) {
    for (size_t i = 0; i < 4; ++i) {
        out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
    }
}

} // namespace

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12.
void SoundWriter::PutU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void SoundWriter::PutU32(Bytes& out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

SoundWriter& SoundWriter::Chunk(std::string_view id, const Bytes& body) {
    ChunkWithSize(id, body, static_cast<uint32_t>(body.size()));
    // The pad keeps the next chunk on an even offset and is not counted in the size field: a
    // 5-byte body declares 5 but takes 6.
    if (body.size() & 1) {
        chunks.push_back(0);
    }
    return *this;
}

SoundWriter& SoundWriter::ChunkWithSize(std::string_view id, const Bytes& body, uint32_t declaredSize) {
    PutId(chunks, id);
    PutU32(chunks, declaredSize);
    chunks.insert(chunks.end(), body.begin(), body.end());
    return *this;
}

SoundWriter& SoundWriter::Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return Chunk("fmt ", FormatBody(tag, channels, rate, bits));
}

SoundWriter& SoundWriter::Data(const Bytes& samples) {
    return Chunk("data", samples);
}

SoundWriter::Bytes SoundWriter::Build() const {
    // The extra 4 covers "WAVE"; pad bytes are already in the buffer and so are counted.
    return Build(static_cast<uint32_t>(chunks.size() + 4));
}

SoundWriter::Bytes SoundWriter::Build(uint32_t riffSize) const {
    Bytes out;
    PutId(out, "RIFF");
    PutU32(out, riffSize);
    PutId(out, "WAVE");
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

SoundWriter::Bytes SoundWriter::FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes body;
    // Bits round up to whole bytes, so 12-bit stereo gives 2 * 2 = 4.
    const uint16_t blockAlign = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    PutU16(body, tag);
    PutU16(body, channels);
    PutU32(body, rate);
    PutU32(body, rate * blockAlign);
    PutU16(body, blockAlign);
    PutU16(body, bits);
    return body;
}

SoundWriter::Bytes SoundWriter::ShortFormatBody(uint16_t channels, uint32_t rate, uint32_t avgBytesPerSec) {
    Bytes body;
    PutU16(body, 1);
    PutU16(body, channels);
    PutU32(body, rate);
    PutU32(body, avgBytesPerSec);
    // Block size is derived from the two rates, 88200 / 22050 = 4; a zero rate yields 0 instead of
    // a division by zero.
    PutU16(body, static_cast<uint16_t>(rate ? avgBytesPerSec / rate : 0));
    return body;
}

SoundWriter::Bytes SoundWriter::AdpcmFormatBody(uint16_t channels, uint32_t rate, uint16_t coefficientCount,
                                                uint16_t bits) {
    // The standard coefficient set.
    static const int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                        {240, 0}, {460, -208}, {392, -232}};
    const uint16_t blockAlign = static_cast<uint16_t>(256 * channels);
    // Each channel's 7-byte block header holds two samples, hence the + 2; the rest packs 4 bits
    // per sample. Mono gives 249 * 8 / 4 + 2 = 500. `channels` must be nonzero, being a divisor.
    const uint16_t samplesPerBlock =
        static_cast<uint16_t>((blockAlign - 7 * channels) * 8 / (4 * channels) + 2);
    Bytes body;
    PutU16(body, 2);
    PutU16(body, channels);
    PutU32(body, rate);
    PutU32(body, rate * blockAlign / samplesPerBlock);
    PutU16(body, blockAlign);
    PutU16(body, bits);
    // Two 2-byte counts plus seven 4-byte pairs.
    PutU16(body, 32); // extra size
    PutU16(body, samplesPerBlock);
    PutU16(body, coefficientCount);
    // All seven pairs are written whatever `coefficientCount` says, so that argument alters only
    // its own field.
    for (const auto& pair : pairs) {
        PutU16(body, static_cast<uint16_t>(pair[0]));
        PutU16(body, static_cast<uint16_t>(pair[1]));
    }
    return body;
}

SoundWriter::Bytes SoundWriter::PcmWave(uint32_t rate, uint16_t bits, uint16_t channels,
                                        const Bytes& samples) {
    return SoundWriter().Format(1, channels, rate, bits).Data(samples).Build();
}

SoundWriter::Bytes SoundWriter::Rsx(uint32_t rate, uint16_t bits, uint16_t channels, const Bytes& samples,
                                    uint16_t compression) {
    Bytes out;
    PutId(out, "RSX ");
    PutU32(out, rate);
    PutU16(out, bits);
    PutU16(out, channels);
    PutU16(out, compression);
    // No length field precedes the samples, and no pad follows them.
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}
