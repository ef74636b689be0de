/*
 * Builds small GIFs in memory and checks how their frames are decoded, placed and coloured, after
 * first running the LZW codec against itself. Decoded frames are stacked in one surface, so row y
 * of frame k is found at k times the screen height plus y, and many expected coordinates below
 * rest on that. Load is used where the finished picture matters. Open followed by Decode is used
 * where the reader's colour count and index map must be examined. The last test cuts and corrupts
 * files.
 */
#include "imagefiles/GifReader.h"

#include "imagefiles/LzwCodec.h"
#include "tests/imagefiles/ImageFileFixture.h"

#include <numeric>

namespace {

using namespace ImageFileWriter;

class GifReaderTest : public ImageFileTest {};

// Indices 0 to 3 are black, red, green and blue; the pixel checks below translate between the two.
const std::vector<Rgb> kFour{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

GifFrame Frame(int width, int height, std::vector<uint8_t> indices) {
    GifFrame f;
    f.width = width;
    f.height = height;
    f.indices = std::move(indices);
    return f;
}

// Counts up and starts again at modulo: Ramp(6, 4) gives 0 1 2 3 0 1.
std::vector<uint8_t> Ramp(int n, int modulo) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        v[size_t(i)] = uint8_t(i % modulo);
    }
    return v;
}

TEST_F(GifReaderTest, LzwRoundTripsThroughItsEncoder) {
    // Enough varied pixels to fill the 4,096-entry table several times over.
    for (int minimum : {2, 4, 8}) {
        std::vector<uint8_t> pixels(60000);
        // A fixed seed keeps the data the same in each run.
        uint32_t seed = 12345;
        for (size_t i = 0; i < pixels.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            // The first 20,000 pixels follow a pattern that compresses, the rest are
            // pseudo-random. The random ones use the bits from 16 up because the low bits of such
            // a generator repeat quickly. The modulus keeps values within the code size: 0 to 3
            // for a minimum of 2.
            pixels[i] = uint8_t((i < 20000 ? (i * 7 + i / 13) : seed >> 16) % size_t(1 << minimum));
        }
        // Codes have at most 12 bits, so 60,000 pixels need about 90,000 bytes even if none of
        // them combine.
        std::vector<uint8_t> packed(200000);
        uint8_t* source = pixels.data();
        LzwCodec encoder(packed.data(), packed.data() + packed.size(), &source, minimum);
        const int bytes = encoder.Encode(int(pixels.size()), true);
        ASSERT_GT(bytes, 0) << minimum;
        std::vector<uint8_t> decoded(pixels.size());
        // The codec receives the address of this pointer, so the comparison below goes through the
        // vector and not through out.
        uint8_t* out = decoded.data();
        LzwCodec decoder(packed.data(), packed.data() + bytes, &out, minimum);
        EXPECT_EQ(decoder.Decode(int(decoded.size()), true), int(decoded.size())) << minimum;
        EXPECT_EQ(decoded, pixels) << minimum;
        EXPECT_EQ(decoder.Decode(1, false), 0) << "the end code follows";
    }
}

TEST_F(GifReaderTest, InterlacedRowsLandInPassOrder) {
    Gif gif;
    gif.width = 2;
    gif.height = 10;
    gif.palette = std::vector<Rgb>(16);
    for (int i = 0; i < 16; ++i) {
        gif.palette[size_t(i)] = Rgb{uint8_t(i * 10), 0, 0};
    }
    GifFrame f = Frame(2, 10, {});
    f.interlaced = true;
    for (int y = 0; y < 10; ++y) {
        // Row y holds index y in screen order. In the file the interlace passes order the rows 0
        // 8, 4, 2 6, then 1 3 5 7 9, so a row placed wrongly shows another row's number.
        f.indices.insert(f.indices.end(), {uint8_t(y), uint8_t(y)});
    }
    gif.frames = {f};
    // Without the palette flag the surface keeps the file's indices, which lets them be compared
    // with y directly.
    auto picture = Load(WriteGif(gif), "gif", -1, LoadFlag::Pixels);
    const Surface* s = picture->FirstSurface();
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < 10; ++y) {
        EXPECT_EQ(At8(*s, 1, y), y);
    }
}

TEST_F(GifReaderTest, TransparencyKeepsItsOwnSlotBesideAnEqualColour) {
    // Index 3 is transparent and black like index 0, as ImageMagick writes it.
    Gif gif;
    gif.width = 4;
    gif.height = 1;
    gif.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 0}};
    GifFrame f = Frame(4, 1, {0, 1, 3, 2});
    f.transparent = 3;
    gif.frames = {f};
    auto picture = Load(WriteGif(gif), "gif", -1);
    const Surface* s = picture->FirstSurface();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Mode().flags & DrawModeFlag::KeyIndex);
    // The key is taken from the surface, as merging the palettes may move the transparent index
    // away from 3. The red pixel is checked through the palette for the same reason.
    const int key = s->Mode().keyIndex;
    EXPECT_EQ(At8(*s, 2, 0), key);
    EXPECT_NE(At8(*s, 0, 0), key) << "opaque black must not turn transparent";
    EXPECT_TRUE(s->IsTransparentAt(2, 0));
    EXPECT_FALSE(s->IsTransparentAt(0, 0));
    EXPECT_EQ(s->PaletteAttachment()->Entry(At8(*s, 1, 0)), (Rgb{255, 0, 0}));
}

TEST_F(GifReaderTest, LaterFramesShowThePreviousOneAroundAndThroughThem) {
    Gif gif;
    gif.width = 4;
    gif.height = 2;
    gif.palette = kFour;
    gif.frames = {Frame(4, 2, {1, 1, 1, 1, 1, 1, 1, 1})};
    // Covers columns 1 and 2 of the second row. In the stack that is row 3, and the pixels around
    // it must still show the first frame's red.
    GifFrame small = Frame(2, 1, {2, 3});
    small.left = 1;
    small.top = 1;
    gif.frames.push_back(small);
    // Index 0 is transparent here, so just the two corners of the top row are painted, in blue.
    GifFrame holed = Frame(4, 2, {3, 0, 0, 3, 0, 0, 0, 0});
    holed.transparent = 0;
    gif.frames.push_back(holed);
    auto picture = Load(WriteGif(gif), "gif");
    ASSERT_NE(picture->FirstSurface(), nullptr);
    const Surface& s = *picture->FirstSurface();
    EXPECT_EQ(s.Height(), 6) << "frames are stacked";
    EXPECT_EQ(picture->frameCount, 3);
    EXPECT_EQ(picture->Height(), 2);
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    EXPECT_EQ(At24(s, 0, 3), red);
    EXPECT_EQ(At24(s, 1, 3), green);
    EXPECT_EQ(At24(s, 2, 3), blue);
    EXPECT_EQ(At24(s, 3, 3), red);
    EXPECT_EQ(At24(s, 0, 2), red);
    // The third frame is transparent where its index is 0: the second shows through.
    EXPECT_EQ(At24(s, 0, 4), blue);
    EXPECT_EQ(At24(s, 1, 4), red);
    // Green and blue in row 5 come from the second frame's row 3, which shows that the third
    // builds on the second and not on the first.
    EXPECT_EQ(At24(s, 1, 5), green);
    EXPECT_EQ(At24(s, 2, 5), blue);
}

TEST_F(GifReaderTest, MergedPaletteSharesEqualColoursAndCapsAt256) {
    Gif gif;
    gif.width = 2;
    gif.height = 1;
    std::vector<Rgb> first(256), second(2);
    // Fills the merged palette completely with 256 different reds, which leaves no free entry for
    // the second frame.
    for (int i = 0; i < 256; ++i) {
        first[size_t(i)] = Rgb{uint8_t(i), 0, 0};
    }
    second[0] = Rgb{5, 0, 0};   // already there
    second[1] = Rgb{0, 0, 200}; // the 257th colour: its nearest entry
    gif.frames = {Frame(2, 1, {5, 250}), Frame(2, 1, {0, 1})};
    gif.frames[0].localPalette = first;
    gif.frames[1].localPalette = second;
    auto r = Open(WriteGif(gif), TypeCode("GIFf"));
    ASSERT_EQ(r.header, 0);
    // Two rows for two frames of one row each, so row 1 is the second frame.
    Surface s(Rect::FromXywh(0, 0, 2, 2), 8, nullptr, SurfaceKind::Memory);
    ASSERT_EQ(r.reader->Decode(s, LoadFlag::Pixels | LoadFlag::Palettes, 0, 0), 0);
    // The cast is unchecked and relies on the type code given to Open. The map examined below is
    // the one for the last frame decoded.
    auto* gifReader = static_cast<GifReader*>(r.reader.get());
    EXPECT_EQ(gifReader->colorCount, 256);
    EXPECT_EQ(gifReader->localMap[0], 5);
    // The distance from (0, 0, 200) to (i, 0, 0) grows with i, so entry 0 is the nearest.
    EXPECT_EQ(gifReader->localMap[1], 0) << "(0,0,200) is nearest to black";
    EXPECT_EQ(At8(s, 0, 1), 5);
}

TEST_F(GifReaderTest, WithoutThePaletteFlagTheFileIndicesStay) {
    Gif gif;
    gif.width = 2;
    gif.height = 1;
    // Two equal colours, so the count of 1 below comes from this table alone; merging the four
    // local colours would raise it.
    gif.palette = {{9, 9, 9}, {9, 9, 9}};
    GifFrame f = Frame(2, 1, {1, 0});
    f.localPalette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    f.transparent = 1;
    f.minimumCodeSize = 2;
    gif.frames = {f};
    auto r = Open(WriteGif(gif), TypeCode("GIFf"));
    ASSERT_EQ(r.header, 0);
    // Taken before the surface is made, to show later that decoding without the palette flag
    // attached no other palette. It can be null, and the reference is given back after the
    // comparison.
    Palette* before = CurrentPalette();
    Surface s(Rect::FromXywh(0, 0, 2, 1), 8, nullptr, SurfaceKind::Memory);
    ASSERT_EQ(r.reader->Decode(s, LoadFlag::Pixels, 0, 0), 0);
    EXPECT_EQ(At8(s, 0, 0), 1);
    EXPECT_EQ(At8(s, 1, 0), 0);
    EXPECT_EQ(s.Mode().keyIndex, 1);
    EXPECT_EQ(r.reader->colorCount, 1) << "local tables are not merged, equal colours share";
    EXPECT_EQ(s.PaletteAttachment(), before);
    if (before) {
        before->Release();
    }
}

TEST_F(GifReaderTest, DataAfterTheEndCodeKeepsLaterFrames) {
    Gif gif;
    gif.width = 2;
    gif.height = 1;
    gif.palette = kFour;
    gif.frames = {Frame(2, 1, {1, 1}), Frame(2, 1, {2, 3})};
    // An extra data block of two bytes. The reader must skip to the block terminator, or it would
    // look for the second frame inside these bytes.
    gif.frames[0].trailing = {2, 0xAA, 0xBB};
    auto picture = Load(WriteGif(gif), "gif");
    ASSERT_NE(picture->FirstSurface(), nullptr);
    EXPECT_EQ(At24(*picture->FirstSurface(), 1, 1), (Rgb{0, 0, 255}));
}

TEST_F(GifReaderTest, EarlyEndCodeLeavesTheRestOfTheFrame) {
    Gif gif;
    gif.width = 4;
    gif.height = 2;
    gif.palette = kFour;
    // The second frame has no indices because its data is supplied ready-made in raw.
    gif.frames = {Frame(4, 2, Ramp(8, 4)), Frame(4, 2, {})};
    // Two pixels, then the end code, for a frame of eight.
    gif.frames[1].raw = GifLiteralData({3, 3}, 8);
    auto picture = Load(WriteGif(gif), "gif");
    const Surface* s = picture->FirstSurface();
    ASSERT_NE(s, nullptr);
    // Row 2 starts with the two decoded pixels of index 3. From column 2 on, the first frame's 2
    // and 3 remain, and so does its whole second row.
    EXPECT_EQ(At24(*s, 1, 2), (Rgb{0, 0, 255}));
    EXPECT_EQ(At24(*s, 2, 2), (Rgb{0, 255, 0}));
    EXPECT_EQ(At24(*s, 3, 3), (Rgb{0, 0, 255}));
}

TEST_F(GifReaderTest, FramesOutsideTheScreenAreClipped) {
    Gif gif;
    gif.width = 2;
    gif.height = 2;
    gif.palette = kFour;
    // Placed at (1, 1) on a 2 x 2 screen, a 6 x 5 frame keeps its first pixel alone. That has
    // index 0 and lands at (1, 3) in the stack.
    GifFrame wide = Frame(6, 5, Ramp(30, 4));
    wide.left = 1;
    wide.top = 1;
    gif.frames = {Frame(2, 2, {0, 0, 0, 0}), wide};
    auto picture = Load(WriteGif(gif), "gif", -1);
    const Surface* s = picture->FirstSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Height(), 4);
    EXPECT_EQ(At8(*s, 1, 3), picture->FirstSurface()->Row(3)[1]);
    EXPECT_EQ(s->PaletteAttachment()->Entry(At8(*s, 1, 3)), kFour[0]);
    EXPECT_EQ(s->PaletteAttachment()->Entry(At8(*s, 0, 2)), kFour[0]);
}

TEST_F(GifReaderTest, DamagedFilesFailOrKeepWhatWasDecoded) {
    Gif good;
    good.width = 3;
    good.height = 2;
    good.palette = kFour;
    good.frames = {Frame(3, 2, Ramp(6, 4)), Frame(3, 2, Ramp(6, 3))};
    const Bytes whole = WriteGif(good);
    // A cut file may give a picture or none, depending on how far decoding got. If there is one,
    // it must have rows.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        auto picture = Load(Bytes(whole.begin(), whole.begin() + long(cut)), "gif");
        if (const Surface* s = picture->FirstSurface()) {
            EXPECT_GT(s->Height(), 0);
        }
    }
    Gif hostile = good;
    // LZW codes start one bit wider than this value, so 12 would ask for 13 bits where GIF allows
    // 12. The second frame stays intact, yet no surface may result.
    hostile.frames[0].minimumCodeSize = 12;
    EXPECT_EQ(Load(WriteGif(hostile), "gif")->FirstSurface(), nullptr);
    hostile.frames[0].minimumCodeSize = 0;
    EXPECT_EQ(Load(WriteGif(hostile), "gif")->FirstSurface(), nullptr);
    EXPECT_EQ(Load(Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, "gif")->FirstSurface(),
              nullptr);
    Gif empty = good;
    empty.frames.clear();
    EXPECT_EQ(Load(WriteGif(empty), "gif")->FirstSurface(), nullptr);
    // A full-size screen with more one-pixel frames than a stack of screens can count.
    Bytes many{'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
    for (int i = 0; i < 40000; ++i) {
        // Twelve bytes a frame: separator, position, a size of 1 x 1, flags, code size 2 and an
        // empty data block. The file stays under half a megabyte while it claims a huge surface.
        many.insert(many.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0});
    }
    many.push_back(0x3B);
    EXPECT_EQ(Load(many, "gif")->FirstSurface(), nullptr);
}

} // namespace
