#pragma once

#include "movie/BitReader.h"

#include <cstdint>

class SoundSource;

// Reads a sound source's raw bytes (a bare MPEG audio stream) in fills of the buffer's size.
class MpegAudioBitReader : public BitReader {
public:
    static constexpr int DefaultBufferSize = 4096;

    // Holds a reference on the source (none when it is null).
    explicit MpegAudioBitReader(SoundSource* source, int bufferSize = DefaultBufferSize);
    ~MpegAudioBitReader() override;

    void ReadBytes(int bits, uint8_t* dst, int32_t* error) override;
    // Unread bytes from the window's first whole byte to the end of the source, those already in the
    // buffer included; -1 when the source does not know its size.
    int BytesLeft() override;
    bool Refill() override;

    // As up to `words` reads of 32 bits into dst (big-endian), for those whose refills stay inside the
    // buffer, so that none can fail: one copy instead of a read each. Returns the words copied; none
    // unless the window starts on a byte.
    int CopyWords(uint8_t* dst, int words);

    // Bits consumed since the start of the source.
    int64_t BitPosition() const { return loadedBits - 32 - count; }

private:
    bool Fetch();

    SoundSource* source;
    int32_t fetched = 0;
    int64_t loadedBits = 0;
    // Zero words still owed after the data: the window may look past the end, only a read of bits
    // beyond the data fails.
    int32_t tailWords = 1;
};
