/*
 * Breaks marked-up text into positioned runs and then draws, hit-tests and searches them. Layout
 * asks the view to measure each piece or read each tag, AddRun places the result at the pen, and
 * FinishLine fixes the vertical position of the whole line. Nested blocks hang on runs of their
 * parent and keep coordinates relative to it, which Left and Top add up. A run's y is its bottom
 * edge, not its top. LayoutTable needs cells that have been laid out once, measures them and lays
 * them out again at their final widths. Laying out again destroys the old runs and the blocks they
 * own.
 */
#include "scene/TextBlock.h"

#include "scene/TextView.h"
#include "stage/DrawPort.h"
#include "stage/Font.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxColumns = 10;
constexpr int kEndRunHeightWithoutFont = 5;
constexpr int kAnchorMargin = 40;

int FontHeight(const Font* font) {
    return font ? font->height : kEndRunHeightWithoutFont;
}

int FontDescent(Font* font, DrawPort* port) {
    return font ? std::max(0, font->Descent(port)) : 0;
}

} // namespace

// The run's object can own a TextBlock through unique_ptr, whose deletion needs the complete type.
Run::~Run() = default;

// Null for a run that holds nothing or a picture. The run stays the owner of the block.
TextBlock* Run::Block() const {
    const auto* held = std::get_if<std::unique_ptr<TextBlock>>(&object);
    return held ? held->get() : nullptr;
}

PictureResource* Run::Picture() const {
    const auto* held = std::get_if<RefPtr<PictureResource>>(&object);
    return held ? held->Get() : nullptr;
}

int Run::Bottom() const {
    // Lifts runs with a smaller descent so that the baselines meet: with y 40, a line descent of 5
    // and a font descent of 3 the bottom is 38, and both baselines lie at 35.
    return font ? y + font->descent - lineDescent : y;
}

TextBlock::TextBlock(TextView* textView, TextBlock* parentBlock, Run* owner, int blockKind, int rows,
                     int columns, int page)
    : view(textView), parent(parentBlock), ownerRun(owner), kind(blockKind), firstPage(page),
      currentPage(page), rowSpacing(rows), columnSpacing(columns) {
    width = parent ? parent->LineWidth() : (view ? view->layoutWidth : 0);
}

TextBlock::TextBlock(TextBlock* parentBlock, bool isLeft)
    : view(parentBlock->view), parent(parentBlock), width(parentBlock->LineWidth()), isLeftFloat(isLeft) {
    // AddRun refuses a block without a chunk. Floats get theirs here, so runs can be added to them
    // without a call to Layout.
    chunks.push_back(std::make_unique<RunChunk>());
}

TextBlock::~TextBlock() = default;

Run* TextBlock::RunAt(int index) {
    if (index < 0 || index >= runCount) {
        return nullptr;
    }
    // Chunks are allocated one by one and filled in order, so adding runs never moves existing
    // ones and a Run pointer holds until ClearRuns.
    return &chunks[static_cast<size_t>(index / RunChunk::Capacity)]->runs[index % RunChunk::Capacity];
}

const Run* TextBlock::RunAt(int index) const {
    return const_cast<TextBlock*>(this)->RunAt(index);
}

Run* TextBlock::AddRun(int runFlags, int textOffset, int length, int consumed, int x, int y, int runWidth,
                       int runHeight, const Rgb* colour, Font* font) {
    if (chunks.empty()) {
        return nullptr;
    }
    if (chunks.back()->count == RunChunk::Capacity) {
        chunks.push_back(std::make_unique<RunChunk>());
    }
    RunChunk& chunk = *chunks.back();
    Run& r = chunk.runs[static_cast<size_t>(chunk.count++)];
    ++runCount;
    r.object = std::monostate{};
    r.textOffset = textOffset;
    r.length = length;
    r.consumed = consumed;
    r.font = font;
    r.colour = colour ? *colour : Rgb{};
    r.flags = runFlags;
    // -1 stands for the pen position. A float run that is to wait for its place needs another
    // negative y, because PlacePendingRuns looks for values below 0.
    r.x = x == -1 ? penX : x;
    r.y = y == -1 ? penY : y;
    r.width = runWidth;
    r.height = runHeight;
    r.page = currentPage;
    // Known only when the line is complete; FinishLine fills these in.
    r.lineDescent = 0;
    r.lineHeight = 0;
    r.hover = 0;
    r.pressed = 0;
    return &r;
}

// Destroys the nested blocks along with their runs, so no Run or TextBlock pointer into this block
// may be kept. AddRun returns null until a chunk is added again.
void TextBlock::ClearRuns() {
    chunks.clear();
    runCount = 0;
    leftFloat.reset();
    rightFloat.reset();
    hasPendingFloats = false;
}

void TextBlock::AttachToRun(std::unique_ptr<TextBlock> block, Run* run) {
    if (!run || !block) {
        return;
    }
    // From here on Left and Top follow the run's position instead of leftOffset and topOffset.
    // With a null run the block is destroyed on return.
    block->ownerRun = run;
    run->object = std::move(block);
}

int TextBlock::Inset() const {
    return IsTop() && view && view->hasBorder ? 2 : 0;
}

// Divisions by PageHeight in this code are made only after this test, which rules out a height of
// 0.
bool TextBlock::PageMode() const {
    // A view without height has no pages to divide its text into.
    return view && view->pageMode && PageHeight() > 0;
}

int TextBlock::PageHeight() const {
    return view ? view->rect.Height() : 0;
}

void TextBlock::SetLeft(int left) {
    leftOffset = left;
}

void TextBlock::SetTop(int top) {
    topOffset = top;
    if (PageMode()) {
        // Uses the offset just stored: with pages of 400 a block whose top lies at 850 starts on
        // page 2. The view's highest page only ever grows here.
        firstPage = currentPage = (Top()) / PageHeight();
        view->highestPage = std::max(view->highestPage, currentPage);
    }
}

int TextBlock::LineWidth() const {
    return IsTop() && view && view->fitWidth > 0 ? view->fitWidth : width;
}

int TextBlock::Left() const {
    int left = 0;
    // The top block adds nothing, so the sum is relative to it. A block without an owner run, such
    // as a float, counts with its own offset.
    for (const TextBlock* b = this; b && b->parent; b = b->parent) {
        left += b->ownerRun ? b->ownerRun->x : b->leftOffset;
    }
    return left;
}

int TextBlock::Top() const {
    int top = 0;
    for (const TextBlock* b = this; b && b->parent; b = b->parent) {
        // The run's y is its bottom, so its height is taken off: y 60 with height 20 adds 40.
        top += b->ownerRun ? b->ownerRun->y - b->ownerRun->height : b->topOffset;
    }
    return top;
}

int TextBlock::Height() const {
    int h = penY + (view && view->hasBorder ? 2 : 0);
    // A float can reach further down than the text. Runs still waiting for a place have a negative
    // y and cannot raise the maximum.
    for (const TextBlock* f : {leftFloat.get(), rightFloat.get()}) {
        if (f) {
            for (int i = 0; i < f->runCount; ++i) {
                h = std::max(h, f->RunAt(i)->y);
            }
        }
    }
    return h;
}

int TextBlock::Depth() const {
    int depth = 0;
    for (const TextBlock* b = parent; b; b = b->parent) {
        ++depth;
    }
    return depth;
}

TextBlock* TextBlock::LeftFloat() {
    if (!leftFloat) {
        leftFloat = std::make_unique<TextBlock>(this, true);
    }
    return leftFloat.get();
}

TextBlock* TextBlock::RightFloat() {
    if (!rightFloat) {
        rightFloat = std::make_unique<TextBlock>(this, false);
    }
    return rightFloat.get();
}

void TextBlock::PlacePendingRuns(int y, bool final) {
    if (!hasPendingFloats) {
        return;
    }
    int previousBottom = 0;
    for (int i = 0; i < runCount; ++i) {
        Run& r = *RunAt(i);
        if (r.y >= 0) {
            previousBottom = r.y;
            continue;
        }
        // A waiting run goes below the run before it, or to y if that is lower: with a previous
        // bottom of 50, y 30 and height 20 it ends at 70.
        int bottom = std::max(previousBottom, y) + r.height;
        if (PageMode()) {
            const int pageEnd = (currentPage + 1) * PageHeight();
            // A run that would cross the page end waits for a later call, and the final one moves
            // it to the next page. With pages of 400, y 390 and height 50 it would end at 440, so
            // it ends at 450 on page 1 instead. A run taller than a page is not held back.
            if (bottom > pageEnd && r.height <= PageHeight()) {
                if (!final) {
                    return;
                }
                ++currentPage;
                bottom = currentPage * PageHeight() + r.height;
                r.page = currentPage;
            }
        }
        r.y = bottom;
        previousBottom = bottom;
    }
    hasPendingFloats = false;
}

int TextBlock::FloatWidthAt(int y) const {
    for (int i = 0; i < runCount; ++i) {
        const Run& r = *RunAt(i);
        // Asks whether a placed run covers the block's outer edge at this height: column 0 for a
        // left float, the last column for a right one. A run with y 70 and height 20 covers 50 to
        // 69.
        const int x = isLeftFloat ? 0 : width - 1;
        if (r.y >= 0 && x >= r.x && x < r.x + r.width && y >= r.y - r.height && y < r.y) {
            return r.width;
        }
    }
    return 0;
}

void TextBlock::AlignLine(int first, int last, int shift) {
    for (int i = first; i < last; ++i) {
        RunAt(i)->x += shift;
    }
}

void TextBlock::FinishLine(bool final) {
    DrawPort* port = view ? view->layoutPort : nullptr;
    // An empty line still moves the pen by 1.
    penY += lineHeight ? lineHeight : 1;
    bool hasBlockRun = false;
    for (int i = firstRunOfLine; i < runCount; ++i) {
        hasBlockRun = hasBlockRun || RunAt(i)->IsBlock();
    }
    if (PageMode() && !hasBlockRun) {
        const int pageHeight = PageHeight();
        const int top = Top();
        // A line that reaches the page end moves as a whole to the next page. With pages of 400,
        // top 0, line height 20 and penY 410, the line becomes 400 to 420 on page 1. The block's
        // top is subtracted because penY is relative to it.
        if (top + penY >= (currentPage + 1) * pageHeight) {
            currentPage = (top + penY) / pageHeight;
            view->highestPage = std::max(view->highestPage, currentPage);
            penY = pageHeight * currentPage + lineHeight - top;
            for (int i = firstRunOfLine; i < runCount; ++i) {
                RunAt(i)->page = currentPage;
            }
        }
    }
    // When the view is fitted to its text, the final width is unknown until the last line. The
    // line's own width is added to x for now, and FitToWidestLine turns that into the real
    // position.
    const bool fit = IsTop() && view && view->fitWidth > 0;
    int shift = 0;
    if (alignment == TextAlign::Right) {
        shift = fit ? penX : width - penX;
    } else if (alignment == TextAlign::Center) {
        shift = fit ? penX : (width - penX) / 2;
    }
    for (int i = firstRunOfLine; i < runCount; ++i) {
        Run& r = *RunAt(i);
        // A bullet hangs from the top of the line, while other runs stand on its bottom edge.
        r.y = (r.flags & RunFlag::Bullet) ? penY - lineHeight + r.height : penY;
        r.x += shift;
        r.lineDescent = descent;
        r.lineHeight = lineHeight;
    }
    // The finished line has used the old descent in the loop above; this is the starting value for
    // the next one.
    descent = FontDescent(view ? view->currentFont : nullptr, port);
    firstRunOfLine = runCount;
    if (PageMode()) {
        currentPage = std::max(currentPage, (Top() + penY) / PageHeight());
    }
    if (!final && lineHeight > 0 && view) {
        // No spacing is added at the very top of a page, nor after the last line.
        if (!PageMode() || penY != PageHeight() * currentPage) {
            penY += view->lineSpacing;
        }
    }
    if (leftFloat) {
        leftFloat->PlacePendingRuns(penY, final);
    }
    if (rightFloat) {
        rightFloat->PlacePendingRuns(penY, final);
    }
    // Has to follow the placing of the floats, because a float placed at this height pushes the
    // next line to the right.
    penX = Inset() + (leftFloat ? leftFloat->FloatWidthAt(penY) : 0);
    lineHeight = 0;
}

// Returns the text offset where it stopped: the end of the text, or the point after the tag that
// closed this block. A positive layoutWidth replaces the width, a negative one narrows it (300
// with -40 gives 260), and 0 keeps it.
int TextBlock::Layout(int start, int layoutWidth) {
    ClearRuns();
    chunks.push_back(std::make_unique<RunChunk>());
    if (!view || !view->text) {
        return 0;
    }
    if (layoutWidth > 0) {
        width = layoutWidth;
    } else if (layoutWidth < 0) {
        width = std::max(0, width + layoutWidth);
    }
    DrawPort* port = view->layoutPort;
    const int inset = Inset();
    // LayoutTable needs this offset to lay the same cell out a second time.
    layoutStart = start;
    if (kind == MarkupTag::Tr) {
        penX = columnSpacing / 2;
        penY = 0;
    } else if (kind == MarkupTag::Table) {
        penX = 0;
        penY = rowSpacing / 2;
    } else if (!IsTop()) {
        penX = 0;
        penY = 0;
    } else {
        penX = inset;
        penY = PageMode() ? 0 : view->topMargin + inset;
        currentPage = firstPage = 0;
    }
    if (!IsTop()) {
        currentPage = parent->currentPage;
    }
    const int lineStartX = penX;
    int32_t lineFlags = 0;
    lineHeight = 0;
    firstRunOfLine = 0;
    contentWidth = 0;
    descent = FontDescent(view->currentFont, port);
    const int length = view->TextLength();
    const char* characters = view->Characters();
    // Only the top block wraps at the fit width; nested blocks keep their own width.
    const bool fit = IsTop() && view->fitWidth > 0;
    int cursor = std::clamp(start, 0, length);
    bool closed = false;
    while (cursor < length && !closed) {
        const int lineWidth = LineWidth();
        // Hidden text takes no room, so it never wraps.
        const int available =
            (lineFlags & RunFlag::Hidden)
                ? 0x3FFFFFFF
                : lineWidth - inset - penX - (rightFloat ? rightFloat->FloatWidthAt(penY) : 0);
        // The flag describes a single piece, so it must not carry over to the next one.
        lineFlags &= ~RunFlag::Entity;
        const bool atLineStart = penX == lineStartX || penX == inset;
        int pieceWidth = 0;
        int consumed = 0;
        bool markup = false;
        bool endsLine = false;
        // The result is the number of characters to draw, while consumed is how far the cursor
        // moves on. When markup is set, both are replaced by what ReadMarkup finds.
        int shown = view->MeasureRun(port, cursor, available, pieceWidth, lineFlags, markup, atLineStart,
                                     consumed, endsLine);
        const int pieceStart = cursor;
        int next = cursor + consumed;
        Font* font = view->currentFont;
        if (markup) {
            int markupLength = 0;
            int after = cursor;
            // True ends the loop, as the tag closed this block and the caller goes on from the
            // returned offset.
            closed = view->ReadMarkup(this, cursor, after, markupLength, lineFlags);
            next = std::max(after, cursor);
            // A tag handler may have opened blocks that changed the font.
            font = view->currentFont;
            shown = 0;
            consumed = 0;
            pieceWidth = 0;
            if ((lineFlags & RunFlag::LineBreak) || ((lineFlags & RunFlag::BlockBreak) && !atLineStart)) {
                lineFlags &= ~(RunFlag::LineBreak | RunFlag::BlockBreak);
                shown = markupLength;
                // Counting one consumed character together with endsLine makes sure that the break
                // gets a run, even when its markup length is 0.
                consumed = 1;
                endsLine = true;
            } else if (lineFlags & RunFlag::Entity) {
                const std::string_view replacement = view->DecodeEntity(characters + cursor);
                const int w = view->TextWidth(font, replacement.data(), static_cast<int>(replacement.size()));
                // An entity that does not fit ends the line without a run, and the cursor stays so
                // that it is read again on the next one. At the start of a line it is placed even
                // if too wide, otherwise the loop would never get past it.
                if (w > std::max(available, 0) && !atLineStart) {
                    next = cursor;
                    endsLine = true;
                    lineFlags &= ~RunFlag::Entity;
                } else {
                    shown = markupLength;
                    consumed = 1;
                    pieceWidth = w;
                }
            } else {
                // At the start of a line a block break is already satisfied.
                lineFlags &= ~RunFlag::BlockBreak;
                cursor = next;
                continue;
            }
        }
        if (lineFlags & RunFlag::Hidden) {
            // Moves on by at least one character, so hidden text cannot hold up the loop.
            next = std::max(next, cursor + 1);
        } else {
            // Text that is consumed but not drawn still gets a run at a line end or in the top
            // block, so that FindRunByOffset can find its offset.
            const bool addRun = shown > 0 || (consumed > 0 && (endsLine || IsTop()));
            if (addRun) {
                int w = pieceWidth;
                if (atLineStart && shown == 0 && consumed == 1 && pieceStart < length &&
                    characters[pieceStart] == ' ') {
                    w = 0;
                }
                const int h = FontHeight(font);
                AddRun(lineFlags, pieceStart, shown, consumed, -1, -1, w, h, &view->textColour, font);
                contentWidth = std::max(contentWidth, penX + w);
                // The tallest run sets the height of the line.
                lineHeight = std::max(lineHeight, h);
            }
            penX += pieceWidth;
            if (endsLine) {
                FinishLine(false);
            }
        }
        cursor = next;
    }
    if (!closed) {
        Font* font = view->currentFont;
        const int h = FontHeight(font);
        // A hidden run of no width stands for the end of the text. With 1 consumed it matches the
        // offset equal to the text length, and it gives an empty text a line height.
        AddRun(RunFlag::Hidden, length, 0, 1, -1, -1, 0, h, &view->textColour, font);
        lineHeight = std::max(lineHeight, h);
        if (penX == inset) {
            penX += 1;
        }
    }
    // The final call also places floats that were still waiting for a page.
    FinishLine(true);
    if (IsTop()) {
        // Read after the last FinishLine, since Height depends on the pen and on the placed
        // floats.
        view->contentHeight = Height() - view->topMargin;
        if (fit) {
            FitToWidestLine();
        }
    }
    return cursor;
}

void TextBlock::FitToWidestLine() {
    if (alignment != TextAlign::Left) {
        int lineStart = 0;
        while (lineStart < runCount) {
            const int lineY = RunAt(lineStart)->y;
            int lineEnd = lineStart;
            // Runs with the same y are taken as one line.
            while (lineEnd < runCount && RunAt(lineEnd)->y == lineY) {
                ++lineEnd;
            }
            const int firstX = RunAt(lineStart)->x;
            // FinishLine left the line's width in firstX. With a content width of 200 and a line
            // of 120, right alignment shifts by 200 - 240 = -40 to x 80, and centering by 40 - 120
            // = -80 to x 40.
            const int shift = alignment == TextAlign::Right ? contentWidth - 2 * firstX
                                                            : (contentWidth - firstX) / 2 - firstX;
            AlignLine(lineStart, lineEnd, shift);
            lineStart = lineEnd;
        }
    }
    Rect& r = view->rect;
    const int viewWidth = Inset() + contentWidth + 1;
    // Starts from the stored anchor and not from the current left edge, so repeated layouts do not
    // make the view drift. In a layout width of 300, a centred content width of 199 moves it right
    // by 50.
    int left = view->fitAnchorLeft;
    if (view->alignment == TextAlign::Center) {
        left += (view->layoutWidth - contentWidth - 1) / 2;
    }
    r = Rect::FromXywh(left, r.top, viewWidth, r.Height());
}

namespace {

// A width below 0 marks a column as still open; ShareWidths divides the free space among open
// columns only.
struct TableColumn {
    int64_t requested = 0;
    int64_t minimum = 0;
    int64_t natural = 0;
    int64_t weight = 0;
    int64_t width = -1; // none yet
};

// The row's first ten cells with their column; later cells are left as first laid out.
template <class Visit> void ForEachColumnCell(TextBlock& row, Visit visit) {
    int column = 0;
    // The column number counts cells, not runs, and its limit keeps visitors inside their arrays
    // of kMaxColumns entries.
    for (int j = 0; j < row.RunCount() && column < kMaxColumns; ++j) {
        Run& cell = *row.RunAt(j);
        if (TextBlock* block = (cell.flags & RunFlag::Cell) ? cell.Block() : nullptr) {
            visit(cell, *block, column++);
        }
    }
}

TextBlock* RowBlockOf(Run& run) {
    return (run.flags & RunFlag::Row) ? run.Block() : nullptr;
}

int MeasureColumns(TextBlock& table, TableColumn* columns) {
    int count = 0;
    for (int i = 0; i < table.RunCount(); ++i) {
        TextBlock* row = RowBlockOf(*table.RunAt(i));
        if (!row) {
            continue;
        }
        ForEachColumnCell(*row, [&](Run&, TextBlock& cell, int c) {
            TableColumn& col = columns[c];
            col.requested = std::max<int64_t>(col.requested, cell.requestedWidth);
            col.minimum = std::max<int64_t>(col.minimum, cell.minimumWidth);
            col.natural = std::max<int64_t>(col.natural, cell.contentWidth);
            // Heights come from the first layout, so a column with much wrapped text gets more
            // weight and later a larger share of the width.
            col.weight += std::max(0, cell.Height());
            count = std::max(count, c + 1);
        });
    }
    return count;
}

// Requested widths first, then minimums, then natural widths below a column's share, then shares by
// weight; all in 64 bits, so no attribute can overflow the 16.16 arithmetic.
void ShareWidths(TableColumn* columns, int count, int64_t free, int64_t spacing) {
    // Gives the free width per unit of weight in 16.16 form; the 1 avoids a division by zero. With
    // 300 free and weights 100 and 50 the ratio is 130203, which makes shares of 198 and 99.
    auto ratioOfOpen = [&] {
        int64_t weights = 0;
        for (int c = 0; c < count; ++c) {
            weights += columns[c].width < 0 ? columns[c].weight : 0;
        }
        return free * 65536 / (1 + weights);
    };
    for (int c = 0; c < count; ++c) {
        if (columns[c].requested > 0) {
            // A requested width includes the spacing: 100 with a spacing of 4 leaves 96 for the
            // cell.
            columns[c].width = std::max<int64_t>(0, columns[c].requested - spacing);
            free -= columns[c].requested - spacing;
        }
        free = std::max<int64_t>(1, free - spacing);
    }
    int64_t ratio = ratioOfOpen();
    for (int c = 0; c < count; ++c) {
        if (columns[c].minimum > 0 && columns[c].weight * ratio / 65536 < columns[c].minimum) {
            columns[c].width = columns[c].minimum;
            free -= columns[c].minimum;
        }
        free = std::max<int64_t>(1, free - spacing);
    }
    // Columns that now have a width no longer count, so the share of the open ones has to be
    // worked out again.
    ratio = ratioOfOpen();
    for (int c = 0; c < count; ++c) {
        TableColumn& col = columns[c];
        // A column whose content needs less than its share takes only that, and the rest goes to
        // the others: a natural width of 40 against a share of 100 frees 60.
        if (col.width < 0 && col.natural > 0 && col.natural < col.weight * ratio / 65536) {
            col.width = col.natural;
            free = std::max<int64_t>(1, free - col.natural);
        }
    }
    ratio = ratioOfOpen();
    for (int c = 0; c < count; ++c) {
        if (columns[c].width < 0) {
            columns[c].width = columns[c].weight * ratio / 65536;
        }
        // The cap lets LayoutTable convert the width to int without loss.
        columns[c].width = std::min<int64_t>(columns[c].width, 0x7FFF);
    }
}

} // namespace

// Works on rows and cells that an earlier Layout has created, since the column widths are derived
// from their contents.
void TextBlock::LayoutTable() {
    TableColumn columns[kMaxColumns];
    const int count = MeasureColumns(*this, columns);
    ShareWidths(columns, count, width, columnSpacing);
    int rowTop = 0;
    int widest = 0;
    for (int i = 0; i < runCount; ++i) {
        Run& row = *RunAt(i);
        TextBlock* rowBlock = RowBlockOf(row);
        if (rowBlock) {
            rowTop += rowSpacing / 2;
        }
        // Runs that are not rows are put at the current height and take up no room.
        row.x = 0;
        row.y = rowTop;
        if (!rowBlock) {
            continue;
        }
        int x = 0;
        int tallest = 0;
        ForEachColumnCell(*rowBlock, [&](Run& cell, TextBlock& block, int c) {
            const int w = static_cast<int>(columns[c].width);
            // Half the spacing goes on either side of a cell: with spacing 4 and widths 50 and 70,
            // the cells start at 2 and 56 and the row is 128 wide.
            x += columnSpacing / 2;
            cell.x = x;
            cell.y = 0;
            cell.width = w;
            block.width = w;
            // Wraps the text again at the final width, which replaces the cell's runs; its height
            // is known only afterwards.
            block.Layout(block.layoutStart, w);
            cell.height = block.Height();
            tallest = std::max(tallest, cell.height);
            x += w + columnSpacing / 2;
        });
        // With y and height both set to the tallest cell, each cell's top works out as 0 in Top,
        // so the cells line up at the top and a short one can be hit over the full row height.
        for (int j = 0; j < rowBlock->runCount; ++j) {
            Run& r = *rowBlock->RunAt(j);
            if (r.flags & RunFlag::Cell) {
                r.height = tallest;
            }
            r.y = tallest;
        }
        rowBlock->width = x;
        rowBlock->penY = tallest;
        row.width = x;
        row.height = tallest;
        // The bottom edge, as for other runs. With spacing 6 and a height of 20 the first row
        // spans 3 to 23, and the second starts at 29.
        row.y = rowTop + tallest;
        rowTop += tallest + rowSpacing / 2;
        widest = std::max(widest, x);
    }
    penY = rowTop;
    width = widest;
    contentWidth = widest;
}

// HitTest visits runs in order, so a point left of this run on its line, or above the line and its
// spacing, has been passed already. With a line top of 100 and spacing 4, y 90 is in the gap but y
// 97 is not.
bool TextBlock::PointInGap(const Run& r, int x, int y) const {
    const int lineTop = r.y - r.lineHeight;
    const int spacing = view ? view->lineSpacing : 0;
    return (y >= lineTop && y < r.y && x < r.x) || y < lineTop - spacing;
}

Run* TextBlock::HitGap(int index, int x, int y, bool press, bool hover, RunHit* where) {
    for (int i = index - 1; i >= 0; --i) {
        Run& earlier = *RunAt(i);
        // A run that stands for no text cannot give a position, so the search goes further back.
        if (earlier.length == 0 && earlier.consumed == 0) {
            continue;
        }
        if (earlier.IsBlock()) {
            return earlier.Block()->HitTest(x, y, press, hover, where);
        }
        // No run was hit, but the place just after the earlier run's text is reported. If there is
        // no earlier run, index -1 and offset 0 mean the start of the block.
        if (where) {
            *where =
                RunHit{nullptr, i, earlier.textOffset + std::max(earlier.length, earlier.consumed), this};
        }
        return nullptr;
    }
    if (where) {
        *where = RunHit{nullptr, -1, 0, this};
    }
    return nullptr;
}

void TextBlock::SetLineMarks(int index, bool press, bool hover) {
    Run& r = *RunAt(index);
    r.pressed = press;
    r.hover = hover;
}

Run* TextBlock::HitTest(int x, int y, bool press, bool hover, RunHit* where) {
    const int px = x - Left();
    const int py = y - Top();
    for (int i = 0; i < runCount; ++i) {
        Run& r = *RunAt(i);
        const int bottom = r.Bottom();
        if (px >= r.x && px < r.x + r.width && py >= bottom - r.height && py < bottom) {
            if (r.IsBlock()) {
                // The original x and y are passed on, because the nested block subtracts its own
                // Left and Top.
                return r.Block()->HitTest(x, y, press, hover, where);
            }
            if (where) {
                *where = RunHit{&r, i, r.textOffset, this};
            }
            if (!press && !hover) {
                return &r;
            }
            if (!(r.flags & RunFlag::InLink)) {
                // A press beside any link removes the old hover marks from the whole view, nested
                // blocks included.
                if (!hover && view && view->topBlock) {
                    view->topBlock->ClearHover();
                }
                return &r;
            }
            if (view) {
                if (!hover && view->topBlock) {
                    view->topBlock->ClearHover();
                }
                view->linkPressed = press;
                view->linkHover = hover;
            }
            SetLineMarks(i, press, hover);
            // A link can span several runs, so all of them are marked: first forwards from the
            // hit, then back to the run that starts the link.
            for (int j = i + 1; j < runCount && (RunAt(j)->flags & RunFlag::InLink); ++j) {
                SetLineMarks(j, press, hover);
            }
            for (int j = i - 1; j >= 0; --j) {
                Run& before = *RunAt(j);
                // Tested before InLink, so the target ends the walk whether or not it carries that
                // flag. The caller gets this run instead of the one that was hit.
                if (before.flags & RunFlag::LinkTarget) {
                    SetLineMarks(j, press, hover);
                    return &before;
                }
                if (!(before.flags & RunFlag::InLink)) {
                    break;
                }
                SetLineMarks(j, press, hover);
            }
            return &r;
        }
        if (PointInGap(r, px, py)) {
            return HitGap(i, x, y, press, hover, where);
        }
    }
    if (where) {
        *where = RunHit{};
    }
    return nullptr;
}

// Uses the same box test as HitTest but stays in this block, sets no marks, and leaves where
// untouched on a miss.
Run* TextBlock::RunAtPoint(int x, int y, RunHit* where) {
    const int px = x - Left();
    const int py = y - Top();
    for (int i = 0; i < runCount; ++i) {
        Run& r = *RunAt(i);
        const int bottom = r.Bottom();
        if (px >= r.x && px < r.x + r.width && py >= bottom - r.height && py < bottom) {
            if (where) {
                *where = RunHit{&r, i, r.textOffset, this};
            }
            return &r;
        }
    }
    return nullptr;
}

// Walks back from a run inside a link to the run that starts it. An index outside the block gives
// null.
Run* TextBlock::LinkTargetOf(int index) {
    for (int j = index; j >= 0; --j) {
        Run* r = RunAt(j);
        if (!r) {
            return nullptr;
        }
        if (r->flags & RunFlag::LinkTarget) {
            return r;
        }
        if (!(r->flags & RunFlag::InLink)) {
            return nullptr;
        }
    }
    return nullptr;
}

Run* TextBlock::FindRunByOffset(int offset, RunHit* where) {
    constexpr int32_t kDescend =
        RunFlag::Cell | RunFlag::List | RunFlag::ListItem | RunFlag::Subscript | RunFlag::Superscript;
    for (int i = 0; i < runCount; ++i) {
        Run& r = *RunAt(i);
        TextBlock* nested = r.Block();
        // Nested blocks are searched first, so the innermost run wins over the run that owns the
        // block. Kinds not listed in kDescend are entered only if they begin before the offset.
        if (nested && ((r.flags & kDescend) || r.textOffset < offset)) {
            if (Run* found = nested->FindRunByOffset(offset, where)) {
                return found;
            }
        }
        // The larger count includes characters that were consumed but not drawn: a run at offset
        // 10 with length 0 and consumed 1 still matches 10.
        if (offset >= r.textOffset && offset < r.textOffset + std::max(r.length, r.consumed)) {
            if (where) {
                *where = RunHit{&r, i, r.textOffset, this};
            }
            return &r;
        }
    }
    return nullptr;
}

Run* TextBlock::FindAnchor(const char* target, bool scroll) {
    if (!target || target[0] == '\0' || !view) {
        return nullptr;
    }
    // The first character is skipped whatever it is, so "#top" looks for "top".
    const char* name = target + 1;
    const int nameLength = static_cast<int>(std::strlen(name));
    for (int i = 0; i < runCount; ++i) {
        Run& r = *RunAt(i);
        Run* found = nullptr;
        // The name has to match in length and bytes. The end is checked against the text before
        // memcmp reads from it.
        if ((r.flags & RunFlag::Anchor) && r.length == nameLength &&
            r.textOffset + nameLength <= view->TextLength() &&
            std::memcmp(view->Characters() + r.textOffset, name, static_cast<size_t>(nameLength)) == 0) {
            found = &r;
            if (scroll) {
                // Leaves at least kAnchorMargin above the anchor's bottom edge: a bottom at 500
                // with height 20 scrolls to 460.
                view->ScrollTo(Top() + r.y - std::max(r.height, kAnchorMargin), 0);
                view->Invalidate();
            }
        } else if (TextBlock* nested = r.Block()) {
            found = nested->FindAnchor(target, scroll);
        }
        if (found) {
            return found;
        }
    }
    return nullptr;
}

// Clears only the marks on runs; the view's own linkHover is left as it is.
void TextBlock::ClearHover() {
    for (int i = 0; i < runCount; ++i) {
        Run& r = *RunAt(i);
        r.hover = 0;
        if (TextBlock* nested = r.Block()) {
            nested->ClearHover();
        }
    }
}

void TextBlock::ClearPressed() {
    for (int i = 0; i < runCount; ++i) {
        Run& r = *RunAt(i);
        r.pressed = 0;
        if (TextBlock* nested = r.Block()) {
            nested->ClearPressed();
        }
    }
}

void TextBlock::Draw(DrawPort* port, int from, int to) {
    if (!view) {
        return;
    }
    for (TextBlock* f : {leftFloat.get(), rightFloat.get()}) {
        if (f) {
            f->Draw(port, 0, 0x7FFF);
        }
    }
    const int left = Left();
    const int top = Top();
    // Brings the visible range into this block's coordinates: on page 2 with a height of 400, no
    // scrolling and a block top of 100, it begins at 700.
    const int visibleTop = view->rect.Height() * view->currentPage + view->verticalPosition - top;
    const int visibleHeight = view->rect.Height();
    // The bound to is inclusive, and one beyond the last run is cut back; the floats above rely on
    // this to be drawn whole.
    const int last = std::min(to, runCount - 1);
    for (int i = std::max(from, 0); i <= last; ++i) {
        Run& r = *RunAt(i);
        if (r.y < visibleTop) {
            continue;
        }
        if (r.y - r.height < visibleTop + visibleHeight) {
            // A run that starts below the visible part ends the drawing only if it is the last on
            // its line, because a taller run on the same line may still reach into view.
            view->DrawRun(port, r, left, top);
        } else if (i + 1 > last || RunAt(i + 1)->y != r.y) {
            break;
        }
    }
}
