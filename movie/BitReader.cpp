/*
 * Implements the two refill strategies behind BitReader's window. StreamBitReader loads big-endian
 * words from a buffer that Fill tops up from the stream, while RingBitReader loads up to four
 * bytes from a ring that Append feeds from another reader. In both, cur holds the count bits left
 * of the current word and next the word after it, and Refill runs once count drops below zero,
 * moving next into cur. The ring also tracks how many bits of next are real in loaded, since it
 * can run dry and be fed again later.
 */
#include "movie/BitReader.h"

#include "framework/FileHandle.h"
#include "framework/Memory.h"
#include "framework/Stream.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t LoadBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

BitReader::BitReader(int bufferSize) {
    // A word is the smallest buffer that works.
    int request = std::max(bufferSize, 4);
    // The size is cut to whole words and position starts at or past it, so the first stream Refill
    // finds the buffer used up. A request of 10 gives size 8 and position 10.
    size = uint32_t(request) & ~3u;
    position = uint32_t(request);
    buffer = static_cast<uint8_t*>(AllocateMemory(int(size)));
    if (!buffer) {
        // Size 0 marks a reader without a buffer; both Refill methods then report an error instead
        // of touching memory.
        size = 0;
    }
}

BitReader::~BitReader() {
    FreeMemory(buffer);
    delete reservoir;
}

RingBitReader* BitReader::MakeReservoir() {
    // Created on first use. A ring whose own buffer could not be allocated is dropped, and a later
    // call tries again.
    if (!reservoir && size > 0) {
        reservoir = new RingBitReader(int(size));
        if (reservoir->size == 0) {
            delete reservoir;
            reservoir = nullptr;
        }
    }
    return reservoir;
}

// StreamBitReader

StreamBitReader::StreamBitReader(Stream* stream, int startOffset, int bufferSize)
    : BitReader(bufferSize), stream(stream), streamOffset(uint32_t(std::max(startOffset, 0))) {
    tailWords = 1;
    wordRefill = true;
    if (stream && buffer && stream->File() && stream->File()->Open(FileAccessRead)) {
        // Primes the window: the first word lands in next, and count 0 with cur 0 makes Window()
        // show exactly that word, so PeekBits works before any read.
        Refill();
        count = 0;
        cur = 0;
    }
}

bool StreamBitReader::Fill() {
    int total = stream ? stream->Size() : 0;
    uint32_t available = uint32_t(total) > streamOffset ? uint32_t(total) - streamOffset : 0;
    uint32_t n = std::min(size, available);
    if (n == 0) {
        // Past the end, one zero word is handed out through the last buffer slot. With 4 bytes of
        // data, the first 8-bit read takes that zero word as look-ahead, and bit 33 brings the
        // refill that sets endOfData.
        position = size - 4;
        std::memset(buffer + position, 0, 4);
        if (tailWords > 0) {
            --tailWords;
            return false;
        }
        endOfData = true;
        return true;
    }
    // A short block sits at the buffer's end, so position reaches size just as the block is used
    // up. With size 16 and 6 bytes left, data goes to 8..13 and 14..15 become zero.
    position = (size - n) & ~3u;
    stream->Seek(int(streamOffset), true);
    int got = std::max(stream->Read(buffer + position, int(n)), 0);
    streamOffset += uint32_t(got);
    // Whatever the read did not deliver reads as zero, never as an older block's bytes.
    std::memset(buffer + position + got, 0, size - position - uint32_t(got));
    return uint32_t(got) != n;
}

bool StreamBitReader::Refill() {
    if (size == 0) {
        return true;
    }
    bool error = false;
    if (position >= size) {
        error = Fill();
    }
    // A shift by 32 is undefined, so a word consumed whole is handled apart. After reading 8 bits
    // at count 0, cur becomes next << 8 and count 24.
    cur = count <= -32 ? 0 : next << -count;
    next = LoadBigEndian(buffer + position);
    position += 4;
    count += 32;
    return error;
}

void StreamBitReader::ReadBytes(int bits, uint8_t* dst, int32_t* error) {
    int n = bits / 8;
    for (; n >= 4; n -= 4, dst += 4) {
        uint32_t w = GetBits(32, error);
        dst[0] = uint8_t(w >> 24);
        dst[1] = uint8_t(w >> 16);
        dst[2] = uint8_t(w >> 8);
        dst[3] = uint8_t(w);
    }
    for (; n > 0; --n) {
        *dst++ = uint8_t(GetBits(8, error));
    }
}

int StreamBitReader::BytesLeft() {
    int total = stream ? stream->Size() : 0;
    // Counts from the end of the last fill, so bytes already in the buffer are not included.
    return uint32_t(total) > streamOffset ? int(uint32_t(total) - streamOffset) : 0;
}

// RingBitReader

RingBitReader::RingBitReader(int ringSize) : BitReader(ringSize) {
    position = 0;
    loaded = 0;
}

bool RingBitReader::Refill() {
    if (size == 0) {
        return true;
    }
    position %= size;
    int consumed = -count;
    // The bits of next now move into cur. If fewer than the overdrawn amount were loaded, the read
    // went past the data: the window is emptied and the error reported.
    count += loaded;
    if (count < 0) {
        cur = 0;
        count = 0;
        next = 0;
        loaded = 0;
        return true;
    }
    cur = consumed >= 32 ? 0 : next << consumed;
    // While starved, nothing more is loaded here, even if bytes have arrived; CompleteWindow
    // clears the flag once the window is whole.
    if (starved) {
        loaded = 0;
        next = 0;
        return false;
    }
    uint32_t available = (writePosition + size - position) % size;
    uint32_t e = std::min<uint32_t>(available, 4);
    uint32_t word = 0;
    for (uint32_t i = 0; i < e; ++i) {
        word |= uint32_t(ByteAt(position + i)) << (24 - 8 * i);
    }
    next = word;
    loaded = int32_t(8 * e);
    if (e < 4) {
        starved = true;
    }
    position = (position + e) % size;
    return false;
}

void RingBitReader::ReadBytes(int bits, uint8_t* dst, int32_t* error) {
    int n = bits / 8;
    // From a byte boundary, bytes that are all there come straight out of the ring (in two pieces
    // at the wrap), and the window moves past them; anything else goes bit by bit.
    if (!*error && n > 0 && BitsToByteBoundary() == 0 && n <= BytesAvailable()) {
        // Steps back from the load position over the bytes held in the window: position 12 with 32
        // bits loaded and count 16 gives byte 6.
        int64_t from = int64_t(position) - (loaded >> 3) - (count >> 3);
        uint32_t start = uint32_t(((from % size) + size) % size);
        uint32_t first = std::min<uint32_t>(uint32_t(n), size - start);
        std::memcpy(dst, buffer + start, first);
        std::memcpy(dst + first, buffer, uint32_t(n) - first);
        Seek(n);
        return;
    }
    for (; n > 0; --n) {
        *dst++ = uint8_t(GetBits(8, error));
    }
}

int RingBitReader::BytesAvailable() const {
    if (size == 0) {
        return 0;
    }
    int64_t bytes = int64_t(loaded >> 3) + (count >> 3) + writePosition + size - position;
    return int(((bytes % size) + size) % size);
}

void RingBitReader::Append(int n, BitReader* source, int32_t* error) {
    if (n == 0) {
        return;
    }
    if (n < 0 || !source || n > BytesFree()) {
        *error |= 1;
        return;
    }
    // Copies up to the physical end first, then wraps to offset 0 for the remainder.
    int first = std::min<int>(n, int(size - writePosition));
    source->ReadBytes(8 * first, buffer + writePosition, error);
    writePosition = (writePosition + uint32_t(first)) % size;
    if (n > first) {
        source->ReadBytes(8 * (n - first), buffer, error);
        writePosition = uint32_t(n - first);
    }
    // A partly filled window must take up the new bytes now, because a starved Refill would not
    // fetch them.
    if (loaded < 32) {
        CompleteWindow();
    }
}

// Brings the unread bits held in cur and next together with the bytes now in the ring, so that the
// window is whole again (or as whole as the ring allows).
void RingBitReader::CompleteWindow() {
    int held = count + loaded;
    // Left-aligns the unread bits in 64 bits, cur first and next directly after its count bits.
    // With 10 bits held, the following byte is shifted by 46 to land right behind them.
    uint64_t bits = (uint64_t(cur) << 32) | (count >= 32 ? 0 : (uint64_t(next) << (32 - count)));
    uint32_t available = (writePosition + size - position) % size;
    while (held < 32 && available > 0) {
        bits |= uint64_t(ByteAt(position)) << (56 - held);
        held += 8;
        position = (position + 1) % size;
        --available;
    }
    if (held >= 32) {
        // Splits the bits back so that next is a full word and cur keeps the excess: 34 held bits
        // give count 2.
        count = held - 32;
        cur = count == 0 ? 0 : uint32_t(bits >> 32) & ~(0xFFFFFFFFu >> count);
        next = uint32_t(bits << count >> 32);
        loaded = 32;
        starved = false;
    } else {
        // With fewer than 32 bits, all of them go into next and count stays 0, the form that
        // Refill and BitsToByteBoundary expect of a partial window.
        count = 0;
        cur = 0;
        next = uint32_t(bits >> 32);
        loaded = held;
    }
}

void RingBitReader::Seek(int delta) {
    if (size == 0) {
        return;
    }
    int64_t b = int64_t(delta) + position - (loaded >> 3) - (count >> 3);
    b = ((b % size) + size) % size;
    // The window takes only bytes that are there: a seek to the write position leaves it empty, to be
    // filled by the next append.
    cur = 0;
    count = 0;
    next = 0;
    loaded = 0;
    position = uint32_t(b);
    // Set until CompleteWindow proves otherwise, as fewer than four bytes may follow the new
    // position.
    starved = true;
    CompleteWindow();
}
