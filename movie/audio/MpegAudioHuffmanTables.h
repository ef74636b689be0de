#pragma once

#include <cstdint>

// The Layer III Huffman code tables: for each (x, y) pair in the order x * dimension + y, its code
// (right-aligned) and length.
namespace MpegAudioTables {

struct HuffmanCode {
    uint16_t code;
    uint8_t length;
};

struct HuffmanTableInfo {
    const HuffmanCode* codes; // null for the tables that decode 0 without reading (0, 4, 14)
    int32_t dimension;
    int32_t linbits;
};

// Tables 0-31 of the big values, then the count1 tables A (32) and B (33), whose value is v w x y.
constexpr int kHuffmanTableCount = 34;
extern const HuffmanTableInfo kHuffmanTables[kHuffmanTableCount];

} // namespace MpegAudioTables
