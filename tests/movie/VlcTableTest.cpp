/*
 * Checks the trie that decodes variable-length video codes, first on small tables built by hand
 * and then on the shared set of real ones. Codes are written as strings of binary digits, moved to
 * the top of a 32-bit window and looked up; the entry found must carry the code's value and
 * length. The shared set is counted, so each test that acquires it releases it again before it
 * ends.
 */
#include "movie/VlcTable.h"
#include "movie/VlcTableData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// A lookup reads its window from the top bit down, so the digits end up left-aligned: "101"
// becomes 5 << 29, or 0xA0000000. The string needs 1 to 32 digits, because a shift by 32 is
// undefined.
uint32_t Aligned(const char* code) {
    uint32_t v = 0;
    int n = int(std::strlen(code));
    for (int i = 0; i < n; ++i) {
        v = v << 1 | uint32_t(code[i] - '0');
    }
    return v << (32 - n);
}

int CountLength(const VlcTable& node, int length) {
    int n = 0;
    for (const auto& e : node.entries) {
        n += e.length == length;
    }
    return n;
}

TEST(VlcTableTest, ShortAndLongCodesFillTheirEntries) {
    VlcTable t;
    ASSERT_TRUE(t.AddCode(0b101, 3, 7));
    // A node is indexed by 8 bits, so a 3-bit code leaves 5 free and fills 2^5 = 32 entries.
    EXPECT_EQ(CountLength(t, 3), 32);
    ASSERT_TRUE(t.AddCode(0b0000000111, 10, 9));
    // The first 8 of the 10 bits are 00000001, which makes entry 1 a link. The last 2 select a
    // quarter of the child, 64 entries, whose length is still the whole 10.
    ASSERT_EQ(t.entries[1].length, VlcTable::Link);
    EXPECT_EQ(CountLength(*t.entries[1].child, 10), 64);
    // The bits after the code belong to whatever follows in the stream and must not affect the
    // match.
    const VlcTable::Entry* e = t.Lookup(Aligned("0000000111") | 0x1234);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 9);
    // Shares the link of entry 1 but ends in 01, a part of the child that no code filled.
    EXPECT_EQ(t.Lookup(Aligned("0000000101")), nullptr);
    EXPECT_EQ(t.Lookup(Aligned("11")), nullptr);
}

TEST(VlcTableTest, CollisionsAndOversizeCodesAreRefused) {
    VlcTable t;
    ASSERT_TRUE(t.AddCode(0b01, 2, 1));
    EXPECT_FALSE(t.AddCode(0b011, 3, 2));        // the 2-bit code is its prefix
    EXPECT_FALSE(t.AddCode(0b0, 1, 3));          // a prefix of the 2-bit code
    ASSERT_TRUE(t.AddCode(0b0000000011, 10, 4)); // makes a link
    EXPECT_FALSE(t.AddCode(0b0000000, 7, 5));    // would overwrite the link
    EXPECT_FALSE(t.AddCode(0b000000001, 9, 6));  // the 10-bit code starts with it
    EXPECT_FALSE(t.AddCode(8, 3, 7));            // does not fit in 3 bits
    EXPECT_FALSE(t.AddCode(0, 0, 7));
    // The refusals must leave the earlier codes as they were.
    EXPECT_EQ(t.Lookup(Aligned("01"))->value, 1);
    EXPECT_EQ(t.Lookup(Aligned("0000000011"))->value, 4);
}

TEST(VlcTableTest, BuildersSkipRowsThatDoNotParse) {
    const VlcTable::CodeRow rows[] = {{"1", 1}, {"0x", 2}, {"01", 3}};
    VlcTable t;
    // The row with the x makes the result false, yet the row after it is still added.
    EXPECT_FALSE(t.BuildFromCodes(rows, 3));
    EXPECT_EQ(t.Lookup(Aligned("01"))->value, 3);
    const VlcTable::CodePairRow pairs[] = {{"1", "00001000"}, {"01", "10001000"}};
    VlcTable p;
    EXPECT_TRUE(p.BuildFromCodePairs(pairs, 2));
    EXPECT_EQ(p.Lookup(Aligned("01"))->value, 0x88);
}

// Every row of the fifteen tables decodes to its own value and length, and the counts are those of
// the standard's tables.
TEST(VlcTableSetTest, EveryCodeRoundTrips) {
    VlcTableSet* set = VlcTableSet::Acquire();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->Complete());
    const int counts[] = {34, 2, 7, 11, 5, 16, 20, 3, 64, 33, 3, 12, 12, 113, 113};
    for (int t = 0; t < VlcTableSet::TableCount; ++t) {
        VideoVlcRows rows = VideoVlcTableRows(VlcTableSet::Table(t));
        EXPECT_EQ(rows.count, counts[t]) << t;
        for (int i = 0; i < rows.count; ++i) {
            const char* code = rows.codes       ? rows.codes[i].code
                               : rows.runLevels ? rows.runLevels[i].code
                                                : rows.pairs[i].code;
            // Run and level share one value, run in the high byte. A pair's value is eight binary
            // digits, which Aligned puts in the top byte and the shift brings down.
            int value = rows.codes       ? rows.codes[i].value
                        : rows.runLevels ? rows.runLevels[i].run << 8 | rows.runLevels[i].level
                                         : int(Aligned(rows.pairs[i].value) >> 24);
            const VlcTable::Entry* e = set->Get(VlcTableSet::Table(t))->Lookup(Aligned(code));
            ASSERT_NE(e, nullptr) << t << " " << code;
            EXPECT_EQ(e->length, int(std::strlen(code))) << t << " " << code;
            // Both sides are cut to 16 bits, so a value with bit 15 set compares equal whichever
            // way it was widened.
            EXPECT_EQ(int16_t(e->value), int16_t(value)) << t << " " << code;
        }
    }
    const VlcTable* dct = set->Get(VlcTableSet::DctCoefficientsZero);
    EXPECT_EQ(uint16_t(dct->Lookup(Aligned("10"))->value), VlcTableSet::EndOfBlock);
    EXPECT_EQ(uint16_t(dct->Lookup(Aligned("000001"))->value), VlcTableSet::Escape);
    EXPECT_EQ(set->Get(VlcTableSet::MacroblockTypeSpatialI)->Lookup(Aligned("1"))->value, 0x12);
    VlcTableSet::Release();
}

// Random windows never read outside the trie and give either null or a code of the table.
TEST(VlcTableSetTest, RandomWindowsAreSafe) {
    VlcTableSet* set = VlcTableSet::Acquire();
    std::mt19937 rng(1);
    for (int t = 0; t < VlcTableSet::TableCount; ++t) {
        for (int i = 0; i < 2000; ++i) {
            const VlcTable::Entry* e = set->Get(VlcTableSet::Table(t))->Lookup(uint32_t(rng()));
            if (e) {
                EXPECT_GT(e->length, 0);
                EXPECT_LE(e->length, 17);
            }
        }
    }
    VlcTableSet::Release();
}

TEST(VlcTableSetTest, CountedAccess) {
    VlcTableSet* a = VlcTableSet::Acquire();
    VlcTableSet* b = VlcTableSet::Acquire();
    EXPECT_EQ(a, b);
    VlcTableSet::Release();
    // One holder is left after the first release, so the set must survive until the second.
    EXPECT_EQ(theVlcTableSet, a);
    VlcTableSet::Release();
    EXPECT_EQ(theVlcTableSet, nullptr);
}

} // namespace
