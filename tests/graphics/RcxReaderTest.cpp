/*
 * Tests loading of "RCX " palette entries from bytes built in memory, and one blend that uses the
 * loaded tables. Each test adds its entries to the fixture's msf, calls Open, then loads them by
 * id through Read, which yields a result code and a palette. Checks cover which tables exist after
 * a load, how truncated or oversized data fails, and where a blend lands when level values
 * overflow 16 bits.
 */
#include "tests/graphics/PictureFixture.h"

#include "framework/Stream.h"
#include "graphics/PaletteReader.h"
#include "graphics/kernels/PixelKernel.h"

class RcxReaderTest : public PictureFixture {
protected:
    // Reads entry `id` into a new palette; the result and the palette.
    int Read(uint16_t id, int flags, PaletteRef* out) {
        // The codes -99 (entry not opened) and -98 (no reader for the type) differ from the 0 and
        // -1 the tests expect of Load, so a setup failure can't pass for a load result. Both leave
        // `out` untouched. Once Load runs, `out` holds the palette even on failure, which lets
        // DamagedEntriesFail inspect what was kept.
        Stream stream;
        TypeCode type("RCX ");
        if (!theMsfFile->OpenEntry(id, stream, &type)) {
            return -99;
        }
        PaletteReader* reader = CreatePaletteReader(&stream, type);
        if (!reader) {
            return -98;
        }
        out->Reset(new Palette());
        const int result = reader->Load(**out, flags);
        delete reader;
        return result;
    }

    // Four colours take 3 * 4 = 12 bytes. The offsets written as 2 + 12 + 2 in later tests depend
    // on this, so changing the number of colours means changing them too.
    const std::vector<Rgb> colors{{0, 0, 0}, {200, 10, 20}, {5, 250, 5}, {255, 255, 255}};
    static constexpr int kAll = PaletteFlag::Entries | PaletteFlag::InverseTable | PaletteFlag::LevelTable;
};

TEST_F(RcxReaderTest, EntriesAndTables) {
    const PictureWriter::Bytes plain = PictureWriter::Rcx(colors, false, false);
    PictureWriter::Bytes withFlagsOnly = plain;
    withFlagsOnly.push_back(0);
    withFlagsOnly.push_back(0); // exactly 3n + 4 bytes: the flags are not read
    msf.Add(1, TypeCode("RCX "), plain);
    msf.Add(2, TypeCode("RCX "), withFlagsOnly);
    msf.Add(3, TypeCode("RCX "), PictureWriter::Rcx(colors, true, true));
    msf.Add(4, TypeCode("RCX "), PictureWriter::Rcx(colors, false, true));
    Open();

    for (uint16_t id : {1, 2}) {
        PaletteRef p;
        EXPECT_EQ(Read(id, kAll, &p), 0);
        EXPECT_EQ(p->Count(), 4);
        EXPECT_EQ(p->Entry(1), colors[1]);
        EXPECT_EQ(p->InverseTableIfBuilt(), nullptr);
        EXPECT_EQ(p->LevelTableIfBuilt(), nullptr);
    }
    // Entry 3 carries both tables, so the flags passed to Read alone decide which of them the
    // palette ends up with.
    PaletteRef full;
    ASSERT_EQ(Read(3, kAll, &full), 0);
    ASSERT_NE(full->InverseTableIfBuilt(), nullptr);
    ASSERT_NE(full->LevelTableIfBuilt(), nullptr);
    const PictureWriter::Bytes inverse = PictureWriter::InverseTable(colors);
    const std::vector<uint16_t> level = PictureWriter::LevelTable(colors);
    EXPECT_TRUE(std::equal(inverse.begin(), inverse.end(), full->InverseTableIfBuilt()));
    EXPECT_TRUE(std::equal(level.begin(), level.end(), full->LevelTableIfBuilt()));

    // Entries only: the tables are skipped.
    PaletteRef entries;
    ASSERT_EQ(Read(3, PaletteFlag::Entries, &entries), 0);
    EXPECT_EQ(entries->InverseTableIfBuilt(), nullptr);
    EXPECT_EQ(entries->LevelTableIfBuilt(), nullptr);
    // The level table behind a skipped inverse table.
    PaletteRef levelsOnly;
    ASSERT_EQ(Read(3, PaletteFlag::Entries | PaletteFlag::LevelTable, &levelsOnly), 0);
    ASSERT_NE(levelsOnly->LevelTableIfBuilt(), nullptr);
    EXPECT_TRUE(std::equal(level.begin(), level.end(), levelsOnly->LevelTableIfBuilt()));
    PaletteRef noInverse;
    ASSERT_EQ(Read(4, kAll, &noInverse), 0);
    ASSERT_NE(noInverse->LevelTableIfBuilt(), nullptr);
}

TEST_F(RcxReaderTest, DamagedEntriesFail) {
    const PictureWriter::Bytes full = PictureWriter::Rcx(colors, true, true);
    PictureWriter::Bytes count300 = PictureWriter::Rcx(colors, false, false);
    // Overwrites the 16-bit count at offset 0 while the data still holds four colours.
    PictureWriter::Put16(count300, 0, 300);
    struct Case {
        const char* what;
        PictureWriter::Bytes bytes;
    };
    // The cuts follow the layout: 2 count bytes, 12 colour bytes, 2 flag bytes, 65536 inverse
    // bytes, then the levels. Keeping 8 bytes leaves two of four colours; the fourth case keeps
    // 1000 inverse bytes; the last loses a single byte.
    const Case cases[] = {
        {"count 300", count300},
        {"no count", PictureWriter::Bytes(1, 4)},
        {"colours cut short", PictureWriter::Bytes(full.begin(), full.begin() + 8)},
        {"inverse table cut short", PictureWriter::Bytes(full.begin(), full.begin() + 2 + 12 + 2 + 1000)},
        {"level table cut short", PictureWriter::Bytes(full.begin(), full.end() - 1)},
    };
    uint16_t id = 10;
    for (const Case& c : cases) {
        msf.Add(id++, TypeCode("RCX "), c.bytes);
    }
    Open();
    // Restarts at the first id so that each case reads back the entry added for it.
    id = 10;
    for (const Case& c : cases) {
        PaletteRef p;
        EXPECT_EQ(Read(id++, kAll, &p), -1) << c.what;
        // A table that arrives whole is kept; one cut short never is.
        EXPECT_EQ(p->LevelTableIfBuilt(), nullptr) << c.what;
        // In this one case the inverse table precedes the cut and is complete, so it may exist.
        if (std::string(c.what) != "level table cut short") {
            EXPECT_EQ(p->InverseTableIfBuilt(), nullptr) << c.what;
        }
    }
    Stream stream;
    EXPECT_EQ(CreatePaletteReader(&stream, TypeCode("RIX ")), nullptr);
}

TEST_F(RcxReaderTest, CraftedLevelTableStaysInsideTheInverseTable) {
    // Level values that add up past 0xFFFF: the 8-bit blend must still read inside the inverse table.
    PictureWriter::Bytes bytes = PictureWriter::Rcx(colors, true, true);
    // The level table starts at 2 + 12 + 2 + 65536 = 65552; everything before it stays valid, so
    // the load still succeeds.
    const size_t levels = 2 + 12 + 2 + 65536;
    for (size_t i = levels; i < bytes.size(); ++i) {
        bytes[i] = 0xFF;
    }
    msf.Add(20, TypeCode("RCX "), bytes);
    Open();
    PaletteRef p;
    ASSERT_EQ(Read(20, kAll, &p), 0);
    DrawMode mode;
    mode.flags = DrawModeFlag::Blend;
    mode.level = 30;
    const PixelKernel k = SelectPixelKernel(mode, 8, Indexed8, false);
    ASSERT_NE(k, nullptr);
    uint8_t src[4] = {0, 1, 2, 3}, dst[4] = {3, 2, 1, 0};
    k(src, 4, dst, 4, nullptr, 0, nullptr, 0, 4, 1, 1, 8, Indexed8, &mode, nullptr, p.Get(), nullptr, 0);
    for (uint8_t v : dst) {
        // Every level value is 0xFFFF, so whichever two are added give 0x1FFFE, whose low 16 bits
        // are 0xFFFE. All four pixels therefore get the same inverse table entry, whatever their
        // source and destination indices.
        EXPECT_EQ(v, p->InverseTableIfBuilt()[0xFFFE]);
    }
}
