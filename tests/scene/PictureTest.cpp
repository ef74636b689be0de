/*
 * These tests drive Picture through its public calls and check hit areas, reported events, sizing,
 * drawing, scaling and loading. Images are mostly built in memory and handed to a picture, which
 * takes its own reference, so a test may release its own at once and still reach the image through
 * the picture. Drawing goes through a DrawPort onto the scene's 15-bit buffer, and results are
 * read back from that buffer pixel by pixel. The later tests share a fixture that writes image
 * entries to a container file and opens it through the global theMsfFile, so entries must be added
 * before the file is opened.
 */
#include "scene/Picture.h"

#include "framework/MsfFile.h"
#include "framework/String.h"
#include "graphics/AlphaMask.h"
#include "graphics/ImageReader.h"
#include "graphics/Scaling.h"
#include "tests/scene/SceneSupport.h"
#include "tests/support/TempFolder.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace scenetest;

// Three 10x8 frames: frame f is the value 0x0100 * (f + 1), with a keyed column x = 9 and a keyed
// pixel at (2, 3).
PictureResource* ThreeFrames() {
    // The frames are 0x0100, 0x0200 and 0x0300, so one pixel read back tells which frame was used.
    // The keyed places are the same in each frame.
    return MakePicture(10, 8, 3, [](int x, int y, int f) {
        return (x == 9 || (x == 2 && y == 3)) ? kKey555 : uint16_t(0x0100 * (f + 1));
    });
}

// The picture stands at (100, 50) with a 20x20 rect, so x runs from 100 to 119 and y from 50 to
// 69, while a frame reaches only to (109, 57). A hit needs a point that is inside the rect, inside
// the frame and not on a key pixel.
TEST(PictureTest, HitTestIsPixelExactAndExcludesTheFarEdges) {
    Scene scene;
    PictureResource* image = ThreeFrames();
    // Fixed 20x20: wider and higher than its 10x8 image.
    Picture picture(5, image, 100, 50, 0, 20, 20, scene.parent);
    image->Release();
    struct Case {
        int x, y, frame;
        bool hit;
    } cases[] = {
        {100, 50, 0, true},  // top-left corner
        {108, 57, 0, true},  // last opaque pixel
        {102, 53, 0, false}, // key pixel
        {109, 50, 0, false}, // keyed column
        {110, 50, 0, false}, // beyond the image, inside the rect
        {100, 58, 0, false}, // below the frame, inside the rect (the next frame's rows)
        {99, 50, 0, false},  // left of the rect
        {120, 50, 0, false}, // right edge of the rect
        {100, 70, 0, false}, // bottom edge of the rect
        {100, 50, 5, true},  // beyond the frames: the last one
        {100, 50, -1, true}, // negative: the first one
    };
    for (const Case& c : cases) {
        picture.frameIndex = c.frame;
        EXPECT_EQ(picture.HitTest(Point{c.x, c.y}), c.hit) << c.x << "," << c.y << " frame " << c.frame;
    }
    // HitTest also leaves the image's currentFrame on the frame it tested. With three frames, 5 is
    // limited to 2 and -1 is raised to 0.
    picture.frameIndex = 5;
    picture.HitTest(Point{100, 50});
    EXPECT_EQ(picture.Image()->currentFrame, 2);
    picture.frameIndex = -1;
    picture.HitTest(Point{100, 50});
    EXPECT_EQ(picture.Image()->currentFrame, 0);
}

TEST(PictureTest, AnAncestorsClipCutsTheHitArea) {
    Scene scene;
    // The parent ends at x = 105 while the picture covers 100 to 109. Column 104 is therefore the
    // last one that can be hit, although the image is opaque further right.
    scene.parent->rect = Rect::FromXywh(0, 0, 105, 480);
    scene.parent->clipsChildren = true;
    PictureResource* image = SolidPicture(10, 10, 0x1234);
    Picture picture(5, image, 100, 0, 0, 0, 0, scene.parent);
    image->Release();
    EXPECT_TRUE(picture.HitTest(Point{104, 5}));
    EXPECT_FALSE(picture.HitTest(Point{105, 5}));
}

TEST(PictureTest, FrameCountsBelowOneFromFileDataMeanOneFrame) {
    Scene scene;
    for (int count : {0, -3}) {
        PictureResource* image = SolidPicture(4, 4, 0x1234);
        // The count is overwritten before the picture sees the image. Limiting an index to count -
        // 1 would give -1 or -4 here, so the count has to be treated as at least 1 first.
        image->frameCount = count;
        Picture picture(5, image, 0, 0, 0, 0, 0, scene.parent);
        image->Release();
        // Index 2 lies past the single frame, so hit test and drawing must both fall back to frame
        // 0.
        picture.frameIndex = 2;
        EXPECT_TRUE(picture.HitTest(Point{1, 1})) << count;
        EXPECT_EQ(image->currentFrame, 0) << count;
        DrawPort port(&scene.host.buffer);
        picture.Draw(&port, nullptr);
        EXPECT_EQ(Pixel15(scene.host.buffer, 1, 1), 0x1234) << count;
    }
}

TEST(PictureTest, PressAndClickAreReportedUpWithTheId) {
    Scene scene;
    PictureResource* image = ThreeFrames();
    new Picture(42, image, 100, 50, 0, 0, 0, scene.parent);
    image->Release();

    EXPECT_TRUE(scene.Down(103, 52));
    ASSERT_NE(theCapturedView, nullptr);
    // The press point is kept relative to the picture: (103, 52) minus (100, 50) is (3, 2).
    EXPECT_EQ(static_cast<Picture*>(theCapturedView)->pressPoint, (Point{3, 2}));
    EXPECT_TRUE(scene.Up(104, 54));
    // Each pair is an event code and the picture's id: 17 for the press, 18 for the click that
    // follows a release on the picture.
    EXPECT_EQ(scene.parent->events, (std::vector<std::pair<int, int>>{{17, 42}, {18, 42}}));
    scene.parent->events.clear();

    // Released outside (and on a key pixel): pressed only, and the release is not handled.
    EXPECT_TRUE(scene.Down(103, 52));
    EXPECT_FALSE(scene.Up(300, 300));
    EXPECT_TRUE(scene.Down(103, 52));
    // Point (102, 53) is image pixel (2, 3), which is keyed. The release goes through the same
    // pixel test as the press, so being inside the rect is not enough for a click.
    EXPECT_FALSE(scene.Up(102, 53));
    // Two presses leave two 17s and no 18. Take must also empty the list, since the check at the
    // end expects no events at all.
    EXPECT_EQ(scene.parent->Take(), (std::vector<int>{17, 17}));

    // A press on a key pixel falls through to what lies behind.
    EXPECT_FALSE(scene.Down(102, 53));
    EXPECT_TRUE(scene.parent->events.empty());
}

TEST(PictureTest, SizeFollowsTheImageUnlessFixed) {
    Scene scene;
    PictureResource* small = SolidPicture(10, 8, 0x1111);
    PictureResource* large = SolidPicture(30, 20, 0x2222);

    // Only the height is given here. A size is fixed only when both width and height are set, so
    // the 40 is ignored and the rect becomes 10x8 like the image.
    Picture sized(1, small, 5, 6, 0, 0, 40, scene.parent);
    EXPECT_EQ(sized.rect, Rect::FromXywh(5, 6, 10, 8));
    EXPECT_TRUE(sized.SetImage(large, false));
    EXPECT_EQ(sized.rect, Rect::FromXywh(5, 6, 30, 20));

    Picture fixed(2, large, 100, 100, 0, 12, 12, scene.parent);
    EXPECT_EQ(fixed.rect, Rect::FromXywh(100, 100, 12, 12));
    // A fixed picture keeps its 12x12 rect whichever image it gets, smaller or larger.
    fixed.SetImage(small, false);
    EXPECT_EQ(fixed.rect, Rect::FromXywh(100, 100, 12, 12));

    // The id is one above what 16 bits can hold, and it yields no image. The rect still takes the
    // given 9x9 size, but nothing in it can be hit.
    Picture none(3, 0x10000, 7, 7, 0, 9, 9, scene.parent);
    EXPECT_EQ(none.Image(), nullptr);
    EXPECT_EQ(none.rect, Rect::FromXywh(7, 7, 9, 9));
    EXPECT_FALSE(none.HitTest(Point{8, 8}));
    small->Release();
    large->Release();
}

// The 30x20 image is cut, not shrunk: columns 100 to 111 and rows 100 to 109 are painted, and
// column 112 and row 110 stay 0.
TEST(PictureTest, FixedSizeDrawsFromTheTopLeftClippedToTheRect) {
    Scene scene;
    PictureResource* image = SolidPicture(30, 20, 0x2222);
    Picture picture(2, image, 100, 100, 0, 12, 10, scene.parent);
    image->Release();
    DrawPort port(&scene.host.buffer);
    picture.Draw(&port, nullptr);
    EXPECT_EQ(Pixel15(scene.host.buffer, 100, 100), 0x2222);
    EXPECT_EQ(Pixel15(scene.host.buffer, 111, 109), 0x2222);
    EXPECT_EQ(Pixel15(scene.host.buffer, 112, 105), 0);
    EXPECT_EQ(Pixel15(scene.host.buffer, 105, 110), 0);
    // Cut further by the rect asked for.
    scene.host.buffer.Clear();
    const Rect part = Rect::FromXywh(104, 104, 100, 100);
    picture.Draw(&port, &part);
    // The first draw painted this pixel, so it reads 0 only because the buffer was cleared in
    // between. What remains is the overlap of both rects, starting at (104, 104).
    EXPECT_EQ(Pixel15(scene.host.buffer, 103, 104), 0);
    EXPECT_EQ(Pixel15(scene.host.buffer, 104, 104), 0x2222);
}

TEST(PictureTest, SettingTheSameImageChangesNothing) {
    Scene scene;
    PictureResource* image = SolidPicture(10, 10, 0x1111);
    auto* picture = new Picture(1, image, 0, 0, 0, 0, 0, scene.parent);
    // The count is taken after construction, so only ports opened by SetImage can change it.
    const int ports = scene.host.portsOpened;
    // With true as second argument a changed image is drawn at once, which opens a port. The same
    // image returns false before any drawing.
    EXPECT_FALSE(picture->SetImage(image, true));
    EXPECT_EQ(scene.host.portsOpened, ports);
    PictureResource* other = SolidPicture(10, 10, 0x2222);
    EXPECT_TRUE(picture->SetImage(other, true));
    EXPECT_GT(scene.host.portsOpened, ports);
    EXPECT_EQ(Pixel15(scene.host.buffer, 3, 3), 0x2222);
    // The picture holds its own references: the first image is free again.
    EXPECT_EQ(image->Count(), 1);
    // The two references are the test's own and the picture's.
    EXPECT_EQ(other->Count(), 2);
    image->Release();
    other->Release();
}

TEST(PictureTest, TransparentFlagFollowsTheFirstSurfacesDrawMode) {
    Scene scene;
    PictureResource* keyed = ThreeFrames();
    PictureResource* plain = SolidPicture(4, 4, 1);
    Picture picture(1, plain, 0, 0, 0, 0, 0, scene.parent);
    EXPECT_FALSE(picture.IsTransparent());
    EXPECT_FALSE(picture.transparent);
    // The transparent field is stored, so SetImage has to refresh it along with the image.
    // Otherwise it would keep the value of the unkeyed image.
    picture.SetImage(keyed, false);
    EXPECT_TRUE(picture.IsTransparent());
    EXPECT_TRUE(picture.transparent);
    keyed->Release();
    plain->Release();
}

TEST(PictureTest, DrawsTheSelectedFrame) {
    Scene scene;
    PictureResource* image = ThreeFrames();
    Picture picture(1, image, 10, 10, 0, 0, 0, scene.parent);
    image->Release();
    DrawPort port(&scene.host.buffer);
    for (int frame : {0, 1, 2}) {
        picture.frameIndex = frame;
        picture.Draw(&port, nullptr);
        EXPECT_EQ(Pixel15(scene.host.buffer, 10, 10), 0x0100 * (frame + 1));
        // Key pixels leave what was there.
        EXPECT_EQ(Pixel15(scene.host.buffer, 19, 10), 0);
    }
}

TEST(PictureTest, ScaledCopyStretchesTheImageOverTheRect) {
    Scene scene;
    // 4x2, each pixel its own value; scaled to 8x4 (exactly 2x, drawn with linear mixing).
    PictureResource* image = MakePicture(
        4, 2, 1, [](int x, int y, int) { return uint16_t((x * 8) << 10 | (y * 8) << 5); }, false);
    Picture picture(1, image, 0, 0, 0, 8, 4, scene.parent);
    image->Release();
    picture.SetScaleToRect(true);
    // The scale mode is a global shared by other drawing. If Draw changes it for the stretch, it
    // must put it back.
    const int before = theDoubleScaleMode;
    DrawPort port(&scene.host.buffer);
    picture.Draw(&port, nullptr);
    EXPECT_EQ(theDoubleScaleMode, before);
    ASSERT_NE(picture.ScaledCopy(), nullptr);
    EXPECT_EQ(picture.ScaledCopy()->Bounds(), Rect::FromXywh(0, 0, 8, 4));
    // The corners keep their pixels; the middle is mixed.
    EXPECT_EQ(Pixel15(scene.host.buffer, 0, 0), 0);
    // The far corner comes from source pixel (3, 1): 3 * 8 = 24 in the top component and 1 * 8 = 8
    // in the middle one.
    EXPECT_EQ(Pixel15(scene.host.buffer, 7, 3), (24 << 10 | 8 << 5));
    // The centre of column 3 maps to (3 + 0.5) / 2 - 0.5 = 1.25 in the source. That gives 8 * 3/4
    // + 16 * 1/4 = 10.
    EXPECT_EQ(Pixel15(scene.host.buffer, 3, 0) >> 10, 10); // between 8 and 16, weighted 3/4
    // This point lies outside the 4x2 source, so the hit can only come from testing at the scaled
    // size.
    EXPECT_TRUE(picture.HitTest(Point{7, 3}));
    EXPECT_FALSE(picture.HitTest(Point{8, 3}));
}

TEST(PictureTest, ScaledCopyOfAnAlphaMappedImage) {
    Scene scene;
    PictureResource* image = SolidPicture(4, 4, 0x7FFF);
    auto* mask = new AlphaMask(Rect::FromXywh(0, 0, 4, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            mask->surface.Row(y)[x] = 63;
        }
    }
    image->FirstSurface()->SetAlphaMask(mask);
    // The surface keeps its own reference to the mask, so the test's can go.
    mask->Release();
    Picture picture(1, image, 0, 0, 0, 8, 8, scene.parent);
    picture.SetScaleToRect(true);
    DrawPort port(&scene.host.buffer);
    picture.Draw(&port, nullptr);
    ASSERT_NE(picture.ScaledCopy(), nullptr);
    AlphaMask* scaled = picture.ScaledCopy()->FirstSurface()->Mode().AlphaMaskAttachment();
    ASSERT_NE(scaled, nullptr);
    // Position (7, 7) does not exist in the 4x4 source mask, so the mask was stretched along with
    // the pixels.
    EXPECT_EQ(scaled->AlphaAt(7, 7), 63);
    EXPECT_EQ(Pixel15(scene.host.buffer, 7, 7), 0x7FFF);

    // Without a mask of its own the copy gets none to hide it behind.
    image->FirstSurface()->SetAlphaMask(nullptr);
    DrawMode mode = image->FirstSurface()->Mode();
    // The flag now announces an alpha map while no mask is attached. Scaling has to check the
    // attachment itself, not just the flag.
    mode.flags |= DrawModeFlag::AlphaMap;
    image->FirstSurface()->SetDrawMode(mode);
    Picture bare(2, image, 0, 0, 0, 8, 8, scene.parent);
    bare.SetScaleToRect(true);
    bare.Draw(&port, nullptr);
    ASSERT_NE(bare.ScaledCopy(), nullptr);
    EXPECT_EQ(bare.ScaledCopy()->FirstSurface()->Mode().AlphaMaskAttachment(), nullptr);
    image->Release();
}

// Pictures from a container: good entries load; damaged ones give an empty picture.
class PictureEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDepth = theImageLoadDepth;
        theImageLoadDepth = -1;
    }
    // Both globals outlive the test. Closing the file here, before the members are destroyed, also
    // means the temporary folder still exists at that moment.
    void TearDown() override {
        theMsfFile->Close();
        theImageLoadDepth = savedDepth;
    }
    // Call this after the last msf.Add, as it writes the file and then opens it. A failed ASSERT
    // leaves only this helper, not the calling test.
    void Open() {
        const std::string path = folder.PathOf("pictures.msf");
        ASSERT_TRUE(msf.WriteTo(path));
        ASSERT_TRUE(theMsfFile->Open(FileSpec(String(path.c_str()))));
    }
    static PictureWriter::Layer Layer15(int width, int height, int frames) {
        PictureWriter::Layer l;
        l.width = width;
        // Frames are stacked downwards in one layer, so 6x4 with two frames is stored as 6x8.
        l.height = height * frames;
        l.depth = 15;
        l.format = Rgb555;
        l.frameCount = frames;
        for (int i = 0; i < width * height * frames; ++i) {
            // Low byte first: the two bytes form the pixel 0x1234.
            l.pixels.push_back(0x34);
            l.pixels.push_back(0x12);
        }
        return l;
    }
    TempFolder folder;
    MsfWriter msf;
    int savedDepth = 0;
};

TEST_F(PictureEntryTest, LoadsByResourceId) {
    msf.Add(2000, TypeCode("RIX "), PictureWriter::Rix({Layer15(6, 4, 2)}));
    Open();
    Scene scene;
    Picture picture(1, 2000, 10, 10, 0, 0, 0, scene.parent);
    ASSERT_NE(picture.Image(), nullptr);
    // The height is that of one frame, 4, not the 8 rows stored.
    EXPECT_EQ(picture.rect, Rect::FromXywh(10, 10, 6, 4));
    // The picture holds the only reference to an image it loaded by id.
    EXPECT_EQ(picture.Image()->Count(), 1);
    EXPECT_TRUE(picture.HitTest(Point{15, 13}));
    DrawPort port(&scene.host.buffer);
    picture.Draw(&port, nullptr);
    EXPECT_EQ(Pixel15(scene.host.buffer, 15, 13), 0x1234);
}

TEST_F(PictureEntryTest, DamagedEntriesGiveAPictureThatDrawsNothingAndIsNeverHit) {
    using namespace PictureWriter;
    struct Damage {
        size_t field;
        int value;
        bool wide;
    } damages[] = {
        {Field::Width, 0, false},
        {Field::Height, 0, false},
        {Field::Width, -5, false},
        {Field::Height, -5, false},
        {Field::Width, 30000, false},
        {Field::Height, 30000, false},
        {Field::FrameCount, 30000, false},
        {Field::PixelOffset, -1, true},
        {Field::PixelBytes, 0x7FFFFFFF, true},
        {Field::PixelOffset, 0x7FFFFFF0, true},
    };
    const size_t record = 0; // the first layer record
    int id = 3000;
    // Each entry is a sound 6x4 image with a single field overwritten, and ids follow the table's
    // order, so entry i is 3000 + i. The wide flag picks a 32-bit write for offsets and byte
    // counts, 16-bit otherwise.
    for (const Damage& d : damages) {
        Bytes entry = Rix({Layer15(6, 4, 1)});
        if (d.wide) {
            Put32(entry, record + d.field, d.value);
        } else {
            Put16(entry, record + d.field, d.value);
        }
        msf.Add(uint16_t(id++), TypeCode("RIX "), entry);
    }
    Open();
    Scene scene;
    for (int i = 0; i < int(std::size(damages)); ++i) {
        SCOPED_TRACE(i);
        Picture picture(1, 3000 + i, 10, 10, 0, 0, 0, scene.parent);
        // Clearing for each entry keeps one picture's pixels from being counted against the next.
        scene.host.buffer.Clear();
        DrawPort port(&scene.host.buffer);
        picture.Draw(&port, nullptr);
        bool hit = false;
        int drawn = 0;
        // The 20x20 area is larger than the undamaged 6x4 image, so pixels drawn somewhat beyond
        // its size are noticed too.
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                hit = hit || picture.HitTest(Point{10 + x, 10 + y});
                drawn += Pixel15(scene.host.buffer, 10 + x, 10 + y) != 0;
            }
        }
        EXPECT_FALSE(hit);
        EXPECT_EQ(drawn, 0);
    }
}

} // namespace
