/*
 * Exercises pixel surfaces from creation through locking, drawing, colour keys, byte order,
 * palettes, stream reading and alpha maps, and ends with the rect clipping on its own. The tests
 * build surfaces a few pixels wide, fill them with a repeatable pattern or known bytes, run one
 * operation, and compare what Row() gives back. Row(y) counts from the top of the image in either
 * storage order, so the same expectations serve Memory and DibSection surfaces. Several tests
 * change process-wide settings such as the default kind, the current palette or the dither mode,
 * and put them back so that later tests start from the usual state.
 */
#include "graphics/Surface.h"

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "graphics/AlphaMask.h"
#include "graphics/Dither.h"
#include "graphics/Palette.h"
#include "graphics/PixelConversion.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One creation request and the values the surface must report for it. The wanted values often
// differ from the request, because the constructor settles on a depth and format that the kind can
// hold.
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
    // Row bytes round up to a multiple of 4: five 16-bit pixels take 10 bytes and get 12, five
    // 24-bit pixels take 15 and get 16. A DibSection turns 16 bits into 15 and takes its own
    // channel order, so Rgb24 becomes Bgr24, while Memory keeps a requested order that suits the
    // depth. Codes such as Xrgb32 at 24 bits fall back to the depth's default, but Indexed8 at 15
    // bits is kept.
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
        SCOPED_TRACE(testing::Message()
                     << "kind " << int(c.kind) << " depth " << c.depth << " format " << c.format);
        Surface s(Rect::FromXywh(0, 0, c.width, 4), c.depth, nullptr, c.kind, PixelFormat(c.format));
        // Stops the test here on failure, since the checks below mean nothing for a surface
        // without pixels.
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
        // Depth 0 with no main buffer to ask falls back to 24 bits.
        Surface s(Rect::FromXywh(0, 0, 2, 2), 0);
        EXPECT_EQ(s.Kind(), SurfaceKind::Memory);
        EXPECT_EQ(s.Depth(), 24);
    }
    // These settings are global, so both go back to their usual values before the checks run.
    theDefaultSurfaceKind = SurfaceKind::DibSection;
    // Static so that the lambda can reach it without a capture.
    static Surface* buffer = nullptr;
    Surface main(Rect::FromXywh(0, 0, 4, 4), 15);
    buffer = &main;
    theMainBufferQuery = [] { return buffer; };
    // The negative depth is resolved through the main buffer query, which gives 15 here. The kind
    // comes from the changed default.
    Surface s(Rect::FromXywh(0, 0, 2, 2), -2);
    // Must be cleared before main is destroyed, as buffer would otherwise lead later surfaces to a
    // dead object.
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
    // Covers empty and negative sizes, depths 12 and 7, and row bytes too small for the row: ten
    // 24-bit pixels need 30, not 29. The last three are too large in total. 40000 x 40000 is 1.6
    // billion bytes, which fits a signed 32-bit int and is still refused, and 4096 bytes times
    // 1048576 rows is 2^32, which would wrap to 0 in 32 bits.
    const Bad cases[] = {
        {0, 4, 8, 0},    {4, 0, 8, 0},  {-3, 4, 8, 0},         {4, 4, 12, 0},        {4, 4, 7, 0},
        {10, 4, 24, 29}, {4, 4, 8, -4}, {65535, 65535, 32, 0}, {40000, 40000, 8, 0}, {1, 1 << 20, 8, 1 << 12},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << "x" << c.depth << " rb " << c.rowBytes);
        Surface s(Rect::FromXywh(0, 0, c.width, c.height), c.depth, nullptr, SurfaceKind::Memory, NoFormat,
                  c.rowBytes);
        EXPECT_FALSE(s.HasPixels());
        // A refused surface still exists as an object: Lock reports failure, and an Unlock after
        // it has to be harmless.
        EXPECT_FALSE(s.Lock());
        s.Unlock();
    }
    // Given row bytes that hold the row are kept.
    Surface ok(Rect::FromXywh(0, 0, 10, 4), 24, nullptr, SurfaceKind::Memory, NoFormat, 30);
    // Ten 24-bit pixels fill exactly 30 bytes, and the usual rounding to 32 is not applied to a
    // value the caller gave.
    EXPECT_EQ(ok.RowBytes(), 30);
}

TEST(SurfaceTest, LockCountNeverGoesBelowZeroAndFreeUnlocks) {
    Surface s(Rect::FromXywh(0, 0, 2, 2), 8);
    EXPECT_TRUE(s.Lock());
    EXPECT_TRUE(s.Lock());
    EXPECT_EQ(s.LockCount(), 2);
    s.Unlock();
    s.Unlock();
    // One Unlock more than there were locks. The count has to stay at 0, or the next Lock would
    // bring it to 0 instead of 1.
    s.Unlock();
    EXPECT_EQ(s.LockCount(), 0);
    s.Lock();
    // Frees the pixels while a lock is still held, which must reset the count, since no pixels
    // remain for it to refer to.
    s.FreePixels();
    EXPECT_EQ(s.LockCount(), 0);
    {
        // The scoped lock accepts a null surface and reports no pixels, so callers can test the
        // lock instead of the pointer.
        SurfaceLock none(nullptr);
        EXPECT_FALSE(none.HasPixels());
    }
}

// A solid surface stores one colour and no pixel memory, yet still answers as an 8-bit picture.
// Its row bytes equal the width, 10 - 3 = 7, without rounding to 4.
TEST(SurfaceTest, SolidSurfaceHasNoPixels) {
    Surface s(Rect::FromLtrb(3, 0, 10, 2), Rgb{1, 2, 3});
    EXPECT_TRUE(s.IsSolid());
    EXPECT_FALSE(s.HasPixels());
    EXPECT_EQ(s.Width(), 7);
    EXPECT_EQ(s.Height(), 2);
    EXPECT_EQ(s.Depth(), 8);
    EXPECT_EQ(s.RowBytes(), 7);
    EXPECT_EQ(s.solidColor, (Rgb{1, 2, 3}));
}

// The format names the channels from the high byte of the 32-bit word down, with X as the zero
// byte: {1, 2, 3} packs to 0x030201 as Xbgr32 and to 0x01020300 as Rgbx32. A format that is not
// 32-bit gives 0.
TEST(SurfaceTest, PackRgbPlacesChannelsByCode) {
    const Rgb c{1, 2, 3};
    EXPECT_EQ(PackRgb(c, Xbgr32), 3u << 16 | 2u << 8 | 1u);
    EXPECT_EQ(PackRgb(c, Xrgb32), 1u << 16 | 2u << 8 | 3u);
    EXPECT_EQ(PackRgb(c, Bgrx32), 3u << 24 | 2u << 16 | 1u << 8);
    EXPECT_EQ(PackRgb(c, Rgbx32), 1u << 24 | 2u << 16 | 3u << 8);
    EXPECT_EQ(PackRgb(c, Bgr24), 0u);
}

// The table is shared and counted by reference: a surface with pixels holds one reference, and the
// count returns to 0 once the last holder is gone. The first check therefore needs that no surface
// with pixels is alive from elsewhere.
TEST(SurfaceTest, AlphaDivideTableLivesWhileSurfacesHavePixels) {
    EXPECT_EQ(AlphaDivideTable::References(), 0);
    {
        Surface s(Rect::FromXywh(0, 0, 1, 1), 8);
        EXPECT_EQ(AlphaDivideTable::References(), 1);
        AlphaDivideTable* t = AlphaDivideTable::Acquire();
        ASSERT_NE(t, nullptr);
        // Entries are the ratio i / j scaled by 16128 (63 * 256, or 0x3F00), so 10 / 20 gives
        // 8064. Ratios above 1 are held at 0x3F00, and 0 / 0 gives the same full value.
        EXPECT_EQ(t->value[10][20], 8064);
        EXPECT_EQ(t->value[20][10], 0x3F00);
        EXPECT_EQ(t->value[0][5], 0);
        EXPECT_EQ(t->value[0][0], 0x3F00);
        for (int i = 0; i < 64; ++i) {
            // Starting above the diagonal keeps j at 1 or more, so the expected value never
            // divides by zero, and it leaves out the entries held at full. Adding 0.5 before the
            // cut to int rounds to nearest.
            for (int j = i + 1; j < 64; ++j) {
                EXPECT_EQ(t->value[i][j], int(i * 16128.0 / j + 0.5)) << i << "," << j;
            }
        }
        // Gives back the reference taken by Acquire. Without it the count would stay at 1 after
        // the surface is destroyed.
        t->Release();
    }
    EXPECT_EQ(AlphaDivideTable::References(), 0);
}

} // namespace

// ---- drawing between surfaces ----

namespace {

// Writes a repeatable pseudo-random pattern from the seed. It goes through Row() and stops at the
// last pixel byte, so equal seeds give equal images in both storage orders and row padding is not
// touched. The unsigned product wraps by definition, and bits 16 to 23 are used because the low
// bits of such a generator repeat quickly.
void FillPattern(Surface& s, uint32_t seed) {
    uint32_t v = seed;
    for (int y = 0; y < s.Height(); ++y) {
        for (int i = 0; i < s.Width() * BytesPerPixel(s.Depth()); ++i) {
            v = v * 1103515245u + 12345u;
            s.Row(y)[i] = uint8_t(v >> 16);
        }
    }
}

// Collects the pixel bytes top-down without row padding, so surfaces that differ in storage order
// or row bytes can be compared directly.
std::vector<uint8_t> Image(const Surface& s) {
    std::vector<uint8_t> out;
    for (int y = 0; y < s.Height(); ++y) {
        out.insert(out.end(), s.Row(y), s.Row(y) + s.Width() * BytesPerPixel(s.Depth()));
    }
    return out;
}

} // namespace

// One 7x5 pattern in either storage order, drawn with the same rects into either kind of destination,
// gives the same top-down image.
TEST(SurfaceTest, DrawingIsTheSameForBottomUpAndTopDownRows) {
    PaletteRef palette(new Palette(PalettePreset::Default));
    // One rect fits the 7x5 source exactly, one hangs over its top and left, one over its right
    // and bottom. With the destination rects below, each edge gets clipped, which is where a
    // mistake in finding bottom-up rows would show.
    const Rect srcRects[] = {Rect::FromXywh(0, 0, 7, 5), Rect::FromLtrb(-2, -1, 4, 4),
                             Rect::FromLtrb(2, 1, 9, 8)};
    const Rect dstRects[] = {Rect::FromXywh(0, 0, 6, 6), Rect::FromLtrb(-1, 2, 6, 9),
                             Rect::FromLtrb(3, -2, 5, 3)};
    struct ModeCase {
        uint32_t flags;
        int level;
    };
    const ModeCase modes[] = {
        {0, 0}, {DrawModeFlag::KeyIndex, 0}, {DrawModeFlag::KeyColor, 0}, {DrawModeFlag::Blend, 20}};
    // Depth 16 is left out because a DibSection would become 15 bits while Memory stayed at 16,
    // and the two could not be compared.
    for (int depth : {8, 15, 24, 32}) {
        for (const ModeCase& m : modes) {
            for (const Rect& sr : srcRects) {
                for (const Rect& dr : dstRects) {
                    std::vector<uint8_t> results[4];
                    // Bit 0 of k picks the source's kind and bit 1 the destination's. Run 0,
                    // Memory to Memory, is the reference, and run 3 is DibSection to DibSection.
                    for (int k = 0; k < 4; ++k) {
                        Surface src(Rect::FromXywh(0, 0, 7, 5), depth, palette.Get(),
                                    k & 1 ? SurfaceKind::DibSection : SurfaceKind::Memory);
                        Surface dst(Rect::FromXywh(0, 0, 6, 6), depth, palette.Get(),
                                    k & 2 ? SurfaceKind::DibSection : SurfaceKind::Memory);
                        ASSERT_EQ(src.Format(), dst.Format());
                        FillPattern(src, 7);
                        FillPattern(dst, 9);
                        DrawMode mode;
                        mode.flags = m.flags;
                        mode.level = uint8_t(m.level);
                        // The keys come from the first pixel of row 1, so the pattern is sure to
                        // hold a pixel that matches. At 24 and 32 bits the bytes lie as blue,
                        // green, red, hence the reversed order in keyColor.
                        mode.keyIndex = src.Row(1)[0];
                        mode.keyColor = Rgb{src.Row(1)[2], src.Row(1)[1], src.Row(1)[0]};
                        src.SetDrawMode(mode);
                        src.DrawToSurface(dst, sr, dr);
                        results[k] = Image(dst);
                    }
                    SCOPED_TRACE(testing::Message()
                                 << "depth " << depth << " mode " << m.flags << " src " << sr.left << ","
                                 << sr.top << " dst " << dr.left << "," << dr.top);
                    for (int k = 1; k < 4; ++k) {
                        EXPECT_EQ(results[0], results[k]) << k;
                    }
                }
            }
        }
    }
}

TEST(SurfaceTest, PlainDrawCopiesTheClippedRect) {
    Surface src(Rect::FromXywh(0, 0, 4, 3), 24, nullptr, SurfaceKind::DibSection);
    Surface dst(Rect::FromXywh(0, 0, 5, 4), 24, nullptr, SurfaceKind::Memory);
    FillPattern(src, 3);
    // The rects differ in size, 5x2 against 3x4, and nothing is stretched. Dropping source column
    // -1 leaves two destination columns, and the source supplies two rows, so 2x2 pixels land.
    src.DrawToSurface(dst, Rect::FromLtrb(-1, 1, 4, 3), Rect::FromLtrb(2, 0, 5, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Source column -1 moves the destination one right: dst (3 + i, j) = src (i, 1 + j).
            const bool inside = x >= 3 && y < 2;
            const uint8_t* d = dst.Row(y) + 3 * x;
            if (inside) {
                EXPECT_EQ(std::memcmp(d, src.Row(1 + y) + 3 * (x - 3), 3), 0) << x << "," << y;
            } else {
                // A new surface starts zeroed, so a byte that is not zero here is a write outside
                // the clipped rect.
                EXPECT_EQ(d[0] | d[1] | d[2], 0) << x << "," << y;
            }
        }
    }
}

TEST(SurfaceTest, NothingIsDrawnBetweenDepthsOrFromAKeyedSolid) {
    Surface src(Rect::FromXywh(0, 0, 2, 2), 24, nullptr, SurfaceKind::Memory);
    Surface dst(Rect::FromXywh(0, 0, 2, 2), 16, nullptr, SurfaceKind::Memory);
    FillPattern(src, 1);
    src.DrawToSurface(dst, src.Bounds(), dst.Bounds());
    // The 24-bit source is not converted on the way to 16 bits. The draw does nothing, and the
    // four 2-byte pixels stay zero.
    EXPECT_EQ(Image(dst), std::vector<uint8_t>(8, 0));

    Surface target(Rect::FromXywh(0, 0, 2, 2), 24, nullptr, SurfaceKind::Memory);
    Surface solid(Rect::FromXywh(0, 0, 2, 2), Rgb{10, 20, 30});
    DrawMode keyed;
    keyed.flags = DrawModeFlag::KeyColor;
    // The key equals the solid colour, so the whole surface counts as transparent until the mode
    // is cleared.
    keyed.keyColor = Rgb{10, 20, 30};
    solid.SetDrawMode(keyed);
    solid.DrawToSurface(target, solid.Bounds(), target.Bounds());
    EXPECT_EQ(Image(target), std::vector<uint8_t>(12, 0));
    solid.ClearDrawMode();
    solid.DrawToSurface(target, solid.Bounds(), target.Bounds());
    // Bytes 3 to 5 are the second pixel, stored blue, green, red: blue 30 comes first and red 10
    // last.
    EXPECT_EQ(target.Row(1)[3], 30);
    EXPECT_EQ(target.Row(1)[5], 10);
}

TEST(SurfaceTest, SetDrawModeTurnsKeysIntoTheDepthsForm) {
    PaletteRef palette(new Palette(PalettePreset::Default));
    // The surfaces below have no palette of their own, so turning an index into a colour or back
    // depends on the current palette.
    SetCurrentPalette(palette.Get());
    Surface wide(Rect::FromXywh(0, 0, 2, 2), 24, nullptr, SurfaceKind::Memory);
    DrawMode byIndex;
    // At 24 bits an index key has no meaning, so it becomes the colour of entry 1, (128, 0, 0).
    // Blend is not a key and must survive the change.
    byIndex.flags = DrawModeFlag::KeyIndex | DrawModeFlag::Blend;
    byIndex.keyIndex = 1;
    wide.SetDrawMode(byIndex);
    EXPECT_EQ(wide.Mode().flags, uint32_t(DrawModeFlag::KeyColor | DrawModeFlag::Blend));
    EXPECT_EQ(wide.Mode().keyColor, (Rgb{128, 0, 0}));

    Surface narrow(Rect::FromXywh(0, 0, 2, 2), 8, nullptr, SurfaceKind::Memory);
    DrawMode byColour;
    byColour.flags = DrawModeFlag::KeyColor;
    // In the other direction an 8-bit surface needs an index, so the colour turns into its nearest
    // entry, 4, although (0, 0, 130) need not be in the palette exactly.
    byColour.keyColor = Rgb{0, 0, 130};
    narrow.SetDrawMode(byColour);
    EXPECT_EQ(narrow.Mode().flags, uint32_t(DrawModeFlag::KeyIndex));
    EXPECT_EQ(narrow.Mode().keyIndex, palette->NearestIndex(Rgb{0, 0, 130}, true));
    EXPECT_EQ(narrow.Mode().keyIndex, 4);
    // The setting is global and would otherwise carry this palette into later tests.
    SetCurrentPalette(nullptr);
}

// HitTest returns an alpha level from 0, transparent, to 63, opaque. IsTransparentAt must agree
// with it, being true exactly when the level is 0.
TEST(SurfaceTest, HitTestTable) {
    struct Case {
        int depth;
        uint32_t flags;
        int level;
        uint16_t pixel;
        Rgb key;
        int want;
    };
    // Keys are compared after being cut to the depth's channel widths: at 15 bits (255, 3, 12)
    // becomes 31, 0, 1, and at 16 bits green has six bits, so 4 becomes 1. A Blend level of 0
    // still reports 1, so a blended surface stays hittable.
    const Case cases[] = {
        {8, DrawModeFlag::KeyIndex, 0, 7, {}, 0},
        {8, DrawModeFlag::KeyIndex, 0, 8, {}, 63},
        {15, DrawModeFlag::KeyColor, 0, uint16_t(31 << 10 | 1), {255, 3, 12}, 0}, // key cut to 5 bits
        {15, DrawModeFlag::KeyColor, 0, uint16_t(31 << 10 | 2), {255, 3, 12}, 63},
        {16, DrawModeFlag::KeyColor, 0, uint16_t(1 << 5), {0, 4, 0}, 0},
        {16, DrawModeFlag::KeyColor, 0, uint16_t(2 << 5), {0, 4, 0}, 63},
        {24, DrawModeFlag::Blend, 0, 0, {}, 1},
        {24, DrawModeFlag::Blend, 32, 0, {}, 32},
        {24, DrawModeFlag::Blend, 63, 0, {}, 63},
        {32, DrawModeFlag::AlphaMap, 0, 0, {}, 0}, // no mask attached: no alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " flags " << c.flags << " level " << c.level);
        // Depth 16 needs Memory, since a DibSection would make it 15 bits and move the green bits
        // that the pixel values rely on.
        Surface s(Rect::FromXywh(0, 0, 3, 2), c.depth, nullptr,
                  c.depth == 16 ? SurfaceKind::Memory : SurfaceKind::DibSection);
        // Sets the last pixel, (2, 1). At 24 and 32 bits just its first two bytes are written,
        // with zero, which suits those cases because their result does not depend on the colour.
        std::memcpy(s.Row(1) + 2 * BytesPerPixel(s.Depth()), &c.pixel, c.depth == 8 ? 1 : 2);
        DrawMode mode;
        mode.flags = c.flags;
        mode.level = uint8_t(c.level);
        mode.keyIndex = 7;
        mode.keyColor = c.key;
        s.SetDrawMode(mode);
        EXPECT_EQ(s.HitTest(2, 1), c.want);
        EXPECT_EQ(s.IsTransparentAt(2, 1), c.want == 0);
        // Column 3 is one past the width of 3. Points outside the image give 0 whatever the mode.
        EXPECT_EQ(s.HitTest(3, 1), 0);
        EXPECT_EQ(s.HitTest(-1, 0), 0);
    }
}

TEST(SurfaceTest, ConvertByteOrderPairs) {
    struct Case {
        int depth, from, to;
        std::vector<uint8_t> in, want;
    };
    // At 15 and 16 bits the two bytes are swapped or left alone; the bits are not regrouped
    // between 555 and 565. At 32 bits a full reversal carries the unused byte along, so 1, 2, 3, 4
    // becomes 4, 3, 2, 1, while the other reorderings write zero in the unused place, as in 3, 2,
    // 1, 0.
    const Case cases[] = {
        {15, Rgb555Swapped, Rgb555, {1, 2, 3, 4}, {2, 1, 4, 3}},
        {16, Rgb565, Rgb555Swapped, {1, 2, 3, 4}, {2, 1, 4, 3}},
        {16, Rgb555, Rgb565, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {24, Rgb24, Bgr24, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {32, Xbgr32, Rgbx32, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {32, Xrgb32, Bgrx32, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {32, Xbgr32, Xrgb32, {1, 2, 3, 4}, {3, 2, 1, 0}},
        {32, Xrgb32, Rgbx32, {1, 2, 3, 4}, {0, 1, 2, 3}},
        {32, Bgrx32, Xbgr32, {1, 2, 3, 4}, {2, 3, 4, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer = c.in;
        buffer.resize(8, 0xEE); // padding stays
        // Converts one row of 8 bytes. The last argument is the width in pixels, for example 6 / 3
        // = 2 for the 24-bit case, which leaves two padding bytes to check.
        Surface::ConvertByteOrder(buffer.data(), 8, 1, c.depth, PixelFormat(c.from), PixelFormat(c.to),
                                  int(c.in.size()) / BytesPerPixel(c.depth));
        std::vector<uint8_t> want = c.want;
        want.resize(8, 0xEE);
        EXPECT_EQ(buffer, want) << c.depth << " " << c.from << "->" << c.to;
    }
}

TEST(SurfaceTest, FlipClearAndFixIdentityIndices) {
    Surface s(Rect::FromXywh(0, 0, 2, 3), 8, nullptr, SurfaceKind::Memory);
    FillPattern(s, 5);
    const std::vector<uint8_t> before = Image(s);
    s.FlipRows();
    // The image is three rows of 2 bytes, so the last row starts at byte 4 and must now be on top.
    // Flipping again has to restore the original.
    EXPECT_EQ(std::vector<uint8_t>(s.Row(0), s.Row(0) + 2),
              std::vector<uint8_t>(before.begin() + 4, before.end()));
    s.FlipRows();
    EXPECT_EQ(Image(s), before);
    // A palette that needs no fix-up leaves the indices alone.
    PaletteRef identity(new Palette(PalettePreset::GreyRamp));
    s.SetPalette(identity.Get(), false);
    s.FixIdentityIndices();
    EXPECT_EQ(Image(s), before);
    s.Clear();
    EXPECT_EQ(Image(s), std::vector<uint8_t>(6, 0));
}

TEST(SurfaceTest, SetPaletteIgnoresEmptyPalettesAndRemapsOnRequest) {
    PaletteRef grey(new Palette(PalettePreset::GreyRamp));
    Surface s(Rect::FromXywh(0, 0, 3, 1), 8, grey.Get(), SurfaceKind::Memory);
    PaletteRef empty(new Palette());
    // An empty palette must not replace the one attached, even when remapping is asked for.
    s.SetPalette(empty.Get(), true);
    EXPECT_EQ(s.PaletteAttachment(), grey.Get());
    // Remapping keeps each pixel's colour under the new palette.
    Rgb reversed[256];
    // Entry i holds the grey 255 - i, the reverse of the ramp, so keeping a pixel's colour forces
    // its index to change: 0 has to move to about 255.
    for (int i = 0; i < 256; ++i) {
        reversed[i] = Rgb{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)};
    }
    // The setting is off only while this palette is built, and on again before the remap below.
    theIdentityPaletteFix = false;
    PaletteRef flipped(new Palette(reversed, 256));
    theIdentityPaletteFix = true;
    const uint8_t pixels[3] = {0, 100, 255};
    std::memcpy(s.Row(0), pixels, 3);
    DitherMode old = theDitherMode;
    // Nearest matching judges each pixel by itself, so the three can be checked separately. The
    // old mode is saved and put back because it is global.
    theDitherMode = DitherMode::Nearest;
    s.SetPalette(flipped.Get(), true);
    theDitherMode = old;
    EXPECT_EQ(s.PaletteAttachment(), flipped.Get());
    for (int x = 0; x < 3; ++x) {
        EXPECT_NEAR(flipped->Entry(s.Row(0)[x]).red, pixels[x], 4) << x;
    }
    // Only the local reference is left, which shows that the surface let go of the old palette
    // when it took the new one.
    EXPECT_EQ(grey.Get()->RefCounted::Count(), 1);
}

TEST(SurfaceTest, FillRectFillsOnlyTheImage) {
    Surface s(Rect::FromXywh(0, 0, 3, 2), 24, nullptr, SurfaceKind::DibSection);
    const Rgb red{255, 0, 0};
    // Reaches past the left, top and right edges but ends at row 1, so row 0 alone may change.
    const Rect all = Rect::FromLtrb(-5, -5, 50, 1);
    s.FillRect(&all, &red);
    // Red is the third byte of a pixel, so bytes 2 and 8 belong to the first and last pixels of
    // the row.
    EXPECT_EQ(s.Row(0)[2], 255);
    EXPECT_EQ(s.Row(0)[8], 255);
    EXPECT_EQ(s.Row(1)[2], 0);
    // Rows are 12 bytes for 9 bytes of pixels. Storage is bottom-up, so the second stored row is
    // image row 0, the one just filled, and its last byte is padding that an overlong fill would
    // hit.
    EXPECT_EQ(s.Pixels()[s.RowBytes() * 2 - 1], 0); // row padding untouched
}

// ---- reading pixels ----

TEST(SurfaceTest, ReadPixelsRowOrdersConversionsAndRefusals) {
    TempFolder folder;
    // Three rows of 2 pixels at 24 bits (code 5), rows padded to 8.
    std::vector<uint8_t> data;
    // Byte i of row y is 10 * y + i, so a value found later tells which row and byte it came from.
    // Bytes 6 and 7 are padding.
    for (int y = 0; y < 3; ++y) {
        for (int i = 0; i < 8; ++i) {
            data.push_back(uint8_t(i < 6 ? 10 * y + i : 0));
        }
    }
    ASSERT_TRUE(folder.WriteBytes("rows", data));
    const FileSpec rows(String(folder.PathOf("rows").c_str()));
    auto open = [](Stream& s) { return s.File() && s.File()->Open(FileAccessRead); };
    for (SurfaceKind kind : {SurfaceKind::Memory, SurfaceKind::DibSection}) {
        for (bool dataBottomUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " bottom-up data " << dataBottomUp);
            // The surface has one row more than the data, so the check on row 3 shows that reading
            // stops after the rows asked for.
            Surface s(Rect::FromXywh(0, 0, 2, 4), 24, nullptr, kind);
            ASSERT_EQ(s.RowBytes(), 8);
            Stream stream(rows, TypeCode(), TypeCode());
            ASSERT_TRUE(open(stream));
            // The result is the number of bytes taken from the stream, 3 rows of 8 with padding
            // included.
            EXPECT_EQ(s.ReadPixels(stream, 2, 3, 8, 24, Rgb24, dataBottomUp), 24);
            for (int y = 0; y < 3; ++y) {
                // With bottom-up data the first row in the file is the lowest of the three, so
                // image row 0 comes from data row 2.
                const int dataRow = dataBottomUp ? 2 - y : y;
                // Code 5 bytes (r, g, b) land as the surface's code 6 (b, g, r).
                EXPECT_EQ(s.Row(y)[0], 10 * dataRow + 2) << y;
                EXPECT_EQ(s.Row(y)[2], 10 * dataRow + 0) << y;
                EXPECT_EQ(s.Row(y)[5], 10 * dataRow + 3) << y;
            }
            EXPECT_EQ(s.Row(3)[0], 0);
        }
    }
    // Through the band path: 24-bit data into a 32-bit surface.
    {
        Surface s(Rect::FromXywh(0, 0, 2, 3), 32, nullptr, SurfaceKind::DibSection);
        Stream stream(rows, TypeCode(), TypeCode());
        ASSERT_TRUE(open(stream));
        EXPECT_EQ(s.ReadPixels(stream, 2, 3, 8, 24, Rgb24, true), 24);
        uint32_t v;
        // Reads the second pixel of the top row. The data is bottom-up, so it comes from file row
        // 2, bytes 3 to 5: 23, 24, 25 as red, green, blue.
        std::memcpy(&v, s.Row(0) + 4, 4);
        EXPECT_EQ(v, PackRgb(Rgb{23, 24, 25}, s.Format()));
    }
    // Through the band path at the same depth (the row bytes differ): the channels still take the
    // surface's order, at 24 bits (code 5 into 6) and at 32 (the same bytes as code 7 into 8), and
    // 8-bit values arrive as they are whichever 8-bit code the data names.
    for (SurfaceKind kind : {SurfaceKind::Memory, SurfaceKind::DibSection}) {
        Surface s8(Rect::FromXywh(0, 0, 3, 3), 8, nullptr, kind);
        // Three 8-bit pixels give rows of 4 bytes. If the surface's row bytes equalled the data's
        // 8, this would no longer test the path for differing row bytes.
        ASSERT_NE(s8.RowBytes(), 8);
        Stream in8(rows, TypeCode(), TypeCode());
        ASSERT_TRUE(open(in8));
        EXPECT_EQ(s8.ReadPixels(in8, 3, 3, 8, 8, Alpha8, false), 24);
        // Native words into a surface of swapped words.
        Surface s15(Rect::FromXywh(0, 0, 5, 3), 15, nullptr, SurfaceKind::Memory, Rgb555Swapped);
        ASSERT_EQ(s15.Format(), Rgb555Swapped);
        Stream in15(rows, TypeCode(), TypeCode());
        ASSERT_TRUE(open(in15));
        EXPECT_EQ(s15.ReadPixels(in15, 2, 3, 8, 15, Rgb555, false), 24);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(s8.Row(y)[x], 10 * y + x) << x << "," << y;
            }
            // The two bytes of each word change places: the file has 10 * y first, and the surface
            // holds 10 * y + 1 first.
            EXPECT_EQ(s15.Row(y)[0], 10 * y + 1) << y;
            EXPECT_EQ(s15.Row(y)[1], 10 * y) << y;
        }
        Surface s24(Rect::FromXywh(0, 0, 3, 3), 24, nullptr, kind);
        // The Memory surface is given 16 row bytes and the DibSection takes its default of 12, so
        // neither matches the 8 of the data.
        Surface s32(Rect::FromXywh(0, 0, 3, 3), 32, nullptr, kind, Xrgb32,
                    kind == SurfaceKind::Memory ? 16 : 0);
        ASSERT_NE(s24.RowBytes(), 8);
        ASSERT_NE(s32.RowBytes(), 8);
        Stream in24(rows, TypeCode(), TypeCode());
        Stream in32(rows, TypeCode(), TypeCode());
        ASSERT_TRUE(open(in24) && open(in32));
        EXPECT_EQ(s24.ReadPixels(in24, 2, 3, 8, 24, Rgb24, false), 24);
        EXPECT_EQ(s32.ReadPixels(in32, 2, 3, 8, 32, Xbgr32, false), 24);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(s24.Row(y)[0], 10 * y + 2) << y;
            EXPECT_EQ(s24.Row(y)[2], 10 * y + 0) << y;
            EXPECT_EQ(s24.Row(y)[5], 10 * y + 3) << y;
            uint32_t v;
            std::memcpy(&v, s32.Row(y), 4);
            // The fourth byte of the pixel in the file is 10 * y + 3, but PackRgb leaves the top
            // byte zero, so the conversion has to clear it.
            EXPECT_EQ(v, PackRgb(Rgb{uint8_t(10 * y), uint8_t(10 * y + 1), uint8_t(10 * y + 2)}, Xrgb32))
                << y;
        }
    }
    struct Bad {
        int width, rows, rowBytes, depth;
    };
    // In order: wider than the surface, more rows than it has, row bytes below the 6 that two
    // pixels need, an unsupported depth, no width, and negative row bytes. Each must return 0.
    const Bad bad[] = {{3, 3, 8, 24}, {2, 5, 8, 24}, {2, 3, 5, 24},
                       {2, 3, 8, 12}, {0, 3, 8, 24}, {2, 3, -8, 24}};
    for (const Bad& b : bad) {
        Surface s(Rect::FromXywh(0, 0, 2, 4), 24, nullptr, SurfaceKind::Memory);
        Stream stream(rows, TypeCode(), TypeCode());
        ASSERT_TRUE(open(stream));
        EXPECT_EQ(s.ReadPixels(stream, b.width, b.rows, b.rowBytes, b.depth, Rgb24, false), 0)
            << b.width << "x" << b.rows << " " << b.rowBytes << " " << b.depth;
    }
    // A short stream fails.
    ASSERT_TRUE(folder.WriteBytes("short", std::vector<uint8_t>(20, 1)));
    Surface s(Rect::FromXywh(0, 0, 2, 4), 24, nullptr, SurfaceKind::Memory);
    Stream stream(FileSpec(String(folder.PathOf("short").c_str())), TypeCode(), TypeCode());
    ASSERT_TRUE(open(stream));
    // Three rows need 24 bytes and the file has 20. The result is 0, not the count of the part
    // that could be read.
    EXPECT_EQ(s.ReadPixels(stream, 2, 3, 8, 24, Bgr24, false), 0);
}

// ---- alpha maps ----

namespace {

// Returns a new mask with one value throughout. The caller owns a reference and must Release it,
// which the tests do right after attaching the mask, since the holder keeps its own.
AlphaMask* FullMask(int width, int height, uint8_t value) {
    AlphaMask* mask = new AlphaMask(Rect::FromXywh(0, 0, width, height));
    for (int y = 0; y < height; ++y) {
        std::memset(mask->surface.Row(y), value, width);
    }
    return mask;
}

} // namespace

TEST(SurfaceTest, AlphaMapDrawsOnlyWhereTheMapHasValues) {
    Surface src(Rect::FromXywh(0, 0, 4, 3), 24, nullptr, SurfaceKind::DibSection);
    FillPattern(src, 12);
    AlphaMask* mask = FullMask(4, 3, 63);
    mask->xOffset = 2; // the map's (0, 0) sits at the surface's (-2, -1): columns 2-3, row 2 lie outside
    mask->yOffset = 1;
    src.SetAlphaMask(mask);
    mask->Release();
    EXPECT_EQ(src.Mode().flags, uint32_t(DrawModeFlag::AlphaMap));
    // Surface (x, y) looks up map (x + 2, y + 1). So (1, 1) reads the map's last cell, (3, 2),
    // while (2, 1) and (1, 2) fall just outside and count as transparent.
    EXPECT_EQ(src.HitTest(1, 1), 63);
    EXPECT_EQ(src.HitTest(2, 1), 0);
    EXPECT_EQ(src.HitTest(1, 2), 0);
    Surface dst(Rect::FromXywh(0, 0, 4, 3), 24, nullptr, SurfaceKind::Memory);
    src.DrawToSurface(dst, src.Bounds(), dst.Bounds());
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool covered = x < 2 && y < 2;
            const uint8_t* d = dst.Row(y) + 3 * x;
            if (covered) {
                EXPECT_EQ(std::memcmp(d, src.Row(y) + 3 * x, 3), 0) << x << "," << y;
            } else {
                EXPECT_EQ(d[0] | d[1] | d[2], 0) << x << "," << y;
            }
        }
    }
    // A map of another size is dropped when the mode is set.
    AlphaMask* small = FullMask(2, 2, 63);
    DrawMode mode;
    mode.SetAlphaMask(small);
    small->Release();
    src.SetDrawMode(mode);
    // The 2x2 map does not fit the 4x3 surface, so the flag goes together with the map. A flag
    // left set would promise alpha that is not there.
    EXPECT_EQ(src.Mode().flags, 0u);
    EXPECT_EQ(src.Mode().AlphaMaskAttachment(), nullptr);
}

TEST(SurfaceTest, CopyConstructorCopiesPixelsModeAndAClippedAlphaMap) {
    PaletteRef palette(new Palette(PalettePreset::Default));
    Surface src(Rect::FromXywh(0, 0, 5, 4), 8, palette.Get(), SurfaceKind::DibSection);
    FillPattern(src, 13);
    AlphaMask* mask = FullMask(5, 4, 0);
    // A single marked cell in a zero map shows where the copy's clipping puts it.
    mask->surface.Row(2)[3] = 40;
    DrawMode mode;
    mode.flags = DrawModeFlag::KeyIndex;
    mode.keyIndex = 7;
    mode.SetAlphaMask(mask);
    mask->Release();
    src.SetDrawMode(mode);
    // The copy starts at source (2, 1), so the marked cell (3, 2) has to turn up at (1, 1).
    const Rect clip = Rect::FromLtrb(2, 1, 5, 4);
    Surface copy(src, &clip);
    EXPECT_EQ(copy.Width(), 3);
    EXPECT_EQ(copy.Height(), 3);
    EXPECT_EQ(copy.Kind(), SurfaceKind::DibSection);
    EXPECT_EQ(copy.PaletteAttachment(), palette.Get());
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(std::memcmp(copy.Row(y), src.Row(1 + y) + 2, 3), 0) << y;
    }
    EXPECT_EQ(copy.Mode().flags, uint32_t(DrawModeFlag::KeyIndex | DrawModeFlag::AlphaMap));
    AlphaMask* copied = copy.Mode().AlphaMaskAttachment();
    ASSERT_NE(copied, nullptr);
    // The copy must own a separate mask, already cut to the clip. The source still holds the
    // original, so the two addresses can be compared.
    EXPECT_NE(copied, mask);
    EXPECT_EQ(copied->AlphaAt(1, 1), 40);
    EXPECT_EQ(copied->AlphaAt(0, 0), 0);
    EXPECT_EQ(src.Mode().flags, uint32_t(DrawModeFlag::KeyIndex | DrawModeFlag::AlphaMap));

    // A clip reaching past the source: pixels and map both start at the part inside it.
    const Rect wide = Rect::FromLtrb(-2, -1, 4, 3);
    Surface part(src, &wide);
    EXPECT_EQ(part.Width(), 4);
    EXPECT_EQ(part.Height(), 3);
    AlphaMask* partMask = part.Mode().AlphaMaskAttachment();
    ASSERT_NE(partMask, nullptr);
    // The clip is cut to (0, 0)-(4, 3) before anything is copied, so the marked cell stays at (3,
    // 2) instead of shifting by the 2 columns and 1 row that lie outside.
    EXPECT_EQ(partMask->Width(), 4);
    EXPECT_EQ(partMask->Height(), 3);
    EXPECT_EQ(partMask->AlphaAt(3, 2), 40);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(std::memcmp(part.Row(y), src.Row(y), 4), 0) << y;
    }
}

namespace {

// Stores the four edges as given, with no arithmetic that extreme values could overflow.
Rect Box(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Rect r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

} // namespace

// Rect pairs far outside both surfaces (as text drawn before the origin makes) clip without
// overflowing, and the part that lands keeps source and destination in step.
TEST(ClipRectPairTest, ExtremeRectsClipWithoutOverflow) {
    constexpr int32_t Min = INT32_MIN;
    constexpr int32_t Max = INT32_MAX;
    // The second case shows the step: cutting 3 columns and 2 rows off the source moves the
    // destination's corner to (3, 2). In the extreme cases even a width exceeds 32 bits, as Max -
    // (Min + 5) is 4294967290, and the shift needed to bring one rect inside pushes the other out,
    // so nothing is drawn.
    struct Case {
        Rect src, dst;
        bool drawn;
        Rect wantSrc, wantDst;
    } cases[] = {
        {Box(0, 0, 10, 10), Box(5, 5, 15, 15), true, Box(0, 0, 10, 10), Box(5, 5, 15, 15)},
        {Box(-3, -2, 10, 10), Box(0, 0, 13, 12), true, Box(0, 0, 10, 10), Box(3, 2, 13, 12)},
        {Box(Min, Min, 10, 10), Box(0, 0, 20, 20), false, {}, {}},
        {Box(0, 0, 10, 10), Box(Min, Min, Max, Max), false, {}, {}},
        {Box(Min + 5, 0, Max, 10), Box(-5, 0, Max, 10), false, {}, {}},
        {Box(0, 0, Max, Max), Box(Min + 1, Min + 1, Max, Max), false, {}, {}},
        {Box(Max - 1, 0, Max, 1), Box(Min, 0, 1, 1), false, {}, {}},
    };
    for (const Case& c : cases) {
        // ClipRectPair changes both rects in place, so it works on copies. The source is bounded
        // by 16x16 and the destination by 32x32.
        Rect s = c.src, d = c.dst;
        const bool drawn = ClipRectPair(s, 16, 16, d, 32, 32);
        EXPECT_EQ(drawn, c.drawn);
        // The rects are compared only when something is drawn; what they hold after a refusal is
        // not part of the contract tested here.
        if (drawn && c.drawn) {
            EXPECT_EQ(s, c.wantSrc);
            EXPECT_EQ(d, c.wantDst);
        }
    }
}
