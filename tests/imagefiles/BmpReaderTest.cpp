/*
 * Describes BMP files as Bmp values, turns them into bytes with WriteBmp and checks what the
 * reader makes of them. Load gives a finished picture whose surface is compared pixel by pixel,
 * while Open stops after the header so that the reader's colour table can be examined. Indexed
 * images come from one formula that Indexed writes and ExpectIndexed computes again, so the two
 * must change together. Other tests feed hand-written run-length codes and deliberately broken
 * files.
 */
#include "imagefiles/BmpReader.h"

#include "tests/imagefiles/ImageFileFixture.h"

namespace {

using namespace ImageFileWriter;

class BmpReaderTest : public ImageFileTest {};

// The entries stay distinct up to the 20 used here, so a wrong index shows as a wrong colour. Red
// wraps at entry 16 (257 becomes 1, as in entry 0), but green still differs: 127 against 255.
std::vector<Rgb> TestPalette(int n) {
    std::vector<Rgb> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        p[size_t(i)] = Rgb{uint8_t(i * 16 + 1), uint8_t(255 - i * 8), uint8_t(i * 3)};
    }
    return p;
}

// A width x height image whose pixel (x, y) is (x + 2 y) % n, stored at `bits`.
Bmp Indexed(int bits, int width, int height, BmpHeader header = BmpHeader::Info) {
    Bmp bmp;
    bmp.header = header;
    bmp.width = width;
    bmp.height = height;
    bmp.bits = bits;
    const int n = 1 << bits;
    // At 8 bits n is 256 but the table gets 20 entries. The pixel formula takes its modulus from
    // the table's size, so no index points past it.
    bmp.palette = TestPalette(n > 16 ? 20 : n);
    std::vector<uint32_t> v;
    for (int y = 0; y < std::abs(height); ++y) {
        for (int x = 0; x < width; ++x) {
            v.push_back(uint32_t((x + 2 * y) % int(bmp.palette.size())));
        }
    }
    // The values are listed top row first whatever the sign of height. The sign becomes the last
    // argument, which picks top-down storage.
    bmp.pixels = BmpRows(v, width, std::abs(height), bits, height < 0);
    if (n > 16) {
        bmp.colorsUsed = 20;
    }
    return bmp;
}

// Needs a 24-bit surface. The loops follow the surface's own size, so callers compare width and
// height first. A failed ASSERT leaves just this helper, and the caller goes on to its next case.
void ExpectIndexed(const Surface& s, const Bmp& bmp, const char* name) {
    const auto p = TestPalette(int(bmp.palette.size()));
    for (int y = 0; y < s.Height(); ++y) {
        for (int x = 0; x < s.Width(); ++x) {
            const Rgb want = p[size_t((x + 2 * y) % int(p.size()))];
            const uint8_t* q = s.Row(y) + 3 * x;
            ASSERT_EQ((Rgb{q[2], q[1], q[0]}), want) << name << " at " << x << "," << y;
        }
    }
}

TEST_F(BmpReaderTest, IndexedImagesOfEveryHeaderAndDepth) {
    struct Case {
        const char* name;
        int bits, width, height;
        BmpHeader header;
        bool fileHeader;
    };
    // The widths leave rows that need padding to four bytes: 13 one-bit pixels fill two bytes, and
    // 5 four-bit pixels fill three.
    const Case cases[] = {
        {"1-bit", 1, 13, 3, BmpHeader::Info, true},
        {"4-bit", 4, 5, 4, BmpHeader::Info, true},
        {"8-bit", 8, 7, 3, BmpHeader::Info, true},
        {"8-bit top-down", 8, 7, -3, BmpHeader::Info, true},
        {"core 8-bit", 8, 6, 2, BmpHeader::Core, true},
        {"core 1-bit", 1, 9, 2, BmpHeader::Core, true},
        {"V5 palette", 8, 4, 2, BmpHeader::V5, true},
        {"V5 4-bit", 4, 3, 3, BmpHeader::V5, true},
        {"bare info header", 8, 3, 2, BmpHeader::Info, false},
    };
    for (const Case& c : cases) {
        Bmp bmp = Indexed(c.bits, c.width, c.height, c.header);
        bmp.fileHeader = c.fileHeader;
        auto picture = Load(WriteBmp(bmp), "bmp");
        const Surface* s = picture->FirstSurface();
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->Width(), c.width) << c.name;
        EXPECT_EQ(s->Height(), std::abs(c.height)) << c.name;
        ExpectIndexed(*s, bmp, c.name);
    }
}

TEST_F(BmpReaderTest, DirectColourPixels) {
    Bmp bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.bits = 24;
    // Values read 0xRRGGBB, top row first, so the last one is pixel (2, 1). A row of 9 bytes is
    // padded to 12, which makes 24 bytes of pixels against the 99 claimed below.
    bmp.pixels = BmpRows({0x0000FF, 0x00FF00, 0xFF0000, 0x102030, 0x405060, 0x708090}, 3, 2, 24, false);
    bmp.imageSize = 99; // a wrong size field must not skew the rows
    auto picture = Load(WriteBmp(bmp), "bmp");
    ASSERT_NE(picture->FirstSurface(), nullptr);
    EXPECT_EQ(At24(*picture->FirstSurface(), 0, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(At24(*picture->FirstSurface(), 2, 1), (Rgb{0x70, 0x80, 0x90}));

    Bmp words;
    words.width = 2;
    words.height = 1;
    words.bits = 16;
    // In 5-5-5 pixels the top bit carries no colour. 0x801F sets it on full blue, and the check
    // below masks it off, leaving the reader free to keep or clear it.
    words.pixels = BmpRows({0x7C00, 0x801F}, 2, 1, 16, false);
    auto fifteen = Load(WriteBmp(words), "bmp", -1);
    ASSERT_NE(fifteen->FirstSurface(), nullptr);
    EXPECT_EQ(fifteen->FirstSurface()->Depth(), 15);
    EXPECT_EQ(At16(*fifteen->FirstSurface(), 0, 0), 0x7C00);
    EXPECT_EQ(At16(*fifteen->FirstSurface(), 1, 0) & 0x7FFF, 0x001F);
}

TEST_F(BmpReaderTest, PaletteEntriesAreStoredBlueFirst) {
    for (BmpHeader header : {BmpHeader::Info, BmpHeader::Core}) {
        Bmp bmp;
        bmp.header = header;
        bmp.width = 1;
        bmp.height = 1;
        bmp.bits = 8;
        // A core header has no field for the number of colours, so its 8-bit table must hold all
        // 256 entries. The info header can declare a table of one.
        bmp.colorsUsed = header == BmpHeader::Info ? 1 : 0;
        // Three different components expose a swap: reading red first would give {1, 2, 3}.
        bmp.palette = {Rgb{3, 2, 1}};
        if (header == BmpHeader::Core) {
            bmp.palette.resize(256);
        }
        bmp.pixels = {0, 0, 0, 0};
        auto r = Open(WriteBmp(bmp), TypeCode(".BMP"));
        ASSERT_EQ(r.header, 0);
        EXPECT_EQ(r.reader->colorTable[0], (Rgb{3, 2, 1}));
    }
}

TEST_F(BmpReaderTest, RunLengthCodes) {
    Bmp bmp;
    bmp.width = 6;
    bmp.height = 3;
    bmp.bits = 8;
    bmp.compression = 1;
    bmp.palette = TestPalette(16);
    bmp.colorsUsed = 16;
    // Stored bottom row first: a run, a literal of 3 (padded), end of line; a delta of (2, 1); a run
    // on the top row; end of bitmap.
    bmp.pixels = {4, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 2, 9, 0, 1};
    auto picture = Load(WriteBmp(bmp), "bmp", -1);
    const Surface* s = picture->FirstSurface();
    ASSERT_NE(s, nullptr);
    const uint8_t bottom[6] = {7, 7, 7, 7, 1, 2};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(At8(*s, x, 2), bottom[x]) << x;
    }
    EXPECT_EQ(At8(*s, 2, 0), 9);
    EXPECT_EQ(At8(*s, 3, 0), 9);

    Bmp four = bmp;
    four.compression = 2;
    four.bits = 4;
    // A run of 3 alternating nibbles, a literal of 3 (two bytes, no pad), a literal of 5 (three bytes
    // and a pad), end of bitmap.
    four.pixels = {3, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 5, 0x67, 0x89, 0xA0, 0, 0, 1};
    four.width = 6;
    // A negative height makes the first coded row the top one. The codes expand to 1 2 1 3 4 5,
    // then 6 7 8 9 10, whose sixth pixel is left unchecked.
    four.height = -2;
    auto nibbles = Load(WriteBmp(four), "bmp", -1);
    s = nibbles->FirstSurface();
    ASSERT_NE(s, nullptr);
    const uint8_t top[6] = {1, 2, 1, 3, 4, 5};
    const uint8_t second[5] = {6, 7, 8, 9, 10};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(At8(*s, x, 0), top[x]) << x;
    }
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(At8(*s, x, 1), second[x]) << x;
    }
}

TEST_F(BmpReaderTest, UnpackersStayInsideTheirBuffers) {
    // Four rows of three pixels at a pitch of four, so column 3 belongs to no pixel and must keep
    // its fill value.
    uint8_t out[4 * 4];
    const uint8_t codes[] = {
        0,   2,   200, 200, // a delta far past the surface
        255, 5,             // a run past the row
        0,   255, 1,   2,   // a literal of 255 bytes without its data
    };
    // Tries each prefix of the codes from 0 to 10 bytes, so the data also ends in the middle of a
    // code. The buffer is refilled each time to keep one pass from hiding another's writes.
    for (int size = 0; size <= int(sizeof codes); ++size) {
        std::fill(std::begin(out), std::end(out), 0xEE);
        Rle8Unpacker(codes, size, out, 4, 3, 4).Run();
        Rle4Unpacker(codes, size, out, 4, 3, 4).Run();
        for (int y = 0; y < 4; ++y) {
            EXPECT_EQ(out[y * 4 + 3], 0xEE) << "the pitch's spare byte is not the image's";
        }
    }
    const uint8_t endAtOnce[] = {0, 1};
    EXPECT_EQ(Rle8Unpacker(endAtOnce, 2, out, 4, 3, 4).Run(), 0);
}

TEST_F(BmpReaderTest, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        Bmp bmp;
    };
    std::vector<Case> cases;
    Bmp base = Indexed(8, 4, 2);
    // Each case alters a fresh copy of a readable 4 x 2 image, so a refusal can be put down to
    // that one change.
    auto with = [&](const char* name, auto change) {
        Bmp b = base;
        change(b);
        cases.push_back({name, b});
    };
    with("height 0", [](Bmp& b) { b.height = 0; });
    with("negative width", [](Bmp& b) { b.width = -4; });
    with("32 bits", [](Bmp& b) { b.bits = 32; });
    with("2 bits", [](Bmp& b) { b.bits = 2; });
    with("bit fields", [](Bmp& b) { b.compression = 3; });
    // Two rows of four bytes are needed. Five bytes complete the first stored row and leave the
    // second short.
    with("short rows", [](Bmp& b) { b.pixels.resize(5); });
    with("RLE without data", [](Bmp& b) {
        b.compression = 1;
        b.pixels.clear();
    });
    // At one byte a pixel this is 2^40 bytes, which wraps to 0 in 32-bit arithmetic.
    with("huge", [](Bmp& b) {
        b.width = 1 << 20;
        b.height = 1 << 20;
    });
    for (const Case& c : cases) {
        auto picture = Load(WriteBmp(c.bmp), "bmp");
        EXPECT_EQ(picture->FirstSurface(), nullptr) << c.name;
    }
    const Bytes whole = WriteBmp(base);
    // Even a file short of its last byte must give no surface, whereas a cut GIF may keep what was
    // decoded.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        auto picture = Load(Bytes(whole.begin(), whole.begin() + long(cut)), "bmp");
        EXPECT_EQ(picture->FirstSurface(), nullptr) << cut;
    }
    // A header size reaching past the file, up to the largest that fits the field.
    for (uint32_t size : {uint32_t(whole.size()), 0x7FFFFFFFu}) {
        Bytes b = whole;
        for (int i = 0; i < 4; ++i) {
            // The header's size field follows the 14-byte file header, low byte first: 0x7FFFFFFF
            // is stored as FF FF FF 7F.
            b[size_t(14 + i)] = uint8_t(size >> (8 * i));
        }
        EXPECT_EQ(Load(b, "bmp")->FirstSurface(), nullptr) << size;
    }
}

TEST_F(BmpReaderTest, ColoursUsedBeyondTheTableAreCut) {
    Bmp bmp = Indexed(8, 2, 1);
    // An oversized count must not fail the header. It has to be reduced to what an 8-bit index can
    // reach.
    bmp.colorsUsed = 100000;
    auto r = Open(WriteBmp(bmp), TypeCode(".BMP"));
    EXPECT_EQ(r.header, 0);
    EXPECT_LE(r.reader->colorCount, 256);
}

} // namespace
