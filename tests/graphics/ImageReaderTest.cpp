#include "graphics/ImageReader.h"

#include "graphics/Surface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// A reader whose layers have whatever bounds a file may claim; decoding fills nothing.
class BoundsReader : public ImageReader {
public:
    BoundsReader(const Rect& first, const Rect& second) : ImageReader(nullptr), rects{first, second} {
        depth = 24;
        layerCount = 2;
    }
    int ReadHeader() override { return 0; }
    int Decode(Surface&, int, int, int) override { return 0; }
    void GetBounds(Rect* out, int index) override { *out = rects[index < 0 ? 0 : index & 1]; }

    Rect rects[2];
};

// The surface sizes come from the bounds' differences, which may not fit an int.
TEST(ImageReaderTest, BoundsWiderThanTheIntRangeOrInsideOutGiveNoSurface) {
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    const Rect good = Rect::FromXywh(5, 7, 3, 2);
    const Rect bad[] = {Rect::FromLtrb(lo, 0, hi, 1), Rect::FromLtrb(0, lo, 1, hi),
                        Rect::FromLtrb(hi, 0, lo, 1), Rect::FromLtrb(3, 0, 1, 1), Rect::FromLtrb(0, 0, 0, 1)};
    theImageLoadDepth = -1;
    for (const Rect& r : bad) {
        BoundsReader alone(r, r);
        EXPECT_EQ(alone.CreateSurface(LoadFlag::Pixels, -1, 0), nullptr) << r.left << "," << r.top;
        // A later layer with such bounds ends the chain with a failure.
        BoundsReader layered(good, r);
        EXPECT_EQ(layered.CreateSurface(LoadFlag::Pixels, -2, 0), nullptr) << r.left << "," << r.top;
    }
    BoundsReader fine(good, good);
    Surface* s = fine.CreateSurface(LoadFlag::Pixels, -2, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width(), 3);
    EXPECT_EQ(s->Height(), 2);
    ASSERT_NE(s->next, nullptr);
    DeleteSurfaceChain(s);
    theImageLoadDepth = 0;
}

} // namespace
