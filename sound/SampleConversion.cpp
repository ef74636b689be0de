/*
 * Converts, silences and scales blocks of 8-bit and 16-bit samples. ConvertSamples checks its
 * arguments, copies directly when formats and frame counts match, and otherwise walks the output
 * frames, picking a source frame for each by a fixed-point position and passing its samples
 * through SampleMapper. Frames are picked, not interpolated. FillSilence and ApplyVolume work in
 * the buffer they are given, and a volume of 0 goes through FillSilence.
 */
#include "sound/SampleConversion.h"

#include "framework/Memory.h"
#include "sound/VolumeTables.h"

#include <cstdint>
#include <cstring>

namespace {

bool IsPcmSize(int bits) {
    return bits == 8 || bits == 16;
}

uint16_t Read16(const uint8_t* p, int32_t byteOrder) {
    return byteOrder == PcmFormat::LittleEndian ? static_cast<uint16_t>(p[0] | p[1] << 8)
                                                : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void Write16(uint8_t* p, uint16_t v, int32_t byteOrder) {
    if (byteOrder == PcmFormat::LittleEndian) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    } else {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
}

// One sample through the byte-order, size and sign steps. Each step is a function of the one
// sample alone, so doing all three per sample gives the same bytes as three passes.
class SampleMapper {
public:
    // Holds references, so both formats must outlive the mapper. Treating any difference in
    // encoding as a sign flip is right only because CanConvert has already limited the pair to
    // equal encodings or sign variants.
    SampleMapper(const PcmFormat& from, const PcmFormat& to)
        : from(from), to(to), flipSign(from.encoding != to.encoding) {}

    void Map(const uint8_t* in, uint8_t* out) const {
        if (from.bits == 8) {
            uint8_t v = in[0];
            if (to.bits == 8) {
                out[0] = flipSign ? v ^ 0x80 : v;
                return;
            }
            // Multiplying by 257 repeats the byte in both halves, so unsigned 0xFF becomes 0xFFFF,
            // where a plain shift would stop at 0xFF00.
            uint16_t wide = static_cast<uint16_t>(v * 257);
            Write16(out, flipSign ? wide ^ 0x8000 : wide, to.byteOrder);
            return;
        }
        // Read in the source's order: the exchange of step 1 then leaves it in the destination's.
        const uint16_t v = Read16(in, from.byteOrder);
        if (to.bits == 8) {
            // The low byte is dropped without rounding: 0x12FF becomes 0x12.
            const uint8_t high = static_cast<uint8_t>(v >> 8);
            out[0] = flipSign ? high ^ 0x80 : high;
            return;
        }
        Write16(out, flipSign ? v ^ 0x8000 : v, to.byteOrder);
    }

private:
    const PcmFormat& from;
    const PcmFormat& to;
    bool flipSign;
};

bool CanConvert(const PcmFormat& from, const PcmFormat& to) {
    if (!IsPcmSize(from.bits) || !IsPcmSize(to.bits)) {
        return false;
    }
    return from.encoding == to.encoding || AreSignVariants(from.encoding, to.encoding);
}

} // namespace

int ConvertSamples(const void* src, const PcmFormat& srcFormat, int srcFrames, void* dst,
                   const PcmFormat& dstFormat, int dstFrames, int* dstOffset, int step, int* phase) {
    if (!src || !dst || src == dst || srcFrames <= 0 || dstFrames <= 0) {
        return 0;
    }
    if (srcFormat.rate <= 0 || dstFormat.rate <= 0 || step < 0) {
        return 0;
    }
    const bool sameRate = srcFormat.rate == dstFormat.rate;
    // A step computed from unequal rates would read past srcFrames when the counts are equal.
    if (step == 0 && (srcFrames != dstFrames || !sameRate)) {
        return 0;
    }
    const int offset = dstOffset ? *dstOffset : 0;
    if (offset < 0) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(dst) + offset;
    const auto* in = static_cast<const uint8_t*>(src);
    // This test comes before CanConvert, so identical formats are copied even when their samples
    // could not be mapped. The step and phase are not used on this path.
    if (srcFormat == dstFormat && srcFrames == dstFrames) {
        const int bytes = srcFormat.FramesToBytes(srcFrames);
        std::memmove(out, in, static_cast<size_t>(bytes));
        if (dstOffset) {
            *dstOffset += bytes;
        }
        return bytes;
    }
    if (!CanConvert(srcFormat, dstFormat)) {
        return 0;
    }
    const bool resample = !sameRate || srcFrames != dstFrames;
    if (step == 0) {
        step = 1024;
    }
    const SampleMapper mapper(srcFormat, dstFormat);
    const int inSample = srcFormat.BytesPerSample();
    const int inFrame = srcFormat.BytesPerFrame();
    const int outSample = dstFormat.BytesPerSample();
    const int channels = dstFormat.Channels();
    // p is the fraction of a source frame in 1/1024 and index the whole part. From 22050 to 44100
    // the step is 512, so p runs 0, 512, 0, 512 and index 0, 0, 1, 1, which writes each source
    // frame twice. The mask keeps an incoming phase within 0 to 1023.
    int64_t p = resample && phase ? (*phase & 1023) : 0;
    int64_t index = 0;
    for (int frame = 0; frame < dstFrames; ++frame) {
        // The caller may supply one frame fewer than the last step reaches when upsampling: the
        // last frame stands in for it rather than a read past the block.
        const int64_t at = index < srcFrames ? index : srcFrames - 1;
        const uint8_t* source = in + at * inFrame;
        for (int c = 0; c < channels; ++c) {
            // Mono to stereo repeats the one sample; stereo to mono keeps the left one.
            const int sourceChannel = srcFormat.stereo ? c : 0;
            mapper.Map(source + sourceChannel * inSample, out);
            out += outSample;
        }
        if (resample) {
            p += step;
            index += p >> 10;
            p &= 1023;
        } else {
            ++index;
        }
    }
    // Only the fraction carries over. The next call starts at index 0 again, so its source must
    // begin at the frame this one reached.
    if (resample && phase) {
        *phase = static_cast<int>(p);
    }
    const int bytes = dstFormat.FramesToBytes(dstFrames);
    if (dstOffset) {
        *dstOffset += bytes;
    }
    return bytes;
}

// An offset-binary sample rests at mid-scale, 0x80 or 0x8000, and a signed one at 0. Zero frames
// is a success that writes nothing.
bool FillSilence(void* buffer, const PcmFormat& format, int frames, int* offset) {
    if (!buffer || frames < 0 || !IsPcmSize(format.bits)) {
        return false;
    }
    const int at = offset ? *offset : 0;
    auto* out = static_cast<uint8_t*>(buffer) + at;
    const int samples = format.FramesToSamples(frames);
    const bool offsetBinary = IsOffsetBinary(format.encoding);
    if (format.bits == 8) {
        std::memset(out, offsetBinary ? 0x80 : 0, static_cast<size_t>(samples));
    } else if (!offsetBinary) {
        std::memset(out, 0, static_cast<size_t>(samples) * 2);
    } else {
        // The two bytes of 0x8000 differ, so memset cannot write them and the byte order matters.
        for (int i = 0; i < samples; ++i) {
            Write16(out + 2 * i, 0x8000, format.byteOrder);
        }
    }
    if (offset) {
        *offset += format.FramesToBytes(frames);
    }
    return true;
}

void* ApplyVolume(void* samples, const PcmFormat& format, int frames, int volume) {
    if (!IsPcmSize(format.bits)) {
        return nullptr;
    }
    if (!samples || frames <= 0) {
        return samples;
    }
    volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    if (volume >= 100) {
        return samples;
    }
    if (volume == 0) {
        FillSilence(samples, format, frames, nullptr);
        return samples;
    }
    auto* bytes = static_cast<uint8_t*>(samples);
    const int count = format.FramesToSamples(frames);
    const bool offsetBinary = IsOffsetBinary(format.encoding);
    if (format.bits == 8) {
        const int level = volume * VolumeLevelCount() / 100;
        const uint8_t* table = offsetBinary ? UnsignedVolumeTable(level) : SignedVolumeTable(level);
        // Without a table for the level the samples stay unchanged.
        if (table) {
            for (int i = 0; i < count; ++i) {
                bytes[i] = table[bytes[i]];
            }
        }
        return samples;
    }
    // Volume is 1 to 99 here, so the factor is 2 to 253 and its product with a 16-bit sample fits
    // in 32 bits.
    const int32_t factor = volume * 256 / 100;
    for (int i = 0; i < count; ++i) {
        uint8_t* at = bytes + 2 * i;
        const uint16_t raw = Read16(at, format.byteOrder);
        int32_t scaled;
        // Offset-binary values are centred on 0 first, or scaling would move the rest level. At
        // factor 128, 0xC000 becomes 0x4000, halves to 0x2000 and is stored as 0xA000.
        if (offsetBinary) {
            scaled = ((factor * (int32_t{raw} - 0x8000)) >> 8) + 0x8000;
        } else {
            scaled = (factor * int32_t{static_cast<int16_t>(raw)}) >> 8;
        }
        Write16(at, static_cast<uint16_t>(scaled), format.byteOrder);
    }
    return samples;
}
