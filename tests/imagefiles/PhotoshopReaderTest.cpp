/*
 * Writes Photoshop documents from a description and reads them back, either through a loaded
 * picture or through the reader itself. Image index -1 means the merged image and indices from 0
 * mean layers, which a loaded picture chains as surfaces in file order. The merged image uses
 * document coordinates, while a layer's surface starts at its own corner and keeps the distance in
 * its offset. The last tests feed cut files and unusable surfaces.
 */
#include "imagefiles/PhotoshopReader.h"

#include "graphics/AlphaMask.h"
#include "tests/imagefiles/ImageFileFixture.h"

#include <limits>

namespace {

using namespace ImageFileWriter;

class PhotoshopReaderTest : public ImageFileTest {};

// Plane p of a width x height RGB image: (x + 10 y + 50 p).
std::vector<Bytes> Planes(int width, int height, int count) {
    std::vector<Bytes> planes;
    for (int p = 0; p < count; ++p) {
        Bytes plane;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                plane.push_back(uint8_t(x + 10 * y + 50 * p));
            }
        }
        planes.push_back(plane);
    }
    return planes;
}

// Within this namespace the plain name Rgb means this function, which is why the colour type is
// written ::Rgb in the tests below.
Psd Rgb(int width, int height, bool packBits) {
    Psd psd;
    psd.width = width;
    psd.height = height;
    psd.planes = Planes(width, height, 3);
    psd.packBits = packBits;
    return psd;
}

TEST_F(PhotoshopReaderTest, MergedRgbRawAndPackBitsInBothByteOrders) {
    for (bool packBits : {false, true}) {
        Psd psd = Rgb(5, 3, packBits);
        psd.planes[1].assign(15, 77); // long runs
        auto r = Open(WritePsd(psd), TypeCode("8BIM"));
        ASSERT_EQ(r.header, 0);
        // One reader decodes the same image twice, so a decode must not use up the data for the
        // next one.
        for (PixelFormat format : {Rgb24, Bgr24}) {
            Surface s(Rect::FromXywh(0, 0, 5, 3), 24, nullptr, SurfaceKind::Memory, format);
            ASSERT_EQ(r.reader->Decode(s, LoadFlag::Pixels, -1, 0), 0);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 5; ++x) {
                    // Red and blue swap ends between the two formats and green stays in the
                    // middle. Blue comes from plane 2, which is always 2 * 50 above red.
                    const uint8_t* p = s.Row(y) + 3 * x;
                    const uint8_t red = uint8_t(x + 10 * y);
                    EXPECT_EQ(p[format == Rgb24 ? 0 : 2], red) << packBits << format;
                    EXPECT_EQ(p[1], 77);
                    EXPECT_EQ(p[format == Rgb24 ? 2 : 0], uint8_t(red + 100));
                }
            }
        }
    }
}

TEST_F(PhotoshopReaderTest, GreyAndIndexedDocumentsCarryTheirColours) {
    Psd grey;
    grey.mode = 1;
    grey.channels = 1;
    grey.width = 4;
    grey.height = 2;
    grey.planes = Planes(4, 2, 1);
    auto picture = Load(WritePsd(grey), "psd");
    ASSERT_NE(picture->FirstSurface(), nullptr);
    // The sample is 3 + 10 * 1 = 13, repeated in all three colours.
    EXPECT_EQ(At24(*picture->FirstSurface(), 3, 1), (::Rgb{13, 13, 13}));

    Psd indexed = grey;
    indexed.mode = 2;
    indexed.palette = {{10, 20, 30}, {40, 50, 60}};
    // One index per pixel, four to a row: pixel (1, 0) holds index 1 and pixel (3, 1), the last
    // byte, holds index 0.
    indexed.planes = {Bytes{0, 1, 1, 0, 1, 1, 0, 0}};
    auto colours = Load(WritePsd(indexed), "psd");
    ASSERT_NE(colours->FirstSurface(), nullptr);
    EXPECT_EQ(At24(*colours->FirstSurface(), 1, 0), (::Rgb{40, 50, 60}));
    EXPECT_EQ(At24(*colours->FirstSurface(), 3, 1), (::Rgb{10, 20, 30}));
}

TEST_F(PhotoshopReaderTest, CmykSamplesAreStoredAsRemainingInk) {
    Psd cmyk;
    cmyk.mode = 4;
    cmyk.channels = 4;
    cmyk.width = 3;
    cmyk.height = 1;
    // White (no ink), full black, full cyan; stored as 255 minus the ink.
    cmyk.planes = {Bytes{255, 255, 0}, Bytes{255, 255, 255}, Bytes{255, 255, 255}, Bytes{255, 0, 255}};
    auto picture = Load(WritePsd(cmyk), "psd");
    const Surface* s = picture->FirstSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(At24(*s, 0, 0), (::Rgb{255, 255, 255}));
    EXPECT_EQ(At24(*s, 1, 0), (::Rgb{0, 0, 0}));
    const ::Rgb cyan = At24(*s, 2, 0);
    EXPECT_LE(cyan.red, 2);
    EXPECT_EQ(cyan.green, 255);
    EXPECT_EQ(cyan.blue, 255);

    // The conversion takes the ink itself, 0 for none, the opposite of what the file stores. The
    // first pixel is all black ink and the second has no ink, so rgb[5] is the second pixel's
    // blue.
    uint8_t ink[8] = {0, 0, 0, 255, 0, 0, 0, 0}, rgb[6];
    ASSERT_TRUE(CmykToRgb(ink, rgb, Rgb24, 2, 1, 0));
    EXPECT_EQ(rgb[0], 0) << "K = 255 is black";
    EXPECT_EQ(rgb[5], 255) << "no ink is white";
}

// A 6 x 4 document with one layer. Right and bottom are exclusive, so the layer covers columns 2
// to 4 and rows 1 to 2, and each of its channels needs 6 bytes.
Psd Layered() {
    Psd psd = Rgb(6, 4, false);
    PsdLayerData layer;
    layer.top = 1;
    layer.left = 2;
    layer.bottom = 3;
    layer.right = 5;
    for (int id : {0, 1, 2}) {
        layer.channels.push_back({id, Bytes(6, uint8_t(100 + id)), id == 1});
    }
    // Transparency after the colour planes, as ImageMagick writes it.
    layer.channels.push_back({-1, Bytes{255, 128, 0, 255, 255, 255}, false});
    psd.layers = {layer};
    return psd;
}

TEST_F(PhotoshopReaderTest, LayersGiveTheirPixelsTransparencyAndOpacity) {
    Psd psd = Layered();
    psd.layers[0].opacity = 128;
    PsdLayerData hidden = psd.layers[0];
    hidden.flags = 2;
    hidden.opacity = 255;
    psd.layers.push_back(hidden);
    // The sign of the layer count does not change how many layers there are, so both files must
    // give the same surfaces.
    for (bool negative : {false, true}) {
        psd.negativeLayerCount = negative;
        auto picture = Load(WritePsd(psd), "psd", 24);
        const Surface* s = picture->FirstSurface();
        ASSERT_NE(s, nullptr) << negative;
        EXPECT_EQ(s->Width(), 3);
        EXPECT_EQ(s->Height(), 2);
        EXPECT_EQ(s->offset.x, 2);
        EXPECT_EQ(s->offset.y, 1);
        // Coordinates are relative to the layer, so this is document pixel (3, 2).
        EXPECT_EQ(At24(*s, 1, 1), (::Rgb{100, 101, 102}));
        EXPECT_TRUE(s->Mode().flags & DrawModeFlag::Blend);
        // Opacity 128 out of 255 becomes level 32. It goes into the draw mode and not into the
        // mask, whose first pixel below is still 63 for a stored 255.
        EXPECT_EQ(s->Mode().level, 32);
        AlphaMask* mask = s->GetAlphaMask();
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->AlphaAt(0, 0), 63);
        EXPECT_EQ(mask->AlphaAt(1, 0), 32);
        EXPECT_EQ(mask->AlphaAt(2, 0), 0);
        // The caller has to release the mask that GetAlphaMask hands out.
        mask->Release();
        const Surface* second = static_cast<const Surface*>(s->next);
        ASSERT_NE(second, nullptr);
        EXPECT_FALSE(second->visible);
        EXPECT_FALSE(second->Mode().flags & DrawModeFlag::Blend);
    }
}

// Groups and adjustments have no pixels; they may be placed anywhere, the ends of the range too.
TEST_F(PhotoshopReaderTest, LayersWithoutPixelsStayHidden) {
    const int hi = std::numeric_limits<int32_t>::max(), lo = std::numeric_limits<int32_t>::min();
    for (const Point& at : {Point{3, 2}, Point{hi, hi}, Point{lo, hi}, Point{hi, lo}}) {
        Psd psd = Layered();
        PsdLayerData group;
        group.top = group.bottom = at.y;
        group.left = group.right = at.x;
        // Placed first, the group becomes image 0 and the first surface, and the layer with pixels
        // follows it.
        psd.layers.insert(psd.layers.begin(), group);
        const Bytes file = WritePsd(psd);
        auto r = Open(file, TypeCode("8BIM"));
        ASSERT_EQ(r.header, 0);
        Rect bounds;
        r.reader->GetBounds(&bounds, 0);
        // An empty layer reports a 1 x 1 rectangle. The difference is taken in 64 bits because a
        // right edge wrapped past the top of the range would otherwise still give 1; here it gives
        // -4294967295.
        EXPECT_EQ(int64_t(bounds.right) - bounds.left, 1) << at.x;
        EXPECT_EQ(int64_t(bounds.bottom) - bounds.top, 1) << at.y;
        auto picture = Load(file, "psd", 24);
        const Surface* s = picture->FirstSurface();
        ASSERT_NE(s, nullptr) << at.x << "," << at.y;
        EXPECT_FALSE(s->visible);
        const Surface* layer = static_cast<const Surface*>(s->next);
        ASSERT_NE(layer, nullptr);
        EXPECT_TRUE(layer->visible);
        EXPECT_EQ(At24(*layer, 0, 0), (::Rgb{100, 101, 102}));
        // Building the merged mask walks over the group as well, so its extreme position must not
        // upset that step.
        auto merged = Load(file, "psd", 24, LoadFlag::Pixels | LoadFlag::AlphaMasks, -1);
        EXPECT_NE(merged->FirstSurface(), nullptr);
    }
}

TEST_F(PhotoshopReaderTest, MergedImageWithTheLayersTransparency) {
    auto picture = Load(WritePsd(Layered()), "psd", 24, LoadFlag::Pixels | LoadFlag::AlphaMasks, -1);
    const Surface* s = picture->FirstSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width(), 6);
    EXPECT_EQ(At24(*s, 0, 0), (::Rgb{0, 50, 100}));
    AlphaMask* mask = s->GetAlphaMask();
    ASSERT_NE(mask, nullptr);
    // The layer's corner is at (2, 1), so this is its first transparency byte, 255. Pixel (4, 1)
    // is its third byte, 0.
    EXPECT_EQ(mask->AlphaAt(2, 1), 63);
    EXPECT_EQ(mask->AlphaAt(4, 1), 0);
    EXPECT_EQ(mask->AlphaAt(0, 0), 0) << "outside every layer";
    mask->Release();
}

// A layer without a transparency channel covers what it is drawn on; outside it the map stays clear.
TEST_F(PhotoshopReaderTest, MergedImageOfALayerWithoutTransparencyIsOpaqueWhereItIsDrawn) {
    Psd psd = Layered();
    // The transparency channel was added last, so this removes it and leaves the three colours.
    psd.layers[0].channels.pop_back();
    for (int opacity : {255, 128}) {
        psd.layers[0].opacity = opacity;
        auto picture = Load(WritePsd(psd), "psd", 24, LoadFlag::Pixels | LoadFlag::AlphaMasks, -1);
        const Surface* s = picture->FirstSurface();
        ASSERT_NE(s, nullptr);
        AlphaMask* mask = s->GetAlphaMask();
        ASSERT_NE(mask, nullptr);
        // The merged image is one surface for all layers, so here the layer's opacity appears in
        // the mask itself.
        const int level = opacity == 255 ? 63 : 32;
        EXPECT_EQ(mask->AlphaAt(2, 1), level) << opacity;
        // The last pixel inside the layer; column 5 in the next check is already outside, as the
        // right edge is exclusive.
        EXPECT_EQ(mask->AlphaAt(4, 2), level) << opacity;
        EXPECT_EQ(mask->AlphaAt(5, 1), 0) << opacity;
        EXPECT_EQ(mask->AlphaAt(0, 0), 0) << opacity;
        mask->Release();
    }
}

TEST_F(PhotoshopReaderTest, PackBitsRuns) {
    // A count of 2 copies three literals, 0xFE (-2) repeats the next byte three times, 0x80 does
    // nothing, and 1 copies two literals.
    const uint8_t in[] = {2, 'a', 'b', 'c', 0xFE, 'x', 0x80, 1, 'y', 'z'};
    uint8_t out[16] = {};
    const uint8_t* p = in;
    uint8_t* o = out;
    // Output advances by 2, as when one plane is spread over interleaved pixels. Seven bytes are
    // the three letters, three times x, and y, so they land at even offsets up to 12.
    PackBitsUnpacker unpacker(&p, in + sizeof in, &o, 2);
    EXPECT_EQ(unpacker.Run(7), 7);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[4], 'c');
    EXPECT_EQ(out[6], 'x');
    EXPECT_EQ(out[10], 'x');
    EXPECT_EQ(out[12], 'y') << "a run cut at n leaves the rest";
    EXPECT_EQ(p, in + 9);
    const uint8_t* q = in;
    uint8_t* r = out;
    // The count asks for three literals but only one is left before the end, so one byte is
    // written and reported.
    EXPECT_EQ(PackBitsUnpacker(&q, in + 2, &r, 1).Run(5), 1) << "the input ends inside a literal";
}

TEST_F(PhotoshopReaderTest, DamagedDocumentsAreRefused) {
    const Bytes good = WritePsd(Layered());
    for (size_t cut = 0; cut < good.size(); ++cut) {
        auto picture = Load(Bytes(good.begin(), good.begin() + long(cut)), "psd");
        if (const Surface* s = picture->FirstSurface()) {
            EXPECT_GT(s->Width(), 0);
        }
    }
    Psd inside = Layered();
    // The bottom now lies above the top of 1. The header is still accepted, and the layer counts
    // as empty instead of having a negative size.
    inside.layers[0].bottom = -5; // turned inside out
    auto r = Open(WritePsd(inside), TypeCode("8BIM"));
    ASSERT_EQ(r.header, 0);
    EXPECT_EQ(r.reader->Width(0), 0);
    EXPECT_EQ(r.reader->Height(0), 0);

    Psd oneBit = Rgb(8, 1, false);
    oneBit.bits = 1;
    EXPECT_EQ(Open(WritePsd(oneBit), TypeCode("8BIM")).header, PhotoshopReader::BadHeader);

    Psd small = Rgb(5, 3, false);
    // The same reader serves all the decodes below, so a refusal must leave it usable for the next
    // call.
    auto reader = Open(WritePsd(small), TypeCode("8BIM"));
    Surface tiny(Rect::FromXywh(0, 0, 2, 2), 24, nullptr, SurfaceKind::Memory, Rgb24);
    EXPECT_EQ(reader.reader->Decode(tiny, LoadFlag::Pixels, -1, 0), PhotoshopReader::SurfaceTooSmall);
    Surface eight(Rect::FromXywh(0, 0, 5, 3), 8, nullptr, SurfaceKind::Memory);
    EXPECT_EQ(reader.reader->Decode(eight, LoadFlag::Pixels, -1, 0), -1);
    Surface right(Rect::FromXywh(0, 0, 5, 3), 24, nullptr, SurfaceKind::Memory, Rgb24);
    EXPECT_EQ(reader.reader->Decode(right, LoadFlag::Pixels, 0, 0), 0) << "no layers: the merged image";
    EXPECT_EQ(reader.reader->Decode(right, LoadFlag::Pixels, 1, 0), -1);
}

} // namespace
