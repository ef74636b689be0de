#pragma once

#include <cstdint>

// The GIF variant of LZW: variable-width codes of up to 12 bits, least significant bit first, in
// sub-blocks that each start with their length byte. One codec per frame.
class LzwCodec {
public:
    static constexpr int kMaxCodes = 4096;

    // Decoding reads the sub-blocks from `input` (the first length byte) up to `inputEnd` and writes
    // rows at *output. Encoding reads bytes at *output and writes sub-blocks at `input`, up to
    // `inputEnd`. Minimum code sizes outside 1..11 make a codec that is not valid.
    LzwCodec(uint8_t* input, const uint8_t* inputEnd, uint8_t** output, int minimumCodeSize);
    LzwCodec(const LzwCodec&) = delete;
    LzwCodec& operator=(const LzwCodec&) = delete;
    virtual ~LzwCodec();

    bool IsValid() const { return valid; }
    // Writes up to count pixels at *output; fewer once the end code or the end of the data is met.
    virtual int Decode(int count, bool lastRow);
    // Compresses count bytes at *output; `last` ends the data with the end code and the terminator.
    // Answers the bytes written at the input so far, or -1 when the room ran out.
    virtual int Encode(int count, bool last);

    // The end code (or the end of the data) has been met.
    bool Ended() const { return ended; }
    // The next unread byte of the input, for the caller's walk.
    const uint8_t* InputPosition() const { return input + subBlockStart + subBlockLength; }

private:
    void ResetTable();
    int ReadCode();
    void WriteCode(int code);
    void PutByte(uint8_t byte);
    bool NextByte(uint8_t* byte);

    int16_t minimumCodeSize;
    int16_t codeSize;
    int16_t codeLimit;
    int16_t codeMask;
    int16_t clearCode;
    int16_t endCode;
    int16_t nextCode;
    int16_t previousCode = 0;
    int16_t firstCharacter = 0;

    uint32_t bitBuffer = 0;
    int bitCount = 0;
    // The current sub-block: its data start (after the length byte), its length and the offset in it.
    int subBlockStart = 0;
    int subBlockLength = 0;
    int subBlockOffset = 0;

    uint8_t* input;
    const uint8_t* inputEnd;
    uint8_t** output;
    bool valid = false;
    bool ended = false;

    int16_t prefix[kMaxCodes];
    uint8_t suffix[kMaxCodes];
    uint8_t stack[kMaxCodes + 1];
    int stackSize = 0;

    // Encoder state: the hash table and the output position.
    int16_t* hashCodes = nullptr;
    int32_t* hashKeys = nullptr;
    bool clearPending = true;
    int pendingPrefix = -1;
    int writePosition = 0; // the length byte of the sub-block being filled
    int writeLength = 0;
    bool overflow = false;
    bool lastWasClear = false;
};
