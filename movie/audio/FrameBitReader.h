#pragma once

#include <cstdint>
#include <cstring>

// Reads a frame's data copied out of its reader, by bit position, a 64-bit load per read. The copy is
// followed by 8 zero bytes; a read that reaches past the copy sets the error word and gives 0.
class FrameBitReader {
public:
    FrameBitReader(const uint8_t* data, int32_t size) : data(data), sizeBits(8LL * size) {}

    // n from 0 to 32; nothing is read once the error word is set.
    uint32_t Get(int n, int32_t* error) {
        if (*error || n <= 0) {
            return 0;
        }
        if (bits + n > sizeBits) {
            *error = 1;
            return 0;
        }
        uint32_t v = uint32_t(Load() >> (64 - n));
        bits += n;
        return v;
    }
    int64_t Position() const { return bits; }
    // For several fields from one load: true when n more bits are there; Window() holds at least 57
    // bits from the position, Skip(n) passes them.
    bool Has(int n) const { return bits + n <= sizeBits; }
    uint64_t Window() const { return Load(); }
    // The same at a bit position before the end of the copy, the reader's own position untouched.
    uint64_t WindowAt(int64_t bit) const {
        uint64_t w;
        std::memcpy(&w, data + (bit >> 3), 8);
        return __builtin_bswap64(w) << (bit & 7);
    }
    void Skip(int n) { bits += n; }

private:
    uint64_t Load() const { return WindowAt(bits); }

    const uint8_t* data;
    int64_t sizeBits;
    int64_t bits = 0;
};
