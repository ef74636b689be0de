#include "movie/audio/MpegAudioBitReader.h"

#include "sound/SoundSource.h"

#include <algorithm>
#include <cstring>

MpegAudioBitReader::MpegAudioBitReader(SoundSource* source, int bufferSize)
    : BitReader(bufferSize), source(source) {
    if (source) {
        source->AddRef();
    }
    if (buffer) {
        Refill();
        count = 0;
        cur = 0;
    }
}

MpegAudioBitReader::~MpegAudioBitReader() {
    if (source) {
        source->Release();
    }
}

bool MpegAudioBitReader::Fetch() {
    if (!source || size == 0) {
        return false;
    }
    int total = source->byteSize > 0 ? source->byteSize : int(size) + fetched;
    int wanted = std::min(total - fetched, int(size));
    if (wanted <= 0) {
        return false;
    }
    uint32_t offset = (size - uint32_t(wanted)) & ~3u;
    source->SetCursor(fetched);
    int got = wanted;
    bool failed = false;
    const void* data = source->ReadChunk(buffer + offset, &got, &failed);
    if (failed || !data || got <= 0) {
        return false;
    }
    got = std::min(got, wanted);
    if (data != buffer + offset) {
        std::memmove(buffer + offset, data, size_t(got));
    }
    // A fill that is not a whole number of words leaves the last word's tail: it reads as zero.
    std::memset(buffer + offset + got, 0, size - offset - uint32_t(got));
    position = offset;
    fetched += got;
    return true;
}

bool MpegAudioBitReader::Refill() {
    if (size == 0) {
        return true;
    }
    bool error = false;
    if (position >= size && !Fetch()) {
        position = size - 4;
        std::memset(buffer + position, 0, 4);
        if (tailWords > 0) {
            --tailWords;
        } else {
            endOfData = true;
            error = true;
        }
    }
    cur = count <= -32 ? 0 : next << -count;
    next = uint32_t(buffer[position]) << 24 | uint32_t(buffer[position + 1]) << 16 |
           uint32_t(buffer[position + 2]) << 8 | buffer[position + 3];
    position += 4;
    count += 32;
    loadedBits += 32;
    return error;
}

void MpegAudioBitReader::ReadBytes(int bits, uint8_t* dst, int32_t* error) {
    int n = bits / 8;
    while (n >= 4 && !*error) {
        // What the buffer holds goes over in one copy; a word read refills it.
        if (int words = CopyWords(dst, n / 4)) {
            dst += 4 * words;
            n -= 4 * words;
            continue;
        }
        uint32_t w = GetBits(32, error);
        dst[0] = uint8_t(w >> 24);
        dst[1] = uint8_t(w >> 16);
        dst[2] = uint8_t(w >> 8);
        dst[3] = uint8_t(w);
        n -= 4;
        dst += 4;
    }
    for (; n > 0 && !*error; --n) {
        *dst++ = uint8_t(GetBits(8, error));
    }
}

namespace {

uint32_t BigEndianWord(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

// The window is the top `count` bits of cur, then next (the word before position) from its first bit;
// a 32-bit read keeps count and moves the window one word on by a refill that loads the word at position.
int MpegAudioBitReader::CopyWords(uint8_t* dst, int words) {
    if (size == 0 || position >= size || (count & 7) != 0 || count < 0 || count > 31 || words <= 0) {
        return 0;
    }
    int k = std::min(words, int((size - position) / 4));
    int head = count / 8;
    for (int i = 0; i < head; ++i) {
        dst[i] = uint8_t(cur >> (24 - 8 * i));
    }
    std::memcpy(dst + head, buffer + position - 4, size_t(4 * k - head));
    position += uint32_t(4 * k);
    next = BigEndianWord(buffer + position - 4);
    cur = count == 0 ? 0 : BigEndianWord(buffer + position - 8) << (32 - count);
    loadedBits += 32LL * k;
    return k;
}

int MpegAudioBitReader::BytesLeft() {
    if (!source) {
        return 0;
    }
    if (source->byteSize <= 0) {
        return -1;
    }
    int64_t left = int64_t(source->byteSize) * 8 - BitPosition();
    return left > 0 ? int(left / 8) : 0;
}
