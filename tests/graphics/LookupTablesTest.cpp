/*
 * Checks the shared lookup tables: the values they hold, how equal requests share one object, and
 * when the cache behind them comes and goes. A table is read as base[k] for k from start up to but
 * not including end, so a negative k is normal. A successful request adds a holder that has to
 * call Release, and the last Release takes the cache with it, which the tests use to show that no
 * table was left over.
 */
#include "graphics/LookupTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Probe {
    int k;
    int want;
};

// Takes over the caller's reference and gives it back at the end. A null table ends only this
// helper, not the calling test.
void ExpectValues(LookupTable* t, std::initializer_list<Probe> probes) {
    ASSERT_NE(t, nullptr);
    for (const Probe& p : probes) {
        EXPECT_EQ(t->base[p.k], p.want) << "k = " << p.k;
    }
    t->Release();
}

TEST(LookupTablesTest, KindsGiveTheirValues) {
    ExpectValues(GetClampTable(0, 256, -1024, 1024),
                 {{-5, 0}, {100, 100}, {300, 255}, {-1024, 0}, {1023, 255}});
    ExpectValues(GetClampTable(-32, 33, -512, 512), {{-100, -32}, {40, 32}, {0, 0}});
    ExpectValues(GetOffsetClampTable(128, -128, 128, -1024, 1024), {{-200, 0}, {0, 128}, {500, 255}});
    // Halves round away from zero: -3 gives -1.5 and so -2, 1 gives 0.5 and so 1.
    ExpectValues(GetScaleTable(0.5, -4, 4),
                 {{-4, -2}, {-3, -2}, {-2, -1}, {-1, -1}, {0, 0}, {1, 1}, {2, 1}, {3, 2}});
    // 16 * 76309 is 1220944, so entry k is 76309 * (k - 16), which is 0 at k = 16.
    ExpectValues(GetScaleOffsetTable(76309, -1220944, 0, 256), {{16, 0}, {235, 76309 * 219}, {0, -1220944}});
    EXPECT_FALSE(LookupTableCache::Exists());
}

TEST(LookupTablesTest, AccumulatedScaleMatchesDirectProducts) {
    for (int level : {1, 17, 32, 62}) {
        const double factor = level / 63.0, offset = 255.0 * (63 - level) / 63.0;
        LookupTable* t = GetScaleOffsetTable(factor, offset, -256, 256);
        ASSERT_NE(t, nullptr);
        for (int k = -256; k < 256; ++k) {
            EXPECT_EQ(t->base[k], std::lround(k * factor + offset)) << level << " " << k;
        }
        t->Release();
    }
}

TEST(LookupTablesTest, EqualRequestsShareOneTableWidenedToTheUnion) {
    LookupTable* narrow = GetClampTable(0, 256, 0, 256);
    ASSERT_NE(narrow, nullptr);
    const int32_t* oldBase = narrow->base;
    LookupTable* wide = GetClampTable(0, 256, -1024, 1024);
    EXPECT_EQ(narrow, wide);
    EXPECT_EQ(wide->start, -1024);
    EXPECT_EQ(wide->end, 1024);
    EXPECT_EQ(wide->count, 2);
    // A holder that kept the old base still reads valid values.
    EXPECT_EQ(oldBase[200], 200);
    EXPECT_EQ(wide->base[-7], 0);
    EXPECT_EQ(wide->base[1000], 255);
    // Different parameters or kinds are different tables.
    LookupTable* other = GetClampTable(0, 255, 0, 256);
    LookupTable* offset = GetOffsetClampTable(0, 0, 256, 0, 256);
    EXPECT_NE(other, wide);
    EXPECT_NE(offset, wide);
    EXPECT_EQ(LookupTableCache::Size(), 3);
    other->Release();
    offset->Release();
    wide->Release();
    EXPECT_TRUE(LookupTableCache::Exists());
    narrow->Release();
    EXPECT_FALSE(LookupTableCache::Exists());
    LookupTable* again = GetClampTable(0, 256, 0, 16);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(LookupTableCache::Exists());
    again->Release();
}

TEST(LookupTablesTest, EmptyOrHugeRangesGiveNull) {
    EXPECT_EQ(GetClampTable(0, 256, 10, 10), nullptr);
    EXPECT_EQ(GetScaleTable(1.0, 5, -5), nullptr);
    // The width would be 2^31, one more than a 32-bit int can hold.
    EXPECT_EQ(GetScaleTable(1.0, -(1 << 30), 1 << 30), nullptr);
    EXPECT_FALSE(LookupTableCache::Exists());
}

} // namespace
