/*
 * Finds and decodes MPEG-1 audio frame headers and derives the frame's lengths, rates and
 * duration. Peek and Parse both search byte by byte for the 12-bit sync word and pass the 20 bits
 * after it through Check before Take stores them; Peek leaves the header unread, Parse consumes
 * it.
 */
#include "movie/audio/MpegAudioHeader.h"

#include "movie/BitReader.h"
#include "movie/audio/MpegAudioTables.h"

namespace {

constexpr int kPeekMinimumBytes = 32;

} // namespace

int MpegAudioHeader::Check(uint32_t bits) {
    if (((bits >> 19) & 1) == 0 || ((bits >> 17) & 3) == 0) {
        return ErrorLayer;
    }
    int bitrate = (bits >> 12) & 15;
    if (bitrate == 15 || bitrate == 0) {
        return ErrorBitRate;
    }
    if (((bits >> 10) & 3) == 3) {
        return ErrorSamplingFrequency;
    }
    return 0;
}

// Needs bits that passed Check: layer code 0 would give layer 4. For 0xB9000 the layer code is 1,
// so layer 3, with bitrate_index 9 and no CRC word.
void MpegAudioHeader::Take(uint32_t b) {
    layer = 4 - int((b >> 17) & 3);
    protection_bit = (b >> 16) & 1;
    bitrate_index = (b >> 12) & 15;
    sampling_frequency = (b >> 10) & 3;
    padding_bit = (b >> 9) & 1;
    private_bit = (b >> 8) & 1;
    mode = (b >> 6) & 3;
    mode_extension = (b >> 4) & 3;
    copyright = (b >> 3) & 1;
    original = (b >> 2) & 1;
    emphasis = b & 3;
    ComputeLengths();
}

int MpegAudioHeader::Parse(BitReader* reader) {
    error = 0;
    reader->SkipBits(reader->BitsToByteBoundary(), &error);
    uint32_t sync = reader->GetBits(12, &error);
    while (sync != 0xFFF && !error) {
        // Moves the 12-bit window on by one byte: for the bytes 00 FF FB, 0x00F becomes 0xFFF.
        sync = ((sync & 0xF) << 8) | reader->GetBits(8, &error);
    }
    if (error) {
        return ErrorNoSync;
    }
    uint32_t bits = reader->GetBits(20, &error);
    if (error) {
        return ErrorNoSync;
    }
    if (int code = Check(bits)) {
        return code;
    }
    uint16_t word = 0;
    // A protection bit of 0 means a CRC word follows. It is read before Take, so that data ending
    // here leaves the old fields whole.
    if (((bits >> 16) & 1) == 0) {
        word = uint16_t(reader->GetBits(16, &error));
        if (error) {
            return ErrorNoSync;
        }
    }
    Take(bits);
    crc = word;
    return 0;
}

int MpegAudioHeader::Peek(BitReader* reader) {
    error = 0;
    reader->SkipBits(reader->BitsToByteBoundary(), &error);
    while (!error && reader->BytesLeft() >= kPeekMinimumBytes && reader->PeekBits(12) != 0xFFF) {
        reader->SkipBits(8, &error);
    }
    if (error || reader->BytesLeft() < kPeekMinimumBytes) {
        return 0;
    }
    uint32_t bits = reader->PeekBits(32) & 0xFFFFF;
    // A reserved header stays unread, so the caller must move past it or the next Peek stops on it
    // again.
    switch (Check(bits)) {
    case ErrorLayer:
        return 0x16;
    case ErrorBitRate:
        return 0x15;
    case ErrorSamplingFrequency:
        return 0x14;
    default:
        break;
    }
    Take(bits);
    return 1;
}

void MpegAudioHeader::ComputeLengths() {
    int rate = SamplingRate();
    if (rate == 0) {
        return;
    }
    if (layer == 1) {
        // Four-byte slots; known so that a frame can be passed over whole.
        frameLength = (int32_t(12LL * BitRate() / rate) + padding_bit) * 4;
        payloadLength = frameLength - 4;
        return;
    }
    // The division rounds down and padding adds one byte: 128000 bit/s at 44100 Hz gives 417, or
    // 418 padded.
    frameLength = int32_t(144LL * BitRate() / rate) + padding_bit;
    if (layer == 2) {
        payloadLength = frameLength - 4;
    } else {
        // Layer III also takes off the side information, 17 bytes for mono or 32 otherwise, and
        // the CRC word: 417 bytes in stereo with CRC leave 379.
        payloadLength = frameLength - 4 - (mode == 3 ? 17 : 32) - (protection_bit == 0 ? 2 : 0);
    }
}

double MpegAudioHeader::FrameDuration() const {
    int rate = SamplingRate();
    if (rate == 0) {
        return 0.0;
    }
    return (layer == 1 ? 384.0 : 1152.0) / rate;
}

int MpegAudioHeader::SamplingRate() const {
    return MpegAudioTables::kSamplingFrequencies[sampling_frequency & 3];
}

int MpegAudioHeader::BitRate() const {
    // Before the first good header layer is 0, which would index the table at -1.
    if (layer < 1 || layer > 3) {
        return 0;
    }
    return MpegAudioTables::kBitRates[layer - 1][bitrate_index & 15];
}
