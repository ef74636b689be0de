/*
 * Builds small JPEG files in memory from a description, loads them and compares the decoded pixels
 * with values worked out by hand or by a second decode. A description gives one level per 8x8
 * block, so a correct decoder returns flat blocks whose colours can be computed. Some tests change
 * the description before writing. Others patch the written bytes, locating a segment by its
 * marker, so those patches rely on the standard layout of JPEG segments.
 */
#include "imagefiles/JpegReader.h"

#include "graphics/Dither.h"
#include "tests/imagefiles/ImageFileFixture.h"

#include <algorithm>

namespace {

using namespace ImageFileWriter;

class JpegReaderTest : public ImageFileTest {
protected:
    // Every pixel of a 24-bit picture.
    static std::vector<::Rgb> Pixels(const Surface& s) {
        std::vector<::Rgb> out;
        for (int y = 0; y < s.Height(); ++y) {
            for (int x = 0; x < s.Width(); ++x) {
                out.push_back(At24(s, x, y));
            }
        }
        return out;
    }
    // Returns an empty list when nothing was decoded, after recording the failure. Two failed
    // decodes would therefore compare equal, and it is the expectation in here that makes such a
    // test fail.
    std::vector<::Rgb> Decode(const Jpeg& jpeg) {
        auto picture = Load(WriteJpeg(jpeg), "jpg");
        EXPECT_NE(picture->FirstSurface(), nullptr);
        return picture->FirstSurface() ? Pixels(*picture->FirstSurface()) : std::vector<::Rgb>{};
    }
};

// Levels that change from block to block.
int Checker(int c, int bx, int by) {
    // Luma takes six levels from 40 to 190 and chroma takes 120, 128 or 136. Block (1, 0) has luma
    // 40 + 30 * 1 = 70. Neighbouring blocks differ, so a block put in the wrong place shows up.
    return c == 0 ? 40 + 30 * ((bx + 2 * by) % 6) : 128 + 8 * ((bx + by) % 3) - 8;
}

// Offset of the first byte of a marker's segment body.
size_t Segment(const Bytes& b, int marker) {
    // Skips the two marker bytes and the two length bytes, so the length itself stands at the
    // result minus 2. The first match in the byte order wins, and 0 means the marker was not
    // found.
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == marker) {
            return i + 4;
        }
    }
    return 0;
}

TEST_F(JpegReaderTest, GreyBlocksDecodeToTheirLevels) {
    Jpeg jpeg;
    // Neither side is a multiple of 8: the picture needs 3 x 2 blocks, and those on the right and
    // bottom edges are only partly shown.
    jpeg.width = 20;
    jpeg.height = 11;
    jpeg.level = Checker;
    auto picture = Load(WriteJpeg(jpeg), "jpg");
    const Surface* s = picture->FirstSurface();
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 20; ++x) {
            const uint8_t level = uint8_t(Checker(0, x / 8, y / 8));
            ASSERT_EQ(At24(*s, x, y), (::Rgb{level, level, level})) << x << "," << y;
        }
    }
}

TEST_F(JpegReaderTest, ColourMatrixOnFlatBlocks) {
    Jpeg jpeg;
    jpeg.components = 3;
    jpeg.width = 8;
    jpeg.height = 8;
    jpeg.level = [](int c, int, int) { return c == 0 ? 100 : c == 1 ? 118 : 148; };
    const auto pixels = Decode(jpeg);
    ASSERT_FALSE(pixels.empty());
    // Cb -10, Cr +20.
    EXPECT_EQ(pixels[0], (::Rgb{uint8_t(int(100 + 1.403f * 20)), uint8_t(int(100 + 3.44f - 14.28f)),
                                uint8_t(int(100 - 17.73f))}));
}

TEST_F(JpegReaderTest, OutputFollowsTheFirstComponentWhicheverOfItsIdsItHas) {
    Jpeg jpeg;
    jpeg.components = 3;
    jpeg.lumaSampling = 2;
    jpeg.width = 37;
    jpeg.height = 21;
    jpeg.level = Checker;
    const auto oneTwoThree = Decode(jpeg);
    jpeg.ids[0] = 0;
    jpeg.ids[1] = 1;
    jpeg.ids[2] = 2;
    EXPECT_EQ(Decode(jpeg), oneTwoThree);
    // Luma level of block (1, 0) at a pixel far from chroma edges.
    EXPECT_NEAR(oneTwoThree[size_t(2 * 37 + 10)].green, Checker(0, 1, 0), 12);
}

TEST_F(JpegReaderTest, RestartMarkersAndLargeSegmentsChangeNothing) {
    for (int sampling : {1, 2}) {
        Jpeg jpeg;
        jpeg.components = 3;
        jpeg.lumaSampling = sampling;
        jpeg.width = 40;
        jpeg.height = 24;
        jpeg.level = Checker;
        // The reference is decoded again for each sampling, because subsampled chroma gives other
        // pixels.
        const auto plain = Decode(jpeg);
        for (int interval : {1, 2, 5}) {
            jpeg.restartInterval = interval;
            EXPECT_EQ(Decode(jpeg), plain) << "restart every " << interval;
        }
        // Restarts are switched off again, so the long segment is the only difference from the
        // reference. All three sizes still fit the 16-bit segment length.
        jpeg.restartInterval = 0;
        for (int bytes : {2000, 20000, 65000}) {
            jpeg.appSegmentBytes = bytes;
            EXPECT_EQ(Decode(jpeg), plain) << "APP segment of " << bytes;
        }
    }
}

TEST_F(JpegReaderTest, SixteenBitQuantisationTablesArePassedOver) {
    Jpeg jpeg;
    jpeg.width = 16;
    jpeg.height = 8;
    jpeg.level = Checker;
    Bytes bytes = WriteJpeg(jpeg);
    const auto plain = Decode(jpeg);
    // A 16-bit table for id 0 ahead of the 8-bit one, in the same segment.
    const size_t body = Segment(bytes, 0xDB);
    // One byte for precision and id, then 64 entries of two bytes each. In the first byte the high
    // half 1 means 16-bit entries and the low half is the table id.
    Bytes wide(129, 0x7F);
    wide[0] = 0x10;
    bytes.insert(bytes.begin() + long(body), wide.begin(), wide.end());
    // The length bytes lie before the insertion point, so they can still be read at their old
    // place. A segment holding one 8-bit table has length 67 and grows to 196, stored high byte
    // first.
    const int length = (bytes[body - 2] << 8 | bytes[body - 1]) + 129;
    bytes[body - 2] = uint8_t(length >> 8);
    bytes[body - 1] = uint8_t(length);
    auto picture = Load(bytes, "jpg");
    ASSERT_NE(picture->FirstSurface(), nullptr);
    EXPECT_EQ(Pixels(*picture->FirstSurface()), plain);
}

TEST_F(JpegReaderTest, FifteenAndSixteenBitPixelsCarryTheOrderedDither) {
    Jpeg jpeg;
    jpeg.width = 11;
    jpeg.height = 5;
    jpeg.level = [](int, int, int) { return 101; };
    for (int depth : {15, 16}) {
        auto picture = Load(WriteJpeg(jpeg), "jpg", depth);
        const Surface* s = picture->FirstSurface();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Depth(), depth);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 11; ++x) {
                // The picture is 11 wide, so the second block shows only 3 columns.
                const int blockWidth = x < 8 ? 8 : 3;
                // The dither column counts down from the block's right edge: x = 0 gives 8 & 3 =
                // 0, x = 1 gives 7 & 3 = 3, and x = 8 gives 3 & 3 = 3. The pattern thus depends on
                // the visible block width, not on x alone.
                const int d = theOrderedDither[(y & 3) * 4 + ((blockWidth - x % 8) & 3)];
                const int c5 = std::clamp((101 + d) >> 3, 0, 31);
                // Six-bit green has steps of 4 instead of 8, so it takes half the offset. With d =
                // 0, level 101 gives c5 = 12 and c6 = 25. The clamp keeps a sum from spilling into
                // the neighbouring field.
                const int c6 = std::clamp((101 + (d >> 1)) >> 2, 0, 63);
                const int want = depth == 15 ? (c5 << 10 | c5 << 5 | c5) : (c5 << 11 | c6 << 5 | c5);
                ASSERT_EQ(At16(*s, x, y), want) << depth << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(JpegReaderTest, EightBitPixelsDiffuseThroughThePalette) {
    Jpeg jpeg;
    jpeg.width = 32;
    jpeg.height = 16;
    jpeg.level = [](int, int, int) { return 100; };
    Palette* grey = new Palette(PalettePreset::GreyRamp);
    auto r = Open(WriteJpeg(jpeg), TypeCode("JPEG"));
    ASSERT_EQ(r.header, 0);
    Surface s(Rect::FromXywh(0, 0, 32, 16), 8, grey, SurfaceKind::Memory);
    ASSERT_EQ(r.reader->Decode(s, LoadFlag::Pixels, 0, 0), 0);
    // Diffusion makes single pixels differ from 100, so only the average over all 512 pixels is
    // checked.
    double sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            sum += grey->Entry(At8(s, x, y)).green;
        }
    }
    EXPECT_NEAR(sum / (16 * 32), 100, 4);
    grey->Release();
}

TEST_F(JpegReaderTest, UnsupportedFramesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(Jpeg&)> make;
        std::function<void(Bytes&)> damage;
    };
    // Offsets into the frame segment: 0 is the sample precision, 5 the component count, then three
    // bytes per component for id, sampling and quantisation table. So 7 and 8 belong to the first
    // component and 10 is the second one's sampling. In the scan segment, 2 holds the first
    // component's Huffman ids. Offset -3 is the second marker byte, which turns the scan into a
    // comment segment.
    const Case cases[] = {
        {"progressive", [](Jpeg& j) { j.frameMarker = 0xC2; }, nullptr},
        {"luma 2x1", [](Jpeg& j) { j.components = 3; }, [](Bytes& b) { b[Segment(b, 0xC0) + 7] = 0x21; }},
        {"chroma 2x2", [](Jpeg& j) { j.components = 3; }, [](Bytes& b) { b[Segment(b, 0xC0) + 10] = 0x22; }},
        {"quantisation id 5", nullptr, [](Bytes& b) { b[Segment(b, 0xC0) + 8] = 5; }},
        {"Huffman id 3", nullptr, [](Bytes& b) { b[Segment(b, 0xDA) + 2] = 0x33; }},
        {"two components", nullptr, [](Bytes& b) { b[Segment(b, 0xC0) + 5] = 2; }},
        {"12-bit samples", nullptr, [](Bytes& b) { b[Segment(b, 0xC0)] = 12; }},
        {"no scan", nullptr, [](Bytes& b) { b[Segment(b, 0xDA) - 3] = 0xFE; }},
        // Ids past 3 name other colour spaces (R, G, B samples without a transform, for one).
        {"ids R, G, B",
         [](Jpeg& j) {
             j.components = 3;
             j.ids[0] = 'R';
             j.ids[1] = 'G';
             j.ids[2] = 'B';
         },
         nullptr},
        {"component id 4", [](Jpeg& j) { j.ids[0] = 4; }, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh description for every case keeps one case's change out of the next.
        Jpeg jpeg;
        jpeg.width = 16;
        jpeg.height = 16;
        if (c.make) {
            c.make(jpeg);
        }
        Bytes bytes = WriteJpeg(jpeg);
        if (c.damage) {
            c.damage(bytes);
        }
        auto picture = Load(bytes, "jpg");
        EXPECT_EQ(picture->FirstSurface(), nullptr) << c.name;
    }
}

TEST_F(JpegReaderTest, DamagedDataStaysInsideTheEntry) {
    Jpeg jpeg;
    jpeg.components = 3;
    jpeg.lumaSampling = 2;
    jpeg.width = 30;
    jpeg.height = 30;
    jpeg.restartInterval = 2;
    jpeg.level = Checker;
    const Bytes whole = WriteJpeg(jpeg);
    // A cut file may or may not give a picture, so nothing is expected of the result; the load
    // only has to return.
    for (size_t cut = 0; cut < whole.size(); cut += 3) {
        auto picture = Load(Bytes(whole.begin(), whole.begin() + long(cut)), "jpg");
        (void)picture;
    }
    // Scan data of nothing but markers and codes missing from the tables.
    Bytes garbage(whole.begin(), whole.begin() + long(Segment(whole, 0xDA) + 10));
    for (int i = 0; i < 300; ++i) {
        garbage.insert(garbage.end(), {0xFF, uint8_t(0xD0 + i % 8), 0xFF, 0xFF, 0x00});
    }
    auto picture = Load(garbage, "jpg");
    // The frame header has already given the size, so bad scan data spoils the pixels but does not
    // refuse the picture.
    EXPECT_NE(picture->FirstSurface(), nullptr);
}

} // namespace
