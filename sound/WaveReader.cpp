/*
 * Finds the sample format and the data range of a RIFF WAVE stream. ParseHeader walks the chunks
 * from byte 12 and passes each format chunk to ParseFormat, until it has both a format and a data
 * chunk, in either order. The results are left in the reader's members and count only when it
 * returns 0; on -1 they may be half set.
 */
#include "sound/WaveReader.h"

#include <cstring>

namespace {

// Put together byte by byte, so neither the host's byte order nor the alignment of `p` matters.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ReadAt(Stream& stream, int64_t at, void* dst, int n) {
    if (at < 0 || at + n > stream.Size()) {
        return false;
    }
    stream.Seek(static_cast<int>(at), true);
    return stream.Read(dst, n) == n;
}

// The ADPCM chunk: the 16 bytes of a PCM one, extra size, samples per block, count and pairs.
constexpr uint32_t AdpcmChunkSize = 16 + 6 + 4 * AdpcmParams::CoefficientPairs;

} // namespace

WaveReader::Chunk WaveReader::ParseFormat(int64_t at, uint32_t size) {
    // Only as much as the chunk holds is read; fields it does not hold make it bad.
    uint8_t fmt[AdpcmChunkSize] = {};
    const int held = size < AdpcmChunkSize ? static_cast<int>(size) : static_cast<int>(AdpcmChunkSize);
    // A 14-byte chunk ends before the sample size and is accepted; 15 bytes would hold half of
    // that field.
    if (size < 14 || size == 15 || !ReadAt(stream, at, fmt, held)) {
        return Chunk::Bad;
    }
    const uint16_t tag = U16(fmt);
    const uint16_t channels = U16(fmt + 2);
    const uint32_t rate = U32(fmt + 4);
    // In a 14-byte chunk this supplies the sample size: 176400 / 44100 / 2 channels * 8 gives 16
    // bits.
    const uint32_t avgBytes = U32(fmt + 8);
    const uint16_t blockAlign = U16(fmt + 12);
    // Must come before the division below, which needs a rate and a channel count other than 0.
    if ((channels != 1 && channels != 2) || rate == 0 || rate > MaxRate) {
        return Chunk::Bad;
    }
    // Without the field, the byte rate gives the bytes per sample.
    const uint32_t bits = size == 14 ? avgBytes / rate / channels * 8 : U16(fmt + 14);
    format.stereo = channels == 2;
    format.rate = static_cast<int32_t>(rate);
    format.bits = static_cast<int32_t>(bits);
    format.byteOrder = PcmFormat::LittleEndian;
    if (tag == PcmTag) {
        if (bits != 8 && bits != 16) {
            return Chunk::Bad;
        }
        format.encoding = bits == 8 ? SampleEncoding::Unsigned : SampleEncoding::Signed;
        format.formatTag = 0;
        // An earlier format chunk in the same stream may have left ADPCM parameters.
        adpcm.reset();
        return Chunk::Good;
    }
    // A sample size of 0 would make frames of no bytes.
    if (tag != AdpcmTag || size < AdpcmChunkSize || bits == 0 || bits > 16) {
        return Chunk::Bad;
    }
    // Built aside and moved in at the end, so a refused chunk never replaces `adpcm`.
    auto params = std::make_unique<AdpcmParams>();
    params->formatTag = tag;
    params->channels = channels;
    params->samplesPerSec = rate;
    params->avgBytesPerSec = avgBytes;
    params->blockAlign = blockAlign;
    params->samplesPerBlock = U16(fmt + 18);
    params->coefficientCount = U16(fmt + 20);
    if (params->coefficientCount != AdpcmParams::CoefficientPairs) {
        return Chunk::Bad;
    }
    for (int i = 0; i < AdpcmParams::CoefficientPairs; ++i) {
        params->coefficients[i][0] = static_cast<int16_t>(U16(fmt + 22 + 4 * i));
        params->coefficients[i][1] = static_cast<int16_t>(U16(fmt + 24 + 4 * i));
    }
    adpcm = std::move(params);
    format.encoding = SampleEncoding::MsAdpcm;
    format.formatTag = AdpcmKey;
    return Chunk::Good;
}

int WaveReader::ParseHeader() {
    dataStart = -1;
    dataEnd = -1;
    format.encoding = SampleEncoding::Other;
    format.byteOrder = PcmFormat::LittleEndian;
    adpcm.reset();
    uint8_t header[12];
    if (!ReadAt(stream, 0, header, 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        return -1;
    }
    // 64-bit offsets: a chunk size near 2^32 must not wrap the walk back to its start.
    const int64_t entryEnd = stream.Size();
    // The RIFF size leaves out its own 8-byte header: a 44-byte file states 36.
    int64_t walkEnd = int64_t{U32(header + 4)} + 8;
    if (walkEnd > entryEnd) {
        walkEnd = entryEnd;
    }
    bool haveFormat = false;
    bool haveData = false;
    bool dataHasBytes = false;
    for (int64_t at = 12; at + 8 <= walkEnd;) {
        uint8_t chunk[8];
        if (!ReadAt(stream, at, chunk, 8)) {
            break;
        }
        const uint32_t size = U32(chunk + 4);
        const int64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A bad format chunk ends the walk, so the result is -1 even if a good one follows.
            if (ParseFormat(body, size) != Chunk::Good) {
                break;
            }
            haveFormat = true;
            // An empty data chunk ahead of the format does not settle the search; a later data
            // chunk may replace it. After the format, an empty one is accepted.
            if (haveData && dataHasBytes) {
                return 0;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A size past the entry is cut to what the entry holds.
            const int64_t end = body + size < entryEnd ? body + size : entryEnd;
            dataStart = static_cast<int32_t>(body);
            dataEnd = static_cast<int32_t>(end);
            haveData = true;
            dataHasBytes = size != 0;
            if (haveFormat) {
                return 0;
            }
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte: size 5 advances
        // 8 + 5 + 1 = 14.
        at = body + size + (size & 1);
    }
    return -1;
}
