/*
 * Tests IniFile in two parts: how the file's name is derived, and how values are read from and
 * written to a real file. The fixture points the profile directory at a temporary folder through
 * an environment variable, so no settings of the user are touched. Tests write through IniFile or
 * plant raw text, then read back through IniFile or compare the file's exact bytes. Between them
 * they fix the defaults for missing data, the length limit and the refusal of line breaks.
 */
#include "framework/IniFile.h"

#include "platform/AppShell.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// The members are constructed before SetUp runs, so ini exists before the variable is set; the
// directory has to be looked up when the file is used, not when the object is made.
class IniFileTest : public ::testing::Test {
protected:
    // The final 1 replaces a value already present in the environment.
    void SetUp() override { setenv("TESSRA_PROFILE_DIR", folder.Path().c_str(), 1); }
    void TearDown() override { unsetenv("TESSRA_PROFILE_DIR"); }

    // Reads the file without going through IniFile, so a mistake shared by its reader and writer
    // would still show.
    std::string FileText(const char* name) const {
        const auto bytes = folder.ReadBytes(name);
        return std::string(bytes.begin(), bytes.end());
    }

    TempFolder folder;
    const IniFile ini{String("Tessra")};
    const String section{"Scores"};
};

TEST(IniFileNameTest, NamesFollowTheExecutableOrTheBase) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"/opt/games/Game.EXE", "game.ini"},
        {"C:\\GAMES\\TESSRA.EXE", "tessra.ini"},
        {"/usr/bin/tessra", "tessra.ini"},
        {"/usr/bin/My.Game.bin", "my.game.ini"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Both kinds of slash end the directory part, only the last extension is replaced, and the
        // result is in lower case: "/usr/bin/My.Game.bin" gives "my.game.ini".
        EXPECT_STREQ(IniFile::ForExecutable(c.path).Text(), c.name) << c.path;
    }
    EXPECT_STREQ(IniFile(String("Tessra")).Text(), "tessra.ini");
    EXPECT_STREQ(IniFile(String("Setup.cfg")).Text(), "setup.ini");
}

TEST(IniFileNameTest, DefaultNameNeedsAnApplication) {
    // The default name comes from the running application, so the first half of the test needs a
    // process in which no AppShell exists yet.
    ASSERT_EQ(platform::AppShell::Instance(), nullptr);
    EXPECT_TRUE(IniFile().IsEmpty());
    platform::AppShell shell;
    const IniFile named;
    // This is the name of the test program itself; building it under another name changes the
    // expected text.
    EXPECT_STREQ(named.Text(), "tests_framework.ini");
}

TEST_F(IniFileTest, ReadIntTakesTheFirstNumberInTheText) {
    struct Case {
        const char* value;
        int expected;
        bool ok;
    };
    const Case cases[] = {
        {"-17", -17, true},
        {"", 99, false},
        {"abc", 99, false},
        {"x5", 5, true},
        {"score 12", 12, true},
        {"99999999999999999999", INT_MAX, true},
        {"-99999999999", INT_MIN, true},
        {"+", 0, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ini.WriteString(section, String("k"), String(c.value)));
        // No row expects -1, so a ReadInt that left the result untouched would be noticed.
        int out = -1;
        // Text before the number is skipped and numbers out of range stop at INT_MAX or INT_MIN
        // instead of wrapping. A value without digits gives the default 99 and false, but a lone
        // "+" counts as the number 0.
        EXPECT_EQ(ini.ReadInt(section, String("k"), &out, 99), c.ok) << c.value;
        EXPECT_EQ(out, c.expected) << c.value;
    }
    int out = -1;
    EXPECT_FALSE(ini.ReadInt(section, String("missing"), &out, 7));
    EXPECT_EQ(out, 7);
    // The default differs from the 7 used before, so a value left over from the previous call
    // cannot pass.
    EXPECT_FALSE(ini.ReadInt(String("No such section"), String("k"), &out, 8));
    EXPECT_EQ(out, 8);
}

TEST_F(IniFileTest, ReadStringCutsLongValuesAndFallsBackToTheDefault) {
    const std::string longValue(200, 'n');
    ASSERT_TRUE(ini.WriteString(section, String("long"), String(longValue.c_str())));
    // The string starts with other text to show that a read replaces it and does not append.
    String out("old text");
    ASSERT_TRUE(ini.ReadString(section, String("long"), out, nullptr));
    // Of the 200 characters 127 are kept, and the read still succeeds.
    EXPECT_EQ(std::string(out.Text()), longValue.substr(0, 127));

    const String fallback("fallback");
    // Unlike ReadInt, ReadString answers true when the key is missing and the default was used, so
    // the result does not tell whether the key exists.
    ASSERT_TRUE(ini.ReadString(section, String("missing"), out, &fallback));
    EXPECT_STREQ(out.Text(), "fallback");
    ASSERT_TRUE(ini.ReadString(section, String("missing"), out, nullptr));
    EXPECT_STREQ(out.Text(), "");
    ASSERT_TRUE(IniFile(String("absent")).ReadString(section, String("k"), out, &fallback));
    EXPECT_STREQ(out.Text(), "fallback");
}

TEST_F(IniFileTest, WriteIntStoresDecimalText) {
    ASSERT_TRUE(ini.WriteInt(section, String("n"), -3));
    EXPECT_EQ(FileText("tessra.ini"), "[Scores]\nn=-3\n");
    int out = 0;
    EXPECT_TRUE(ini.ReadInt(section, String("n"), &out, 0));
    EXPECT_EQ(out, -3);
}

TEST_F(IniFileTest, DamagedFilesReadAsDefaults) {
    // The length 31 is given because the text contains zero bytes, at which a plain C string would
    // end. It covers the text up to and including the \x02 after score0=12.
    const std::string damaged = std::string("\x01\xff\x00garbage\n[Scores]\nscore0=12\x00\x02", 31) +
                                "\nname0=" + std::string(5000, 'z') + "\n[Scores]\nscore0=99\nname1=x\n";
    ASSERT_TRUE(folder.WriteText("tessra.ini", damaged));
    int score = 0;
    EXPECT_TRUE(ini.ReadInt(section, String("score0"), &score, -1));
    EXPECT_EQ(score, 12); // the first of a repeated section holds
    String name;
    ASSERT_TRUE(ini.ReadString(section, String("name0"), name, nullptr));
    EXPECT_EQ(name.Length(), 127);
    // name1 stands only under the second [Scores], which is not searched. The score still holds 12
    // from above, so the -1 shows that the default was stored.
    EXPECT_FALSE(ini.ReadInt(section, String("name1"), &score, -1));
    EXPECT_EQ(score, -1);
}

TEST_F(IniFileTest, WriteStringsStoresAllOrNothing) {
    const String keys[] = {String("a"), String("b")};
    const String values[] = {String("1"), String("2")};
    ASSERT_TRUE(ini.WriteStrings(section, keys, values, 2));
    const std::string before = FileText("tessra.ini");
    EXPECT_EQ(before, "[Scores]\na=1\nb=2\n");

    // The first value is valid and the second is not. Had the pairs been written one by one, the
    // file would now say a=3.
    const String badValues[] = {String("3"), String("line\nbreak")};
    EXPECT_FALSE(ini.WriteStrings(section, keys, badValues, 2));
    EXPECT_EQ(FileText("tessra.ini"), before);
    // A carriage return is refused like a line feed, in the single write as well.
    EXPECT_FALSE(ini.WriteString(section, String("c"), String("cr\rhere")));
    EXPECT_EQ(FileText("tessra.ini"), before);
}

} // namespace
