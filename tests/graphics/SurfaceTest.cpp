#include "graphics/Surface.h"

#include "graphics/Palette.h"
#include "graphics/PixelConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

Rect MakeRect(int width, int height) {
    Rect r;
    r.bottom = height;
    r.right = width;
    return r;
}

Rect MakeRect(int left, int top, int right, int bottom) {
    Rect r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

struct CreateCase {
    SurfaceKind kind;
    int depth;
    int format;
    int width;
    int wantDepth;
    int wantFormat;
    int wantRowBytes;
    bool wantBottomUp;
};

TEST(SurfaceTest, CreatePixelsResolvesDepthFormatAndRowBytes) {
    const CreateCase cases[] = {
        {SurfaceKind::DibSection, 16, Rgb565, 5, 15, Rgb555, 12, true},
        {SurfaceKind::Memory, 16, Rgb555, 5, 16, Rgb565, 12, false},
        {SurfaceKind::Memory, 16, Rgb565Swapped, 5, 16, Rgb565, 12, false},
        {SurfaceKind::Memory, 15, Indexed8, 5, 15, Indexed8, 12, false},
        {SurfaceKind::Memory, 15, 0x8008, 5, 15, Rgb555, 12, false},
        {SurfaceKind::Memory, 15, Rgb555Swapped, 5, 15, Rgb555Swapped, 12, false},
        {SurfaceKind::Memory, 24, 0, 5, 24, Bgr24, 16, false},
        {SurfaceKind::Memory, 24, Rgb24, 5, 24, Rgb24, 16, false},
        {SurfaceKind::Memory, 24, Xrgb32, 5, 24, Bgr24, 16, false},
        {SurfaceKind::DibSection, 8, Alpha8, 5, 8, Indexed8, 8, true},
        {SurfaceKind::Memory, 8, Alpha8, 5, 8, Alpha8, 8, false},
        {SurfaceKind::Memory, 8, 1, 5, 8, Indexed8, 8, false},
        {SurfaceKind::Memory, 32, Rgbx32, 3, 32, Rgbx32, 12, false},
        {SurfaceKind::Memory, 32, Rgb24, 3, 32, Xrgb32, 12, false},
        {SurfaceKind::DibSection, 24, Rgb24, 5, 24, Bgr24, 16, true},
        {SurfaceKind::DibSection, 32, Xbgr32, 3, 32, Xrgb32, 12, true},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " depth " << c.depth << " format "
                                        << c.format);
        Surface s(MakeRect(c.width, 4), c.depth, nullptr, c.kind, PixelFormat(c.format));
        ASSERT_TRUE(s.HasPixels());
        EXPECT_EQ(s.Depth(), c.wantDepth);
        EXPECT_EQ(s.Format(), c.wantFormat);
        EXPECT_EQ(s.RowBytes(), c.wantRowBytes);
        EXPECT_EQ(s.BottomUp(), c.wantBottomUp);
        EXPECT_EQ(s.Kind(), c.kind);
        EXPECT_EQ(s.DeviceContext() != nullptr, c.kind == SurfaceKind::DibSection);
    }
}

TEST(SurfaceTest, DefaultKindAndDepthFollowTheirSettings) {
    {
        Surface s(MakeRect(2, 2), 0);
        EXPECT_EQ(s.Kind(), SurfaceKind::Memory);
        EXPECT_EQ(s.Depth(), 24);
    }
    theDefaultSurfaceKind = SurfaceKind::DibSection;
    static Surface* buffer = nullptr;
    Surface main(MakeRect(4, 4), 15);
    buffer = &main;
    theMainBufferQuery = [] { return buffer; };
    Surface s(MakeRect(2, 2), -2);
    theMainBufferQuery = nullptr;
    theDefaultSurfaceKind = SurfaceKind::Memory;
    EXPECT_EQ(s.Kind(), SurfaceKind::DibSection);
    EXPECT_EQ(s.Depth(), 15);
    EXPECT_EQ(s.Format(), Rgb555);
}

TEST(SurfaceTest, CreatePixelsRefusesWhatCannotBeAPicture) {
    struct Bad {
        int width, height, depth, rowBytes;
    };
    const Bad cases[] = {
        {0, 4, 8, 0},          {4, 0, 8, 0},         {-3, 4, 8, 0},    {4, 4, 12, 0},
        {4, 4, 7, 0},          {10, 4, 24, 29},      {4, 4, 8, -4},    {65535, 65535, 32, 0},
        {40000, 40000, 8, 0},  {1, 1 << 20, 8, 1 << 12},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth << " rb " << c.rowBytes);
        Surface s(MakeRect(c.width, c.height), c.depth, nullptr, SurfaceKind::Memory, NoFormat, c.rowBytes);
        EXPECT_FALSE(s.HasPixels());
        EXPECT_FALSE(s.Lock());
        s.Unlock();
    }
    // Given row bytes that hold the row are kept.
    Surface ok(MakeRect(10, 4), 24, nullptr, SurfaceKind::Memory, NoFormat, 30);
    EXPECT_EQ(ok.RowBytes(), 30);
}

TEST(SurfaceTest, LockCountNeverGoesBelowZeroAndFreeUnlocks) {
    Surface s(MakeRect(2, 2), 8);
    EXPECT_TRUE(s.Lock());
    EXPECT_TRUE(s.Lock());
    EXPECT_EQ(s.LockCount(), 2);
    s.Unlock();
    s.Unlock();
    s.Unlock();
    EXPECT_EQ(s.LockCount(), 0);
    s.Lock();
    s.FreePixels();
    EXPECT_EQ(s.LockCount(), 0);
    {
        SurfaceLock none(nullptr);
        EXPECT_FALSE(none.HasPixels());
    }
}

TEST(SurfaceTest, SolidSurfaceHasNoPixels) {
    Surface s(MakeRect(3, 0, 10, 2), Rgb{1, 2, 3});
    EXPECT_TRUE(s.IsSolid());
    EXPECT_FALSE(s.HasPixels());
    EXPECT_EQ(s.Width(), 7);
    EXPECT_EQ(s.Height(), 2);
    EXPECT_EQ(s.Depth(), 8);
    EXPECT_EQ(s.RowBytes(), 7);
    EXPECT_EQ(s.solidColor, (Rgb{1, 2, 3}));
}

TEST(SurfaceTest, PackRgbPlacesChannelsByCode) {
    const Rgb c{1, 2, 3};
    EXPECT_EQ(PackRgb(c, Xbgr32), 3u << 16 | 2u << 8 | 1u);
    EXPECT_EQ(PackRgb(c, Xrgb32), 1u << 16 | 2u << 8 | 3u);
    EXPECT_EQ(PackRgb(c, Bgrx32), 3u << 24 | 2u << 16 | 1u << 8);
    EXPECT_EQ(PackRgb(c, Rgbx32), 1u << 24 | 2u << 16 | 3u << 8);
    EXPECT_EQ(PackRgb(c, Bgr24), 0u);
}

TEST(SurfaceTest, AlphaDivideTableLivesWhileSurfacesHavePixels) {
    EXPECT_EQ(AlphaDivideTable::References(), 0);
    {
        Surface s(MakeRect(1, 1), 8);
        EXPECT_EQ(AlphaDivideTable::References(), 1);
        AlphaDivideTable* t = AlphaDivideTable::Acquire();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->value[10][20], 8064);
        EXPECT_EQ(t->value[20][10], 0x3F00);
        EXPECT_EQ(t->value[0][5], 0);
        EXPECT_EQ(t->value[0][0], 0x3F00);
        for (int i = 0; i < 64; ++i) {
            for (int j = i + 1; j < 64; ++j) {
                EXPECT_EQ(t->value[i][j], int(i * 16128.0 / j + 0.5)) << i << "," << j;
            }
        }
        t->Release();
    }
    EXPECT_EQ(AlphaDivideTable::References(), 0);
}

} // namespace
