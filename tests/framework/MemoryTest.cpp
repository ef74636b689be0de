/*
 * Exercises the raw memory helpers and the growable buffer through what a caller can observe:
 * returned pointers, block contents and bytes that must stay untouched. A block passes from
 * allocation through resizing to release, and ResizeMemory takes the address of the caller's
 * pointer so that it can replace or clear it. The copy and swap tests surround their target with a
 * marker byte, which exposes a write that strays outside the range.
 */
#include "framework/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

TEST(MemoryTest, AllocateRefusesEmptyAndNegativeSizes) {
    EXPECT_EQ(AllocateMemory(0), nullptr);
    EXPECT_EQ(AllocateMemory(-5), nullptr);
    auto* block = static_cast<uint8_t*>(AllocateMemory(33));
    ASSERT_NE(block, nullptr);
    // The block must arrive zeroed; 33 is no multiple of four, so clearing in whole words alone
    // would miss the last byte.
    for (int i = 0; i < 33; ++i) {
        EXPECT_EQ(block[i], 0);
    }
    FreeMemory(block);
    FreeMemory(nullptr);
}

TEST(MemoryTest, ResizeKeepsPrefixAndFreesAtZero) {
    void* block = nullptr;
    ASSERT_NE(ResizeMemory(&block, 0, 10), nullptr);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "0123456789", 10);
    // The caller supplies the old size, so each call passes the size that the previous one left:
    // 0, 10, 4, then 64.
    ASSERT_NE(ResizeMemory(&block, 10, 4), nullptr);
    EXPECT_EQ(std::memcmp(block, "0123", 4), 0);
    ASSERT_NE(ResizeMemory(&block, 4, 64), nullptr);
    EXPECT_EQ(std::memcmp(block, "0123", 4), 0);
    // This byte held '4' before the shrink. Growing from 4 to 64 must clear it instead of bringing
    // the old value back.
    EXPECT_EQ(static_cast<uint8_t*>(block)[4], 0);
    EXPECT_EQ(ResizeMemory(&block, 64, 0), nullptr);
    EXPECT_EQ(block, nullptr);
}

TEST(MemoryTest, CopyBytesAtEveryAlignment) {
    std::vector<uint8_t> source(64);
    std::iota(source.begin(), source.end(), 1);
    for (int srcOffset = 0; srcOffset < 4; ++srcOffset) {
        for (int dstOffset = 0; dstOffset < 4; ++dstOffset) {
            for (int n : {0, 1, 3, 7, 8, 13, 40}) {
                std::vector<uint8_t> target(64, 0xEE);
                CopyBytes(source.data() + srcOffset, target.data() + dstOffset, n);
                for (int i = 0; i < 64; ++i) {
                    const bool inside = i >= dstOffset && i < dstOffset + n;
                    // With srcOffset 2, dstOffset 1 and n 3, target[1..3] takes source[2..4],
                    // which is 3, 4, 5.
                    const uint8_t want = inside ? source[srcOffset + i - dstOffset] : 0xEE;
                    ASSERT_EQ(target[i], want) << srcOffset << " " << dstOffset << " " << n;
                }
            }
        }
    }
    uint8_t one = 5;
    CopyBytes(nullptr, &one, 1);
    CopyBytes(&one, nullptr, 1);
    CopyBytes(&one, &one, 1);
    EXPECT_EQ(one, 5);
}

TEST(MemoryTest, SwapBytes16AtOddAndEvenAddresses) {
    for (int offset = 0; offset < 2; ++offset) {
        uint8_t bytes[9] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        const uint8_t words[6] = {1, 2, 3, 4, 5, 6};
        std::memcpy(bytes + offset, words, 6);
        // The count is in 16-bit units, so 3 covers six bytes and the marker after them must
        // survive.
        SwapBytes16(bytes + offset, 3);
        const uint8_t swapped[6] = {2, 1, 4, 3, 6, 5};
        EXPECT_EQ(std::memcmp(bytes + offset, swapped, 6), 0);
        EXPECT_EQ(bytes[offset + 6], 0xAA);
        SwapBytes16(bytes + offset, 0);
        SwapBytes16(bytes + offset, -2);
        EXPECT_EQ(std::memcmp(bytes + offset, swapped, 6), 0);
    }
}

TEST(MemoryTest, GrowableBufferOnlyGrows) {
    GrowableBuffer buffer(16);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 16);
    buffer.data[0] = 42;
    EXPECT_TRUE(buffer.Reserve(8));
    EXPECT_EQ(buffer.capacity, 16);
    EXPECT_TRUE(buffer.Reserve(100));
    EXPECT_EQ(buffer.capacity, 100);
    EXPECT_EQ(buffer.data[0], 42);

    GrowableBuffer empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.capacity, 0);
}

TEST(MemoryTest, SeedRandomSetsFlag) {
    SeedRandom();
    EXPECT_EQ(theRandomSeeded, 1);
}
