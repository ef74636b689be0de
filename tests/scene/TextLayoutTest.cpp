#include "tests/scene/RichTextFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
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

// The sum of a font's own advances, as its width table gives them.
int Advance(Font* f, std::string_view s) {
    const uint8_t* widths = f->CharWidths(nullptr);
    int w = 0;
    for (char c : s) {
        w += widths[static_cast<uint8_t>(c)];
    }
    return w;
}

std::string At(const std::string& text, int x, int y) {
    return text + "@" + std::to_string(x) + "," + std::to_string(y);
}

TEST_F(TextLayoutTest, ASystemFontWrapsAndCutsByItsOwnAdvances) {
    // A view built without a font takes the system serif, 12 high.
    auto view = [&](const std::string& text, int width) {
        return std::make_unique<TextView>(1, 0, 0, 0, width, 100, new String(text.c_str()), nullptr,
                                          TextAlign::Left, 0, false, 0, nullptr);
    };
    Font* times = view("", 100)->baseFont;
    ASSERT_NE(times->GdiObject(), nullptr) << "no system font";
    ASSERT_GT(Advance(times, "a"), 0);
    const int h = times->height;
    const int second = 2 * h + 4;
    const int third = 3 * h + 8;
    // "dolor" does not fit beside "lorem ipsum " by one pixel.
    const int lineWidth = Advance(times, "lorem ipsum dolor") - 1;
    auto wrapped = view("lorem ipsum dolor", lineWidth);
    EXPECT_EQ(Runs(*wrapped), (Strings{At("lorem ipsum", 0, h), At("dolor", 0, second)}));
    EXPECT_EQ(wrapped->topBlock->RunAt(0)->width, Advance(times, "lorem ipsum "));
    // A word longer than the line is cut after the last character that fits ('k' misses by a pixel)...
    const int cutWidth = Advance(times, "abcdefghijk") - 1;
    EXPECT_EQ(Runs(*view("abcdefghijklm", cutWidth)),
              (Strings{At("abcdefghij", 0, h), At("klm", 0, second)}));
    // ...and, not at the start of a line, moves to the next one whole before it is cut.
    EXPECT_EQ(Runs(*view("ab abcdefghijklm", cutWidth)),
              (Strings{At("ab", 0, h), At("abcdefghij", 0, second), At("klm", 0, third)}));
}

TEST_F(TextLayoutTest, RunsOfDerivedSystemFontsStandAtTheirAdvances) {
    Font* times = Font::FindOrCreate("Times", 16, 0, nullptr, true);
    ASSERT_NE(times->GdiObject(), nullptr) << "no system font";
    Font* bold = Font::FindOrCreate("Times", 16, FontStyle::Bold, nullptr, true);
    auto view = std::make_unique<HtmlView>(1, 0, 0, 0, 600, 100, new String("lorem <b>ipsum</b> dolor"),
                                           times, nullptr, TextAlign::Left, 0, false, 0, nullptr);
    const int ipsum = Advance(times, "lorem ");
    const int dolor = ipsum + Advance(bold, "ipsum");
    EXPECT_EQ(Runs(*view), (Strings{At("lorem", 0, 16), At("ipsum", ipsum, 16), At(" dolor", dolor, 16)}));
    EXPECT_EQ(view->topBlock->RunAt(1)->font, bold);
    // Right alignment moves the line by what is left of the width.
    auto right = std::make_unique<HtmlView>(1, 0, 0, 0, 600, 100, new String("lorem <b>ipsum</b> dolor"),
                                            times, nullptr, TextAlign::Right, 0, false, 0, nullptr);
    const int shift = 600 - dolor - Advance(times, " dolor");
    EXPECT_EQ(Runs(*right), (Strings{At("lorem", shift, 16), At("ipsum", shift + ipsum, 16),
                                     At(" dolor", shift + dolor, 16)}));
}

TEST_F(TextLayoutTest, CellsOfAFitModeViewWrapAtTheirOwnWidth) {
    auto view = std::make_unique<HtmlView>(
        1, 0, 0, 0, 0, 100, new String("<table width=100><tr><td width=42>aaaa bbbb cccc</td></tr></table>"),
        font, nullptr, TextAlign::Left, 0, false, 200, nullptr);
    ASSERT_EQ(view->fitWidth, 200);
    const ::Run& table = *view->topBlock->RunAt(0);
    ASSERT_EQ(table.flags, RunFlag::Table);
    const ::Run& cell = *table.Block()->RunAt(0)->Block()->RunAt(0);
    ASSERT_EQ(cell.flags, RunFlag::Cell);
    // 42 less the spacing; three words of 32 pixels, one to a line, where the fit width would take all.
    EXPECT_EQ(cell.width, 40);
    EXPECT_EQ(NestedRuns(*view, cell), (Strings{"aaaa@0,14", "bbbb@0,32", "cccc@0,50"}));
    EXPECT_EQ(view->rect.Width(), table.width + 1);
}

// The shown text of every text run in the block and the blocks inside it, in order.
void CollectText(const TextView& view, const TextBlock& block, Strings& out) {
    for (int i = 0; i < block.RunCount(); ++i) {
        const ::Run& r = *block.RunAt(i);
        if (const TextBlock* nested = r.Block()) {
            CollectText(view, *nested, out);
        } else if (r.flags == 0 && r.length > 0) {
            out.emplace_back(view.Characters() + r.textOffset, static_cast<size_t>(r.length));
        }
    }
}

// The top block of a fit-mode view has no width of its own: what opens inside it works at the fit
// width, so no text is cut away and nothing breaks a line that still has room.
TEST_F(TextLayoutTest, BlocksInsideAFitModeViewWorkAtTheFitWidth) {
    struct Case {
        const char* markup;
        Strings text;
    };
    const Case cases[] = {
        {"<table><tr><td>aaaa bbbb</td></tr></table>", {"aaaa bbbb"}},
        {"<ul><li>ab</li></ul>", {"ab"}},
        {"x<sub>ab</sub>y", {"x", "ab", "y"}},
        {"ab<img resid=4000>cd", {"ab", "cd"}},
        {"ab<table><tr><td width=20>x</td></tr></table>", {"ab", "x"}},
    };
    for (const Case& c : cases) {
        auto view = std::make_unique<HtmlView>(1, 0, 0, 0, 0, 100, new String(c.markup), font, nullptr,
                                               TextAlign::Left, 0, false, 200, nullptr);
        Strings text;
        CollectText(*view, *view->topBlock, text);
        EXPECT_EQ(text, c.text) << c.markup;
        // One line: every visible top run ends on the first line's bottom.
        std::set<int> bottoms;
        for (int i = 0; i < view->topBlock->RunCount(); ++i) {
            const ::Run& r = *view->topBlock->RunAt(i);
            if (r.width > 0) {
                bottoms.insert(r.y);
            }
        }
        EXPECT_EQ(bottoms.size(), 1u) << c.markup;
    }
    // A right float stands at the right of the fit width.
    auto floated =
        std::make_unique<HtmlView>(1, 0, 0, 0, 0, 100, new String("<img resid=4000 align=right>ab"), font,
                                   nullptr, TextAlign::Left, 0, false, 200, nullptr);
    ASSERT_NE(floated->topBlock->rightFloat, nullptr);
    EXPECT_EQ(floated->topBlock->rightFloat->RunAt(0)->x, 200 - richtext::kPictureWidth);
}

} // namespace
