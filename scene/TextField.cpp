/*
 * Edits a text in place on top of its laid-out runs: keys and mouse become source offsets, the
 * text is changed there and everything is laid out again. The selection is two ordered offsets,
 * each with a run index, and movingEnd tells which one the caret follows (1 the start, 2 the end,
 * 0 not yet chosen). Points pass through PointToPosition and character or word steps through
 * StepCharacter, and both finish in SetCaret. Edits pass through DeleteRange or InsertText and
 * need a Relayout afterwards, because the caret's run and block pointers point into the layout.
 * Keys, selection and caret drawing apply to the one field in theFocusField.
 */
#include "scene/TextField.h"

#include "stage/DrawPort.h"
#include "stage/Font.h"

#include <algorithm>
#include <memory>

// Null while no field has focus. Drawing tests it directly, so it must change before the field
// concerned is redrawn.
TextField* theFocusField = nullptr;

namespace {

// These are Windows virtual-key codes, matched against the low byte of the event's virtualKey.
constexpr int kVkBack = 8;
constexpr int kVkEscape = 27;
constexpr int kVkEnd = 35;
constexpr int kVkHome = 36;
constexpr int kVkLeft = 37;
constexpr int kVkUp = 38;
constexpr int kVkRight = 39;
constexpr int kVkDown = 40;
constexpr int kVkDelete = 46;
constexpr int kCaretHeightWithoutFont = 10;

// Lets through tab, newline, return and everything from 0x20 up, bytes above 0x7F included. Other
// control characters are refused, so OnKeyDown reports their keys as not taken.
bool CanType(uint8_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c >= 0x20;
}

// Entity and break runs stand for several source characters that are edited as one.
bool IsUnit(const Run& r) {
    // The second test finds runs that show more than they consume, such as a break of length 4
    // standing for one newline.
    return (r.flags & RunFlag::Entity) || r.length > r.consumed;
}

// Runs the caret can stop in: they stand for at least one source character and don't hold a nested
// block, which has runs and indexes of its own.
bool Steppable(const Run& r) {
    return r.consumed > 0 && !r.IsBlock();
}

} // namespace

// The base is given no text; it is set in the body, once this class's members exist, because
// SetText resets the selection and branches on htmlMode.
TextField::TextField(int fieldId, int left, int top, int z, int width, int height, String* source, Font* font,
                     TextAlign align, bool multi, int unused, bool border, int fit, View* parent)
    : HtmlView(ClassId, fieldId, left, top, z, width, height, nullptr, font, nullptr, align, unused, border,
               fit, parent),
      multiLine(multi) {
    TextField::SetText(source, false);
}

TextField::~TextField() {
    shown = false;
    // The global would otherwise point at a destroyed field. It is cleared directly, so no redraw
    // is asked of a field being torn down.
    if (theFocusField == this) {
        theFocusField = nullptr;
    }
}

void TextField::SetHtmlMode(bool on) {
    htmlMode = on;
}

bool TextField::IsHtmlMode() const {
    return htmlMode;
}

// The old offsets and run indexes mean nothing in the new text, so the selection goes back to 0
// before the text is replaced.
void TextField::SetText(String* source, bool redraw) {
    selectionStart = selectionEnd = 0;
    startRun = endRun = 0;
    caretRun = nullptr;
    caretBlock = nullptr;
    if (htmlMode) {
        SetHtmlText(source, redraw);
    } else {
        TextView::SetText(source, redraw);
    }
    // Cleared a second time because Layout sets both pointers if it runs during the calls above.
    // Until SetCaret or Layout runs again, DrawCaret uses its bar for a field without a caret run.
    caretRun = nullptr;
    caretBlock = nullptr;
}

// Must choose by the same flag as ReadMarkup, so that the scan and the reading follow one set of
// markup rules.
int TextField::ScanToMarkup(const char* characters, int length, int flags) {
    return htmlMode ? HtmlView::ScanToMarkup(characters, length, flags)
                    : TextView::ScanToMarkup(characters, length, flags);
}

bool TextField::ReadMarkup(TextBlock* block, int cursor, int& cursorOut, int& lengthOut, int& flags) {
    return htmlMode ? HtmlView::ReadMarkup(block, cursor, cursorOut, lengthOut, flags)
                    : TextView::ReadMarkup(block, cursor, cursorOut, lengthOut, flags);
}

// Offsets survive a layout but run pointers don't, so the caret's pointers are dropped first and
// found again from the offset of the moving end.
void TextField::Layout(bool asPages, DrawPort* port) {
    caretRun = nullptr;
    caretBlock = nullptr;
    HtmlView::Layout(asPages, port);
    if (!topBlock || !text) {
        return;
    }
    // The text may have become shorter. The start is clamped first and the end then against it,
    // which keeps start <= end <= length.
    selectionStart = std::clamp(selectionStart, 0, TextLength());
    selectionEnd = std::clamp(selectionEnd, selectionStart, TextLength());
    RunHit hit;
    const int offset = movingEnd == 1 ? selectionStart : selectionEnd;
    if (Run* run = topBlock->FindRunByOffset(offset, &hit)) {
        // The offset may lie outside the run that was found, so the count is held between 0 and
        // the larger of its shown and consumed lengths.
        const int inRun = std::clamp(offset - run->textOffset, 0, std::max(run->length, run->consumed));
        caretRun = run;
        caretBlock = hit.block;
        caretX = hit.block->Left() + run->x + CaretXInRun(*run, inRun);
        caretY = hit.block->Top() + run->y;
    }
}

// Moves the focus from one field to another, or to none when field is null. A field that already
// has it is left as it is, even with selectAll.
void TextField::SetFocusField(TextField* field, bool selectAll) {
    if (theFocusField == field) {
        return;
    }
    if (TextField* old = theFocusField) {
        // Cleared before SetFocus, whose redraw would otherwise still paint the old field's caret
        // and selection.
        theFocusField = nullptr;
        old->SetFocus(false);
    }
    theFocusField = field;
    if (!field) {
        return;
    }
    field->SetFocus(true);
    // Placing the caret below scrolls it into view, so the scroll position is saved here and put
    // back at the end; gaining focus doesn't move the content.
    const int horizontal = field->horizontalPosition;
    const int vertical = field->verticalPosition;
    if (selectAll) {
        field->SelectAll();
    } else if (field->selectionStart == 0) {
        field->CaretToStart(false);
    }
    field->ScrollTo(horizontal, 1);
    field->ScrollTo(vertical, 0);
}

// The argument isn't needed: the redraw shows or hides the caret by theFocusField, which
// SetFocusField has already updated.
bool TextField::SetFocus(bool) {
    RedrawNow();
    return true;
}

// The rule each edit relies on: a text exists and 0 <= start <= end <= length.
bool TextField::SelectionValid() const {
    return text && 0 <= selectionStart && selectionStart <= selectionEnd && selectionEnd <= TextLength();
}

// Distance from the run's left edge to the caret after count of its characters.
int TextField::CaretXInRun(const Run& run, int count) {
    if (count <= 0) {
        return 0;
    }
    // An entity, break or picture has just two caret places, before it (0) and after it (its full
    // width).
    if ((run.flags & (RunFlag::Entity | RunFlag::Picture)) || IsUnit(run)) {
        return run.width;
    }
    // Keeps the measuring inside the text even if the run reaches past its end.
    const int available = std::clamp(TextLength() - run.textOffset, 0, std::max(run.length, run.consumed));
    return TextWidth(run.font, Characters() + run.textOffset, std::min(count, available));
}

// Finds the gap between characters nearest to x, measured from the run's left edge. Entities and
// pictures answer 0, the place before them.
int TextField::CharAtX(const Run& run, int x) {
    if ((run.flags & (RunFlag::Entity | RunFlag::Picture)) || run.length == 0 || !run.font) {
        return 0;
    }
    const uint8_t* widths = run.font->CharWidths(nullptr);
    const int count = std::clamp(TextLength() - run.textOffset, 0, run.consumed);
    int at = 0;
    int n = 0;
    for (; n < count; ++n) {
        // The cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
        const int w = widths[static_cast<uint8_t>(Characters()[run.textOffset + n])];
        // Compares x with the middle of the character, doubled to avoid halves. With widths 6 and
        // 8, x = 2 gives 4 < 6 and answers 0; x = 3 fails 6 < 6, then passes 6 < 20 and answers 1.
        if (2 * x < 2 * at + w) {
            break;
        }
        at += w;
    }
    return n;
}

// Turns a point in content coordinates into an offset, a run index and the block that index
// belongs to.
TextField::Position TextField::PointToPosition(Point content) {
    Position pos;
    if (!topBlock) {
        return pos;
    }
    RunHit hit;
    Run* r = topBlock->HitTest(content.x, content.y, false, false, &hit);
    if (!hit.block) {
        // Below or beside everything: the end of the text.
        pos.offset = TextLength();
        if (Run* end = topBlock->FindRunByOffset(pos.offset, &hit)) {
            pos.run = end;
            pos.index = hit.index;
            pos.block = hit.block;
        }
        return pos;
    }
    pos.block = hit.block;
    pos.index = hit.index;
    pos.offset = hit.offset;
    // The hit only names a run; the offset within it comes from CharAtX, and the caret is then
    // snapped to that character's edge.
    if (r && r->consumed > 0) {
        const int left = hit.block->Left();
        const int inRun = CharAtX(*r, content.x - r->x - left);
        pos.run = r;
        pos.offset = r->textOffset + inRun;
        pos.caret = Point{left + r->x + CaretXInRun(*r, inRun), hit.block->Top() + r->y};
    } else if (hit.index >= 0) {
        pos.run = hit.block->RunAt(hit.index);
    }
    return pos;
}

// Offsets and run indexes are swapped together, and movingEnd flips so that the caret stays with
// the end being moved. Dragging the end of 5..9 to 3 gives 5..3, which becomes 3..5 with the start
// moving.
void TextField::SwapEnds() {
    std::swap(selectionStart, selectionEnd);
    std::swap(startRun, endRun);
    movingEnd = movingEnd == 1 ? 2 : 1;
}

// Moves the moving end to offset; without extend the other end follows and the selection is empty.
// With remember off, the caret's run and coordinates stay as they were.
void TextField::SetCaret(int offset, int runIndex, TextBlock* block, bool extend, bool redraw,
                         bool remember) {
    if (!topBlock || !text) {
        return;
    }
    // Never past the end: an offset there would lock the field.
    offset = std::clamp(offset, 0, TextLength());
    // A run index has meaning only together with its block, so if either is missing both are
    // looked up from the offset.
    if (runIndex < 0 || !block) {
        RunHit hit;
        topBlock->FindRunByOffset(offset, &hit);
        runIndex = hit.index;
        block = hit.block;
    }
    // A selection can't leave the block it began in, since startRun and endRun both index into one
    // block.
    if (!block || (extend && caretBlock && block != caretBlock)) {
        return;
    }
    Run* run = block->RunAt(runIndex);
    // With no run at that index the selection collapses to 0, and the null caretRun makes
    // DrawCaret use the field's corner.
    if (!run) {
        caretRun = nullptr;
        caretBlock = topBlock.get();
        selectionStart = selectionEnd = 0;
        return;
    }
    const int inRun = std::clamp(offset - run->textOffset, 0, std::max(run->length, run->consumed));
    const int x = block->Left() + run->x + CaretXInRun(*run, inRun);
    const int y = block->Top() + run->y;
    if (movingEnd == 0) {
        movingEnd = 1;
    }
    if (remember) {
        caretRun = run;
        caretBlock = block;
        caretX = x;
        caretY = y;
    }
    if (movingEnd == 1) {
        selectionStart = offset;
        startRun = runIndex;
        if (!extend) {
            selectionEnd = offset;
            endRun = runIndex;
        }
    } else {
        selectionEnd = offset;
        endRun = runIndex;
        if (!extend) {
            selectionStart = offset;
            startRun = runIndex;
        }
    }
    // The moving end has crossed the fixed one; swapping restores the order the other methods
    // require.
    if (selectionEnd < selectionStart) {
        SwapEnds();
    }
    ScrollCaretIntoView();
    if (redraw) {
        RedrawNow();
    }
}

// Scrolls by the smallest amount that shows the caret, sideways for all fields and vertically for
// multi-line ones.
void TextField::ScrollCaretIntoView() {
    const int right = rect.Width() + horizontalPosition;
    // Leaves room for the bar and one more pixel: at width 100, unscrolled, a caret at 99 needs
    // 101 and scrolls by 1.
    if (caretX + 2 > right) {
        ScrollBy(caretX + 2 - right, 1);
    } else if (caretX < horizontalPosition) {
        ScrollBy(caretX - horizontalPosition, 1);
    }
    if (!multiLine || !caretRun) {
        return;
    }
    const int bottom = verticalPosition + rect.Height();
    // caretY is the bottom of the caret's line, so the top is found by going up the run's height
    // and the line spacing.
    const int top = caretY - caretRun->height - lineSpacing;
    if (caretY >= bottom) {
        ScrollBy(caretY - bottom + 1, 0);
    } else if (top < verticalPosition) {
        ScrollBy(top - verticalPosition, 0);
    }
}

// Takes off the field's origin in the window and adds how far the content is scrolled;
// ContentToWindow goes the other way for drawing.
Point TextField::WindowToContent(Point windowPoint) const {
    Point origin;
    GetOrigin(origin, true);
    return Point{windowPoint.x - origin.x + horizontalPosition, windowPoint.y - origin.y + verticalPosition};
}

void TextField::MoveToPoint(Point content, bool extend, bool redraw, bool remember) {
    const Position pos = PointToPosition(content);
    SetCaret(pos.offset, pos.index, pos.block, extend, redraw, remember);
}

void TextField::CaretToStart(bool extend) {
    MoveToPoint(Point{0, 0}, extend, true, true);
}

void TextField::CaretToEnd(bool extend) {
    // The point lies below the content, where PointToPosition answers the end of the text if no
    // block is hit.
    MoveToPoint(Point{0, contentHeight + lineSpacing + 1}, extend, true, true);
}

// The order matters: the first call collapses the selection at the start, the second extends from
// there. It works for either moving end, since SetCaret swaps the ends if they cross.
void TextField::SelectAll() {
    CaretToStart(false);
    CaretToEnd(true);
}

// Moves offset and index by one editing step within the caret's block, taking an entity or break
// whole. On false both are left unchanged.
bool TextField::StepCharacter(int& offset, int& index, bool forward) {
    TextBlock* block = caretBlock ? caretBlock : topBlock.get();
    const Run* r = block ? block->RunAt(index) : nullptr;
    if (!r) {
        return false;
    }
    const int inRun = offset - r->textOffset;
    if (forward) {
        if (offset >= TextLength()) {
            return false;
        }
        // The offset may reach the run's end while the index still names this run.
        if (!IsUnit(*r) && inRun < r->consumed) {
            ++offset;
            return true;
        }
        int j = index + 1;
        // Passes over runs that stand for no source text and runs that hold nested blocks.
        while (j < block->RunCount() && !Steppable(*block->RunAt(j))) {
            ++j;
        }
        const Run* next = block->RunAt(j);
        if (!next) {
            return false;
        }
        // Leaving a unit lands at the start of the next run, not after its first character.
        if (IsUnit(*r)) {
            offset = next->textOffset;
        } else if (IsUnit(*next)) {
            // The next run is a unit, so the step crosses it and ends at the start of the run
            // after it.
            int k = j + 1;
            while (k < block->RunCount() && !Steppable(*block->RunAt(k))) {
                ++k;
            }
            const Run* after = block->RunAt(k);
            if (!after) {
                return false;
            }
            offset = after->textOffset;
            j = k;
        } else {
            // The end of one run and the start of the next are the same caret place, so the step
            // goes past the next run's first character. With runs at 0..3 and 3..7, stepping from
            // 3 in the first gives 4 in the second.
            offset = next->textOffset + 1;
        }
        offset = std::min(offset, TextLength());
        index = j;
        return true;
    }
    if (!IsUnit(*r) && inRun > 0) {
        --offset;
        return true;
    }
    int j = index - 1;
    while (j >= 0 && !Steppable(*block->RunAt(j))) {
        --j;
    }
    const Run* previous = block->RunAt(j);
    if (!previous) {
        return false;
    }
    // Mirrors the forward step: from 3 at the start of the second run it gives 2 in the first,
    // while a unit is entered at its start.
    offset = IsUnit(*previous) ? previous->textOffset : previous->textOffset + previous->consumed - 1;
    index = j;
    return true;
}

// Moves from the moving end, vertically by hit testing a point on the neighbouring line and
// sideways by StepCharacter.
void TextField::MoveCaret(int direction, bool extend, bool byWord) {
    int offset = movingEnd == 1 ? selectionStart : selectionEnd;
    int index = movingEnd == 1 ? startRun : endRun;
    TextBlock* block = caretBlock ? caretBlock : topBlock.get();
    if (!block) {
        return;
    }
    if (direction == Up || direction == Down) {
        const int lineHeight = caretRun ? caretRun->lineHeight : 0;
        // rememberedX keeps the column from the last sideways move, typing or click, so passing
        // through a short line doesn't lose it.
        const Point target = direction == Up ? Point{rememberedX, caretY - lineSpacing - 1 - lineHeight}
                                             : Point{rememberedX, caretY + lineSpacing + 1};
        const Position pos = PointToPosition(target);
        const Run* run = pos.block ? pos.block->RunAt(pos.index) : nullptr;
        // The hit is on the same line, so there is none further up or down and the caret stays.
        if (!run || pos.block->Top() + run->y == caretY) {
            return;
        }
        SetCaret(pos.offset, pos.index, pos.block, extend, true, true);
        return;
    }
    const bool forward = direction == Right;
    const char* characters = Characters();
    // The stored index may not fit the current layout; it is then found again from the offset.
    if (!block->RunAt(index)) {
        RunHit hit;
        block->FindRunByOffset(offset, &hit);
        index = hit.index;
    }
    if (!byWord) {
        StepCharacter(offset, index, forward);
    } else if (forward) {
        // Goes to the start of the next word, or stops before a newline. In "ab cd" from 0 it
        // steps over a, b and the blank, then stops at 3.
        bool passedBlank = false;
        while (offset < TextLength()) {
            const uint8_t c = static_cast<uint8_t>(characters[offset]);
            if (c == '\n' || (c > ' ' && passedBlank)) {
                break;
            }
            const int lineY = block->RunAt(index) ? block->RunAt(index)->y : 0;
            if (!StepCharacter(offset, index, true)) {
                break;
            }
            const Run* now = block->RunAt(index);
            // A change of line counts as a blank, because words on separate lines needn't have one
            // between them in the source.
            passedBlank = passedBlank || c <= ' ' || (now && now->y != lineY);
        }
    } else {
        // Skips blanks first, then the word: in "ab cd" from 5 it passes d and c and stops at 3,
        // behind the blank.
        bool passedWord = false;
        while (offset > 0) {
            const uint8_t c = static_cast<uint8_t>(characters[offset - 1]);
            if (c <= ' ' && passedWord) {
                break;
            }
            if (!StepCharacter(offset, index, false)) {
                break;
            }
            passedWord = passedWord || c > ' ';
        }
    }
    SetCaret(offset, index, block, extend, true, true);
}

// Inserts at the selection's start and leaves the selection alone; the caller moves it past the
// new characters.
bool TextField::InsertText(const char* characters, int count) {
    if (count == 0) {
        return true;
    }
    if (!SelectionValid() || !characters || count < 0) {
        return false;
    }
    text->Insert(String(characters, count), selectionStart);
    return true;
}

// Deletes start..end, widened to whole units, and collapses the selection at the start. The run
// indexes and the layout are stale afterwards, so Relayout must follow before they are used.
bool TextField::DeleteRange(int start, int end) {
    if (start == end) {
        return true;
    }
    if (!topBlock || start < 0 || start > end || end > TextLength()) {
        return false;
    }
    RunHit first;
    RunHit last;
    topBlock->FindRunByOffset(start, &first);
    topBlock->FindRunByOffset(end, &last);
    // Both ends must lie in one block, so a range running from one table cell into another is
    // refused.
    if (!first.run || !last.run || first.block != last.block) {
        return false;
    }
    // A break or a character reference goes as one unit.
    if (IsUnit(*first.run)) {
        start = first.run->textOffset;
    }
    // An end exactly at the unit's start doesn't touch it; beyond that the whole unit goes, with
    // an entity's closing semicolon if it comes next.
    if (IsUnit(*last.run) && end > last.run->textOffset) {
        end = last.run->textOffset + std::max(last.run->length, last.run->consumed);
        if ((last.run->flags & RunFlag::Entity) && end < TextLength() && Characters()[end] == ';') {
            ++end;
        }
    }
    end = std::min(end, TextLength());
    if (end > start && !text->Delete(start, end - start)) {
        return false;
    }
    selectionStart = selectionEnd = start;
    return true;
}

// Lays out the changed text and puts the selection back by offset. It takes ownership of copy, the
// text to return to if a single-line field overflows; null means there is no going back.
void TextField::Relayout(String* copy, int position) {
    std::unique_ptr<String> saved(copy);
    caretRun = nullptr;
    caretBlock = nullptr;
    Invalidate();
    Layout(false, nullptr);
    // Read into locals first, since the first SetCaret below overwrites both ends.
    const int start = std::clamp(selectionStart, 0, TextLength());
    const int end = std::clamp(selectionEnd, start, TextLength());
    const int moving = movingEnd;
    // With the end as the moving one, the first call sets both ends and the second moves just the
    // end. The earlier value is put back afterwards.
    movingEnd = 2;
    SetCaret(start, -1, nullptr, false, false, true);
    if (end != start) {
        SetCaret(end, -1, nullptr, true, false, true);
    }
    movingEnd = moving;
    if (!multiLine && saved && topBlock && topBlock->RunCount() > 0) {
        const Run* lastRun = topBlock->RunAt(topBlock->RunCount() - 1);
        // y is the bottom of the last run's line, so a value beyond the field's height means the
        // text has wrapped.
        if (lastRun->y > rect.Height()) {
            // It no longer fits on one line: the text before the typing comes back.
            TextView::SetText(saved.release(), false);
            // Set after the text is restored, to the offset from before the typing. The nested
            // call passes no copy, so it can't come back here again.
            selectionStart = selectionEnd = position;
            Relayout(nullptr, position);
            return;
        }
    }
    if (multiLine) {
        UpdateBar(0);
    }
    RedrawNow();
}

// Deletes the selection or, if it is empty, one step from the caret in the given direction.
// Answers true even at the edge of the text, where nothing is deleted.
bool TextField::DeleteKey(bool forward) {
    int start = selectionStart;
    int end = selectionEnd;
    if (start == end) {
        int offset = start;
        int index = startRun;
        if (!caretBlock || !caretBlock->RunAt(index)) {
            RunHit hit;
            if (topBlock) {
                topBlock->FindRunByOffset(offset, &hit);
            }
            index = hit.index;
            caretBlock = hit.block;
        }
        if (!StepCharacter(offset, index, forward)) {
            return true;
        }
        // A backward step lowers the offset and a forward one raises it, so the two are put in
        // order for DeleteRange.
        start = std::min(offset, selectionStart);
        end = std::max(offset, selectionStart);
    }
    if (!DeleteRange(start, end)) {
        return true;
    }
    selectionEnd = selectionStart;
    Relayout(nullptr, selectionStart);
    rememberedX = caretX;
    return true;
}

bool TextField::TypeCharacter(KeyEvent* e) {
    uint8_t c = e->character;
    if ((e->modifiers & ModifierControl) || !CanType(c)) {
        return false;
    }
    // Return is stored as a newline.
    if (c == '\r') {
        c = '\n';
    }
    // Typing replaces the selection; if it can't be deleted, nothing is typed and the key isn't
    // taken.
    if (selectionStart != selectionEnd && !DeleteRange(selectionStart, selectionEnd)) {
        return false;
    }
    selectionEnd = selectionStart;
    // Copied after the selection is gone, so an overflow brings back the text without it.
    // Multi-line fields can grow downwards and need no copy.
    std::unique_ptr<String> copy = multiLine ? nullptr : std::make_unique<String>(*text);
    String typed;
    if (htmlMode) {
        // An escaped character may take several source characters, which is why the caret advances
        // by the typed length and not by 1.
        EscapeChar(c, typed);
    } else {
        typed.AppendChar(static_cast<char>(c));
    }
    const int before = selectionStart;
    if (InsertText(typed.Text(), typed.Length())) {
        selectionStart += typed.Length();
        selectionEnd = selectionStart;
    }
    Relayout(copy.release(), before);
    rememberedX = caretX;
    SendEvent(EventCode::TextChanged, reinterpret_cast<intptr_t>(e));
    return true;
}

bool TextField::OnKeyDown(KeyEvent* e) {
    if (theFocusField != this || !SelectionValid()) {
        return false;
    }
    const bool control = (e->modifiers & ModifierControl) != 0;
    const bool shift = (e->modifiers & ModifierShift) != 0;
    bool taken = true;
    switch (e->virtualKey & 0xFF) {
    case kVkBack:
        DeleteKey(false);
        break;
    case kVkDelete:
        DeleteKey(true);
        break;
    case kVkEscape:
        SetFocusField(nullptr, false);
        break;
    case kVkEnd:
        if (control) {
            CaretToEnd(shift);
        } else {
            // caretY is the line's bottom edge, so one pixel less falls within the caret's own
            // line; Home does the same.
            MoveToPoint(Point{rect.Width() - 1, caretY - 1}, shift, true, true);
        }
        break;
    case kVkHome:
        if (topBlock && topBlock->RunCount() > 0) {
            if (control) {
                CaretToStart(shift);
            } else {
                MoveToPoint(Point{0, caretY - 1}, shift, true, true);
            }
        }
        break;
    case kVkLeft:
    case kVkRight:
        MoveCaret((e->virtualKey & 0xFF) == kVkLeft ? Left : Right, shift, control);
        // Up and Down leave rememberedX alone, which is how the column lasts through several of
        // them.
        rememberedX = caretX;
        break;
    case kVkUp:
    case kVkDown:
        MoveCaret((e->virtualKey & 0xFF) == kVkUp ? Up : Down, shift, false);
        break;
    default:
        taken = TypeCharacter(e);
        break;
    }
    if (movingEnd == 0) {
        movingEnd = 2;
    }
    return taken;
}

// Gives a drag or a pressed link the first claim on the click; otherwise the field takes focus and
// the caret goes to the point.
bool TextField::OnMouseDown(InputEvent* e) {
    const bool took = TextView::OnMouseDown(e);
    if (took && theDraggedView == this) {
        return true;
    }
    const Run* r = RunUnder(*e, false, false);
    if (r && (r->flags & RunFlag::InLink) && r->pressed) {
        return true;
    }
    SetFocusField(this, false);
    theCapturedView = this;
    if (topBlock && topBlock->RunCount() > 0) {
        MoveToPoint(WindowToContent(e->Where()), false, true, true);
        // Lets OnMouseMove extend the selection from this click while a button is down.
        selecting = true;
        rememberedX = caretX;
    }
    return true;
}

bool TextField::OnMouseMove(InputEvent* e) {
    if (!TextView::OnMouseMove(e)) {
        return false;
    }
    if (e->buttons && theFocusField == this && selecting) {
        MoveToPoint(WindowToContent(e->Where()), true, true, true);
        rememberedX = caretX;
    }
    return true;
}

void TextField::Draw(DrawPort* port, const Rect* area) {
    Rect own;
    WindowRect(own);
    const Rect clip = area ? IntersectRects(own, *area) : own;
    if (clip.IsEmpty()) {
        return;
    }
    TextView::Draw(port, area);
    // Drawn after the text so that the bar lies on top.
    if (theFocusField == this) {
        DrawCaret(port, clip);
    }
}

void TextField::DrawRun(DrawPort* port, Run& run, int blockLeft, int blockTop) {
    // The selection is filled first so that the run's glyphs stay visible over it.
    DrawSelection(port, run, blockLeft, blockTop);
    HtmlView::DrawRun(port, run, blockLeft, blockTop);
}

// Fills the part of the run that the selection covers. For a run at 10..15 and a selection of
// 12..20 that is 12..15, from after its second character to its right edge.
void TextField::DrawSelection(DrawPort* port, Run& run, int blockLeft, int blockTop) {
    if (theFocusField != this || run.IsBlock()) {
        return;
    }
    const int runEnd = run.textOffset + run.consumed;
    const int from = std::max(selectionStart, run.textOffset);
    const int to = std::min(selectionEnd, runEnd);
    if (from >= to) {
        return;
    }
    const int left = run.x + CaretXInRun(run, from - run.textOffset);
    // A run without width, as a break may be, gets 3 pixels so that its being selected can be
    // seen.
    const int right =
        to == runEnd ? run.x + (run.width ? run.width : 3) : run.x + CaretXInRun(run, to - run.textOffset);
    const Rect content = Rect::FromLtrb(blockLeft + left, blockTop + run.y - run.height - lineSpacing,
                                        blockLeft + right, blockTop + run.y);
    FillClipped(port, ContentToWindow(content), selectionColour);
}

// Draws a bar for an empty selection only; otherwise the highlight shows where the selection is.
void TextField::DrawCaret(DrawPort* port, const Rect& clip) {
    if (selectionStart != selectionEnd || !port) {
        return;
    }
    Rect own;
    WindowRect(own);
    // drawClip is shared drawing state, narrowed to the field for the bar and restored at the end.
    const Rect saved = drawClip;
    drawClip = IntersectRects(own, clip);
    if (caretRun) {
        const Rect bar = Rect::FromLtrb(caretX, caretY - caretRun->height, caretX + 1, caretY);
        FillClipped(port, ContentToWindow(bar), textColour);
    } else {
        // Without a caret run the bar stands in the field's top left corner, as high as the
        // current font, else the base font, else a fixed height.
        const int h =
            currentFont ? currentFont->height : (baseFont ? baseFont->height : kCaretHeightWithoutFont);
        FillClipped(port, Rect::FromXywh(own.left, own.top, 2, h), textColour);
    }
    drawClip = saved;
}

// The text with control characters and 0x7F left out, not replaced: "a", newline, "b" gives "ab".
// Bytes above 0x7F are kept.
String TextField::NameText() const {
    String name;
    for (int i = 0; i < TextLength(); ++i) {
        const uint8_t c = static_cast<uint8_t>(Characters()[i]);
        if (c >= 0x20 && c != 0x7F) {
            name.AppendChar(static_cast<char>(c));
        }
    }
    return name;
}
