/*
 * Writes small Targa files with chosen header fields and checks the decoded pixels, the refusals
 * and the run-length unpacker by itself. Stored pixels are blue, green, red, while the expected
 * colours are written red first. The images that must load have rows that fill a multiple of four
 * bytes, because other widths are refused. The last test covers the reader for pict entries, which
 * rejects its input.
 */
#include "imagefiles/TargaReader.h"

#include "tests/imagefiles/ImageFileFixture.h"

namespace {

using namespace ImageFileWriter;

class TargaReaderTest : public ImageFileTest {};

// Rows of 24-bit pixels (blue, green, red) whose pixel (x, row) is (row, x, 7).
Bytes Rows24(int width, int height) {
    Bytes b;
    for (int r = 0; r < height; ++r) {
        for (int x = 0; x < width; ++x) {
            b.insert(b.end(), {uint8_t(7), uint8_t(x), uint8_t(r)});
        }
    }
    return b;
}

TEST_F(TargaReaderTest, StoredRowOrderFollowsTheDescriptor) {
    for (int descriptor : {0, 0x20}) {
        Tga tga;
        tga.width = 4;
        tga.height = 3;
        tga.descriptor = descriptor;
        // The id bytes and the colour map both lie between the header and the pixels, so wrong
        // skipping of either would shift every pixel.
        tga.id = {1, 2, 3};
        tga.colorMapLength = 2; // skipped, though the image is true-colour
        tga.pixels = Rows24(4, 3);
        auto picture = Load(WriteTga(tga), "tga");
        const Surface* s = picture->FirstSurface();
        ASSERT_NE(s, nullptr) << descriptor;
        for (int stored = 0; stored < 3; ++stored) {
            // Without bit 5 the first stored row is the bottom one.
            const int y = descriptor ? stored : 2 - stored;
            EXPECT_EQ(At24(*s, 1, y), (Rgb{uint8_t(stored), 1, 7})) << descriptor << " row " << stored;
        }
    }
}

TEST_F(TargaReaderTest, SixteenBitPixelsAreFifteenBitWords) {
    Tga tga;
    tga.bits = 16;
    tga.width = 2;
    tga.height = 1;
    tga.descriptor = 0x20;
    // Words are stored low byte first: 0x801F and 0x03E0. The first is compared without its top
    // bit, which is not part of the colour.
    tga.pixels = {0x1F, 0x80, 0xE0, 0x03}; // blue with the top bit set, green
    auto picture = Load(WriteTga(tga), "tga", -1);
    const Surface* s = picture->FirstSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Depth(), 15);
    EXPECT_EQ(At16(*s, 0, 0) & 0x7FFF, 0x001F);
    EXPECT_EQ(At16(*s, 1, 0), 0x03E0);
}

TEST_F(TargaReaderTest, RunPacketsRepeatTheirPixel) {
    Tga tga;
    tga.type = 10;
    tga.width = 4;
    tga.height = 2;
    tga.descriptor = 0x20;
    // A run of four, then a raw packet of four.
    tga.pixels = {0x83, 1, 2, 3, 0x03, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    auto picture = Load(WriteTga(tga), "tga");
    const Surface* s = picture->FirstSurface();
    ASSERT_NE(s, nullptr);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(At24(*s, x, 0), (Rgb{3, 2, 1}));
    }
    EXPECT_EQ(At24(*s, 0, 1), (Rgb{12, 11, 10}));
    EXPECT_EQ(At24(*s, 3, 1), (Rgb{21, 20, 19}));
}

TEST_F(TargaReaderTest, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        int type, bits, descriptor, width, height;
        Bytes pixels;
    };
    // Each case breaks one rule. Three 24-bit pixels make 9 bytes, not a multiple of four; a 4 x 2
    // image needs 24 bytes and gets 20; 0x84 is a run of five in an image of four pixels.
    const Case cases[] = {
        {"colour-mapped", 1, 8, 0, 4, 1, Bytes(4, 0)},
        {"grey", 3, 8, 0, 4, 1, Bytes(4, 0)},
        {"compressed colour-mapped", 9, 8, 0, 4, 1, {0x83, 0}},
        {"compressed grey", 11, 8, 0, 4, 1, {0x83, 0}},
        {"alpha bits declared", 2, 32, 0x08, 4, 1, Bytes(16, 0)},
        {"right-to-left", 2, 24, 0x10, 4, 1, Bytes(12, 0)},
        {"height 0", 2, 24, 0, 4, 0, {}},
        {"padded rows", 2, 24, 0, 3, 1, Bytes(9, 0)},
        {"short pixels", 2, 24, 0, 4, 2, Bytes(20, 0)},
        {"run past the end", 10, 24, 0, 4, 1, {0x84, 1, 2, 3}},
        {"packet data missing", 10, 24, 0, 4, 1, {0x03, 1, 2, 3}},
        {"no packets", 10, 24, 0, 4, 1, {}},
    };
    for (const Case& c : cases) {
        Tga tga;
        tga.type = c.type;
        tga.bits = c.bits;
        tga.descriptor = c.descriptor;
        tga.width = c.width;
        tga.height = c.height;
        tga.pixels = c.pixels;
        auto picture = Load(WriteTga(tga), "tga", -1);
        EXPECT_EQ(picture->FirstSurface(), nullptr) << c.name;
        // Loading again must report an error too, so the failure is not lost after the first
        // attempt.
        EXPECT_NE(picture->Load(), 0) << c.name;
    }
    // Five bytes are less than the 18-byte Targa header.
    auto truncated = Load(Bytes{0, 0, 2, 0, 0}, "tga");
    EXPECT_EQ(truncated->FirstSurface(), nullptr);
}

TEST_F(TargaReaderTest, UnpackerStaysInsideItsInput) {
    uint8_t out[12] = {};
    const uint8_t run[] = {0x83, 1, 2, 3};
    EXPECT_EQ(TargaRleUnpacker(24, run, 4, out).Run(12), 12);
    EXPECT_EQ(out[9], 1);
    // The run's pixel is one byte short here, so nothing at all is written, not even a partial
    // pixel. A depth that is not a whole number of bytes and a null input also end with 0.
    EXPECT_EQ(TargaRleUnpacker(24, run, 3, out).Run(12), 0);
    EXPECT_EQ(TargaRleUnpacker(12, run, 4, out).Run(12), 0);
    EXPECT_EQ(TargaRleUnpacker(24, nullptr, 4, out).Run(12), 0);
}

TEST_F(TargaReaderTest, PictEntriesNeverLoad) {
    auto picture = Load(Bytes(600, 0x11), "pict");
    EXPECT_EQ(picture->FirstSurface(), nullptr);
    Stream none;
    PictReader reader(&none);
    Surface s(Rect::FromXywh(0, 0, 1, 1), 24);
    EXPECT_EQ(reader.ReadHeader(), -1);
    EXPECT_EQ(reader.Decode(s, LoadFlag::Pixels, 0, 0), -1);
    // A request without the pixel flag succeeds, as only the pixels are refused.
    EXPECT_EQ(reader.Decode(s, LoadFlag::Palettes, 0, 0), 0);
}

} // namespace
