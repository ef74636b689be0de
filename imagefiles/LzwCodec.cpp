/*
 * Packs and unpacks GIF image data. Decode pulls codes through ReadCode and NextByte, which hides
 * the sub-block boundaries, and rebuilds strings from the prefix and suffix tables; Encode looks
 * for the longest known string in a hash table and sends codes through WriteCode and PutByte. Both
 * directions share the code width, its limit and the next free code, which have to change at
 * matching points of the code stream. Pixels and bits left over from a call stay in the object, so
 * rows must be passed in order.
 */
#include "imagefiles/LzwCodec.h"

#include "framework/Memory.h"

namespace {

// Prime and larger than the 4,096 codes, so a probe sequence can reach every slot and always meets
// a free one.
constexpr int kHashSize = 5003;

} // namespace

LzwCodec::LzwCodec(uint8_t* input, const uint8_t* inputEnd, uint8_t** output, int minimumCodeSize)
    : minimumCodeSize(int16_t(minimumCodeSize)), input(input), inputEnd(inputEnd), output(output) {
    // Larger sizes would put the clear code past the 4,096-entry tables.
    valid = input && inputEnd && inputEnd >= input && output && minimumCodeSize >= 1 && minimumCodeSize <= 11;
    if (!valid) {
        this->minimumCodeSize = 8;
    }
    // A minimum size of 8 gives clear code 256, end code 257, first free code 258 and codes of 9
    // bits.
    clearCode = int16_t(1 << this->minimumCodeSize);
    endCode = int16_t(clearCode + 1);
    for (int i = 0; i < kMaxCodes; ++i) {
        prefix[i] = 0;
        suffix[i] = uint8_t(i);
    }
    ResetTable();
    hashCodes = static_cast<int16_t*>(AllocateMemory(kHashSize * 2));
    hashKeys = static_cast<int32_t*>(AllocateMemory(kHashSize * 4));
}

LzwCodec::~LzwCodec() {
    FreeMemory(hashCodes);
    FreeMemory(hashKeys);
}

void LzwCodec::ResetTable() {
    codeSize = int16_t(minimumCodeSize + 1);
    codeLimit = int16_t(1 << codeSize);
    codeMask = int16_t(codeLimit - 1);
    nextCode = int16_t(clearCode + 2);
}

// The next data byte across sub-blocks; false at the terminator or the end of the input.
bool LzwCodec::NextByte(uint8_t* byte) {
    // At the start all three numbers are 0, so the first length byte is the one at input itself.
    // The position stays on a terminator, where InputPosition then points.
    if (subBlockOffset == subBlockLength) {
        const uint8_t* lengthByte = input + subBlockStart + subBlockLength;
        if (lengthByte >= inputEnd || *lengthByte == 0) {
            return false;
        }
        subBlockStart = int(lengthByte - input) + 1;
        const int available = int(inputEnd - input) - subBlockStart;
        subBlockLength = *lengthByte < available ? *lengthByte : available;
        subBlockOffset = 0;
        if (subBlockLength == 0) {
            return false;
        }
    }
    *byte = input[subBlockStart + subBlockOffset++];
    return true;
}

// A code, or the end code when the data runs out.
int LzwCodec::ReadCode() {
    // At most 11 bits wait here before a byte is added. Bytes 0x00 0x01 at a width of 9 give
    // 0x100, code 256, and leave 7 bits for the next code.
    while (bitCount < codeSize) {
        uint8_t byte;
        if (!NextByte(&byte)) {
            ended = true;
            return endCode;
        }
        bitBuffer |= uint32_t(byte) << bitCount;
        bitCount += 8;
    }
    const int code = int(bitBuffer & uint32_t(codeMask));
    bitBuffer >>= codeSize;
    bitCount -= codeSize;
    return code;
}

// A string may be longer than the room left in the row; its tail waits on the stack for the next
// call. Codes are read only with the stack empty, so the end is never met while pixels are
// waiting.
int LzwCodec::Decode(int count, bool) {
    if (!valid || ended) {
        return 0;
    }
    uint8_t* out = *output;
    int written = 0;
    while (written < count) {
        if (stackSize > 0) {
            out[written++] = stack[--stackSize];
            continue;
        }
        int code = ReadCode();
        if (code == endCode) {
            ended = true;
            break;
        }
        // The first code after a clear stands for itself and adds no entry, as there is no
        // previous string to extend. Anything above the clear code is undefined here and becomes
        // 0.
        if (code == clearCode) {
            ResetTable();
            do {
                code = ReadCode();
            } while (code == clearCode);
            if (code == endCode) {
                ended = true;
                break;
            }
            if (code > clearCode) {
                code = 0;
            }
            previousCode = firstCharacter = int16_t(code);
            out[written++] = uint8_t(code);
            continue;
        }
        int newPrevious = code;
        int walk = code;
        // The code about to be defined means the previous string plus its own first character.
        // With a minimum size of 2, codes 4, 1, 6 give 1 and then 1 1. A code beyond that is
        // decoded alike, but the next entry then extends 0.
        if (code >= nextCode) {
            stack[stackSize++] = uint8_t(firstCharacter);
            walk = previousCode;
            if (code > nextCode) {
                newPrevious = 0;
            }
        }
        // Every entry's prefix is an earlier entry, so the walk ends below the clear code.
        while (walk >= clearCode + 2 && stackSize < kMaxCodes) {
            stack[stackSize++] = suffix[walk];
            walk = prefix[walk];
        }
        if (walk >= clearCode) {
            walk = 0;
        }
        firstCharacter = int16_t(walk);
        out[written++] = uint8_t(walk);
        // When all 4,096 codes are taken the table stays as it is until a clear code comes. Before
        // that the width grows once the next code no longer fits: at 512 from 9 to 10 bits.
        if (nextCode < kMaxCodes) {
            prefix[nextCode] = previousCode;
            suffix[nextCode] = uint8_t(firstCharacter);
            ++nextCode;
            if (nextCode >= codeLimit && codeSize < 12) {
                ++codeSize;
                codeLimit = int16_t(codeLimit << 1);
                codeMask = int16_t(codeLimit - 1);
            }
        }
        previousCode = int16_t(newPrevious);
    }
    return written;
}

// ---- encoder ----

void LzwCodec::PutByte(uint8_t byte) {
    uint8_t* end = const_cast<uint8_t*>(inputEnd);
    if (writeLength == 0) {
        if (input + writePosition >= end) {
            overflow = true;
            return;
        }
        input[writePosition] = 0;
    }
    if (input + writePosition + 1 + writeLength >= end) {
        overflow = true;
        return;
    }
    input[writePosition + 1 + writeLength] = byte;
    input[writePosition] = uint8_t(++writeLength);
    if (writeLength == 255) {
        writePosition += 256;
        writeLength = 0;
    }
}

void LzwCodec::WriteCode(int code) {
    lastWasClear = code == clearCode;
    bitBuffer |= uint32_t(code) << bitCount;
    bitCount += codeSize;
    while (bitCount >= 8) {
        PutByte(uint8_t(bitBuffer));
        bitBuffer >>= 8;
        bitCount -= 8;
    }
}

int LzwCodec::Encode(int count, bool last) {
    if (!valid || !hashCodes || !hashKeys) {
        return -1;
    }
    const uint8_t* in = *output;
    for (int i = 0; i < count; ++i) {
        const int byte = in[i];
        if (clearPending) {
            WriteCode(clearCode);
            ResetTable();
            for (int k = 0; k < kHashSize; ++k) {
                hashKeys[k] = -1;
            }
            clearPending = false;
        }
        if (pendingPrefix < 0) {
            pendingPrefix = byte;
            continue;
        }
        // A prefix below 4,096 and a byte make a key that is never negative, so -1 can mark free
        // slots.
        const int32_t key = pendingPrefix << 8 | byte;
        int probe = (pendingPrefix + byte * 16) % kHashSize;
        const int step = probe == 0 ? 1 : kHashSize - probe;
        while (hashKeys[probe] != -1 && hashKeys[probe] != key) {
            probe -= step;
            if (probe < 0) {
                probe += kHashSize;
            }
        }
        if (hashKeys[probe] == key) {
            pendingPrefix = hashCodes[probe];
            continue;
        }
        WriteCode(pendingPrefix);
        if (nextCode < kMaxCodes) {
            hashKeys[probe] = key;
            hashCodes[probe] = nextCode++;
            // The decoder adds its entry one code later, so it widens when this count passes the limit.
            if (nextCode > codeLimit && codeSize < 12) {
                ++codeSize;
                codeLimit = int16_t(codeLimit << 1);
                codeMask = int16_t(codeLimit - 1);
            }
        } else {
            // The clear code goes out at the old width, before ResetTable narrows it, because the
            // decoder still reads at that width.
            WriteCode(clearCode);
            ResetTable();
            for (int k = 0; k < kHashSize; ++k) {
                hashKeys[k] = -1;
            }
        }
        // The byte that ended the match begins the next string and may stay pending across calls.
        pendingPrefix = byte;
    }
    if (last) {
        if (clearPending) {
            WriteCode(clearCode);
            clearPending = false;
        }
        if (pendingPrefix >= 0) {
            const bool decoderAdds = !lastWasClear;
            WriteCode(pendingPrefix);
            // The decoder adds an entry for this code too (unless it follows a clear) and may widen
            // before the end code.
            if (decoderAdds && nextCode < kMaxCodes) {
                ++nextCode;
                if (nextCode > codeLimit && codeSize < 12) {
                    ++codeSize;
                    codeLimit = int16_t(codeLimit << 1);
                }
            }
            pendingPrefix = -1;
        }
        WriteCode(endCode);
        if (bitCount > 0) {
            PutByte(uint8_t(bitBuffer));
            bitBuffer = 0;
            bitCount = 0;
        }
        // The terminator.
        if (writeLength > 0) {
            writePosition += 1 + writeLength;
            writeLength = 0;
        }
        if (input + writePosition >= inputEnd) {
            overflow = true;
        } else {
            input[writePosition++] = 0;
        }
    }
    if (overflow) {
        return -1;
    }
    // The open sub-block counts with its length byte; after the last call none is open.
    return writePosition + (writeLength > 0 ? 1 + writeLength : 0);
}
