/*
 * Checks masks of coverage values from 0 to 63: loading them from entries, refusing damaged ones,
 * laying one over another and copying a part. The loading tests add their entries, call Open and
 * then build masks by entry number. The others build masks from a rect and fill them with a known
 * pattern, so that each result can be compared pixel by pixel. Masks are reference counted, and
 * each test releases the ones it creates.
 */
#include "tests/graphics/PictureFixture.h"

#include "graphics/AlphaMask.h"

#include <cmath>

class AlphaMaskTest : public PictureFixture {};

TEST_F(AlphaMaskTest, RaxRowsArePaddedToFourBytes) {
    PictureWriter::Bytes values;
    for (int i = 0; i < 5 * 3; ++i) {
        values.push_back(uint8_t(i * 4));
    }
    msf.Add(30, TypeCode("RAX "), PictureWriter::Rax(5, 3, values, 1234));
    Open();
    AlphaMask* m = new AlphaMask(30);
    ASSERT_TRUE(m->HasSurface());
    EXPECT_EQ(m->storedValue, 1234);
    // Five one-byte values round up to a row of 8 bytes, so a reader that took the rows as packed
    // would go wrong from the second row on.
    EXPECT_EQ(m->surface.RowBytes(), 8);
    EXPECT_EQ(m->surface.Format(), Alpha8);
    for (int i = 0; i < 15; ++i) {
        // Bytes above 63 are cut to 63.
        EXPECT_EQ(m->AlphaAt(i % 5, i / 5), std::min(i * 4, 63)) << i;
    }
    EXPECT_EQ(m->AlphaAt(5, 0), 0);
    EXPECT_EQ(m->AlphaAt(-1, 0), 0);
    m->xOffset = 1;
    m->yOffset = 2;
    // The offsets are added to the point asked for, so (0, 0) now reads (1, 2), value number 2 * 5
    // + 1 = 11, which is 44.
    EXPECT_EQ(m->AlphaAt(0, 0), 44);
    EXPECT_EQ(m->Load(), 0);
    m->Release();
}

TEST_F(AlphaMaskTest, DamagedRaxEntriesLeaveTheMaskEmpty) {
    const PictureWriter::Bytes good = PictureWriter::Rax(4, 10, PictureWriter::Bytes(40, 9));
    struct Case {
        const char* what;
        PictureWriter::Bytes bytes;
    };
    PictureWriter::Bytes negative = good;
    // The entry starts with the width at byte 0 and the height at byte 2. The huge case claims
    // 32767 * 32767 bytes while the entry holds 40, so the size has to be checked against the
    // entry before it is believed.
    PictureWriter::Put16(negative, 2, -10);
    PictureWriter::Bytes zeroWidth = good;
    PictureWriter::Put16(zeroWidth, 0, 0);
    PictureWriter::Bytes huge = good;
    PictureWriter::Put16(huge, 0, 32767);
    PictureWriter::Put16(huge, 2, 32767);
    const Case cases[] = {
        {"negative height", negative},
        {"zero width", zeroWidth},
        {"rows the entry does not hold", huge},
        {"short header", PictureWriter::Bytes(good.begin(), good.begin() + 6)},
        {"short body", PictureWriter::Bytes(good.begin(), good.end() - 1)},
    };
    uint16_t id = 40;
    for (const Case& c : cases) {
        msf.Add(id++, TypeCode("RAX "), c.bytes);
    }
    // The bytes are good but the type is not RAX, so the mask must stay empty because of the type
    // alone. Its number is 45, right after the five damaged entries, and id arrives there again
    // after the second loop.
    msf.Add(id, TypeCode("8BIM"), good);
    Open();
    id = 40;
    for (const Case& c : cases) {
        AlphaMask* m = new AlphaMask(id++);
        EXPECT_FALSE(m->HasSurface()) << c.what;
        EXPECT_EQ(m->AlphaAt(0, 0), 0) << c.what;
        // A failure stays a failure on the next load.
        EXPECT_EQ(m->Load(), -1) << c.what;
        m->Release();
    }
    AlphaMask* other = new AlphaMask(id);
    EXPECT_FALSE(other->HasSurface());
    other->Release();
}

namespace {

// The combination by its formula, in double precision.
int Combined(int t, int s, int level) {
    // What each layer leaves uncovered is multiplied, and adding 0.5 before the cut rounds to the
    // nearest value. For t = 20, s = 40, level = 32 the source counts as 1280 / 63 = 20.3, so 63 -
    // 43 * 42.7 / 63 = 33.9 becomes 34.
    return int(std::trunc(63 - (63 - t) * (63 - level * s / 63.0) / 63 + 0.5));
}

void Fill(AlphaMask& m, int seed) {
    for (int y = 0; y < m.surface.Height(); ++y) {
        for (int x = 0; x < m.surface.Width(); ++x) {
            m.surface.Row(y)[x] = uint8_t((seed + 7 * x + 13 * y) % 64);
        }
    }
}

} // namespace

TEST_F(AlphaMaskTest, CombineLaysCoverageOverCoverage) {
    for (int level : {0, 1, 20, 32, 62, 63}) {
        AlphaMask* source = new AlphaMask(Rect::FromXywh(0, 0, 8, 8));
        AlphaMask* target = new AlphaMask(Rect::FromXywh(0, 0, 8, 8));
        Fill(*source, 3);
        Fill(*target, 50);
        // Combine writes into the target, so the expected values need a copy of it from before the
        // call.
        AlphaMask* before = new AlphaMask(*target, nullptr);
        source->Combine(*target, Rect::FromXywh(0, 0, 8, 8), Rect::FromXywh(0, 0, 8, 8), level);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int t = before->AlphaAt(x, y), s = source->AlphaAt(x, y);
                ASSERT_EQ(target->AlphaAt(x, y), Combined(t, s, level)) << level << " " << t << " " << s;
            }
        }
        source->Release();
        target->Release();
        before->Release();
    }
    // The stated corners: level 0 keeps, 63 over 0 copies, 63 stays.
    EXPECT_EQ(Combined(17, 40, 0), 17);
    EXPECT_EQ(Combined(0, 40, 63), 40);
    EXPECT_EQ(Combined(63, 5, 20), 63);
}

TEST_F(AlphaMaskTest, CombineClipsLikeASurfaceCopy) {
    AlphaMask* source = new AlphaMask(Rect::FromXywh(0, 0, 4, 4));
    AlphaMask* target = new AlphaMask(Rect::FromXywh(0, 0, 3, 3));
    Fill(*source, 1);
    // Negative corners and rects past both masks.
    source->Combine(*target, Rect::FromLtrb(-1, -1, 10, 10), Rect::FromXywh(0, 0, 10, 10), 63);
    EXPECT_EQ(target->AlphaAt(0, 0), 0); // moved by the source's negative corner
    EXPECT_EQ(target->AlphaAt(1, 1), source->AlphaAt(0, 0));
    EXPECT_EQ(target->AlphaAt(2, 2), source->AlphaAt(1, 1));
    // The source's (0, 0) falls on (-2, -2), outside the target, so the target's (0, 0) takes the
    // source's (2, 2). That pixel was still 0 from the first call, and at level 63 over 0 the
    // value is copied unchanged.
    source->Combine(*target, Rect::FromXywh(0, 0, 4, 4), Rect::FromLtrb(-2, -2, 1, 1), 63);
    EXPECT_EQ(target->AlphaAt(0, 0), source->AlphaAt(2, 2));
    source->Release();
    target->Release();
}

TEST_F(AlphaMaskTest, CopyWithClip) {
    AlphaMask* source = new AlphaMask(Rect::FromXywh(0, 0, 6, 6));
    Fill(*source, 9);
    const Rect clip = Rect::FromLtrb(2, 1, 6, 4);
    // The copy starts again at 0,0 with the clip's size, 6 - 2 by 4 - 1. Its (0, 0) is the
    // source's (2, 1), which holds 9 + 14 + 13 = 36.
    AlphaMask* copy = new AlphaMask(*source, &clip);
    EXPECT_EQ(copy->bounds, (Rect::FromXywh(0, 0, 4, 3)));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(copy->AlphaAt(x, y), source->AlphaAt(x + 2, y + 1));
        }
    }
    copy->Release();
    source->Release();
}
