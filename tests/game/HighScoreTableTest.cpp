/*
 * Runs HighScoreTable against a real INI file in a temporary folder and checks ranking, storage,
 * HTML output, tolerance of hand-edited text and survival of a killed writer. The fixture points
 * TESSRA_PROFILE_DIR at the folder before a test body builds a table, so two tables of the same
 * size text meet only through that file: one inserts, a later one reads. The last test moves the
 * writer into a forked child, kills it at varying moments and lets HoldsStateAfter judge what is
 * left on disk.
 */
#include "game/HighScoreTable.h"

#include "framework/IniFile.h"
#include "platform/AppShell.h"
#include "platform/Profile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The table's file is named after the test program.
constexpr const char* IniName = "tests_game.ini";

class HighScoreTableTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("TESSRA_PROFILE_DIR", folder.Path().c_str(), 1); }
    void TearDown() override { unsetenv("TESSRA_PROFILE_DIR"); }

    // Tests treat an empty result as "nothing was written yet".
    std::string FileText() const {
        const auto bytes = folder.ReadBytes(IniName);
        return std::string(bytes.begin(), bytes.end());
    }
    // ToHtml hands over a String the caller must delete; the text is copied out before the
    // unique_ptr does so.
    std::string Html(const HighScoreTable& table) const {
        std::unique_ptr<String> html(table.ToHtml());
        return html->Text();
    }

    TempFolder folder;
    platform::AppShell shell;
};

// Insert returns a rank counted from 1, while ScoreAt and NameAt count from 0. The second 5000
// goes in front of the older one, so it gets rank 2 and index 1.
TEST_F(HighScoreTableTest, InsertKeepsTimesAscendingWithNewerTiesFirst) {
    HighScoreTable table(String("4x3"), 10);
    EXPECT_EQ(table.Insert(5000, String("first")), 1);
    EXPECT_EQ(table.Insert(4000, String("faster")), 1);
    EXPECT_EQ(table.Insert(5000, String("again")), 2);
    EXPECT_EQ(table.ScoreAt(1), 5000);
    EXPECT_STREQ(table.NameAt(1).Text(), "again");
    EXPECT_STREQ(table.NameAt(2).Text(), "first");
    EXPECT_EQ(table.ScoreAt(3), HighScoreTable::EmptyScore);

    HighScoreTable full(String("4x4"), 10);
    for (int i = 1; i <= 10; ++i) {
        full.Insert(i * 6000, String("p"));
    }
    // The ten times run from 6000 to 60000, so 70000 would be eleventh and gets 0. A tie with the
    // last entry still enters at rank 10 and pushes the older 60000 out.
    EXPECT_EQ(full.Insert(70000, String("slow")), 0);
    EXPECT_EQ(full.ScoreAt(9), 60000);
    EXPECT_EQ(full.Insert(60000, String("tie")), 10);
    EXPECT_STREQ(full.NameAt(9).Text(), "tie");
}

TEST_F(HighScoreTableTest, ScoresAreWrittenWhenInsertedAndReadBack) {
    {
        HighScoreTable table(String("5x5"), 10);
        table.Insert(75004, String("Ann"));
        table.Insert(1000, String("Bo"));
        // Stored before the table goes: a crash now loses nothing.
        const HighScoreTable reader(String("5x5"), 10);
        EXPECT_EQ(reader.ScoreAt(0), 1000);
        EXPECT_STREQ(reader.NameAt(1).Text(), "Ann");
        // Insert has already stored the table, so nothing is left for the destructor to write.
        EXPECT_FALSE(table.Dirty());
    }
    const std::string text = FileText();
    EXPECT_NE(text.find("[5x5]\nscore0=1000\nname0=Bo\nscore1=75004\nname1=Ann\nscore2=2147483647\nname2=\n"),
              std::string::npos)
        << text;
    const HighScoreTable again(String("5x5"), 10);
    EXPECT_EQ(again.ScoreAt(1), 75004);
    EXPECT_EQ(again.ScoreAt(2), HighScoreTable::EmptyScore);
}

// The inner scopes end before the file is looked at, so a write from a destructor would be caught
// too. EmptyScore is no real time: inserting it gives 0 and leaves the file alone.
TEST_F(HighScoreTableTest, ReadingAloneWritesNothing) {
    { const HighScoreTable table(String("4x3"), 10); }
    EXPECT_TRUE(folder.ReadBytes(IniName).empty());
    {
        HighScoreTable table(String("4x3"), 10);
        EXPECT_EQ(table.Insert(HighScoreTable::EmptyScore, String("x")), 0);
    }
    EXPECT_TRUE(folder.ReadBytes(IniName).empty());
}

TEST_F(HighScoreTableTest, OtherSizesAndCountsFallBack) {
    HighScoreTable odd(String("6x6"), 0);
    EXPECT_STREQ(odd.SizeText().Text(), "4x3");
    EXPECT_EQ(odd.Count(), 10);
    odd.Insert(42, String("x"));
    // The fallback also decides where scores are kept: 42 went in through the "6x6" table and is
    // found again under "4x3".
    const HighScoreTable small(String("4x3"), 3);
    EXPECT_EQ(small.Count(), 3);
    EXPECT_EQ(small.ScoreAt(0), 42);
    EXPECT_EQ(static_cast<const View&>(small).Parent(), nullptr);
}

TEST_F(HighScoreTableTest, HtmlRowsAsTheScreenLaysThemOut) {
    HighScoreTable table(String("4x3"), 10);
    EXPECT_EQ(Html(table), "<html><body><table></table></body></html>");
    table.Insert(75004, String("Ann"));
    // 75004 ms is 1 minute, 15 seconds and 4 ms, hence 01:15.004. The nine empty entries give no
    // rows.
    EXPECT_EQ(Html(table), "<html><body><table><tr><td width=34 height=32 align=right>1.</td>"
                           "<td width=18 height=32><br></td><td width=382 height=32>Ann</td>"
                           "<td height=32 align=right>01:15.004</td></tr></table></body></html>");
}

TEST_F(HighScoreTableTest, NamesCannotAddMarkupOrBreakTheFile) {
    HighScoreTable table(String("4x3"), 10);
    table.Insert(1, String("<img src=/etc/passwd> & co"));
    // Line breaks and the tab are dropped on the way in; a break kept in a name would split its
    // line in the INI file.
    table.Insert(2, String("two\r\nlines\t!"));
    const std::string html = Html(table);
    EXPECT_NE(html.find(">&lt;img src=/etc/passwd> &amp; co<"), std::string::npos) << html;
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_STREQ(table.NameAt(1).Text(), "twolines!");
    const HighScoreTable reader(String("4x3"), 10);
    EXPECT_STREQ(reader.NameAt(1).Text(), "twolines!");
}

TEST_F(HighScoreTableTest, EditedFilesReadAsDefaultsOrClampedValues) {
    // The literal is split before "E" because a hex escape takes as many hex digits as follow, and
    // E is one. The repeated section at the end must not count: its score of 1 would otherwise
    // come first.
    const std::string edited = "[ 4x3]\nscore0=slow\nname0=A\nscore1=99999999999999\nname1=B\n"
                               "score2=-40\nname2=C\nscore3=3000\nname3=" +
                               std::string(400, 'L') +
                               "\nscore4=x2000\nname4=\x01\x7f"
                               "E\n[ 4x3]\nscore5=1\n";
    ASSERT_TRUE(folder.WriteText(IniName, edited));
    HighScoreTable table(String("4x3"), 10);
    // Out-of-order entries are put in order; texts and negatives are empty entries.
    EXPECT_EQ(table.ScoreAt(0), 2000);
    EXPECT_STREQ(table.NameAt(0).Text(), "E");
    EXPECT_EQ(table.ScoreAt(1), 3000);
    // The 400 letters are cut to 127.
    EXPECT_EQ(table.NameAt(1).Length(), 127);
    EXPECT_EQ(table.ScoreAt(2), HighScoreTable::EmptyScore); // texts, negatives and the saturated one
    EXPECT_EQ(table.ScoreAt(3), HighScoreTable::EmptyScore);
    EXPECT_EQ(table.ScoreAt(9), HighScoreTable::EmptyScore);
    EXPECT_EQ(FileText(), edited); // untouched until a score changes
    EXPECT_EQ(table.Insert(2500, String("new")), 2);
}

// What a file holds after n inserts of the times Base - i named "p<i>": the last ten, fastest first.
constexpr int Base = 1000000;

// Checks that the text is exactly the table after some number of inserts and reports that number.
// It is written to inserts only on success.
bool HoldsStateAfter(const std::string& text, int* inserts) {
    const platform::ProfileText profile(text);
    auto score = profile.Find(" 4x4", "score0");
    if (!score) {
        return false;
    }
    // The latest insert is the fastest, Base - (n - 1). A score0 of 999988 gives n = 13, and the
    // ten slots must then hold inserts 12 down to 3.
    const int n = Base - std::atoi(score->c_str()) + 1;
    for (int k = 0; k < 10; ++k) {
        const int i = n - 1 - k;
        const auto s = profile.Find(" 4x4", "score" + std::to_string(k));
        const auto name = profile.Find(" 4x4", "name" + std::to_string(k));
        if (!s || !name) {
            return false;
        }
        // With fewer than ten inserts i drops below 0 in the later slots, which must then be
        // stored as empty entries.
        const std::string wantScore = i >= 0 ? std::to_string(Base - i) : "2147483647";
        const std::string wantName = i >= 0 ? "p" + std::to_string(i) : "";
        if (*s != wantScore || *name != wantName) {
            return false;
        }
    }
    *inserts = n;
    return true;
}

TEST_F(HighScoreTableTest, KilledWhileInsertingTheFileHoldsTheOldOrTheNewTable) {
    // The fixed seed repeats the same series of waits, from 200 to 8199 microseconds.
    std::mt19937 random(20261219);
    int inserts = 0;
    for (int round = 0; round < 100; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HighScoreTable table(String("4x4"), 10);
            // Each child carries on where the file stopped: a best time of 999988 makes the next
            // insert number 13. The loop has no exit, so the child never reaches the fixture's
            // cleanup and cannot remove the shared folder.
            int next = table.ScoreAt(0) == HighScoreTable::EmptyScore ? 0 : Base - table.ScoreAt(0) + 1;
            for (;; ++next) {
                table.Insert(Base - next, String(("p" + std::to_string(next)).c_str()));
            }
        }
        usleep(200 + random() % 8000);
        kill(child, SIGKILL);
        int status = 0;
        // Waiting reaps the child and makes sure it has stopped writing before the file is read.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string text = FileText();
        // A child may die before its first write, so an empty file is accepted only until a table
        // has been seen.
        if (text.empty() && inserts == 0) {
            continue;
        }
        int now = 0;
        ASSERT_TRUE(HoldsStateAfter(text, &now)) << "round " << round << ":\n" << text;
        // A kill may lose the insert in progress, but not one that an earlier round already found
        // in the file.
        EXPECT_GE(now, inserts);
        inserts = now;
    }
    EXPECT_GT(inserts, 0);
}

} // namespace
