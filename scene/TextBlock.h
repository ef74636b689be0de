#pragma once

#include "framework/RefCounted.h"
#include "framework/Rgb.h"
#include "graphics/PictureResource.h"
#include "scene/Markup.h"

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

class DrawPort;
class Font;
class TextBlock;
class TextView;

// Kinds of runs, also the line builder's flags word.
namespace RunFlag {
enum : int32_t {
    LinkTarget = 1,
    InLink = 2,
    Entity = 4,
    LineBreak = 8,
    BlockBreak = 16,
    Hidden = 32,
    Anchor = 64,
    Picture = 128,
    Cell = 256,
    Row = 512,
    Table = 1024,
    List = 2048,
    ListItem = 4096,
    Bullet = 8192,
    Subscript = 0x4000,
    Superscript = 0x8000,
    // Runs of these kinds own a nested block.
    BlockKinds = 0xDF00,
};
}

// One laid-out piece: text (by offset into the view's source), a picture or a nested block.
struct Run {
    Run() = default;
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    TextBlock* Block() const;
    PictureResource* Picture() const;
    bool IsBlock() const { return (flags & RunFlag::BlockKinds) != 0 && Block() != nullptr; }
    // Bottom of the run's glyphs: the line bottom moved by the difference of descents.
    int Bottom() const;

    int32_t textOffset = 0;
    // Characters shown; "<br>" counts 4 and an entity its reference's characters.
    int32_t length = 0;
    // Source characters the run stands for.
    int32_t consumed = 0;
    Font* font = nullptr;
    Rgb colour{};
    int32_t flags = 0;
    int32_t x = 0;
    int32_t lineDescent = 0;
    int32_t lineHeight = 0;
    // Bottom of the run's line, relative to the block's top.
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t page = 0;
    // Tagged by what it holds, so teardown never depends on the flag bits.
    std::variant<std::monostate, std::unique_ptr<TextBlock>, RefPtr<PictureResource>> object;
    uint8_t hover = 0;
    uint8_t pressed = 0;
};

// Up to 16 runs; a block chains them, so a run never moves once made.
struct RunChunk {
    static constexpr int Capacity = 16;
    std::array<Run, Capacity> runs;
    int count = 0;
};

// Where a hit test or an offset search ended.
struct RunHit {
    Run* run = nullptr;
    int index = -1;
    int offset = 0;
    TextBlock* block = nullptr;
};

// A stretch of source text laid out into lines at a width: the view's top block, a float, or a
// nested table, row, cell, list, item, subscript or superscript.
class TextBlock {
public:
    TextBlock(TextView* view, TextBlock* parent, Run* ownerRun, int kind, int rowSpacing, int columnSpacing,
              int page);
    // A float of parent.
    TextBlock(TextBlock* parent, bool isLeft);
    ~TextBlock();
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    // x or y of -1 take the pen; null when the run store is full.
    Run* AddRun(int flags, int textOffset, int length, int consumed, int x, int y, int width, int height,
                const Rgb* colour, Font* font);
    // Lays out from start at width (0: the block's, negative: the block's plus it); answers where it
    // stopped.
    int Layout(int start, int width);
    void FinishLine(bool final);
    void ClearRuns();
    void LayoutTable();
    // The run takes the block; without a run the block is deleted.
    static void AttachToRun(std::unique_ptr<TextBlock> block, Run* run);
    void SetLeft(int left);
    void SetTop(int top);

    // The width lines are built at: a fit-mode view's fit width for its top block, else the width.
    // Nested blocks and floats start from it.
    int LineWidth() const;

    // Position in the view's content, and height.
    int Left() const;
    int Top() const;
    int Height() const;
    int Depth() const;

    TextBlock* LeftFloat();
    TextBlock* RightFloat();
    void PlacePendingRuns(int y, bool final);
    int FloatWidthAt(int y) const;

    // x, y in content coordinates.
    Run* HitTest(int x, int y, bool press, bool hover, RunHit* where = nullptr);
    Run* RunAtPoint(int x, int y, RunHit* where = nullptr);
    Run* FindRunByOffset(int offset, RunHit* where = nullptr);
    Run* FindAnchor(const char* target, bool scroll);
    // The LinkTarget run that starts the link holding the run at index, or null.
    Run* LinkTargetOf(int index);
    void ClearHover();
    void ClearPressed();
    void Draw(DrawPort* port, int from, int to);

    int RunCount() const { return runCount; }
    Run* RunAt(int index);
    const Run* RunAt(int index) const;

    // The line builder's pen and line state.
    int32_t penX = 0;
    int32_t penY = 0;
    int32_t descent = 0;
    int32_t firstRunOfLine = 0;
    int32_t lineHeight = 0;
    TextAlign alignment = TextAlign::Left;
    Rgb background{};
    bool noBackground = true;
    TextView* view = nullptr;
    TextBlock* parent = nullptr;
    Run* ownerRun = nullptr;
    int32_t leftOffset = 0;
    int32_t topOffset = 0;
    int32_t width = 0;
    int32_t requestedWidth = 0;
    int32_t minimumWidth = 0;
    int32_t contentWidth = 0;
    int32_t kind = 0;
    int32_t flags = 0;
    std::unique_ptr<TextBlock> leftFloat;
    std::unique_ptr<TextBlock> rightFloat;
    int32_t firstPage = 0;
    int32_t currentPage = 0;
    int32_t rowSpacing = 2;
    int32_t columnSpacing = 2;
    bool isLeftFloat = false;
    bool hasPendingFloats = false;
    // Where the last layout started (cells are laid out again from there).
    int32_t layoutStart = 0;

    static constexpr int DrawBorders = 1;

private:
    bool IsTop() const { return parent == nullptr; }
    bool IsFloat() const { return parent != nullptr && ownerRun == nullptr && kind == 0; }
    int Inset() const;
    bool PageMode() const;
    int PageHeight() const;
    void FitToWidestLine();
    void AlignLine(int first, int last, int shift);
    void SetLineMarks(int index, bool press, bool hover);
    bool PointInGap(const Run& r, int x, int y) const;
    Run* HitGap(int index, int x, int y, bool press, bool hover, RunHit* where);

    std::vector<std::unique_ptr<RunChunk>> chunks;
    int runCount = 0;
};
