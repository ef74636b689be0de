/*
 * Checks that adding and removing rectangles leaves a region holding exactly the expected pixels.
 * Each case applies its adds and then its removals to a fresh region, and a helper works out the
 * same result pixel by pixel from the raw rectangles to compare both membership and area. A second
 * test covers the bounding box and emptiness.
 */
#include "platform/UpdateRegion.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Checks the region against a pixel mask of what should be pending.
void ExpectCovers(const UpdateRegion& region, const std::vector<Rect>& added,
                  const std::vector<Rect>& removed) {
    long long area = 0;
    // The grid runs from -2 to 33, a margin around the added rects, which lie within 0 to 30, so
    // stray coverage outside them is noticed too.
    for (int y = -2; y < 34; ++y) {
        for (int x = -2; x < 34; ++x) {
            bool want = false;
            for (const Rect& r : added)
                want |= r.Contains(x, y);
            // Removals are applied last, so the region must have had its adds finished before the
            // first Remove.
            for (const Rect& r : removed)
                want &= !r.Contains(x, y);
            EXPECT_EQ(region.Contains(x, y), want) << x << "," << y;
            area += want;
        }
    }
    // Contains cannot tell one stored rect from two that overlap, but the area can: 10x10 and
    // 15x15 rects sharing 5x5 must give 100 + 225 - 25 = 300.
    EXPECT_EQ(region.Area(), area) << "rects overlap";
}

TEST(UpdateRegionTest, AddingAndRemovingKeepsExactlyThePendingPixels) {
    struct Case {
        const char* what;
        std::vector<Rect> added;
        std::vector<Rect> removed;
    };
    const Case cases[] = {
        {"one rect", {Rect::FromXywh(0, 0, 10, 10)}, {}},
        {"overlapping adds", {Rect::FromXywh(0, 0, 10, 10), Rect::FromLtrb(5, 5, 20, 20)}, {}},
        {"contained add", {Rect::FromXywh(0, 0, 30, 30), Rect::FromLtrb(5, 5, 6, 6)}, {}},
        {"hole punched", {Rect::FromXywh(0, 0, 30, 30)}, {Rect::FromLtrb(10, 10, 20, 20)}},
        {"edge trimmed", {Rect::FromXywh(0, 0, 30, 30)}, {Rect::FromXywh(0, 0, 30, 5)}},
        {"all removed",
         {Rect::FromXywh(0, 0, 8, 8), Rect::FromLtrb(20, 20, 30, 30)},
         {Rect::FromLtrb(-5, -5, 40, 40)}},
        {"empty add ignored", {Rect::FromLtrb(5, 5, 5, 10)}, {}},
        {"removal across two",
         {Rect::FromXywh(0, 0, 10, 30), Rect::FromLtrb(20, 0, 30, 30)},
         {Rect::FromLtrb(5, 10, 25, 12)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateRegion region;
        for (const Rect& r : c.added)
            region.Add(r);
        for (const Rect& r : c.removed)
            region.Remove(r);
        ExpectCovers(region, c.added, c.removed);
    }
}

TEST(UpdateRegionTest, BoundsIsTheBoxOfThePendingRects) {
    UpdateRegion region;
    EXPECT_TRUE(region.Bounds().IsEmpty());
    region.Add(Rect::FromLtrb(2, 3, 4, 5));
    region.Add(Rect::FromLtrb(10, 1, 12, 2));
    EXPECT_EQ(region.Bounds(), (Rect::FromLtrb(2, 1, 12, 5)));
    region.Remove(Rect::FromXywh(0, 0, 100, 100));
    EXPECT_TRUE(region.IsEmpty());
}

} // namespace
} // namespace platform
