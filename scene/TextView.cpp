/*
 * Lays out, draws and scrolls text in three layers: plain text, text with links, and HTML. Setting
 * the text stores the string and runs Layout, which builds a tree of blocks whose runs point into
 * that string by offset, so a changed text needs a new layout before its runs mean anything. In
 * HTML, ReadMarkup passes each tag to a TagReader handler, which adds runs, changes the view's
 * font and colour stacks, or lays out a nested block recursively. Drawing starts at the first
 * visible run and calls DrawRun, overridden per layer. Mouse handling hit-tests the same runs and
 * keeps the pressed and hover state that picks a link's colour.
 */
#include "scene/TextView.h"

#include "graphics/NamedColors.h"
#include "graphics/PictureResource.h"
#include "platform/File.h"
#include "platform/Input.h"
#include "stage/DrawPort.h"
#include "stage/Font.h"
#include "stage/StageWindow.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

constexpr int kLinkCursor = 107;
constexpr int kDragCursor = 105;
// Used twice for one indent: as the width of the bullet's run, and as what a list or list item
// gives up from its parent's line width.
constexpr int kListIndent = 20;
constexpr uint8_t kBulletCharacter = 0x95;
// Heights from markup stop here: beyond it glyph strips grow large and slow to render, and past
// 32-bit sizes they would overflow.
constexpr int kMaxFontHeight = 72;
// Geometry from attributes stays within what a 16-bit layout could hold.
constexpr int kMaxExtent = 0x7FFF;

bool HasShift(uint16_t modifiers) {
    return (modifiers & ModifierShift) != 0;
}

} // namespace

// ---- TextView ----

TextView::TextView(int viewId, int left, int top, int z, int width, int height, String* source, Font* font,
                   TextAlign align, int unused, bool border, int fit, View* parent)
    : TextView(ClassId, viewId, left, top, z, width, height, source, font, align, unused, border, fit,
               parent) {}

TextView::TextView(int viewClassId, int viewId, int left, int top, int z, int width, int height,
                   String* source, Font* font, TextAlign align, int, bool border, int fit, View* parent)
    : SceneObject(viewClassId, viewId, left, top, z, width, height, parent) {
    // An explicit width wins: a view made with width 200 and fit 300 stores 0 here, and only width
    // 0 keeps the 300.
    fitWidth = width ? 0 : fit;
    baseFont = font ? font : Font::FindOrCreate("Times", 12, 0, nullptr, true);
    backgroundColour = theNamedColors.white;
    textColour = theNamedColors.black;
    alignment = align;
    layoutWidth = width;
    hasBorder = border;
    fitAnchorLeft = left;
    // This comes last because laying out reads the font, alignment and width set above. While a
    // base constructor runs, virtual calls stop at TextView, so a derived class's markup handling
    // cannot take part; HtmlView therefore passes null here and sets its text in its own
    // constructor.
    TextView::SetText(source, false);
}

TextView::~TextView() = default;

// Only marks the layout stale; the next Draw lays the text out with the new font. A null font and
// slots other than 0 are ignored.
void TextView::SetFont(Font* font, int which) {
    if (which == 0 && font) {
        baseFont = font;
        layoutStale = true;
    }
}

Font* TextView::GetFont(int which) {
    return which == 0 ? baseFont : nullptr;
}

String* TextView::GetText() {
    return text.get();
}

void TextView::SetText(String* newText, bool redraw) {
    // The view owns its string. Handing back the very pointer it holds, as after an edit in place,
    // must skip reset, which would delete the string still in use; the layout below runs in either
    // case. Null means a new empty string.
    if (!newText || newText != text.get()) {
        text.reset(newText ? newText : new String(128));
    }
    Layout(false, nullptr);
    if (redraw) {
        RedrawNow();
        UpdateBar(0);
        UpdateBar(1);
    }
}

void TextView::ClearText() {
    SetText(nullptr, true);
}

// A line breaks after these characters, so a hyphen stays at the end of the upper line.
bool TextView::IsBreakChar(uint8_t character) {
    return character == ' ' || character == '-';
}

int TextView::CursorForRun(const Run*) {
    return 0;
}

// Adds up character widths without wrapping and stops early at a NUL. Layout clears layoutPort
// when it finishes, so a call after that looks the widths up with a null port.
int TextView::TextWidth(Font* font, const char* characters, int count) {
    if (!font || !characters) {
        return 0;
    }
    const uint8_t* widths = font->CharWidths(layoutPort);
    int width = 0;
    for (int i = 0; i < count && characters[i] != '\0'; ++i) {
        width += widths[static_cast<uint8_t>(characters[i])];
    }
    return width;
}

int TextView::MeasureRun(DrawPort* port, int cursor, int available, int& width, int flags, bool& markupFound,
                         bool atLineStart, int& consumed, bool& endsLine) {
    return MeasurePiece(port, cursor, available, width, flags, markupFound, atLineStart, consumed, endsLine,
                        false);
}

// Returns how many characters to show, while consumed tells how far to move in the source and
// width how far to move the pen. With characters 10 wide and 35 available, "ab cd" adds up to 40
// at the 'c', backs off to 30, then breaks after the blank: consumed is 3, width 30, and 2
// characters are shown. With 25 available the blank itself overflows: consumed is again 3, but
// width is 20.
int TextView::MeasurePiece(DrawPort* port, int cursor, int available, int& width, int flags,
                           bool& markupFound, bool atLineStart, int& consumed, bool& endsLine,
                           bool stopAtTag) {
    const int limit = std::max(available, 0);
    const char* characters = Characters();
    const int length = TextLength();
    static const uint8_t kNoWidths[256] = {};
    const uint8_t* widths = currentFont ? currentFont->CharWidths(port) : kNoWidths;
    width = 0;
    consumed = 0;
    markupFound = false;
    endsLine = false;
    int n = 0;
    int w = 0;
    while (cursor + n < length) {
        const uint8_t c = static_cast<uint8_t>(characters[cursor + n]);
        // At the first position this leaves n at 0, and the end of the method then consumes the
        // character without showing it.
        if (c == '\0' || c == '\t') {
            break;
        }
        if (c == '\n' || c == '\r') {
            if (n == 0) {
                n = 1;
                const uint8_t after = static_cast<uint8_t>(cursor + 1 < length ? characters[cursor + 1] : 0);
                // A CR and LF pair in either order counts as one break, while two equal characters
                // are two breaks: "\r\n" consumes 2, but "\n\n" consumes 1 and leaves an empty
                // line for the next call.
                if ((after == '\n' || after == '\r') && after != c) {
                    n = 2;
                }
                consumed = n;
                endsLine = true;
                return 0;
            }
            break;
        }
        w += widths[c];
        ++n;
        // The last character is already counted when the loop stops. An overflowing one leaves w
        // above limit, which is how the code below knows the line is full; a '<' falls within the
        // n characters that ScanToMarkup is given.
        if ((stopAtTag && c == '<') || w > limit) {
            break;
        }
    }
    // 0 means markup starts right at the cursor and is for ReadMarkup; a value inside the piece
    // cuts it, so the text before the markup becomes a run first; a negative value means there is
    // none.
    const int plain = n > 0 ? ScanToMarkup(characters + cursor, n, flags) : -1;
    if (plain == 0) {
        markupFound = true;
        return 0;
    }
    auto widthOf = [&](int count) {
        int sum = 0;
        for (int i = 0; i < count; ++i) {
            sum += widths[static_cast<uint8_t>(characters[cursor + i])];
        }
        return sum;
    };
    if (plain > 0 && plain < n) {
        n = plain;
        w = widthOf(n);
    }
    // A blank where the line is full still belongs to this line, so the next one starts with the word.
    bool blankAtEdge = false;
    if (w > limit) {
        endsLine = true;
        // Takes characters off the end until the rest fits. Afterwards the character at cursor + n
        // is the first one that does not fit, which is the one the blank test looks at.
        while (n > 0 && w > limit) {
            --n;
            w -= widths[static_cast<uint8_t>(characters[cursor + n])];
        }
        blankAtEdge = characters[cursor + n] == ' ';
        int cut = -1;
        if (!blankAtEdge) {
            for (int i = n - 1; i >= 0; --i) {
                if (IsBreakChar(static_cast<uint8_t>(characters[cursor + i]))) {
                    cut = i + 1;
                    break;
                }
            }
            if (cut >= 0) {
                n = cut;
                w = widthOf(n);
            } else if (!atLineStart) {
                // No break point, and the line already holds something, so nothing is taken here.
                // At a line start n is left alone, and the word is split where the width ran out.
                n = 0;
                w = 0;
            }
        }
    }
    consumed = n + (blankAtEdge ? 1 : 0);
    if (consumed == 0) {
        // Only a character that can never fit (or a TAB) is dropped; a word that merely does not fit
        // here moves whole to the next line.
        const uint8_t c = static_cast<uint8_t>(cursor < length ? characters[cursor] : 0);
        // Taking one character is what moves the cursor on. With no width available at a line
        // start, the same call would otherwise give the same answer again.
        if (atLineStart || c == '\t' || c == '\0') {
            consumed = 1;
        }
    }
    // Taken before the trailing blanks are trimmed, so the pen still moves across them: "ab " with
    // characters 10 wide shows 2 characters but reports 30, and the next run on the line starts
    // after the gap.
    width = w;
    int shown = n;
    while (shown > 0 && static_cast<uint8_t>(characters[cursor + shown - 1]) <= ' ') {
        --shown;
    }
    return shown;
}

// The answer for plain text: MeasurePiece then neither cuts the piece nor reports markup, so a '<'
// is shown like other characters.
int TextView::ScanToMarkup(const char*, int, int) {
    return -1;
}

bool TextView::ReadMarkup(TextBlock*, int cursor, int& cursorOut, int& lengthOut, int&) {
    cursorOut = cursor;
    lengthOut = 0;
    return false;
}

// Hands the character back unchanged, with false for "not escaped"; a NUL leaves out empty.
bool TextView::EscapeChar(uint8_t character, String& out) {
    out.Empty();
    if (character) {
        out.AppendChar(static_cast<char>(character));
    }
    return false;
}

std::string_view TextView::DecodeEntity(const char*) {
    return {};
}

void TextView::Layout(bool asPages, DrawPort* port) {
    std::optional<DrawPort> measuring;
    if (!port) {
        // Measuring needs no context: widths come from the fonts' tables.
        measuring.emplace(static_cast<StageWindow*>(nullptr));
        port = &*measuring;
    }
    pageMode = asPages;
    layoutPort = port;
    currentFont = baseFont;
    // An earlier layout may end with colours still pushed, for instance by a font tag that is
    // never closed. They are popped one by one because textColour is itself the working colour,
    // and the value from before the first push lives only on the stack. Fonts need no such care,
    // since currentFont is set afresh from baseFont.
    while (colourDepth > 0) {
        PopColour();
    }
    fontDepth = 0;
    // The top block is kept while its width matches layoutWidth. Otherwise it is replaced, and
    // pointers to the old block no longer hold.
    if (!topBlock || topBlock->width != layoutWidth) {
        topBlock = std::make_unique<TextBlock>(this, nullptr, nullptr, 0, 2, 2, 0);
    }
    topBlock->alignment = alignment;
    topBlock->Layout(0, 0);
    ++layoutCount;
    UpdateFirstVisible();
    // The port may be the local one made above, which dies when this method returns, so the
    // pointer must not outlive the call.
    layoutPort = nullptr;
    layoutStale = false;
}

void TextView::ClearLayout() {
    if (topBlock) {
        topBlock->ClearRuns();
    }
    firstVisibleRun = -1;
}

// Finds the first top-level run whose bottom edge, y, is at or below the top of the view. With the
// view scrolled to 40 and runs ending at 12, 24, 36 and 48, that is index 3. It stays -1 when
// there is none, and DrawRuns then draws nothing.
void TextView::UpdateFirstVisible() {
    firstVisibleRun = -1;
    if (!topBlock) {
        return;
    }
    const int top = verticalPosition + rect.Height() * currentPage;
    for (int i = 0; i < topBlock->RunCount(); ++i) {
        if (topBlock->RunAt(i)->y >= top) {
            firstVisibleRun = i;
            return;
        }
    }
}

// Clips against drawClip, which must therefore be set before the first fill of a drawing pass.
void TextView::FillClipped(DrawPort* port, const Rect& area, const Rgb& colour) {
    const Rect r = IntersectRects(area, drawClip);
    if (port && !r.IsEmpty()) {
        port->DrawRect(r, &colour, nullptr, 0, DrawPortMode::Paint, DrawPortMode::None);
    }
}

void TextView::Draw(DrawPort* port, const Rect* area) {
    Rect own;
    WindowRect(own);
    const Rect clip = area ? IntersectRects(own, *area) : own;
    if (clip.IsEmpty() || !port) {
        return;
    }
    drawClip = clip;
    if (!transparent) {
        FillClipped(port, clip, backgroundColour);
    }
    if (hasBorder) {
        FillClipped(port, Rect::FromLtrb(own.left, own.top, own.right, own.top + 1), textColour);
        FillClipped(port, Rect::FromLtrb(own.left, own.bottom - 1, own.right, own.bottom), textColour);
        FillClipped(port, Rect::FromLtrb(own.left, own.top, own.left + 1, own.bottom), textColour);
        FillClipped(port, Rect::FromLtrb(own.right - 1, own.top, own.right, own.bottom), textColour);
    }
    // Where a changed font finally takes effect. Layout finds the first visible run itself, so
    // only the other branch has to ask for it.
    if (layoutStale || !topBlock) {
        Layout(false, nullptr);
    } else {
        UpdateFirstVisible();
    }
    DrawRuns(port, std::max(firstVisibleRun, 0), 0x7FFF);
}

void TextView::DrawRuns(DrawPort* port, int first, int last) {
    if (!topBlock || firstVisibleRun < 0) {
        return;
    }
    Rect own;
    WindowRect(own);
    Rect clip = IntersectRects(own, drawClip);
    Rect ancestors;
    if (ClipRect(ancestors)) {
        clip = IntersectRects(clip, ancestors);
    }
    if (clip.IsEmpty()) {
        return;
    }
    // The runs drawn below clip their text, pictures and fills with drawClip, so it is narrowed to
    // what the ancestors leave visible and put back afterwards. The braces end the guard's life
    // before that.
    const Rect saved = drawClip;
    drawClip = clip;
    {
        ClipGuard guard(*port, clip);
        topBlock->Draw(port, first, last);
    }
    drawClip = saved;
}

// Turns a run's place in its block into window coordinates, where y is the bottom of the run. With
// the origin at 100, a run at 250 on page 1 of a view 200 high comes out at 150. x and y are
// filled in even when the result is false, and HtmlView::DrawRun uses them then.
bool TextView::RunOrigin(const Run& run, int blockLeft, int blockTop, int& x, int& y) const {
    Point origin;
    GetOrigin(origin, true);
    x = origin.x + blockLeft + run.x - horizontalPosition;
    y = origin.y + blockTop + run.y - verticalPosition - rect.Height() * currentPage;
    return run.page == currentPage;
}

void TextView::DrawRunText(DrawPort* port, Run& run, int blockLeft, int blockTop, const Rgb& colour) {
    int x = 0;
    int y = 0;
    if (run.width == 0 || !RunOrigin(run, blockLeft, blockTop, x, y)) {
        return;
    }
    // Offset and length are held to the current text: with 10 characters, a run at 8 with length 5
    // draws 2.
    const char* characters = Characters() + std::clamp(run.textOffset, 0, TextLength());
    int count = std::clamp(run.length, 0, TextLength() - std::clamp(run.textOffset, 0, TextLength()));
    std::string_view replacement;
    // The run covers the entity as spelled in the source, so its length is dropped here and the
    // decoded characters are drawn instead.
    if (run.flags & RunFlag::Entity) {
        replacement = DecodeEntity(characters);
        characters = replacement.data();
        count = static_cast<int>(replacement.size());
    }
    if (count > 0) {
        port->DrawText(characters, count, x, y - run.lineDescent, run.font, &colour, true, &drawClip);
    }
}

void TextView::DrawRun(DrawPort* port, Run& run, int blockLeft, int blockTop) {
    DrawRunText(port, run, blockLeft, blockTop, run.colour);
}

// The inverse of ContentToWindow. With the origin at (10, 20) and the text scrolled down by 30,
// window point (15, 25) is content point (5, 35), which is the space the runs are laid out in.
Point TextView::ContentPoint(const Point& windowPoint) const {
    Point origin;
    GetOrigin(origin, true);
    return Point{windowPoint.x - origin.x + horizontalPosition,
                 windowPoint.y - origin.y + verticalPosition + rect.Height() * currentPage};
}

Rect TextView::ContentToWindow(const Rect& content) const {
    Point origin;
    GetOrigin(origin, true);
    const int dx = origin.x - horizontalPosition;
    const int dy = origin.y - verticalPosition - rect.Height() * currentPage;
    return Rect::FromLtrb(content.left + dx, content.top + dy, content.right + dx, content.bottom + dy);
}

Run* TextView::RunUnder(const InputEvent& e, bool press, bool hover, RunHit* where) {
    if (!topBlock) {
        return nullptr;
    }
    const Point p = ContentPoint(e.Where());
    return topBlock->HitTest(p.x, p.y, press, hover, where);
}

// Asks the root view to redraw just this view's rectangle. Without a host, or while hidden, it
// does nothing, so text can be set before the view is on show.
void TextView::RedrawNow() {
    if (!GetHost() || !IsShownInTree()) {
        return;
    }
    Rect own;
    WindowRect(own);
    RootView()->Redraw(nullptr, &own, false, true);
}

void TextView::RunMouseDown(Point p, InputEvent* e) {
    if (!topBlock) {
        return;
    }
    // Press and release both come through here. Buttons held means a press, which marks the run
    // that was hit; no buttons, or no event at all, takes the mark away again.
    if (e && e->buttons) {
        if (Run* r = topBlock->HitTest(p.x, p.y, true, false)) {
            r->pressed = 1;
            linkPressed = true;
        }
        return;
    }
    topBlock->ClearPressed();
    linkPressed = false;
}

bool TextView::OnMouseDown(InputEvent* e) {
    if (HasShift(e->modifiers) && View::OnMouseDown(e)) {
        return true;
    }
    if (!text) {
        return false;
    }
    selecting = false;
    pressedLinkUnderMouse = false;
    RunMouseDown(ContentPoint(e->Where()), e);
    // RunMouseDown is virtual and returns nothing; linkPressed is how it reports that a link took
    // the press. The press is claimed, and the mouse captured, only in that case.
    if (linkPressed && GetHost()) {
        pressedLinkUnderMouse = true;
        RedrawNow();
        theCapturedView = this;
        return true;
    }
    return false;
}

bool TextView::OnMouseMove(InputEvent* e) {
    if (View::OnMouseMove(e)) {
        return true;
    }
    if (!topBlock) {
        return false;
    }
    if (e->buttons) {
        if (linkPressed && !selecting) {
            const Run* r = RunUnder(*e, false, false);
            const bool under = r && r->pressed;
            // While the button is down, the link looks pressed only as long as the pointer is over
            // a pressed run. Comparing with the last state saves a redraw on every move.
            if (under != pressedLinkUnderMouse) {
                pressedLinkUnderMouse = under;
                RedrawNow();
            }
        }
        return true;
    }
    // The old hover marks go first, and only the hit test that follows can set linkHover again. A
    // redraw is needed both when the pointer enters a link and when it leaves one, hence the test
    // of the old and the new state.
    const bool had = linkHover;
    topBlock->ClearHover();
    linkHover = false;
    RunUnder(*e, false, true);
    if (had || linkHover) {
        RedrawNow();
    }
    return false;
}

bool TextView::OnMouseUp(InputEvent* e) {
    if (View::OnMouseUp(e)) {
        return true;
    }
    if (!selecting && linkPressed && topBlock) {
        // A click counts only when the button is released over a run that is still marked as
        // pressed. Released anywhere else, the marks are cleared and no link is followed.
        const Run* r = RunUnder(*e, false, false);
        const bool under = r && r->pressed;
        if (pressedLinkUnderMouse) {
            pressedLinkUnderMouse = false;
            RedrawNow();
        }
        if (under) {
            // In HtmlView this may send LinkClicked, whose handler can close the page with this
            // view on it, so return at once and touch no member after the call.
            RunMouseDown(ContentPoint(e->Where()), e);
            return true;
        }
    }
    if (topBlock) {
        topBlock->ClearPressed();
    }
    linkPressed = false;
    return true;
}

bool TextView::OnSetCursor(InputEvent* e) {
    if (HasShift(e->modifiers) && draggable) {
        SetCursorById(kDragCursor);
        return true;
    }
    const Run* r = RunUnder(*e, false, false);
    const int id = r ? CursorForRun(r) : 0;
    SetCursorById(static_cast<uint16_t>(id ? id : cursorId));
    return true;
}

// How far the content reaches beyond the view, with axis 1 for horizontal and other values for
// vertical. A top margin of 10 and content 500 high in a view of 200 give 310; content that fits
// gives 0, which pins the position there.
int TextView::MaxPosition(int axis) {
    const int room = axis == 1 ? layoutWidth - rect.Width() : topMargin + contentHeight - rect.Height();
    return std::max(room, 0);
}

int TextView::Position(int axis) {
    return axis == 1 ? horizontalPosition : verticalPosition;
}

int TextView::ViewExtent(int axis) {
    return axis == 1 ? rect.Width() : rect.Height();
}

void TextView::ScrollTo(int position, int axis) {
    const int clamped = std::clamp(position, 0, MaxPosition(axis));
    int32_t& current = axis == 1 ? horizontalPosition : verticalPosition;
    if (clamped == current) {
        return;
    }
    // The new position has to be stored first, because the bar, the first visible run and the hit
    // test under the pointer are all worked out from it. Nothing is redrawn here; ScrollBy
    // invalidates the view itself.
    current = clamped;
    UpdateBar(axis == 1 ? 1 : 0);
    UpdateFirstVisible();
    UpdateCursorAfterScroll();
}

// Scrolling moves the text under a pointer that stands still, so the cursor shape and the pressed
// look of a link are worked out again from where the pointer is now. Outside the visible part of
// the view nothing is changed.
void TextView::UpdateCursorAfterScroll() {
    StageWindow* window = IsShownInTree() ? GetWindow() : nullptr;
    platform::Point screen;
    if (!window || !platform::GetCursorPos(screen)) {
        return;
    }
    const platform::Point client = platform::ScreenToClient(window, screen);
    Rect visible;
    VisibleBounds(visible);
    if (client.x < visible.left || client.x >= visible.right || client.y < visible.top ||
        client.y >= visible.bottom) {
        return;
    }
    InputEvent e;
    e.x = client.x;
    e.y = client.y;
    const Run* r = RunUnder(e, false, false);
    const int id = r ? CursorForRun(r) : 0;
    SetCursorById(static_cast<uint16_t>(id ? id : cursorId));
    pressedLinkUnderMouse = r && r->pressed;
}

void TextView::ScrollBy(int delta, int axis) {
    // Added in 64 bits, so a large delta cannot overflow before ScrollTo limits it to the scroll
    // range.
    const int64_t target = int64_t{Position(axis)} + delta;
    ScrollTo(static_cast<int>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)), axis);
    Invalidate();
}

// Null keeps the current font but still saves it, so the PopFont of the matching end tag stays
// balanced.
void TextView::PushFont(Font* font) {
    if (fontDepth < StackDepth) {
        fontStack[static_cast<size_t>(fontDepth++)] = currentFont;
    }
    if (font) {
        currentFont = font;
    }
}

void TextView::PopFont() {
    if (fontDepth > 0) {
        currentFont = fontStack[static_cast<size_t>(--fontDepth)];
    }
}

// Same face with another height and style. Heights are held to the range 1 to 72, so a heading
// that adds 8 to a 70 high font gets 72.
Font* TextView::DeriveFont(int height, int style) {
    if (!currentFont) {
        return nullptr;
    }
    const int clamped = std::clamp(height, 1, kMaxFontHeight);
    return Font::FindOrCreate(currentFont->faceName, clamped, style, layoutPort, currentFont->IsGdiFont());
}

// The bits are added to the current style, so italic inside bold gives both, and popping the inner
// one returns to bold alone.
void TextView::PushStyle(int styleBits) {
    PushFont(currentFont ? DeriveFont(currentFont->height, currentFont->style | styleBits) : nullptr);
}

void TextView::PushSizeDelta(int pixels) {
    PushFont(currentFont ? DeriveFont(currentFont->height + pixels, currentFont->style) : nullptr);
}

// Saves the colour without changing it. A font tag with no colour uses this, because its end tag
// pops one colour regardless.
void TextView::PushColour() {
    if (colourDepth < StackDepth) {
        colourStack[static_cast<size_t>(colourDepth++)] = textColour;
    }
}

void TextView::PushColour(const Rgb& colour) {
    PushColour();
    textColour = colour;
}

void TextView::PopColour() {
    if (colourDepth > 0) {
        textColour = colourStack[static_cast<size_t>(--colourDepth)];
    }
}

// ---- LinkView ----

LinkView::LinkView(int viewId, int left, int top, int z, int width, int height, String* source, Font* font,
                   Font* link, TextAlign align, int unused, bool border, int fit, View* parent)
    : LinkView(ClassId, viewId, left, top, z, width, height, source, font, link, align, unused, border, fit,
               parent) {}

LinkView::LinkView(int viewClassId, int viewId, int left, int top, int z, int width, int height,
                   String* source, Font* font, Font* link, TextAlign align, int unused, bool border, int fit,
                   View* parent)
    : TextView(viewClassId, viewId, left, top, z, width, height, source, font, align, unused, border, fit,
               parent),
      linkFont(link) {}

// Slot 2 is the link font and accepts null; the other slots go to TextView, which acts on slot 0
// alone.
void LinkView::SetFont(Font* font, int which) {
    if (which == 2) {
        linkFont = font;
        return;
    }
    TextView::SetFont(font, which);
}

Font* LinkView::GetFont(int which) {
    return which == 2 ? linkFont : TextView::GetFont(which);
}

int LinkView::CursorForRun(const Run* run) {
    return run && (run->flags & RunFlag::InLink) ? kLinkCursor : 0;
}

void LinkView::DrawRun(DrawPort* port, Run& run, int blockLeft, int blockTop) {
    // The entity bit is taken out so that an entity inside a link still compares equal to InLink
    // and gets the link's colour.
    const int kind = run.flags & ~RunFlag::Entity;
    // These runs point at the text of an href or name attribute. They are kept for clicks and
    // jumps and are not shown.
    if (kind == RunFlag::LinkTarget || kind == RunFlag::Anchor) {
        return;
    }
    if (kind == RunFlag::InLink) {
        const Rgb& colour = pressedLinkUnderMouse && run.pressed ? pressedLinkColour
                            : run.hover                          ? hoverLinkColour
                                                                 : linkColour;
        DrawRunText(port, run, blockLeft, blockTop, colour);
        return;
    }
    TextView::DrawRun(port, run, blockLeft, blockTop);
}

void LinkView::RunMouseDown(Point p, InputEvent* e) {
    if (!topBlock) {
        return;
    }
    RunHit hit;
    Run* r = topBlock->HitTest(p.x, p.y, false, false, &hit);
    if (!r) {
        return;
    }
    if (r->flags & RunFlag::LinkTarget) {
        topBlock->ClearPressed();
        return;
    }
    if ((r->flags & RunFlag::InLink) && e && e->buttons) {
        topBlock->HitTest(p.x, p.y, true, false);
        return;
    }
    TextView::RunMouseDown(p, e);
}

bool LinkView::OnEvent(EventCode code, intptr_t data, EventNode*) {
    if (code != EventCode::LinkClicked || !data || !topBlock) {
        return false;
    }
    // HtmlView sends the address of a local String, so the target must not be kept after this call
    // returns.
    const String* target = reinterpret_cast<const String*>(data);
    // Only jumps within the page are handled here. False leaves other targets to whoever else
    // handles the event.
    if (target->At(0) != '#') {
        return false;
    }
    topBlock->FindAnchor(target->Text(), true);
    return true;
}

// ---- HtmlView ----

String HtmlView::theMediaDirectory;

HtmlView::HtmlView(int viewId, int left, int top, int z, int width, int height, String* source, Font* font,
                   Font* link, TextAlign align, int unused, bool border, int fit, View* parent)
    : HtmlView(ClassId, viewId, left, top, z, width, height, source, font, link, align, unused, border, fit,
               parent) {}

HtmlView::HtmlView(int viewClassId, int viewId, int left, int top, int z, int width, int height,
                   String* source, Font* font, Font* link, TextAlign align, int unused, bool border, int fit,
                   View* parent)
    // The base starts empty: the source is ours to decode, and must not be owned twice.
    : LinkView(viewClassId, viewId, left, top, z, width, height, nullptr, font, link, align, unused, border,
               fit, parent) {
    SetHtmlText(source, false);
}

void HtmlView::SetText(String* source, bool redraw) {
    SetHtmlText(source, redraw);
}

// Takes over source, collapses its blanks and decodes entities into a new string, leaving those
// that stand for '&' or '<' as spelled: "&lt;b&gt;" becomes "&lt;b>". What stays encoded is
// decoded later, when its run is measured and drawn.
void HtmlView::SetHtmlText(String* source, bool redraw) {
    if (!source) {
        TextView::SetText(nullptr, redraw);
        return;
    }
    const bool ownText = source == text.get();
    // When source is the view's own string, the text member still owns it and this pointer stays
    // empty. Any other string is freed on every way out, including the early return below.
    std::unique_ptr<String> handed(ownText ? nullptr : source);
    source->CollapseWhitespace();
    const char* s = source->Text();
    const int n = source->Length();
    const char* end = s + n;
    std::string decoded;
    decoded.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n;) {
        if (s[i] == '&') {
            const std::string_view replacement = ::DecodeEntity(s + i, end);
            // Judged by what it decodes to, so no spelling of '&' or '<' can turn into markup.
            if (!replacement.empty() && replacement != "&" && replacement != "<") {
                decoded.append(replacement);
                ++i;
                // Skips the rest of the entity's name. A closing ';' goes with it, while a blank
                // or '<' that ends the name stays in the text.
                while (i < n && s[i] != ';' && s[i] != '<' && static_cast<uint8_t>(s[i]) >= '!') {
                    ++i;
                }
                if (i < n && s[i] == ';') {
                    ++i;
                }
                continue;
            }
        }
        decoded.push_back(s[i++]);
    }
    auto copy = std::make_unique<String>(decoded.c_str(), static_cast<int>(decoded.size()));
    // The shortcut is closed to the view's own string: that one has just been changed in place, so
    // being equal to the copy says nothing about whether the layout still matches it.
    if (!ownText && !layoutStale && topBlock && topBlock->width == layoutWidth && text &&
        text->Length() == copy->Length() && text->Equals(copy->Text())) {
        // Same text, same layout: only the picture may need drawing again.
        if (redraw) {
            RedrawNow();
        }
        return;
    }
    TextView::SetText(copy.release(), redraw);
}

// Joins a name from markup to the directory, or returns an empty string to refuse it. A leading
// separator, a colon, a NUL or a ".." part is refused: "x/y.bmp" under "media" gives
// "media/x/y.bmp", and "x/../y.bmp" gives nothing. Whole parts are compared, so "a..b" is
// accepted.
String PicturePathUnder(const String& directory, const String& name) {
    const std::string_view path(name.Text(), static_cast<size_t>(name.Length()));
    const bool refused = path.empty() || path.front() == '/' || path.front() == '\\' ||
                         path.find(':') != std::string_view::npos ||
                         path.find('\0') != std::string_view::npos;
    if (refused) {
        return String();
    }
    size_t start = 0;
    // After a trailing separator start equals the size, which substr accepts; the last part is
    // then empty.
    while (start <= path.size()) {
        const size_t stop = path.find_first_of("/\\", start);
        const std::string_view part =
            path.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        if (part == "..") {
            return String();
        }
        if (stop == std::string_view::npos) {
            break;
        }
        start = stop + 1;
    }
    String full(directory);
    if (!full.IsEmpty() && full.At(full.Length() - 1) != '/' && full.At(full.Length() - 1) != '\\') {
        full.AppendChar('/');
    }
    full.Append(name);
    return full;
}

PictureResource* HtmlView::LoadPicture(const String& path) {
    const String full = PicturePathUnder(theMediaDirectory, path);
    if (full.IsEmpty()) {
        return nullptr;
    }
    const std::string native = platform::NativePath(full.Text());
    if (native.empty() || !platform::FileExists(native)) {
        return nullptr;
    }
    // Opened only to learn the size, so that empty and oversized files are turned down before a
    // picture is made. The resource gets the path and not this handle.
    const platform::File file = platform::File::Open(native, platform::OpenMode::Read);
    const int64_t size = file.Size();
    if (size <= 0 || size > MaxPictureFileSize) {
        return nullptr;
    }
    return new PictureResource(FileSpec(full), TypeCode::Unknown);
}

int HtmlView::MeasureRun(DrawPort* port, int cursor, int available, int& width, int flags, bool& markupFound,
                         bool atLineStart, int& consumed, bool& endsLine) {
    return MeasurePiece(port, cursor, available, width, flags, markupFound, atLineStart, consumed, endsLine,
                        true);
}

int HtmlView::ScanToMarkup(const char* characters, int length, int) {
    // The end of the whole text goes along with the piece's length, because a tag or entity that
    // starts inside the piece may run on past it.
    return ::ScanToMarkup(characters, length, Characters() + TextLength());
}

std::string_view HtmlView::DecodeEntity(const char* ampersand) {
    return ::DecodeEntity(ampersand, Characters() + TextLength());
}

bool HtmlView::EscapeChar(uint8_t character, String& out) {
    return ::EscapeChar(character, out);
}

// Reads one entity or tag at the cursor. True means the tag closes the block being laid out.
// Entities always answer false and tell the caller, through flags and lengthOut, what run to make.
bool HtmlView::ReadMarkup(TextBlock* block, int cursor, int& cursorOut, int& lengthOut, int& flags) {
    const char* characters = Characters();
    const int length = TextLength();
    const char* end = characters + length;
    cursorOut = cursor;
    lengthOut = 0;
    if (cursor >= length) {
        return false;
    }
    if (characters[cursor] == '&') {
        const std::string_view replacement = ::DecodeEntity(characters + cursor, end);
        lengthOut = 1;
        int p = cursor + 1;
        // An '&' that starts no entity becomes a run of one character and is shown as it is. For
        // an entity, the run's length is that of its spelling in the source; a ';' right after it
        // is skipped without being counted.
        if (!replacement.empty()) {
            flags |= RunFlag::Entity;
            const int source = EntitySourceLength(characters + cursor, end);
            lengthOut = source;
            p = cursor + source;
        }
        if (p < length && (characters[p] == ';' || characters[p] == '&')) {
            ++p;
        }
        cursorOut = p;
        return false;
    }
    const bool endTag = cursor + 1 < length && characters[cursor + 1] == '/';
    TagReader reader(this, block, characters, length, cursor + (endTag ? 2 : 1));
    // Has to be set before either handler runs, since both write through it.
    reader.lineFlags = &flags;
    const bool closed = endTag ? reader.HandleEndTag() : reader.HandleStartTag();
    // A start tag moves on by at least one character, so broken markup cannot hold the cursor in
    // place. An end tag may stay on its '<', which EndNested uses to let the enclosing block read
    // the same tag again.
    int after = std::max(reader.cursor, endTag ? cursor : cursor + 1);
    if (!endTag && (flags & (RunFlag::LineBreak | RunFlag::BlockBreak))) {
        // Blanks after a break are dropped, so the new line does not begin with a gap.
        while (after < length && IsMarkupBlank(characters[after])) {
            ++after;
        }
    }
    cursorOut = after;
    lengthOut = reader.runLength;
    return closed;
}

void HtmlView::DrawBlockRun(DrawPort* port, Run& run, int x, int y) {
    TextBlock* block = run.Block();
    const bool cell = (run.flags & RunFlag::Cell) != 0;
    const bool row = (run.flags & RunFlag::Row) != 0;
    const int halfColumn = cell ? block->columnSpacing / 2 : 0;
    const int halfRow = cell || row ? block->rowSpacing / 2 : 0;
    const int top = y - run.height;
    // A cell's background takes in half the spacing on each side, so neighbouring cells meet. A
    // cell at 100, 50 wide with column spacing 6, is filled from 97 up to 152, which is exactly
    // where its dividing line is drawn.
    if (!block->noBackground) {
        FillClipped(
            port,
            Rect::FromLtrb(x - halfColumn, top - halfRow, x + run.width + halfColumn - 1, y + halfRow - 1),
            block->background);
    }
    // Comes after the background, which would cover the content, and before the lines. A cell then
    // adds only its right edge and a row only its bottom edge; the table draws the full box around
    // them.
    block->Draw(port, 0, 0x7FFF);
    if (!(block->flags & TextBlock::DrawBorders)) {
        return;
    }
    if (cell) {
        const int lineX = x + run.width - 1 + halfColumn;
        FillClipped(port, Rect::FromLtrb(lineX, top - halfRow, lineX + 1, y + halfRow - 1), textColour);
    } else if (row) {
        const int lineY = y + halfRow;
        FillClipped(port, Rect::FromLtrb(x, lineY, x + run.width, lineY + 1), textColour);
    } else if (run.flags & RunFlag::Table) {
        const Rect box = Rect::FromXywh(x, top, run.width, run.height);
        FillClipped(port, Rect::FromLtrb(box.left, box.top, box.right, box.top + 1), textColour);
        FillClipped(port, Rect::FromLtrb(box.left, box.bottom - 1, box.right, box.bottom), textColour);
        FillClipped(port, Rect::FromLtrb(box.left, box.top, box.left + 1, box.bottom), textColour);
        FillClipped(port, Rect::FromLtrb(box.right - 1, box.top, box.right, box.bottom), textColour);
    }
}

void HtmlView::DrawRun(DrawPort* port, Run& run, int blockLeft, int blockTop) {
    int x = 0;
    int y = 0;
    const bool onPage = RunOrigin(run, blockLeft, blockTop, x, y);
    if (run.flags & RunFlag::Picture) {
        if (PictureResource* picture = run.Picture(); picture && onPage) {
            picture->Draw(*port, Rect::FromLtrb(x, y - run.height, x + run.width, y), &drawClip);
        }
        return;
    }
    // Drawn even when this run belongs to another page, because the runs inside test their own
    // page when their turn comes.
    if (run.IsBlock()) {
        DrawBlockRun(port, run, x, y);
        return;
    }
    if ((run.flags & RunFlag::Bullet) && onPage) {
        const char bullet = static_cast<char>(kBulletCharacter);
        port->DrawText(&bullet, 1, x, y - run.lineDescent, run.font, &run.colour, true, &drawClip);
        return;
    }
    LinkView::DrawRun(port, run, blockLeft, blockTop);
}

void HtmlView::RunMouseDown(Point p, InputEvent* e) {
    if (!topBlock || !text) {
        if (topBlock) {
            topBlock->ClearPressed();
        }
        return;
    }
    RunHit hit;
    Run* r = topBlock->HitTest(p.x, p.y, false, false, &hit);
    if (!r || !(r->flags & (RunFlag::LinkTarget | RunFlag::InLink))) {
        LinkView::RunMouseDown(p, e);
        return;
    }
    if (e && e->buttons) {
        // A press only marks the run; the link is followed on release. A release with no press
        // recorded clears the marks and ends there.
        topBlock->HitTest(p.x, p.y, true, false);
        r->pressed = 1;
        linkPressed = true;
        return;
    }
    if (!linkPressed) {
        topBlock->ClearPressed();
        return;
    }
    // The href sits in a separate run added ahead of the link's text, so a click on the text has
    // to look up that run.
    const Run* target = (r->flags & RunFlag::LinkTarget) ? r : hit.block->LinkTargetOf(hit.index);
    // Read before ClearPressed, which wipes the mark. The target is copied out of the text for a
    // like reason: a handler may replace the text while the event is being handled.
    const bool send = r->pressed && target;
    String link;
    if (send) {
        const int offset = std::clamp(target->textOffset, 0, TextLength());
        link = String(Characters() + offset, std::clamp(target->length, 0, TextLength() - offset));
    }
    topBlock->ClearPressed();
    linkPressed = false;
    if (send) {
        // Last: a handler may close the page this view is on.
        SendEvent(EventCode::LinkClicked, reinterpret_cast<intptr_t>(&link));
    }
}

// ---- Tag handlers ----

void TagReader::FinishLine() {
    block->FinishLine(false);
}

// Returns 0 when no usable width is given, which the callers take as "not set". A percentage is
// taken from current, less 4: 50% of 400 gives 196, and 1% of 200 comes to -2 and is raised to 0.
// The product is formed in 64 bits because the value can reach 0x7FFF.
int TagReader::WidthAttribute(int current) const {
    const MarkupAttribute a = FindAttribute("width");
    if (!a.present || !a.hasValue) {
        return 0;
    }
    const int value = std::clamp(GetIntAttribute("width"), 0, kMaxExtent);
    const bool percent = a.length > 0 && a.value[a.length - 1] == '%';
    if (!percent) {
        return value;
    }
    const int64_t scaled = int64_t{value} * current / 100 - 4;
    return static_cast<int>(std::clamp<int64_t>(scaled, 0, kMaxExtent));
}

// Works through side effects: runs and pen moves in the block, pushes on the view's stacks, and
// line flags that take effect once ReadMarkup returns. It always answers false, as a start tag
// does not close the block it stands in.
bool TagReader::HandleStartTag() {
    TextView& v = *view;
    TextBlock& b = *block;
    int32_t& flags = *lineFlags;
    switch (tag) {
    case MarkupTag::Br:
        flags |= RunFlag::LineBreak;
        runLength = 4;
        break;
    case MarkupTag::P:
        // The open line is finished first, so the extra space and the new alignment belong to the
        // text that follows.
        FinishLine();
        b.penY += 8;
        b.alignment = GetAlignAttribute("align", v.alignment);
        break;
    case MarkupTag::Center:
        FinishLine();
        b.alignment = TextAlign::Center;
        break;
    case MarkupTag::A:
    case MarkupTag::Link: {
        const MarkupAttribute href = FindAttribute("href");
        if (href.hasValue) {
            // The run stores where the href value lies in the source and has no size. It goes in
            // before the link's text, and the InLink flag stays on until the end tag. A tag with
            // only a name gets an anchor and no link.
            b.AddRun(RunFlag::LinkTarget, static_cast<int>(href.value - text), href.length, 0, -1, -1, 0, 0,
                     &v.textColour, v.currentFont);
            flags |= RunFlag::InLink;
        }
        const MarkupAttribute name = FindAttribute("name");
        if (name.hasValue) {
            b.AddRun(RunFlag::Anchor, static_cast<int>(name.value - text), name.length, 0, -1, -1, 0, 0,
                     &v.textColour, v.currentFont);
        }
        break;
    }
    case MarkupTag::Font:
        StartFont();
        break;
    case MarkupTag::B:
    case MarkupTag::Strong:
        v.PushStyle(FontStyle::Bold);
        break;
    case MarkupTag::I:
    case MarkupTag::Em:
        v.PushStyle(FontStyle::Italic);
        break;
    case MarkupTag::U:
        v.PushStyle(FontStyle::Underline);
        break;
    case MarkupTag::H1:
    case MarkupTag::H2:
    case MarkupTag::H3: {
        static constexpr int kDeltas[] = {8, 6, 4};
        v.PushStyle(FontStyle::Bold);
        // Two pushes, so the end tag pops twice. The index relies on H1 to H3 having consecutive
        // values: an H1 in a 12 high font adds 8 and gets 20.
        v.PushSizeDelta(kDeltas[tag - MarkupTag::H1]);
        flags |= RunFlag::BlockBreak;
        break;
    }
    case MarkupTag::H4:
    case MarkupTag::H5:
    case MarkupTag::H6: {
        static constexpr int kDeltas[] = {3, 2, 1};
        v.PushSizeDelta(kDeltas[tag - MarkupTag::H4]);
        v.PushStyle(FontStyle::Bold);
        flags |= RunFlag::BlockBreak;
        break;
    }
    case MarkupTag::Head:
        flags |= RunFlag::Hidden;
        break;
    case MarkupTag::Body:
        StartBody();
        break;
    case MarkupTag::Img:
        StartPicture();
        break;
    case MarkupTag::Sub:
    case MarkupTag::Sup:
    case MarkupTag::Table:
    case MarkupTag::Tr:
    case MarkupTag::Td:
    case MarkupTag::Th:
    case MarkupTag::Ul:
    case MarkupTag::Li:
        StartNested(tag);
        break;
    default:
        break;
    }
    return false;
}

void TagReader::StartFont() {
    TextView& v = *view;
    Font* font = nullptr;
    const MarkupAttribute resid = FindAttribute("resid");
    if (resid.present) {
        const int id = static_cast<int16_t>(GetIntAttribute("resid"));
        const int metrics = static_cast<int16_t>(GetIntAttribute("residmetrics"));
        if (id != 0) {
            font = Font::FromResource(id, metrics);
        }
    }
    // Reached when no resource font was asked for or none was found. The size is a change in
    // height and not a level: 3 in a 12 high font gives 15. A missing or empty face keeps the
    // current one.
    if (!font && v.currentFont) {
        std::unique_ptr<String> face = GetStringAttribute("face");
        const int64_t height = int64_t{v.currentFont->height} + GetIntAttribute("size");
        const int clamped = static_cast<int>(std::clamp<int64_t>(height, 1, kMaxFontHeight));
        const String& faceName = face && !face->IsEmpty() ? *face : v.currentFont->faceName;
        font = Font::FindOrCreate(faceName, clamped, v.currentFont->style, v.layoutPort,
                                  v.currentFont->IsGdiFont());
    }
    // One font and one colour are pushed on every path, even with nothing to change, because the
    // end tag pops one of each.
    v.PushFont(font);
    Rgb colour;
    if (GetColorAttribute("color", colour)) {
        v.PushColour(colour);
    } else {
        v.PushColour();
    }
}

void TagReader::StartBody() {
    TextView& v = *view;
    Rgb colour;
    if (GetColorAttribute("bgcolor", colour)) {
        block->background = colour;
        block->noBackground = false;
    }
    if (GetColorAttribute("text", colour)) {
        // No end tag pops this colour, so it holds for the rest of the text, and the next Layout
        // takes it back off the stack.
        v.PushColour(colour);
    }
    if (GetColorAttribute("link", colour)) {
        if (auto* links = dynamic_cast<LinkView*>(view)) {
            links->linkColour = colour;
        }
    }
}

void TagReader::StartPicture() {
    TextView& v = *view;
    TextBlock& b = *block;
    auto* html = dynamic_cast<HtmlView*>(view);
    PictureResource* made = nullptr;
    const int resid = GetIntAttribute("resid");
    const MarkupAttribute src = FindAttribute("src");
    MarkupAttribute named = FindAttribute("resid");
    // A nonzero resource id wins over src. named then keeps whichever attribute was used, since
    // the run records that attribute's place in the source.
    if (named.hasValue && resid != 0) {
        made = new PictureResource(resid);
    } else if (src.hasValue && src.length > 0 && html) {
        made = html->LoadPicture(String(src.value, src.length));
        named = src;
    }
    RefPtr<PictureResource> picture(made);
    if (!picture || !picture->valid || picture->Width() <= 0 || picture->Height() <= 0) {
        return;
    }
    const int w = std::min(picture->Width(), kMaxExtent);
    const int h = std::min(picture->Height(), kMaxExtent);
    const int32_t runFlags = RunFlag::Picture | (*lineFlags & RunFlag::InLink);
    const int offset = named.value ? static_cast<int>(named.value - text) : tagStart;
    const TextAlign align = GetAlignAttribute("align", TextAlign::Center);
    // A left or right picture goes into a side block and leaves the pen alone, raising only the
    // minimum width. On the right it starts at the side's width less its own: 100 and 30 give 70.
    // The default, Center, keeps the picture in the text line.
    if (align == TextAlign::Left || align == TextAlign::Right) {
        TextBlock* side = align == TextAlign::Left ? b.LeftFloat() : b.RightFloat();
        const int x = align == TextAlign::Left ? 0 : side->width - w;
        if (Run* r = side->AddRun(runFlags, offset, named.length, 0, x, 0, w, h, &v.textColour, nullptr)) {
            r->y = -1;
            r->object = std::move(picture);
            side->hasPendingFloats = true;
            side->firstRunOfLine = side->RunCount();
        }
        b.minimumWidth = std::max(b.minimumWidth, w);
        return;
    }
    // A picture that does not fit starts a new line, but only when the pen has moved: a picture
    // wider than the whole line is placed at the line start, where another break would gain
    // nothing.
    if (b.penX > 0 && b.penX + w > b.LineWidth()) {
        FinishLine();
    }
    b.lineHeight = std::max(b.lineHeight, h);
    if (Run* r = b.AddRun(runFlags, offset, named.length, 0, -1, -1, w, h, &v.textColour, nullptr)) {
        r->object = std::move(picture);
    }
    b.penX += w;
    b.contentWidth = std::max(b.contentWidth, b.penX);
    b.minimumWidth = std::max(b.minimumWidth, w);
}

// Builds a child block, lays out the tag's content in it by recursion, and adds a run that carries
// the child to this block. The child's width, spacing and flags have to be set before its Layout;
// the run's size can be read only after it.
void TagReader::StartNested(int kind) {
    TextView& v = *view;
    TextBlock& b = *block;
    if (b.Depth() >= TextView::MaxBlockDepth) {
        // Deeper nesting is read as plain content of this block.
        return;
    }
    Rgb colour;
    const bool subOrSup = kind == MarkupTag::Sub || kind == MarkupTag::Sup;
    if (kind == MarkupTag::Tr || kind == MarkupTag::Ul || kind == MarkupTag::Li) {
        FinishLine();
    }
    if (kind == MarkupTag::Li) {
        const int h = v.currentFont ? v.currentFont->height : 5;
        b.AddRun(RunFlag::Bullet, tagStart, 0, 0, -1, -1, kListIndent, h, &v.textColour, v.currentFont);
        b.lineHeight = std::max(b.lineHeight, h);
        b.penX += kListIndent;
    } else if (kind == MarkupTag::Ul) {
        b.penX += kListIndent;
    }
    auto nested =
        std::make_unique<TextBlock>(&v, &b, nullptr, kind, b.rowSpacing, b.columnSpacing, b.currentPage);
    nested->alignment = GetAlignAttribute("align", TextAlign::Left);
    if (kind == MarkupTag::Ul || kind == MarkupTag::Li) {
        // The width beside the indent: with a line of 300, the bullet takes 20 and the item's text
        // wraps at 280.
        nested->width = std::max(0, b.LineWidth() - kListIndent);
    }
    if (GetColorAttribute("bgcolor", colour)) {
        nested->background = colour;
        nested->noBackground = false;
    }
    if (kind == MarkupTag::Table) {
        const MarkupAttribute border = FindAttribute("border");
        // A border attribute without a value counts as on; only a value of zero or less turns it
        // off.
        if (border.present && (!border.hasValue || GetIntAttribute("border") > 0)) {
            nested->flags |= TextBlock::DrawBorders;
        }
        // The general value is applied first so that the specific ones can override it:
        // cellpadding 4 with rowpadding 2 leaves 2 between rows and 4 between columns.
        if (FindAttribute("cellpadding").present) {
            nested->rowSpacing = nested->columnSpacing = IntAttributeClamped("cellpadding", 0, 255);
        }
        if (FindAttribute("rowpadding").present) {
            nested->rowSpacing = IntAttributeClamped("rowpadding", 0, 255);
        }
        if (FindAttribute("columnpadding").present) {
            nested->columnSpacing = IntAttributeClamped("columnpadding", 0, 255);
        }
        if (const int w = WidthAttribute(b.LineWidth()); w > 0) {
            nested->requestedWidth = w;
            nested->width = w;
        }
    } else if (kind == MarkupTag::Tr || kind == MarkupTag::Td || kind == MarkupTag::Th) {
        // Handed down from table to row and from row to cell, since only the table's tag is asked
        // for a border.
        nested->flags = b.flags & TextBlock::DrawBorders;
        if (kind != MarkupTag::Tr) {
            nested->requestedWidth = WidthAttribute(b.LineWidth());
        }
    }
    Font* oldFont = v.currentFont;
    // Kept from before the smaller font is pushed, because the height shifts of subscript and
    // superscript further down are measured in the surrounding font. A 20 high font gives a nested
    // one of 16.
    const int oldHeight = oldFont ? oldFont->height : 0;
    if (subOrSup) {
        v.PushFont(v.DeriveFont(oldHeight * 4 / 5, oldFont ? oldFont->style : 0));
    }
    nested->SetLeft(b.penX);
    nested->SetTop(b.penY);
    const int stop = nested->Layout(cursor, 0);
    if (kind == MarkupTag::Table) {
        // Can change the table's width, so the test for a new line has to come after it.
        nested->LayoutTable();
        if (b.penX > 0 && b.penX + nested->width > b.LineWidth()) {
            FinishLine();
        }
    }
    int runWidth = nested->width;
    int runHeight = nested->Height();
    int32_t runFlags = 0;
    switch (kind) {
    case MarkupTag::Sub:
        runWidth = nested->contentWidth;
        nested->width = runWidth;
        // A run's top is its bottom less its height, so a shorter run sits lower and a taller one
        // higher. In a 12 high font, nested text 10 high gets 8 as a subscript and 16 as a
        // superscript.
        runHeight = nested->Height() - oldHeight / 6;
        runFlags = RunFlag::Subscript;
        break;
    case MarkupTag::Sup:
        runWidth = nested->contentWidth;
        nested->width = runWidth;
        runHeight = nested->Height() + oldHeight / 2;
        runFlags = RunFlag::Superscript;
        break;
    case MarkupTag::Table:
        runFlags = RunFlag::Table;
        break;
    case MarkupTag::Tr:
        runFlags = RunFlag::Row;
        break;
    case MarkupTag::Td:
    case MarkupTag::Th:
        runFlags = RunFlag::Cell;
        break;
    case MarkupTag::Ul:
        runFlags = RunFlag::List;
        break;
    default:
        runFlags = RunFlag::ListItem;
        break;
    }
    cursor = std::max(stop, cursor);
    const int covered = cursor - tagStart;
    // covered is the number of source characters from the tag to where the nested layout stopped.
    // So few leave no room for content, as "<table>" alone is 7 and "<tr>" alone is 4; no run is
    // added, and the child is freed at the end of this method.
    const bool dropped =
        (kind == MarkupTag::Table && covered <= 8) || (kind == MarkupTag::Tr && covered <= 5);
    if (!dropped) {
        Run* r = b.AddRun(runFlags, tagStart, 0, 1, -1, -1, std::max(runWidth, 0), std::max(runHeight, 0),
                          &v.textColour, nullptr);
        // The child is given away here and must not be used through nested afterwards, which is
        // why its size was read into locals. The run can be null, and then the pen and line height
        // stay as they are.
        TextBlock::AttachToRun(std::move(nested), r);
        if (r) {
            b.lineHeight = std::max(b.lineHeight, r->height);
            b.penX += r->width;
            b.contentWidth = std::max(b.contentWidth, b.penX);
            if (kind == MarkupTag::Tr) {
                FinishLine();
            }
        }
    }
    if (subOrSup) {
        // Undoes the push made above. The end tags of Sub and Sup go through EndNested, which pops
        // nothing.
        v.PopFont();
    }
}

bool TagReader::EndNested() {
    TextView& v = *view;
    TextBlock& b = *block;
    // The top block cannot be closed by an end tag. Answering false lets a stray one be skipped,
    // which also ends the rereading described below when no enclosing block matches.
    if (!b.parent || b.kind == 0) {
        return false;
    }
    const int h = v.currentFont ? v.currentFont->height : 5;
    // Gives even an empty block a run, a line height and a width of 1, so an empty cell still
    // stands as high as a line of the current font.
    b.AddRun(RunFlag::Hidden, tagStart, 0, 0, -1, -1, 1, h, &v.textColour, v.currentFont);
    b.lineHeight = std::max(b.lineHeight, h);
    if (b.penX == 0) {
        b.penX = 1;
    }
    // Lets one end tag close several open blocks: at a table's end tag inside a cell, the cell
    // closes, then the row, and only the table, whose kind matches, moves past the tag.
    if (tag != b.kind) {
        // The enclosing block reads this end tag again from its '<'.
        cursor = tagStart;
    }
    return true;
}

bool TagReader::HandleEndTag() {
    TextView& v = *view;
    int32_t& flags = *lineFlags;
    switch (tag) {
    case MarkupTag::P:
    case MarkupTag::Center:
        // The line still open is finished before the alignment returns to the view's own.
        FinishLine();
        block->alignment = v.alignment;
        break;
    case MarkupTag::A:
    case MarkupTag::Link:
        flags &= ~RunFlag::InLink;
        break;
    case MarkupTag::Font:
        v.PopFont();
        v.PopColour();
        break;
    case MarkupTag::B:
    case MarkupTag::Strong:
    case MarkupTag::I:
    case MarkupTag::Em:
    case MarkupTag::U:
        v.PopFont();
        break;
    case MarkupTag::H1:
    case MarkupTag::H2:
    case MarkupTag::H3:
    case MarkupTag::H4:
    case MarkupTag::H5:
    case MarkupTag::H6:
        // One pop for the bold style and one for the size, matching the two pushes of the
        // heading's start tag. A pop on an empty stack does nothing.
        v.PopFont();
        v.PopFont();
        flags |= RunFlag::BlockBreak;
        break;
    case MarkupTag::Head:
        flags &= ~RunFlag::Hidden;
        break;
    case MarkupTag::Td:
    case MarkupTag::Th:
    case MarkupTag::Tr:
    case MarkupTag::Table:
    case MarkupTag::Sub:
    case MarkupTag::Sup:
    case MarkupTag::Ul:
    case MarkupTag::Li:
        return EndNested();
    default:
        break;
    }
    return false;
}
