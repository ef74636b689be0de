/*
 * Hands out zeroed blocks, resizes them by copying, and offers byte helpers and a buffer that
 * grows on request. Sizes are signed, and a size of zero or less never reaches the allocator.
 * GrowableBuffer grows through ResizeMemory and frees its block when destroyed.
 */
#include "framework/Memory.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

// Records that SeedRandom has run; SeedRandom itself does not consult it and seeds on each call.
uint8_t theRandomSeeded = 0;

void* AllocateMemory(int bytes) {
    if (bytes <= 0) {
        return nullptr;
    }
    return std::calloc(static_cast<size_t>(bytes), 1);
}

void FreeMemory(void* block) {
    std::free(block);
}

void* ResizeMemory(void** block, int oldSize, int newSize) {
    if (newSize <= 0) {
        FreeMemory(*block);
        *block = nullptr;
        return nullptr;
    }
    // A new block rather than a realloc: the added tail comes zeroed, and the old block survives a
    // failed allocation.
    void* fresh = AllocateMemory(newSize);
    if (!fresh) {
        return nullptr;
    }
    if (*block) {
        const int keep = oldSize < newSize ? oldSize : newSize;
        if (keep > 0) {
            std::memcpy(fresh, *block, static_cast<size_t>(keep));
        }
        FreeMemory(*block);
    }
    *block = fresh;
    return fresh;
}

void CopyBytes(const void* src, void* dst, int n) {
    // memcpy picks its own word moves and stays defined at any alignment.
    if (!src || !dst || n <= 0 || src == dst) {
        return;
    }
    std::memcpy(dst, src, static_cast<size_t>(n));
}

// `count` is in words, not bytes: with 2, the bytes 12 34 56 78 become 34 12 78 56.
void SwapBytes16(void* words, int count) {
    if (!words || count <= 0) {
        return;
    }
    auto* bytes = static_cast<uint8_t*>(words);
    for (int i = 0; i < count; ++i, bytes += 2) {
        const uint8_t low = bytes[0];
        bytes[0] = bytes[1];
        bytes[1] = low;
    }
}

void SeedRandom() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    theRandomSeeded = 1;
}

GrowableBuffer::GrowableBuffer(int size) {
    if (size != 0) {
        Reserve(size);
    }
}

GrowableBuffer::~GrowableBuffer() {
    FreeMemory(data);
}

bool GrowableBuffer::Reserve(int size) {
    // A size of zero or less also succeeds here, with `data` possibly still null.
    if (capacity >= size) {
        return true;
    }
    void* block = data;
    if (!ResizeMemory(&block, capacity, size)) {
        return false;
    }
    // Growth moves the block, so pointers taken from `data` earlier are dead after this.
    data = static_cast<uint8_t*>(block);
    capacity = size;
    return true;
}
