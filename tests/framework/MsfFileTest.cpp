/*
 * Checks how a container file is opened, searched and read, using images that MsfWriter builds in
 * memory. The fixture writes an image to test.msf in a temporary folder and opens it in `msf`;
 * entries are then looked up by id and type and read through a Stream narrowed to their bytes.
 * Damage tests alter the image between building and opening it. An open container ignores a
 * further Open, so loops that try several images close it at the end of each round.
 */
#include "framework/MsfFile.h"
#include "tests/support/TempFolder.h"
#include "writers/MsfWriter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Filled(size_t n, uint8_t value) {
    return Bytes(n, value);
}

class MsfFileTest : public ::testing::Test {
protected:
    // Opens `bytes` as a container in `msf`.
    bool OpenBytes(const Bytes& bytes) {
        // The ASSERT macros return from a void function only, so this bool helper uses EXPECT: a
        // failed write is recorded and the open is still tried.
        EXPECT_TRUE(folder.WriteBytes("test.msf", bytes));
        return msf.Open(FileSpec(String(folder.PathOf("test.msf").c_str())));
    }
    bool OpenWriter(const MsfWriter& writer) { return OpenBytes(writer.Build()); }

    // The whole content of an entry, read through its stream.
    Bytes EntryBytes(uint16_t id, TypeCode wanted = TypeCode()) {
        Stream stream(nullptr);
        // The type works in both directions: it goes in as the wanted type and comes out as the
        // type of the entry that was opened.
        TypeCode type = wanted;
        if (!msf.OpenEntry(id, stream, &type)) {
            return {};
        }
        Bytes bytes(size_t(stream.Size()));
        int got = stream.Read(bytes.data(), int(bytes.size()));
        // A short read shrinks the result, and a negative count becomes 0. An empty result can
        // therefore mean a failed lookup as well as an entry without data.
        bytes.resize(size_t(std::max(got, 0)));
        return bytes;
    }

    // Members are destroyed in reverse order, so msf goes before the folder that holds its file.
    // Swapping the two would end the folder while msf may still have test.msf open.
    TempFolder folder;
    MsfFile msf;
};

TEST_F(MsfFileTest, WriterLaysOutHeaderDirectoryAndData) {
    MsfWriter writer;
    writer.Add(9, TypeCode("RIX "), {1, 2, 3}, {10, 11, 12, 13, 14, 15, 16, 17});
    writer.AddText(2, "hi");
    Bytes bytes = writer.Build();
    // An 8-byte header, two 22-byte records, then 2 and 3 bytes of data make 57. Within a record
    // the id takes 2 bytes, the type 4, the extra bytes 8, the data offset 4 and the length 4,
    // hence the +6, +14 and +18 below.
    ASSERT_EQ(bytes.size(), 8u + 2 * 22 + 2 + 3);
    EXPECT_EQ(bytes[2], 2); // count
    // Sorted: id 2 first, its data right after the directory.
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 14), (Bytes{'T', 'E', 'X', 'T'}));
    // Data begins after the header and directory, at 8 + 44 = 52. The two bytes of "hi" then put
    // the next entry's data at 54.
    EXPECT_EQ(MsfWriter::GetU32(bytes, 8 + 14), 52u);
    EXPECT_EQ(MsfWriter::GetU32(bytes, 8 + 18), 2u);
    EXPECT_EQ(bytes[30], 9);
    EXPECT_EQ(bytes[30 + 6], 10);
    EXPECT_EQ(MsfWriter::GetU32(bytes, 30 + 14), 54u);
    EXPECT_EQ(bytes[54], 1);
}

TEST_F(MsfFileTest, FindIndexTakesTheLeftmostIdAndPrefersTheWantedType) {
    MsfWriter writer;
    writer.Add(3, TypeCode("RIX "), {1});
    writer.Add(5, TypeCode("RIX "), {2});
    writer.Add(5, TypeCode("RAX "), {3});
    writer.Add(9, TypeCode("RCX "), {4});
    ASSERT_TRUE(OpenWriter(writer));
    struct Case {
        uint16_t id;
        TypeCode wanted;
        int index;
    };
    // Id 5 sits at indexes 1 and 2. Wanting RAX gives 2, while RCX matches neither of them and
    // falls back to the leftmost, 1. Ids below, between and above the stored ones give -1.
    const Case cases[] = {
        {5, TypeCode("RAX "), 2},  {5, TypeCode("RCX "), 1}, {5, TypeCode("RIX "), 1},
        {4, TypeCode("RIX "), -1}, {9, TypeCode(), 3},       {3, TypeCode(), 0},
        {0, TypeCode(), -1},       {10, TypeCode(), -1},     {0xFFFF, TypeCode(), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(msf.FindIndex(c.id, c.wanted), c.index) << c.id;
    }
}

TEST_F(MsfFileTest, DuplicateIdAndTypeGivesTheSecondAndIdsCompareUnsigned) {
    MsfWriter writer;
    // These two agree in both id and type, so only their position tells them apart, and the lookup
    // must settle on index 1.
    writer.Add(7, TypeCode("RIX "), {1});
    writer.Add(7, TypeCode("RIX "), {2});
    // Read as signed numbers, 0x8000 and 0xFFFF would sort before 7. Unsigned, the order is 7, 7,
    // 0x7FFF, 0x8000, 0xFFFF, whatever the order of the Add calls.
    writer.Add(0x8000, TypeCode("TEXT"), {3});
    writer.Add(0x7FFF, TypeCode("TEXT"), {4});
    writer.Add(0xFFFF, TypeCode("TEXT"), {5});
    ASSERT_TRUE(OpenWriter(writer));
    EXPECT_EQ(msf.FindIndex(7, TypeCode("RIX ")), 1);
    EXPECT_EQ(msf.FindIndex(0x7FFF, TypeCode()), 2);
    EXPECT_EQ(msf.FindIndex(0x8000, TypeCode()), 3);
    EXPECT_EQ(msf.FindIndex(0xFFFF, TypeCode()), 4);
    EXPECT_EQ(EntryBytes(0x8000), Bytes{3});
}

TEST_F(MsfFileTest, LookupsOnManyIdsFindEveryOne) {
    MsfWriter writer;
    // The largest id is 297 * 200 = 59400 and the largest probe 299 * 200 = 59800, so neither
    // wraps in 16 bits.
    for (int id = 0; id < 300; id += 3) {
        writer.Add(uint16_t(id * 200), TypeCode("DATA"), {uint8_t(id)});
    }
    ASSERT_TRUE(OpenWriter(writer));
    for (int id = 0; id < 300; ++id) {
        int index = msf.FindIndex(uint16_t(id * 200), TypeCode());
        // Only multiples of 3 were stored: 6 gives the third entry, index 2, while 7 falls in a
        // gap between two entries.
        EXPECT_EQ(index, id % 3 == 0 ? id / 3 : -1) << id;
    }
}

TEST_F(MsfFileTest, OpenEntryNarrowsTheStreamToTheEntry) {
    MsfWriter writer;
    // The neighbours are filled with 0xAA and 0xBB, so a window that starts too early or runs too
    // far would deliver recognisable bytes.
    writer.Add(1, TypeCode("RIX "), Filled(10, 0xAA));
    writer.Add(2, TypeCode("WAVE"), {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6, 7, 8});
    writer.Add(3, TypeCode("RIX "), Filled(10, 0xBB));
    ASSERT_TRUE(OpenWriter(writer));
    Stream stream(nullptr);
    TypeCode type;
    MsfEntry entry;
    ASSERT_TRUE(msf.OpenEntry(2, stream, &type, &entry));
    EXPECT_EQ(type, TypeCode("WAVE"));
    EXPECT_EQ(entry.id, 2);
    EXPECT_EQ(entry.length, 5u);
    EXPECT_EQ(entry.extra[7], 8);
    EXPECT_EQ(stream.Size(), 5);
    EXPECT_EQ(stream.Tell(), 0);
    uint8_t buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 8), 5);
    EXPECT_EQ(buffer[4], 5);
    // The next entry's bytes follow in the file, yet the read gives 0 because the window has
    // ended.
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    EXPECT_FALSE(msf.OpenEntry(4, stream, &type));
}

TEST_F(MsfFileTest, ReadTextAppendsUpToTheFirstNul) {
    MsfWriter writer;
    writer.Add(7100, TypeCode("TEXT"), {'a', 'b', 'c', 0, 'x', 'y'});
    writer.Add(7101, TypeCode("TEXT"), {});
    ASSERT_TRUE(OpenWriter(writer));
    // The prefix shows that the entry is added to the string and does not replace it.
    String text("> ");
    EXPECT_TRUE(msf.ReadText(7100, text));
    EXPECT_STREQ(text.Text(), "> abc");
    // An entry that exists but is empty counts as a failure, just like the unknown id on the next
    // line.
    EXPECT_FALSE(msf.ReadText(7101, text));
    EXPECT_FALSE(msf.ReadText(1, text));
}

TEST_F(MsfFileTest, EmptyContainerOpensAndFindsNothing) {
    // A count of 0 needs no directory, so this opens. The same 8 bytes claiming three entries are
    // refused in the damage test further down.
    ASSERT_TRUE(OpenWriter(MsfWriter()));
    EXPECT_TRUE(msf.IsOpen());
    EXPECT_EQ(msf.Count(), 0);
    EXPECT_EQ(msf.FindIndex(0, TypeCode()), -1);
    String text;
    EXPECT_FALSE(msf.ReadText(0, text));
}

TEST_F(MsfFileTest, NestedDirectoryChoosesAVariant) {
    struct Case {
        uint16_t firstId;
        uint16_t secondId;
        int16_t selector;
        uint8_t chosen; // the chosen variant's first data byte
    };
    // The selector is compared with the inner ids: 4 picks the variant with id 4. When no variant
    // carries it, as with 0 against ids 3 and 4, the first one is taken.
    const Case cases[] = {{3, 0, 0, 'B'}, {3, 4, 0, 'A'}, {3, 4, 4, 'B'}, {3, 4, 3, 'A'}};
    for (const Case& c : cases) {
        MsfWriter writer;
        writer.AddDirectory(100,
                            {{c.firstId, TypeCode("RIX "), {'A'}}, {c.secondId, TypeCode("RIW "), {'B'}}});
        ASSERT_TRUE(OpenWriter(writer));
        msf.variantSelector = c.selector;
        MsfEntry entry;
        ASSERT_TRUE(msf.FindEntry(100, &entry, TypeCode("RIX ")));
        // RCX is the type of neither variant, so the choice rests on the selector alone.
        EXPECT_EQ(EntryBytes(100, TypeCode("RCX ")), Bytes{c.chosen});
        // Asked as a directory, the outer entry itself.
        ASSERT_TRUE(msf.FindEntry(100, &entry, TypeCode("MSF ")));
        EXPECT_EQ(entry.type, TypeCode("MSF "));
        // The length covers the nested table only: a 4-byte count and two 22-byte records. The
        // variants' data is not part of it.
        EXPECT_EQ(entry.length, 48u);
        // Without this the next round's Open would return true and keep the old directory.
        msf.Close();
        msf.variantSelector = 0;
    }
}

TEST_F(MsfFileTest, OpenEntryOfANestedEntryReportsTheVariantsType) {
    MsfWriter writer;
    writer.AddDirectory(100, {{0, TypeCode("RCX "), {1, 2, 3}}});
    ASSERT_TRUE(OpenWriter(writer));
    Stream stream(nullptr);
    TypeCode type("RCX ");
    ASSERT_TRUE(msf.OpenEntry(100, stream, &type));
    EXPECT_EQ(type, TypeCode("RCX "));
    // The window covers the variant's own 3 bytes and not the table that describes them.
    EXPECT_EQ(stream.Size(), 3);
}

// A container with one nested entry (id 100) whose bytes a case then damages.
struct NestedDamage {
    const char* what;
    // A lambda without captures converts to this plain pointer. It edits the image in place before
    // the image is written to disk.
    void (*damage)(Bytes& bytes);
};

TEST_F(MsfFileTest, DamagedNestedDirectoriesAreRefused) {
    // The outer record holds the nested table's offset at +14 and its length at +18; the table
    // starts with its count. A sound table has length 4 + 22 * count, here 48. The first four
    // cases break that agreement, and the last one ends the file 30 bytes into the table.
    const NestedDamage cases[] = {
        {"length 50 for two variants",
         [](Bytes& b) { MsfWriter::PutU32(b, MsfWriter::RecordAt(0) + 18, 50); }},
        {"count 0",
         [](Bytes& b) { MsfWriter::PutU32(b, MsfWriter::GetU32(b, MsfWriter::RecordAt(0) + 14), 0); }},
        // 4 + 22 * 0x80000002 wraps to 48 in 32 bits.
        {"count that wraps",
         [](Bytes& b) {
             MsfWriter::PutU32(b, MsfWriter::GetU32(b, MsfWriter::RecordAt(0) + 14), 0x80000002u);
         }},
        {"count 3 for two records",
         [](Bytes& b) { MsfWriter::PutU32(b, MsfWriter::GetU32(b, MsfWriter::RecordAt(0) + 14), 3); }},
        {"table cut by the end of the file",
         [](Bytes& b) { b.resize(MsfWriter::GetU32(b, MsfWriter::RecordAt(0) + 14) + 30); }},
    };
    for (const NestedDamage& c : cases) {
        MsfWriter writer;
        writer.AddDirectory(100, {{3, TypeCode("RIX "), {'A'}}, {0, TypeCode("RIX "), {'B'}}});
        Bytes bytes = writer.Build();
        c.damage(bytes);
        // The outer header and directory are intact, so the container opens. The damage shows only
        // when id 100 is resolved to a variant.
        ASSERT_TRUE(OpenBytes(bytes)) << c.what;
        MsfEntry entry;
        EXPECT_FALSE(msf.FindEntry(100, &entry, TypeCode("RIX "))) << c.what;
        Stream stream(nullptr);
        TypeCode type("RIX ");
        EXPECT_FALSE(msf.OpenEntry(100, stream, &type)) << c.what;
        EXPECT_TRUE(msf.FindEntry(100, &entry, TypeCode("MSF "))) << c.what;
        msf.Close();
    }
}

TEST_F(MsfFileTest, VariantsPointingOutsideTheFileReadShort) {
    MsfWriter writer;
    writer.AddDirectory(100, {{0, TypeCode("RIX "), {'A', 'B'}}});
    Bytes bytes = writer.Build();
    size_t table = MsfWriter::GetU32(bytes, MsfWriter::RecordAt(0) + 14);
    MsfWriter::PutU32(bytes, table + 4 + 18, 0xFFFFFFF0u); // the variant's length
    ASSERT_TRUE(OpenBytes(bytes));
    // The two data bytes end the file, so cutting the huge length to what the file holds leaves
    // exactly these.
    EXPECT_EQ(EntryBytes(100, TypeCode("RIX ")), (Bytes{'A', 'B'}));
}

// Pairs a change to the image with whether the container should still open. A header or directory
// that is incomplete is refused at once, whereas wrong offsets, lengths or ids inside a complete
// directory are left for the lookups to cope with.
struct ContainerDamage {
    const char* what;
    void (*damage)(Bytes& bytes);
    bool opens;
};

// Three entries: 1 "one", 2 "two!", 3 "three".
Bytes ThreeEntries() {
    MsfWriter writer;
    writer.AddText(1, "one").AddText(2, "two!").AddText(3, "three");
    return writer.Build();
}

TEST_F(MsfFileTest, DamagedContainersFailOrReadShortButStayInTheFile) {
    using W = MsfWriter;
    const ContainerDamage cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }, false},
        {"five bytes", [](Bytes& b) { b.resize(5); }, false},
        {"header only", [](Bytes& b) { b.resize(8); }, false},
        {"count -1", [](Bytes& b) { W::PutU16(b, 2, 0xFFFF); }, false},
        {"count past the file", [](Bytes& b) { W::PutU16(b, 2, 30000); }, false},
        {"directory cut", [](Bytes& b) { b.resize(W::RecordAt(2) + 10); }, false},
        {"offset past the end", [](Bytes& b) { W::PutU32(b, W::RecordAt(1) + 14, 0x7FFFFFF0u); }, true},
        {"length 0xFFFFFFFF", [](Bytes& b) { W::PutU32(b, W::RecordAt(1) + 18, 0xFFFFFFFFu); }, true},
        {"offset and length wrap",
         [](Bytes& b) {
             // The sum 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would pass for a position
             // inside this 86-byte file. A bounds check must not rely on that sum.
             W::PutU32(b, W::RecordAt(1) + 14, 0xFFFFFFF0u);
             W::PutU32(b, W::RecordAt(1) + 18, 0x20);
         },
         true},
        {"offset 2^31", [](Bytes& b) { W::PutU32(b, W::RecordAt(0) + 14, 0x80000000u); }, true},
        {"data cut", [](Bytes& b) { b.resize(b.size() - 3); }, true},
        {"ids out of order", [](Bytes& b) { W::PutU16(b, W::RecordAt(0), 9); }, true},
        {"nested type on plain data",
         [](Bytes& b) { W::PutU32(b, W::RecordAt(1) + 2, TypeCode("MSF ").value); }, true},
    };
    for (const ContainerDamage& c : cases) {
        Bytes bytes = ThreeEntries();
        c.damage(bytes);
        ASSERT_EQ(OpenBytes(bytes), c.opens) << c.what;
        EXPECT_EQ(msf.IsOpen(), c.opens) << c.what;
        // The range takes in the stored ids 1 to 3, the altered id 9 and several absent ones. It
        // also runs when the open was refused, which covers lookups on a closed container.
        for (uint16_t id = 0; id < 12; ++id) {
            Stream stream(nullptr);
            TypeCode type;
            MsfEntry entry;
            if (msf.OpenEntry(id, stream, &type, &entry)) {
                // One side is widened to 64 bits so that the test's own sum cannot wrap and hide
                // an entry beyond the end.
                EXPECT_LE(uint64_t(entry.offset) + entry.length, bytes.size()) << c.what;
                // Eight bytes more than the window are requested, leaving room for an overrun to
                // show up in the returned count.
                Bytes data(size_t(stream.Size()) + 8);
                int got = stream.Read(data.data(), int(data.size()));
                EXPECT_LE(got, int(entry.length)) << c.what;
            }
            String text;
            // Success or failure is left open here; what matters is that no text grows beyond the
            // size of the file.
            msf.ReadText(id, text);
            EXPECT_LE(text.Length(), int(bytes.size())) << c.what;
        }
        msf.Close();
    }
}

TEST_F(MsfFileTest, OpenFailsForAMissingFileAndOpenIsIdempotent) {
    EXPECT_FALSE(msf.Open(FileSpec(String(folder.PathOf("absent.msf").c_str()))));
    EXPECT_FALSE(msf.IsOpen());
    EXPECT_EQ(msf.FindIndex(1, TypeCode()), -1);
    ASSERT_TRUE(OpenBytes(ThreeEntries()));
    // The name is never looked at: the call returns true and the directory with its three entries
    // stays.
    EXPECT_TRUE(msf.Open(FileSpec(String("ignored while open"))));
    EXPECT_EQ(msf.Count(), 3);
}

TEST_F(MsfFileTest, EntryStreamsOutliveClose) {
    ASSERT_TRUE(OpenBytes(ThreeEntries()));
    Stream stream(nullptr);
    TypeCode type;
    ASSERT_TRUE(msf.OpenEntry(3, stream, &type));
    // Closing ends lookups, but the stream opened before keeps its own hold on the file and can
    // still read.
    msf.Close();
    EXPECT_FALSE(msf.IsOpen());
    EXPECT_EQ(msf.FindIndex(3, TypeCode()), -1);
    // The sixth byte stays 0 and terminates the text for the comparison below.
    char text[6] = {};
    EXPECT_EQ(stream.Read(text, 5), 5);
    EXPECT_STREQ(text, "three");
    // Reopened, the directory is read again.
    ASSERT_TRUE(msf.Open(FileSpec(String(folder.PathOf("test.msf").c_str()))));
    EXPECT_EQ(msf.FindIndex(3, TypeCode()), 2);
}

TEST_F(MsfFileTest, TwoThreadsReadEntriesThroughTheSharedHandle) {
    MsfWriter writer;
    for (uint16_t id = 0; id < 8; ++id) {
        writer.Add(id, TypeCode("DATA"), Filled(4096 + id * 100, uint8_t(id)));
    }
    ASSERT_TRUE(OpenWriter(writer));
    // Each entry is filled with its own id, so a byte fetched from the other thread's position
    // counts as an error. Every round uses a stream of its own; only the container is shared.
    auto reader = [this](uint16_t first, int* errors) {
        for (int round = 0; round < 40; ++round) {
            uint16_t id = uint16_t((first + round) % 8);
            Stream stream(nullptr);
            TypeCode type;
            if (!msf.OpenEntry(id, stream, &type)) {
                ++*errors;
                continue;
            }
            // 333 divides none of the entry sizes from 4096 to 4796, so each entry takes many
            // reads and ends with a short one.
            uint8_t chunk[333];
            int got;
            int total = 0;
            while ((got = stream.Read(chunk, sizeof chunk)) > 0) {
                for (int i = 0; i < got; ++i) {
                    *errors += chunk[i] != id;
                }
                total += got;
            }
            *errors += total != 4096 + id * 100;
        }
    };
    // Each thread gets a separate counter, so the counters need no lock; they are read after both
    // joins.
    int errorsA = 0;
    int errorsB = 0;
    std::thread a(reader, uint16_t(0), &errorsA);
    std::thread b(reader, uint16_t(3), &errorsB);
    a.join();
    b.join();
    EXPECT_EQ(errorsA, 0);
    EXPECT_EQ(errorsB, 0);
}

TEST_F(MsfFileTest, TheGlobalContainerStartsClosed) {
    // The fixture's tests work on their own container and leave this global one alone.
    ASSERT_NE(theMsfFile, nullptr);
    EXPECT_FALSE(theMsfFile->IsOpen());
}

} // namespace
