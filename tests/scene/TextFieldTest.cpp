#include "scene/TextField.h"

#include "tests/scene/RichTextFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using richtext::Mouse;
using richtext::Pixel15;
using richtext::Screen;

// These go into virtualKey, never into character: 46 is Delete here, but as a character it would
// be a full stop.
constexpr int kBack = 8;
constexpr int kEscape = 27;
constexpr int kEnd = 35;
constexpr int kHome = 36;
constexpr int kLeft = 37;
constexpr int kUp = 38;
constexpr int kRight = 39;
constexpr int kDown = 40;
constexpr int kDelete = 46;
constexpr uint16_t kControl = ModifierControl;
constexpr uint16_t kShift = ModifierShift;

// The fields are given 255, but a pixel read back has lost its low three bits: 255 becomes 248.
const Rgb kYellow{248, 248, 0};
const Rgb kSelection{248, 0, 0};

class TextFieldTest : public richtext::FontFixture {
protected:
    void TearDown() override {
        // Done before the base class tears down, so the next test starts with no focused field.
        TextField::SetFocusField(nullptr, false);
        FontFixture::TearDown();
    }
    // The game's name entry: 250 x 20, single line, plain text.
    TextField* NameField(Screen& screen) {
        auto* field = new TextField(14369, 0, 0, 8, 250, 20, nullptr, font, TextAlign::Left, false, 0, false,
                                    0x7FFF, screen.catcher);
        field->transparent = true;
        field->textColour = Rgb{255, 255, 0};
        TextField::SetFocusField(field, false);
        return field;
    }
    TextField* MultiLine(Screen& screen, const char* text, bool html) {
        auto* field = new TextField(1, 0, 0, 8, 200, 100, nullptr, font, TextAlign::Left, true, 0, false, 0,
                                    screen.catcher);
        // The mode is chosen before the text is set, so that the text is taken as markup or as
        // plain from the start.
        field->SetHtmlMode(html);
        field->SetText(new String(text), false);
        TextField::SetFocusField(field, false);
        return field;
    }
    static bool Type(TextField* field, const std::string& characters) {
        bool all = true;
        for (char c : characters) {
            KeyEvent e;
            e.character = static_cast<uint8_t>(c);
            // The call stands left of &&, so the remaining characters are still sent after one is
            // refused. An empty string gives true.
            all = field->OnKeyDown(&e) && all;
        }
        return all;
    }
    static bool Key(TextField* field, int virtualKey, uint16_t modifiers = 0) {
        KeyEvent e;
        e.virtualKey = virtualKey;
        e.modifiers = modifiers;
        return field->OnKeyDown(&e);
    }
    static std::string Text(TextField* field) { return field->GetText()->Text(); }
    // Counts from the creation of the screen, so the expected numbers in a test are running
    // totals.
    static int TextChanges(Screen& screen) {
        int n = 0;
        for (EventCode code : screen.catcher->codes) {
            n += code == EventCode::TextChanged;
        }
        return n;
    }
};

TEST_F(TextFieldTest, AnEmptyFieldTakesTypingAndReportsEachChange) {
    Screen screen(300, 40);
    TextField* field = NameField(screen);
    EXPECT_TRUE(Type(field, "Tom"));
    EXPECT_EQ(Text(field), "Tom");
    EXPECT_EQ(field->selectionStart, 3);
    // Three characters of 8 pixels put the caret at 24.
    EXPECT_EQ(field->caretX, 24);
    EXPECT_EQ(TextChanges(screen), 3);
    // Control characters and Control-held keys are not typed.
    KeyEvent bell;
    bell.character = 7;
    // Not every code below 32 is refused: other tests type a carriage return and a tab.
    EXPECT_FALSE(field->OnKeyDown(&bell));
    KeyEvent controlA;
    controlA.character = 'a';
    controlA.modifiers = kControl;
    EXPECT_FALSE(field->OnKeyDown(&controlA));
}

TEST_F(TextFieldTest, AFullSingleLineFieldKeepsItsTextAndCaret) {
    Screen screen(300, 40);
    TextField* field = NameField(screen);
    // 31 characters of 8 fill 248 of the 250 pixels.
    Type(field, std::string(31, 'x'));
    ASSERT_EQ(Text(field), std::string(31, 'x'));
    // A 32nd character would need 256 pixels. The key still counts as taken, though the text stays
    // as it was.
    EXPECT_TRUE(Type(field, "yz"));
    EXPECT_EQ(Text(field), std::string(31, 'x'));
    EXPECT_EQ(field->selectionStart, 31);
    EXPECT_EQ(field->selectionEnd, 31);
    // 31 accepted characters and the two that did not fit: a refused insertion reports a change
    // too.
    EXPECT_EQ(TextChanges(screen), 33);
    // Enter would open a second line: refused the same way.
    Type(field, "\r");
    EXPECT_EQ(Text(field), std::string(31, 'x'));
}

TEST_F(TextFieldTest, DeletingAtTheEndsIsTakenAndChangesNothing) {
    Screen screen(300, 40);
    TextField* field = NameField(screen);
    EXPECT_TRUE(Key(field, kBack));
    EXPECT_TRUE(Key(field, kDelete));
    Type(field, "ab");
    EXPECT_TRUE(Key(field, kDelete));
    EXPECT_EQ(Text(field), "ab");
    // Moving right past the end keeps the caret at the end, and the field keeps working.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Key(field, kRight));
    }
    // The three extra steps must not push the offset past the text length of 2, or the next
    // insertion would land outside the text.
    EXPECT_EQ(field->selectionEnd, 2);
    Type(field, "c");
    EXPECT_EQ(Text(field), "abc");
    Key(field, kHome);
    EXPECT_TRUE(Key(field, kBack));
    EXPECT_EQ(Text(field), "abc");
    // With the caret at the start, Delete removes the 'a' after it, where Backspace just before
    // found nothing to remove.
    Key(field, kDelete);
    EXPECT_EQ(Text(field), "bc");
    Key(field, kEnd);
    Key(field, kBack);
    EXPECT_EQ(Text(field), "b");
}

TEST_F(TextFieldTest, EnterInsertsALineFeedOrABreakThatGoesAsOneUnit) {
    Screen screen(300, 120);
    TextField* plain = MultiLine(screen, "", false);
    Type(plain, "ab\rc");
    EXPECT_EQ(Text(plain), "ab\nc");
    // Both fields live on the same screen, so the first gives up the focus before the second is
    // made.
    TextField::SetFocusField(nullptr, false);
    TextField* html = MultiLine(screen, "", true);
    Type(html, "a&\r");
    EXPECT_EQ(Text(html), "a&amp;<BR>");
    Type(html, "b");
    EXPECT_EQ(Text(html), "a&amp;<BR>b");
    Key(html, kBack);
    // The first Backspace took the 'b'; this one takes all four characters of the break.
    Key(html, kBack);
    EXPECT_EQ(Text(html), "a&amp;");
    // Removes the five characters of the ampersand's entity together, so no broken entity is left
    // in the markup.
    Key(html, kBack);
    EXPECT_EQ(Text(html), "a");
}

TEST_F(TextFieldTest, CaretMovesByCharacterWordAndLine) {
    Screen screen(300, 120);
    TextField* field = MultiLine(screen, "ab cd ef\ngh", false);
    // Offsets: "cd" starts at 3, "ef" at 6, the line feed is at 8 and the text ends at 11. From 1,
    // the word steps go to 3, 6 and 8.
    field->SetCaret(1, -1, nullptr, false, false, true);
    Key(field, kRight, kControl);
    EXPECT_EQ(field->selectionEnd, 3);
    Key(field, kRight, kControl);
    EXPECT_EQ(field->selectionEnd, 6);
    // At the line end the word step stops at the line feed.
    Key(field, kRight, kControl);
    EXPECT_EQ(field->selectionEnd, 8);
    Key(field, kLeft, kControl);
    EXPECT_EQ(field->selectionEnd, 6);
    // Up on the first line leaves the caret; down goes to the next line.
    Key(field, kUp);
    EXPECT_EQ(field->selectionEnd, 6);
    Key(field, kDown);
    // The caret's y is the bottom of its line: 14 for the first line, 4 of spacing and 14 for the
    // second make 32.
    EXPECT_EQ(field->caretY, 32);
    Key(field, kHome, kControl);
    EXPECT_EQ(field->selectionEnd, 0);
    Key(field, kEnd, kControl);
    EXPECT_EQ(field->selectionEnd, 11);
}

TEST_F(TextFieldTest, ShiftMovesExtendAndSwapTheEndsAcrossTheAnchor) {
    Screen screen(300, 40);
    TextField* field = NameField(screen);
    Type(field, "abcd");
    // Offset 2 becomes the anchor. Right selects 2 to 3, the first Left closes the selection
    // again, and the second selects 1 to 2.
    field->SetCaret(2, -1, nullptr, false, false, true);
    Key(field, kRight, kShift);
    EXPECT_EQ(field->selectionStart, 2);
    EXPECT_EQ(field->selectionEnd, 3);
    Key(field, kLeft, kShift);
    Key(field, kLeft, kShift);
    EXPECT_EQ(field->selectionStart, 1);
    EXPECT_EQ(field->selectionEnd, 2);
    // The caret now moves the lower end, at 1, while the anchor has become selectionEnd.
    EXPECT_EQ(field->movingEnd, 1);
    // Typing replaces the selection.
    Type(field, "X");
    EXPECT_EQ(Text(field), "aXcd");
}

TEST_F(TextFieldTest, AClickPlacesTheCaretAtTheNearerCharacterEdge) {
    Screen screen(300, 40);
    TextField* field = NameField(screen);
    Type(field, "abc");
    struct Case {
        int x;
        int offset;
    };
    // 'b' spans 8..16 and 'c' 16..24; the middle goes to the right.
    const Case cases[] = {{11, 1}, {12, 2}, {19, 2}, {20, 3}, {23, 3}, {0, 0}, {200, 3}};
    for (const Case& c : cases) {
        InputEvent down = Mouse(c.x, 5, true);
        EXPECT_TRUE(field->OnMouseDown(&down));
        // The button is released in each case so that the next press begins a new click rather
        // than continuing a drag.
        InputEvent up = Mouse(c.x, 5, false);
        field->OnMouseUp(&up);
        EXPECT_EQ(field->selectionStart, c.offset) << c.x;
        EXPECT_EQ(field->selectionEnd, c.offset) << c.x;
    }
    // Dragging selects.
    InputEvent down = Mouse(1, 5, true);
    field->OnMouseDown(&down);
    // 17 lies in the left half of 'c', so the drag ends at offset 2 and selects "ab".
    InputEvent drag = Mouse(17, 5, true);
    field->OnMouseMove(&drag);
    EXPECT_EQ(field->selectionStart, 0);
    EXPECT_EQ(field->selectionEnd, 2);
}

TEST_F(TextFieldTest, EscapeGivesUpTheFocus) {
    Screen screen(300, 40);
    TextField* field = NameField(screen);
    Type(field, "ab");
    EXPECT_TRUE(Key(field, kEscape));
    EXPECT_EQ(theFocusField, nullptr);
    EXPECT_FALSE(Type(field, "c"));
    EXPECT_EQ(Text(field), "ab");
    // Without the focus no caret is drawn.
    const Rgb black{0, 0, 0};
    // The field is transparent and does not clear what lies behind it, so a caret drawn earlier
    // would remain in the buffer.
    screen.host.buffer->FillRect(nullptr, &black);
    screen.root.Redraw(nullptr, nullptr, false, false);
    // Column 15 is the last of 'b'; column 16 is where the caret would stand after "ab".
    EXPECT_EQ(Pixel15(*screen.host.buffer, 15, 5), kYellow);
    EXPECT_NE(Pixel15(*screen.host.buffer, 16, 5), kYellow);
}

TEST_F(TextFieldTest, ADeletionAcrossACellFails) {
    Screen screen(300, 120);
    TextField* field = MultiLine(screen, "<table><tr><td>ab</td></tr></table>cd", true);
    // The 'b' is at 16 and the 'c' at 35, with the end offset exclusive. This range would take the
    // closing tags of cell, row and table with it, so it is refused whole.
    EXPECT_FALSE(field->DeleteRange(16, 36));
    EXPECT_EQ(Text(field), "<table><tr><td>ab</td></tr></table>cd");
    // Covers just the 'c' after the table, so it crosses no cell border.
    EXPECT_TRUE(field->DeleteRange(35, 36));
    EXPECT_EQ(Text(field), "<table><tr><td>ab</td></tr></table>d");
}

TEST_F(TextFieldTest, TheSelectionLiesUnderTheTextAndTheCaretAtItsX) {
    Screen screen(300, 120);
    TextField* field = MultiLine(screen, "ab\ncd", false);
    field->textColour = Rgb{255, 255, 0};
    field->transparent = true;
    field->layoutStale = true;
    screen.root.Redraw(nullptr, nullptr, false, false);
    const Surface& s = *screen.host.buffer;
    // The caret at the start: a bar 1 wide from the top of the first line, over the 'a'.
    EXPECT_EQ(Pixel15(s, 0, 0), kYellow);
    field->SelectAll();
    screen.root.Redraw(nullptr, nullptr, false, false);
    // The glyphs keep the text colour; the spacing above the second line shows the selection.
    EXPECT_EQ(Pixel15(s, 3, 3), kYellow);
    // Row 16 is in the gap between the first line's bottom at 14 and the second line's top at 18,
    // where no glyph covers the selection.
    EXPECT_EQ(Pixel15(s, 3, 16), kSelection);
    EXPECT_EQ(Pixel15(s, 3, 20), kYellow);
    // A caret at the end of "cd": column 16 from row 18 to 32.
    field->CaretToEnd(false);
    const Rgb black{0, 0, 0};
    // Wiped first, so that yellow at column 16 can come from this redraw alone.
    screen.host.buffer->FillRect(nullptr, &black);
    screen.root.Redraw(nullptr, nullptr, false, false);
    EXPECT_EQ(Pixel15(s, 16, 20), kYellow);
    EXPECT_NE(Pixel15(s, 17, 20), kYellow);
}

TEST_F(TextFieldTest, NamesLeaveWithoutControlCharacters) {
    Screen screen(300, 120);
    TextField* field = MultiLine(screen, "", false);
    Type(field, "a\tb\rc");
    EXPECT_EQ(Text(field), "a\tb\nc");
    // The tab and the line feed stay in the field's own text and are left out of the name, which
    // shrinks from five characters to three.
    EXPECT_STREQ(field->NameText().Text(), "abc");
}

} // namespace
