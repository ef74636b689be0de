#include "tests/scene/RichTextFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using richtext::Runs;
using Strings = std::vector<std::string>;

class TextLayoutTest : public richtext::FontFixture {
protected:
    std::unique_ptr<TextView> Plain(const std::string& text, int width = 80) {
        return std::make_unique<TextView>(1, 0, 0, 0, width, 100, new String(text.c_str()), font,
                                          TextAlign::Left, 0, false, 0, nullptr);
    }
    std::unique_ptr<HtmlView> Html(const std::string& text, int width = 80) {
        return std::make_unique<HtmlView>(1, 0, 0, 0, width, 100, new String(text.c_str()), font, nullptr,
                                          TextAlign::Left, 0, false, 0, nullptr);
    }
};

// Lines 14 high with 4 of spacing: bottoms at 14, 32, 50, ...
TEST_F(TextLayoutTest, PlainTextWrapsAtBlanksAndCutsOnlyWordsLongerThanALine) {
    struct Case {
        const char* text;
        Strings runs;
    };
    const Case cases[] = {
        {"aaa bbb ccc dddd", {"aaa bbb@0,14", "ccc dddd@0,32"}},
        // A word longer than the line is cut at the line start...
        {"abcdefghijkl", {"abcdefghij@0,14", "kl@0,32"}},
        // ...and moves whole, every letter kept, when it does not start the line.
        {"ab abcdefghijkl", {"ab@0,14", "abcdefghij@0,32", "kl@0,50"}},
        // A word that fills the line exactly keeps it; the blank after it ends the line.
        {"abcdefghij klm", {"abcdefghij@0,14", "klm@0,32"}},
        // A hyphen stays at the end of the line.
        {"abcd-efghijk", {"abcd-@0,14", "efghijk@0,32"}},
        // TAB is dropped; CR LF and LF CR are one line end each.
        {"a\tb", {"a@0,14", "@8,14", "b@8,14"}},
        {"a\r\nb\n\rc", {"a@0,14", "@8,14", "b@0,32", "@8,32", "c@0,50"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        auto view = Plain(c.text);
        EXPECT_EQ(Runs(*view), c.runs) << c.text;
    }
}

TEST_F(TextLayoutTest, TrailingBlanksCountInTheWidthButAreNotShown) {
    auto view = Plain("ab  cd", 200);
    const ::Run& first = *view->topBlock->RunAt(0);
    EXPECT_EQ(first.length, 6);
    auto wrapped = Plain("ab   cdefghijk", 80);
    const ::Run& line = *wrapped->topBlock->RunAt(0);
    EXPECT_EQ(line.length, 2);
    EXPECT_EQ(line.consumed, 5);
    EXPECT_EQ(line.width, 40);
}

TEST_F(TextLayoutTest, AnEmptyTextIsOneEndRunOfTheFontHeight) {
    auto view = Plain("");
    ASSERT_EQ(view->topBlock->RunCount(), 1);
    const ::Run& end = *view->topBlock->RunAt(0);
    EXPECT_EQ(end.flags, RunFlag::Hidden);
    EXPECT_EQ(end.consumed, 1);
    EXPECT_EQ(end.height, richtext::kHeight);
    EXPECT_EQ(view->contentHeight, richtext::kHeight);
}

TEST_F(TextLayoutTest, BreaksParagraphsAndAlignment) {
    struct Case {
        const char* markup;
        Strings runs;
    };
    const Case cases[] = {
        {"a<br><br>b", {"a@0,14", "<br>@8,14", "<br>@0,32", "b@0,50"}},
        // br skips the blanks after it.
        {"a<br>  b", {"a@0,14", "<br>@8,14", "b@0,32"}},
        {"<p align=right>ab</p>cd", {"ab@64,23", "cd@0,41"}},
        {"<center>abc</center>", {"abc@28,15"}},
        {"x<center>abc", {"x@0,14", "abc@28,32"}},
        // Odd remainders round toward zero: (80 - 24 - 8) / 2.
        {"<center>abcdefg</center>", {"abcdefg@12,15"}},
        {"<pre>a b</pre>", {"a b@0,14"}},
        {"<head>title</head>shown", {"shown@0,14"}},
        {"a<br/>b", {"a@0,14", "b@8,14"}},
    };
    for (const Case& c : cases) {
        auto view = Html(c.markup);
        EXPECT_EQ(Runs(*view), c.runs) << c.markup;
    }
}

// The nested runs of the first block run of a view, and that run's own box.
Strings NestedRuns(const TextView& view, const ::Run& blockRun) {
    return Runs(view, *blockRun.Block());
}

TEST_F(TextLayoutTest, ATableSharesItsWidthBetweenCellsByWeight) {
    auto view = Html("<table><tr><td>ab</td><td>cd</td></tr></table>", 200);
    ASSERT_EQ(view->topBlock->RunCount(), 2);
    const ::Run& table = *view->topBlock->RunAt(0);
    ASSERT_EQ(table.flags, RunFlag::Table);
    const TextBlock& rows = *table.Block();
    // The row, then the zero-length run of the table's end tag.
    ASSERT_EQ(rows.RunCount(), 2);
    const ::Run& row = *rows.RunAt(0);
    ASSERT_TRUE(row.flags & RunFlag::Row);
    // Two columns of equal weight (14 each): F = 200 - 2 - 2, the natural widths 16 are below the
    // share, so each column takes its content width.
    std::vector<std::string> cells;
    for (int i = 0; i < row.Block()->RunCount(); ++i) {
        const ::Run& cell = *row.Block()->RunAt(i);
        if (cell.flags & RunFlag::Cell) {
            cells.push_back(std::to_string(cell.x) + "+" + std::to_string(cell.width) + ":" +
                            NestedRuns(*view, cell)[0]);
        }
    }
    EXPECT_EQ(cells, (Strings{"1+16:ab@0,14", "19+16:cd@0,14"}));
    EXPECT_EQ(row.width, 36);
    EXPECT_EQ(table.width, 36);
    // Row top 1, the row 14 high, then half the row spacing.
    EXPECT_EQ(table.height, 16);
}

TEST_F(TextLayoutTest, RequestedAndPercentWidthsAndTheEleventhCell) {
    std::string markup = "<table width=50%><tr><td width=40>a</td><td>b</td>";
    for (int i = 0; i < 9; ++i) {
        markup += "<td>c</td>";
    }
    markup += "</tr></table>";
    auto view = Html(markup, 208);
    const ::Run& table = *view->topBlock->RunAt(0);
    const TextBlock& rowBlock = *table.Block()->RunAt(0)->Block();
    std::vector<int> widths;
    for (int i = 0; i < rowBlock.RunCount(); ++i) {
        if (rowBlock.RunAt(i)->flags & RunFlag::Cell) {
            widths.push_back(rowBlock.RunAt(i)->width);
        }
    }
    ASSERT_EQ(widths.size(), 11u);
    // 50% of 208 minus 4 is 100; the first column asked for 40 and gets 40 - 2.
    EXPECT_EQ(widths[0], 38);
    // The eleventh cell keeps the width of its first layout (the row's, 100).
    EXPECT_EQ(widths[10], 100);
}

TEST_F(TextLayoutTest, ListsIndentBehindABulletOfWidth20) {
    auto view = Html("<ul><li>ab</li></ul>x", 200);
    const ::Run& list = *view->topBlock->RunAt(0);
    ASSERT_EQ(list.flags, RunFlag::List);
    EXPECT_EQ(list.x, 20);
    const TextBlock& items = *list.Block();
    EXPECT_EQ(items.width, 180);
    const ::Run& bullet = *items.RunAt(0);
    EXPECT_EQ(bullet.flags, RunFlag::Bullet);
    EXPECT_EQ(bullet.width, 20);
    const ::Run& item = *items.RunAt(1);
    ASSERT_EQ(item.flags, RunFlag::ListItem);
    EXPECT_EQ(item.x, 20);
    EXPECT_EQ(NestedRuns(*view, item), (Strings{"ab@0,14"}));
}

TEST_F(TextLayoutTest, PicturesInlineAndAsLeftFloat) {
    auto inlined = Html("ab<img resid=4000>cd");
    EXPECT_EQ(Runs(*inlined), (Strings{"ab@0,14", "[128]@16,14 10x6", "cd@26,14"}));
    // A left float hangs below the line it was met on and narrows the lines beside it; a word that
    // does not fit beside it goes below it.
    auto floated = Html("<img resid=4000 align=left>abcdefghij abc abcdefghij", 80);
    const TextBlock* side = floated->topBlock->leftFloat.get();
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->RunAt(0)->y, 24);
    EXPECT_EQ(Runs(*floated), (Strings{"abcdefghij@0,14", "abc@10,32", "abcdefghij@0,50"}));
    // A picture that cannot be made leaves no run.
    EXPECT_EQ(Runs(*Html("a<img resid=4001>b")), (Strings{"a@0,14", "b@8,14"}));
}

TEST_F(TextLayoutTest, SubscriptsAndEndTagsThatCloseTheInnermostBlock) {
    auto sub = Html("a<sub>b</sub>c", 200);
    const ::Run& s = *sub->topBlock->RunAt(1);
    ASSERT_EQ(s.flags, RunFlag::Subscript);
    EXPECT_EQ(s.x, 8);
    // The nested font is 14 x 4 / 5 = 11 high; here the derived font falls back to the current one.
    EXPECT_EQ(sub->topBlock->RunAt(2)->x, 8 + s.width);
    // </li> inside a cell closes the cell, then the row and the table read it again.
    auto closing = Html("<table><tr><td>ab</li>cd</td></tr></table>ef", 200);
    EXPECT_EQ(Runs(*closing), (Strings{"[1024]@0,16 18x16", "cd@18,16", "ef@34,16"}));
}

TEST_F(TextLayoutTest, HugeAttributesAndDeepNestingStayBounded) {
    const char* cases[] = {
        "<table width=100000%><tr><td width=99999999999>x</td></tr></table>",
        "<table cellpadding=2147483647><tr><td>x</td></tr></table>",
        "<td>a</td",
        "</table></td></tr>x",
        // Hidden text never wraps, so a long hidden word cannot stall the line builder.
        "a <head>abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz</head>b",
    };
    for (const char* markup : cases) {
        auto view = Html(markup, 600);
        EXPECT_GT(view->topBlock->RunCount(), 0) << markup;
    }
    std::string deep;
    for (int i = 0; i < 200; ++i) {
        deep += "<ul><li><table><tr><td>";
    }
    auto view = Html(deep + "x", 600);
    int depth = 0;
    for (const TextBlock* b = view->topBlock.get(); b;) {
        const TextBlock* next = nullptr;
        for (int i = 0; i < b->RunCount() && !next; ++i) {
            next = b->RunAt(i)->Block();
        }
        b = next;
        depth += next ? 1 : 0;
    }
    EXPECT_LE(depth, TextView::MaxBlockDepth);
}

TEST_F(TextLayoutTest, EndTagsWithBlanksOrJunkCloseTheirBlockWithoutLeavingText) {
    for (const char* markup : {"<table><tr><td>ab</td ><td>cd</td x></tr ></table >ef",
                               "<table><tr><td>ab</td><td>cd</td></tr></table>ef"}) {
        auto view = Html(markup, 200);
        EXPECT_EQ(Runs(*view), (Strings{"[1024]@0,16 36x16", "ef@36,16"})) << markup;
    }
}

TEST_F(TextLayoutTest, AFitModeViewShrinksToItsTextAndStaysPutOnRelayout) {
    auto view = std::make_unique<TextView>(1, 100, 10, 0, 0, 30, new String("abcd"), font, TextAlign::Center,
                                           0, false, 200, nullptr);
    const Rect first = view->rect;
    EXPECT_EQ(first.Width(), 33);
    for (int i = 0; i < 3; ++i) {
        view->SetText(new String("abcd"), false);
    }
    EXPECT_EQ(view->rect, first);
    // A width given makes the fit width 0.
    auto sized = Plain("abcd");
    EXPECT_EQ(sized->fitWidth, 0);
}

TEST_F(TextLayoutTest, PageModeOnAViewWithoutHeightLaysOutAsOnePage) {
    auto view = std::make_unique<TextView>(1, 0, 0, 0, 80, 0, new String("aaa bbb ccc dddd"), font,
                                           TextAlign::Left, 0, false, 0, nullptr);
    view->Layout(true, nullptr);
    EXPECT_EQ(Runs(*view), (Strings{"aaa bbb@0,14", "ccc dddd@0,32"}));
    EXPECT_EQ(view->highestPage, 0);
}

TEST_F(TextLayoutTest, MarkupFontHeightsAreClamped) {
    auto view = Html("<font size=30000>a</font><font size=-30000>b</font>", 600);
    ASSERT_GE(view->topBlock->RunCount(), 2);
    EXPECT_EQ(view->topBlock->RunAt(0)->font->height, 72);
    EXPECT_EQ(view->topBlock->RunAt(1)->font->height, 1);
}

} // namespace
