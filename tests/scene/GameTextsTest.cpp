#include "tests/scene/RichTextFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using richtext::InkMap;
using richtext::Pixel15;
using richtext::Screen;
using Strings = std::vector<std::string>;

const Rgb kBlackCanvas{0, 0, 0};
// The intro's help panel, under the help text; and as 15 bits read it back.
const Rgb kParchment{239, 230, 207};
const Rgb kParchment15{232, 224, 200};

// The time form of the board screen: mm:ss.mmm, minutes widening past 99.
std::string FormatTime(int ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d.%03d", ms / 60000, ms % 60000 / 1000, ms % 1000);
    return text;
}

// The high-score table's markup, row by row as the game writes it.
std::string ScoreTable(const std::vector<std::pair<std::string, int>>& rows) {
    std::string html = "<html><body><table>";
    for (size_t i = 0; i < rows.size(); ++i) {
        html += "<tr><td width=34 height=32 align=right>" + std::to_string(i + 1) + ".</td>";
        html += "<td width=18 height=32><br></td><td width=382 height=32>" + rows[i].first + "</td>";
        html += "<td height=32 align=right>" + FormatTime(rows[i].second) + "</td></tr>";
    }
    return html + "</table></body></html>";
}

const char* kHelp =
    "First enter your name, then click on \"Play\".<br>Choose the video you would like to play.<br>In the "
    "main screen you can choose the number of pieces by clicking on \"4x3\", \"4x4\" or \"5x5\". Clicking on "
    "the "
    "pieces with the right mouse button mirrors them.<br>Clicking on \"Highscores\" results in a list with "
    "best "
    "players.<br>When you click on \"Videos\" you will return to the screen where you can choose which video "
    "you would like to play.<br>Clicking on \"Peek\" shows you the solution.<br>Clicking on \"Quit\" closes "
    "the "
    "application.<br>Enjoy!";

class GameTextsTest : public richtext::FontFixture {
protected:
    HtmlView* GameView(Screen& screen, int id, int x, int y, int width, int height, const Rgb& colour) {
        auto* view = new HtmlView(id, x, y, 8, width, height, nullptr, font, nullptr, TextAlign::Left, 0,
                                  false, 0, screen.catcher);
        view->transparent = true;
        view->textColour = colour;
        view->layoutStale = true;
        return view;
    }
    // Pixels of the canvas that are not the canvas colour.
    static int Painted(const Surface& s, const Rgb& canvas = kBlackCanvas) {
        int n = 0;
        for (int y = 0; y < s.Height(); ++y) {
            for (int x = 0; x < s.Width(); ++x) {
                n += !(Pixel15(s, x, y) == canvas);
            }
        }
        return n;
    }
    static int PixelsOf(const Surface& s, const Rgb& colour) {
        return s.Width() * s.Height() - Painted(s, colour);
    }
    static int InkCells(const std::string& text) {
        int n = 0;
        for (char c : text) {
            n += c != ' ';
        }
        return n * richtext::kAdvance * richtext::kHeight;
    }
    // The text of each line of the top block, by line bottom.
    static Strings Lines(const TextView& view) {
        std::map<int, std::string> lines;
        for (int i = 0; i < view.topBlock->RunCount(); ++i) {
            const ::Run& r = *view.topBlock->RunAt(i);
            std::string& line = lines[r.y];
            // Text runs, not the breaks (which stand at their tag's '<').
            if (r.flags == 0 && view.Characters()[r.textOffset] != '<') {
                line += std::string(view.Characters() + r.textOffset, static_cast<size_t>(r.consumed));
            }
        }
        Strings out;
        for (auto& [y, text] : lines) {
            out.push_back(std::to_string(y) + ":" + text);
        }
        return out;
    }
};

// The intro draws its help in black on the parchment panel of its picture; the title is the media
// set's.
TEST_F(GameTextsTest, TheHelpTextWrapsInsideItsViewInBlack) {
    Screen screen(640, 480, kParchment);
    HtmlView* help = GameView(screen, 14401, 40, 80, 600, 380, Rgb{0, 0, 0});
    help->SetHtmlText(new String((std::string("Tessra<br><br>") + kHelp).c_str()), true);
    // 75 characters to a line of 600; lines 14 high, 4 apart.
    const Strings expected = {
        "14:Tessra",
        "32:",
        "50:First enter your name, then click on \"Play\".",
        "68:Choose the video you would like to play.",
        "86:In the main screen you can choose the number of pieces by clicking on ",
        "104:\"4x3\", \"4x4\" or \"5x5\". Clicking on the pieces with the right mouse button ",
        "122:mirrors them.",
        "140:Clicking on \"Highscores\" results in a list with best players.",
        "158:When you click on \"Videos\" you will return to the screen where you can ",
        "176:choose which video you would like to play.",
        "194:Clicking on \"Peek\" shows you the solution.",
        "212:Clicking on \"Quit\" closes the application.",
        "230:Enjoy!",
    };
    EXPECT_EQ(Lines(*help), expected);
    EXPECT_LE(help->contentHeight, 380);
    // Every visible character is one solid black 8 x 14 box; nothing else is painted.
    int cells = 0;
    for (const std::string& line : expected) {
        cells += InkCells(line.substr(line.find(':') + 1));
    }
    const Surface& s = *screen.host.buffer;
    EXPECT_EQ(PixelsOf(s, kBlackCanvas), cells);
    EXPECT_EQ(Painted(s, kParchment15), cells);
    // The title's boxes from the view's corner: "Tessra" is six of them.
    EXPECT_EQ(InkMap(s, kBlackCanvas, Rect::FromXywh(39, 80, 50, 14)),
              Strings(14, "." + std::string(48, '#') + "."));
    EXPECT_EQ(Pixel15(s, 40, 79), kParchment15);
}

TEST_F(GameTextsTest, TheTimesStayOnOneLineInTheirColours) {
    Screen screen(640, 480, kBlackCanvas);
    HtmlView* best = GameView(screen, 14400, 238, 28, 120, 30, Rgb{54, 56, 74});
    HtmlView* running = GameView(screen, 14399, 473, 28, 120, 30, Rgb{149, 0, 34});
    best->SetHtmlText(new String(FormatTime(75004).c_str()), true);
    running->SetHtmlText(new String(FormatTime(59 * 60000 + 59999).c_str()), true);
    EXPECT_EQ(Lines(*best), (Strings{"14:01:15.004"}));
    EXPECT_EQ(Lines(*running), (Strings{"14:59:59.999"}));
    const Surface& s = *screen.host.buffer;
    const Rgb bestInk{48, 56, 72};
    const Rgb runningInk{144, 0, 32};
    EXPECT_EQ(InkMap(s, bestInk, Rect::FromXywh(238, 28, 72, 14)), Strings(14, std::string(72, '#')));
    EXPECT_EQ(InkMap(s, runningInk, Rect::FromXywh(473, 28, 72, 14)), Strings(14, std::string(72, '#')));
    EXPECT_EQ(Painted(s), 2 * InkCells("01:15.004"));
    // A hundred minutes still fit.
    running->SetHtmlText(new String(FormatTime(100 * 60000).c_str()), false);
    EXPECT_EQ(Lines(*running), (Strings{"14:100:00.000"}));
}

TEST_F(GameTextsTest, TenHighScoresFillTheTableView) {
    Screen screen(640, 480, kBlackCanvas);
    HtmlView* scores = GameView(screen, 14401, 43, 109, 556, 320, Rgb{255, 255, 255});
    scores->lineSpacing = 2;
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 0; i < 10; ++i) {
        rows.emplace_back("Player " + std::to_string(i), 60000 + 1000 * i);
    }
    scores->SetHtmlText(new String(ScoreTable(rows).c_str()), true);
    // Rows of 30 (the spacer cell's break: 14 + 2 + 14) a row spacing of 2 apart fill exactly 320.
    EXPECT_EQ(scores->contentHeight, 320);
    const ::Run& table = *scores->topBlock->RunAt(0);
    ASSERT_EQ(table.flags, RunFlag::Table);
    const TextBlock& row = *table.Block()->RunAt(0)->Block();
    Strings cells;
    for (int i = 0; i < row.RunCount(); ++i) {
        const ::Run& cell = *row.RunAt(i);
        if (cell.flags & RunFlag::Cell) {
            cells.push_back(std::to_string(cell.x) + "+" + std::to_string(cell.width));
        }
    }
    // Requested widths less the spacing; the time column takes its natural width.
    EXPECT_EQ(cells, (Strings{"1+32", "35+16", "53+380", "435+72"}));
    const Surface& s = *screen.host.buffer;
    const Rgb white{248, 248, 248};
    int cellsInked = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string rank = std::to_string(i + 1) + ".";
        const int top = 109 + 1 + 32 * i;
        const int rankWidth = 8 * static_cast<int>(rank.size());
        // Ranks right-aligned in their 32 pixels, names from 53, times from 435.
        EXPECT_EQ(InkMap(s, white, Rect::FromXywh(43 + 1 + 32 - rankWidth, top, rankWidth, 14)),
                  Strings(14, std::string(static_cast<size_t>(rankWidth), '#')))
            << i;
        EXPECT_EQ(Pixel15(s, 43 + 53, top), white) << i;
        EXPECT_EQ(Pixel15(s, 43 + 435 + 71, top + 13), white) << i;
        EXPECT_EQ(Pixel15(s, 43 + 435 + 72, top), kBlackCanvas) << i;
        cellsInked += InkCells(rank + rows[static_cast<size_t>(i)].first +
                               FormatTime(rows[static_cast<size_t>(i)].second));
    }
    EXPECT_EQ(Painted(s), cellsInked);
}

} // namespace
