#pragma once

#include <cstdint>

// Raw data blocks (string buffers, pixel rows, tables, sound buffers). Blocks come zeroed, so row
// padding and unused tails read the same on every run.
void* AllocateMemory(int bytes);
void FreeMemory(void* block);
// Grows or shrinks *block to newSize, keeping min(oldSize, newSize) bytes. On failure *block is left
// as it was and the result is null; newSize <= 0 frees it.
void* ResizeMemory(void** block, int oldSize, int newSize);

// Forward copy; overlapping ranges are not supported.
void CopyBytes(const void* src, void* dst, int n);
// Exchanges the bytes of each 16-bit word in place, at any alignment.
void SwapBytes16(void* words, int count);

extern uint8_t theRandomSeeded;
void SeedRandom();

// A raw block that only grows.
class GrowableBuffer {
public:
    explicit GrowableBuffer(int size = 0);
    GrowableBuffer(const GrowableBuffer&) = delete;
    GrowableBuffer& operator=(const GrowableBuffer&) = delete;
    ~GrowableBuffer();

    // True when at least `size` bytes are there; on failure the old block and capacity stay.
    bool Reserve(int size);

    uint8_t* data = nullptr;
    int32_t capacity = 0;
};
