#pragma once

#include "sound/SoundSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// A source over a copy of bytes in memory: a bare audio stream read whole.
class MemorySoundSource : public SoundSource {
public:
    MemorySoundSource(const uint8_t* data, size_t size) : bytes(data, data + size) {
        byteSize = int32_t(std::min<size_t>(size, 0x7FFFFFFF));
    }

    const void* ReadChunk(void*, int* wanted, bool* error) override {
        *error = false;
        int from = std::clamp(cursor, 0, byteSize);
        *wanted = std::clamp(*wanted, 0, byteSize - from);
        cursor = from + *wanted;
        return bytes.data() + from;
    }

private:
    std::vector<uint8_t> bytes;
};
