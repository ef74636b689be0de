/*
 * Tests reading and writing of INI-style settings at two levels. ProfileText works on text in
 * memory, where Find looks a value up and Set edits it while leaving the other bytes alone. The
 * file functions turn a name into a path, read a value with a default, and write by way of the
 * same kind of edit. The file tests redirect the profile directory through an environment variable
 * into a temporary folder, so the fixture must set it before a path is resolved.
 */
#include "platform/Profile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::ProfileText;

// Mixes CRLF and LF endings, padded names, quoted values, a line without an equals sign and a
// second [paths] section. The tests compare against exact bytes of this text, so a changed space
// can break them.
const char* const HandWritten = "; settings\r\n"
                                "[Paths]\r\n"
                                "  MediaPath =  /data/media/  \r\n"
                                "Quoted=\"  spaced  \"\r\n"
                                "Single='x'\r\n"
                                "Half=\"open\r\n"
                                "noequals line\r\n"
                                "\r\n"
                                "[ Scores 4x3 ]\n"
                                "score0=1234\n"
                                "name0=Ann=Lee\n"
                                "[paths]\n"
                                "MediaPath=second\n"
                                "Later=only here\n";

// Names match without regard to case or outer spaces. A pair of quotes is removed and protects the
// spaces inside it, while a lone quote stays part of the value. Only the first equals sign splits
// a line, so name0 yields Ann=Lee. Later stands only in the second [paths] section, which is not
// searched, so it is not found.
TEST(ProfileTextTest, FindsValuesAsTheSettingsFunctionsDo) {
    const ProfileText profile(HandWritten);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"Paths", "MediaPath", "/data/media/"},
        {"PATHS", "mediapath", "/data/media/"}, // the first section of a name wins
        {" Paths ", " MediaPath ", "/data/media/"},
        {"Paths", "Quoted", "  spaced  "},
        {"Paths", "Single", "x"},
        {"Paths", "Half", "\"open"},
        {"Paths", "Later", std::nullopt},
        {"Paths", "noequals line", std::nullopt},
        {"Paths", "score0", std::nullopt},
        {"scores 4X3", "score0", "1234"},
        {"Scores 4x3", "name0", "Ann=Lee"},
        {"Missing", "MediaPath", std::nullopt},
        {"; settings", "x", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile.Find(c.section, c.key), c.value) << c.section << "/" << c.key;
    }
}

TEST(ProfileTextTest, OddTextNeverBreaksReading) {
    // The entry with a NUL inside gives its length, 9, because a string built from the bare
    // literal would stop at the NUL.
    const std::string odd[] = {"[",
                               "[]",
                               "=",
                               "[a\n=\n",
                               std::string(100000, '['),
                               std::string("[s]\nk=\0v\n", 9),
                               "\r\r\n\n[s]\rk=v\r",
                               std::string(70000, 'k') + "=v"};
    for (const std::string& text : odd) {
        const ProfileText profile(text);
        (void)profile.Find("s", "k");
        (void)profile.Find("", "");
    }
    EXPECT_EQ(ProfileText("\r\r\n\n[s]\rk=v\r").Find("s", "k"), "v"); // a lone CR ends a line too
    // Find accepts an empty key and matches a line that starts with the equals sign, although Set
    // refuses to write a blank key.
    EXPECT_EQ(ProfileText("[s]\n=v\n").Find("s", ""), "v");
}

TEST(ProfileTextTest, SetChangesOnlyTheValue) {
    ProfileText profile(HandWritten);
    ASSERT_TRUE(profile.Set("paths", "mediapath", "/new/"));
    std::string expected = HandWritten;
    // The 14 characters are the 12 of the path plus the two spaces after it. Set drops those
    // trailing spaces, but the spaces before the value, the odd spelling of the line and its CRLF
    // must survive.
    expected.replace(expected.find("/data/media/  "), 14, "/new/");
    EXPECT_EQ(profile.Bytes(), expected);

    ASSERT_TRUE(profile.Set("Scores 4x3", "score0", ""));
    // A key with an empty value is present, so Find returns an empty string and not nullopt.
    EXPECT_EQ(profile.Find("Scores 4x3", "score0"), "");
}

TEST(ProfileTextTest, SetAddsKeysAndSections) {
    ProfileText profile("[a]\r\nx=1\r\n\r\n[b]\r\ny=2");
    ASSERT_TRUE(profile.Set("A", "z", "3"));
    // The new key goes after the last filled line of its section, ahead of the blank line that
    // separates it from [b], and takes the CRLF ending of the text.
    EXPECT_EQ(profile.Bytes(), "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2");
    ASSERT_TRUE(profile.Set("b", "w", "4"));
    // The last line, y=2, had no line ending. It must get one first, or the new key would run on
    // as y=2w=4.
    EXPECT_EQ(profile.Bytes(), "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\nw=4\r\n");
    ASSERT_TRUE(profile.Set("c", "v", "5"));
    EXPECT_EQ(profile.Bytes(), "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\nw=4\r\n[c]\r\nv=5\r\n");

    // With no line ending to copy, new lines end in a plain LF.
    ProfileText empty;
    ASSERT_TRUE(empty.Set("Paths", "MediaPath", "m/"));
    EXPECT_EQ(empty.Bytes(), "[Paths]\nMediaPath=m/\n");
    ProfileText unterminated("[s]");
    ASSERT_TRUE(unterminated.Set("t", "k", "v"));
    EXPECT_EQ(unterminated.Bytes(), "[s]\n[t]\nk=v\n");
}

TEST(ProfileTextTest, LineBreaksAndBracketsNeverReachTheText) {
    struct Case {
        std::string section, key, value;
    };
    // Written as they stand, these would read back as something else: the value with CRLF and
    // [Paths] would open a new section, the key k=v would split at its own equals sign, and a key
    // starting with a semicolon or a bracket would look like a comment or a section.
    const Case refused[] = {
        {"Best\r\n 4x3", "score0", "1"},
        {"Best] 4x3", "score0", "1"},
        {"s", "na\nme0", "1"},
        {"s", "name0", "Ann\r\n[Paths]"},
        {"s", "k=v", "1"},
        {"s", "[k", "1"},
        {"s", ";k", "1"},
        {"", "k", "1"},
        {"s", "  ", "1"},
        {"s", "k", std::string("a\0b", 3)},
    };
    for (const Case& c : refused) {
        ProfileText profile("[s]\nk=old\n");
        EXPECT_FALSE(profile.Set(c.section, c.key, c.value)) << c.section << "/" << c.key << "/" << c.value;
        // A refused Set must leave the text untouched, not half edited.
        EXPECT_EQ(profile.Bytes(), "[s]\nk=old\n");
    }
}

// Points the profile directory at a folder that does not exist yet, so the tests can see whether
// reading or writing creates it.
class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        setenv("TESSRA_PROFILE_DIR", dir.c_str(), 1);
    }
    void TearDown() override { unsetenv("TESSRA_PROFILE_DIR"); }
    std::string Contents(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempFolder folder;
    // Built from folder, so it must stay declared after it; members are initialised in order of
    // declaration.
    const std::string dir = folder.PathOf("profiles/deeper");
};

TEST_F(ProfileFileTest, BareNamesLiveInTheProfileDirectory) {
    EXPECT_EQ(platform::ProfileFilePath("tessra.ini"), dir + "/tessra.ini");
    // Names that cannot be a file give an empty path, which the writing function then refuses.
    EXPECT_EQ(platform::ProfileFilePath(""), "");
    EXPECT_EQ(platform::ProfileFilePath(".."), "");
    // A name with a folder in it is not bare: its backslash becomes a slash, and the profile
    // directory is not put in front.
    EXPECT_EQ(platform::ProfileFilePath("sub\\x.ini"), "sub/x.ini");

    // Takes the sources away one at a time to show their order: the program's own variable, then
    // XDG_CONFIG_HOME, then .config under HOME.
    unsetenv("TESSRA_PROFILE_DIR");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(platform::ProfileFilePath("tessra.ini"), "/cfg/tessra/tessra.ini");
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (home) {
        EXPECT_EQ(platform::ProfileFilePath("a.ini"), std::string(home) + "/.config/tessra/a.ini");
    }
}

TEST_F(ProfileFileTest, MissingFileReadsTheDefault) {
    char buf[16];
    // Trailing spaces are trimmed from the default too, so "dflt  " gives 4. The count leaves out
    // the terminator.
    EXPECT_EQ(platform::ReadProfileString("Paths", "MediaPath", "dflt  ", buf, sizeof buf, "tessra.ini"), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(platform::ReadProfileString("Paths", "MediaPath", "", buf, sizeof buf, "tessra.ini"), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(platform::ReadProfileString("Paths", "MediaPath", "x", nullptr, 0, "tessra.ini"), 0u);
    EXPECT_FALSE(fs::exists(dir)); // reading makes nothing
}

TEST_F(ProfileFileTest, WritesCreateEverythingAndReadBack) {
    ASSERT_TRUE(platform::WriteProfileString("Best 4x3", "score0", "-3", "game.ini"));
    ASSERT_TRUE(platform::WriteProfileString("Best 4x3", "name0", "Ann", "game.ini"));
    ASSERT_TRUE(platform::WriteProfileString("Best 5x5", "score0", "2147483647", "game.ini"));
    // Differs from the first write only in case, so it replaces -3 with 17 in place and keeps the
    // spelling first written.
    ASSERT_TRUE(platform::WriteProfileString("best 4X3", "SCORE0", "17", "game.ini"));
    EXPECT_EQ(Contents(dir + "/game.ini"),
              "[Best 4x3]\nscore0=17\nname0=Ann\n[Best 5x5]\nscore0=2147483647\n");
    EXPECT_EQ(platform::ReadProfileString("Best 5x5", "score0", "", "game.ini"), "2147483647");

    const std::string longValue(200, 'v');
    ASSERT_TRUE(platform::WriteProfileString("Paths", "MediaPath", longValue, "game.ini"));
    char buf[128];
    // 128 bytes hold 127 characters and the terminator, so the value of 200 is cut and the count
    // tells what was stored.
    EXPECT_EQ(platform::ReadProfileString("Paths", "MediaPath", "", buf, sizeof buf, "game.ini"), 127u);
    EXPECT_EQ(std::string(buf), longValue.substr(0, 127));

    EXPECT_FALSE(platform::WriteProfileString("Best\n4x3", "score0", "1", "game.ini"));
    EXPECT_FALSE(platform::WriteProfileString("s", "k", "v", ""));
    // Counted after the refused writes as well, so a leftover from either kind would show; only
    // game.ini may be there.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1); // no temporary left behind
}

TEST_F(ProfileFileTest, AnUnwritablePlaceFailsAndKeepsTheFile) {
    fs::create_directories(dir);
    fs::create_directory(dir + "/taken.ini"); // a directory where the file should be
    EXPECT_FALSE(platform::WriteProfileString("s", "k", "v", "taken.ini"));
    EXPECT_TRUE(fs::is_directory(dir + "/taken.ini"));

    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before the permissions change.
    std::ofstream(dir + "/kept.ini") << "[s]\nk=old\n";
    // Without write permission no entry can be added to or renamed in the directory. The file
    // itself stays writable, so this checks that a write which cannot replace the file fails
    // without touching the old content.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const bool canStillWrite = access(dir.c_str(), W_OK) == 0; // root ignores permissions
    if (!canStillWrite) {
        EXPECT_FALSE(platform::WriteProfileString("s", "k", "new", "kept.ini"));
    }
    // Write access must come back before the temporary folder can be emptied and removed.
    fs::permissions(dir, fs::perms::owner_all);
    if (!canStillWrite) {
        EXPECT_EQ(Contents(dir + "/kept.ini"), "[s]\nk=old\n");
    }
}

} // namespace
