/*
 * Pins down the rectangle type's memory layout at compile time and its arithmetic at run time. The
 * constructor test sets the meaning of each side, and the table test then relies on those
 * constructors for its inputs and expected results. Each pair goes through both argument orders,
 * so a result that depended on which rect came first would fail.
 */
#include "platform/Geometry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

namespace {

// Four ints in a row read differently depending on who wrote them: only the named constructors
// build a rect, and its memory order is top, left, bottom, right.
static_assert(!std::is_aggregate_v<Rect>);
static_assert(!std::is_constructible_v<Rect, int, int, int, int>);
// Members moved or widened stop the build here; the offsets assume four-byte ints with no padding.
static_assert(offsetof(Rect, top) == 0 && offsetof(Rect, left) == 4 && offsetof(Rect, bottom) == 8 &&
              offsetof(Rect, right) == 12);

TEST(GeometryTest, NamedConstructorsSayWhichSideIsWhich) {
    const Rect r = Rect::FromLtrb(1, 2, 30, 40);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 40);
    // Same rect from a size: 1 + 29 = 30 and 2 + 38 = 40, so right and bottom lie one past the
    // last pixel.
    EXPECT_EQ(Rect::FromXywh(1, 2, 29, 38), r);
    EXPECT_EQ(r.Width(), 29);
    EXPECT_EQ(r.Height(), 38);
}

TEST(GeometryTest, IntersectAndUnion) {
    struct Case {
        const char* what;
        Rect a, b, common, box;
    } cases[] = {
        {"overlapping", Rect::FromLtrb(0, 0, 10, 10), Rect::FromLtrb(5, 5, 20, 20),
         Rect::FromLtrb(5, 5, 10, 10), Rect::FromLtrb(0, 0, 20, 20)},
        {"one inside the other", Rect::FromLtrb(0, 0, 10, 10), Rect::FromLtrb(2, 3, 4, 5),
         Rect::FromLtrb(2, 3, 4, 5), Rect::FromLtrb(0, 0, 10, 10)},
        {"touching edges", Rect::FromLtrb(0, 0, 10, 10), Rect::FromLtrb(10, 0, 20, 10), Rect{},
         Rect::FromLtrb(0, 0, 20, 10)},
        {"an empty one joins as nothing", Rect::FromLtrb(0, 0, 10, 10), Rect::FromLtrb(50, 50, 50, 60),
         Rect{}, Rect::FromLtrb(0, 0, 10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Intersect(c.a, c.b), c.common);
        EXPECT_EQ(Intersect(c.b, c.a), c.common);
        EXPECT_EQ(Union(c.a, c.b), c.box);
        EXPECT_EQ(Union(c.b, c.a), c.box);
    }
}

} // namespace
