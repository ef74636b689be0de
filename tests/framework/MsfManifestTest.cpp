/*
 * Checks the text manifest from which MsfWriter builds a container. One test packs a valid
 * manifest, writes the container and reads it back through MsfFile, so parser, writer and reader
 * have to agree. The other feeds in faulty text and compares the start of the error message. Both
 * rely on three small files that SetUp puts in a temporary folder, against which the file names in
 * a manifest are resolved.
 */
#include "framework/MsfFile.h"
#include "tests/support/TempFolder.h"
#include "writers/MsfWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MsfManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test starts with a file
        // missing.
        ASSERT_TRUE(folder.WriteText("a.bin", "AAAA"));
        ASSERT_TRUE(folder.WriteText("b.txt", "bee"));
        ASSERT_TRUE(folder.WriteText("c.bin", "C"));
    }

    bool Parse(const std::string& text, MsfWriter& writer, std::string& error) {
        return MsfWriter::ParseManifest(text, folder.Path(), writer, error);
    }

    TempFolder folder;
};

TEST_F(MsfManifestTest, PacksEntriesAndNestedDirectories) {
    // The text mixes CRLF and LF endings, a comment and a blank line. 0x1BBC is 7100, the id read
    // back below. Quotes let a type carry its trailing spaces, while a bare RCX is padded to four
    // characters.
    const std::string manifest = "# media\r\n"
                                 "100 RCX a.bin\r\n"
                                 "\n"
                                 "0x1BBC TEXT b.txt\n"
                                 "7 'MF  ' c.bin\n"
                                 "200 MSF {\n"
                                 "    3 RIX a.bin\n"
                                 "    0 RIW c.bin\n"
                                 "}\n";
    ASSERT_TRUE(folder.WriteText("media.txt", manifest));
    MsfWriter writer;
    std::string error;
    ASSERT_TRUE(MsfWriter::ReadManifest(folder.PathOf("media.txt"), writer, error)) << error;
    ASSERT_TRUE(writer.WriteTo(folder.PathOf("out.msf")));
    EXPECT_EQ(writer.BuiltSize(), writer.Build().size());

    MsfFile msf;
    ASSERT_TRUE(msf.Open(FileSpec(String(folder.PathOf("out.msf").c_str()))));
    // The nested directory counts as one entry; its two variants are not part of the outer count.
    EXPECT_EQ(msf.Count(), 4);
    MsfEntry entry;
    ASSERT_TRUE(msf.FindEntry(100, &entry, TypeCode("RCX ")));
    EXPECT_EQ(entry.type, TypeCode("RCX "));
    EXPECT_EQ(entry.length, 4u);
    ASSERT_TRUE(msf.FindEntry(7, &entry, TypeCode()));
    EXPECT_EQ(entry.type, TypeCode("MF  "));
    String text;
    EXPECT_TRUE(msf.ReadText(7100, text));
    EXPECT_STREQ(text.Text(), "bee");
    ASSERT_TRUE(msf.FindEntry(200, &entry, TypeCode("RIX ")));
    EXPECT_EQ(entry.type, TypeCode("RIW ")); // the variant with selector 0
    EXPECT_EQ(entry.length, 1u);
}

TEST_F(MsfManifestTest, FaultsNameTheirLine) {
    struct Case {
        const char* manifest;
        const char* error; // the start of the message
    };
    // 70000 is more than a 16-bit id can hold. An empty nested directory is reported at its
    // closing line, but one left open at the line that opened it, since there is no closing line
    // to name.
    const Case cases[] = {
        {"1 RIX a.bin\nx RIX a.bin\n", "line 2: bad id"},
        {"70000 RIX a.bin\n", "line 1: bad id"},
        {"1 TOOLONG a.bin\n", "line 1: bad type code"},
        {"1 'RIX a.bin\n", "line 1: bad type code"},
        {"1 RIX\n", "line 1: no file named"},
        {"1 RIX missing.bin\n", "line 1: cannot read"},
        {"1 RIX .\n", "line 1: cannot read"}, // a directory
        {"1 RIX a.bin\n1 RIX c.bin\n", "line 2: duplicate entry 1 'RIX '"},
        {"}\n", "line 1: '}' without an open directory"},
        {"5 MSF {\n}\n", "line 2: empty nested directory"},
        {"5 MSF {\n1 RIX a.bin\n", "line 1: nested directory not closed"},
        {"5 MSF {\n6 MSF {\n", "line 2: nested directories go one level deep"},
    };
    for (const Case& c : cases) {
        MsfWriter writer;
        std::string error;
        EXPECT_FALSE(Parse(c.manifest, writer, error)) << c.manifest;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the message may go on after it.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.manifest << " gave: " << error;
    }
    MsfWriter writer;
    std::string error;
    EXPECT_FALSE(MsfWriter::ReadManifest(folder.PathOf("none.txt"), writer, error));
    EXPECT_EQ(error, "cannot read the manifest");
}

} // namespace
