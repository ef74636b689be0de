#pragma once

#include "framework/FileSpec.h"
#include "framework/String.h"
#include "scene/Markup.h"
#include "scene/ScrollLink.h"
#include "scene/TextBlock.h"
#include "stage/SceneObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

class DrawPort;
class Font;
class PictureResource;

// A scene object that shows plain text, laid out into runs at its width and scrolled through its
// ScrollLink (axis 0 vertical, axis 1 horizontal). It owns its text and its layout.
class TextView : public SceneObject, public ScrollLink {
public:
    static constexpr int ClassId = 0x7443;
    static constexpr int StackDepth = 10;

    // text (owned) and font may be null; a width given makes the fit width 0.
    TextView(int id, int left, int top, int z, int width, int height, String* text, Font* font,
             TextAlign alignment, int unused, bool border, int fitWidth, View* parent);
    ~TextView() override;

    // which 0: the base font (marks the layout stale).
    virtual void SetFont(Font* font, int which);
    virtual Font* GetFont(int which);
    virtual String* GetText();
    // Owns text from now on (null: an empty one); handing back its own text only lays out again.
    virtual void SetText(String* text, bool redraw);
    virtual void ClearText();
    virtual bool IsBreakChar(uint8_t character);
    virtual int CursorForRun(const Run* run);
    // blockLeft, blockTop: the block's position in the content.
    virtual void DrawRun(DrawPort* port, Run& run, int blockLeft, int blockTop);
    // p in content coordinates.
    virtual void RunMouseDown(Point p, InputEvent* e);
    // Measures the piece at cursor into at most `available` pixels; answers the characters shown.
    virtual int MeasureRun(DrawPort* port, int cursor, int available, int& width, int flags,
                           bool& markupFound, bool atLineStart, int& consumed, bool& endsLine);
    virtual int ScanToMarkup(const char* characters, int length, int flags);
    virtual bool ReadMarkup(TextBlock* block, int cursor, int& cursorOut, int& lengthOut, int& flags);
    virtual bool EscapeChar(uint8_t character, String& out);
    virtual std::string_view DecodeEntity(const char* ampersand);
    virtual void Layout(bool pageMode, DrawPort* port);
    virtual void ClearLayout();

    void Draw(DrawPort* port, const Rect* rect) override;
    bool OnMouseDown(InputEvent* e) override;
    bool OnMouseUp(InputEvent* e) override;
    bool OnMouseMove(InputEvent* e) override;
    bool OnSetCursor(InputEvent* e) override;

    void ScrollBy(int delta, int axis) override;
    int MaxPosition(int axis) override;
    int Position(int axis) override;
    int ViewExtent(int axis) override;
    void ScrollTo(int position, int axis);

    void UpdateFirstVisible();
    void DrawRuns(DrawPort* port, int first, int last);
    // Window point to content point (scroll and page included).
    Point ContentPoint(const Point& windowPoint) const;
    // Content rect to window rect.
    Rect ContentToWindow(const Rect& content) const;
    // Fills the part of rect (window coordinates) inside the drawing clip.
    void FillClipped(DrawPort* port, const Rect& rect, const Rgb& colour);
    // The sum of the width-table advances: the one measure of text that layout, caret and hit tests
    // share.
    int TextWidth(Font* font, const char* characters, int count);

    // Font and colour stacks of the tag handlers; pushes past the depth apply but save nothing.
    void PushFont(Font* font);
    void PopFont();
    void PushStyle(int styleBits);
    void PushSizeDelta(int pixels);
    // Same face and kind as the current font; null when it cannot be made.
    Font* DeriveFont(int height, int style);
    void PushColour();
    void PushColour(const Rgb& colour);
    void PopColour();

    // Source text offset of a pointer into the text.
    const char* Characters() const { return text->Text(); }
    int TextLength() const { return text->Length(); }
    // The deepest nesting of blocks the layout opens.
    static constexpr int MaxBlockDepth = 12;

    int32_t fitWidth = 0;
    std::unique_ptr<String> text;
    Font* currentFont = nullptr;
    std::array<Font*, StackDepth> fontStack{};
    int32_t fontDepth = 0;
    std::array<Rgb, StackDepth> colourStack{};
    int32_t colourDepth = 0;
    Font* baseFont = nullptr;
    Rgb backgroundColour{};
    Rgb textColour{};
    int32_t lineSpacing = 4;
    TextAlign alignment = TextAlign::Left;
    int32_t layoutWidth = 0;
    int32_t contentHeight = 0;
    int32_t horizontalPosition = 0;
    int32_t verticalPosition = 0;
    int32_t topMargin = 0;
    bool hasBorder = false;
    bool layoutStale = false;
    std::unique_ptr<TextBlock> topBlock;
    int32_t firstVisibleRun = -1;
    bool linkHover = false;
    bool linkPressed = false;
    DrawPort* layoutPort = nullptr;
    bool pageMode = false;
    int32_t currentPage = 0;
    int32_t highestPage = 0;
    bool selecting = false;
    bool pressedLinkUnderMouse = false;
    // Where a fit-mode view was placed, so relayouts never move it further.
    int32_t fitAnchorLeft = 0;
    // How many layouts ran (a view whose text did not change is not laid out again).
    int32_t layoutCount = 0;
    // The clip of the draw in progress (window coordinates).
    Rect drawClip{};

protected:
    TextView(int classId, int id, int left, int top, int z, int width, int height, String* text, Font* font,
             TextAlign alignment, int unused, bool border, int fitWidth, View* parent);
    // The hit test the mouse handlers use: content point, marks as asked.
    Run* RunUnder(const InputEvent& e, bool press, bool hover, RunHit* where = nullptr);
    void DrawRunText(DrawPort* port, Run& run, int blockLeft, int blockTop, const Rgb& colour);
    void RedrawNow();
    // The cursor follows the run that scrolled under the mouse.
    void UpdateCursorAfterScroll();
    // The run's window position (x, y of the line bottom) and whether it is on the current page.
    bool RunOrigin(const Run& run, int blockLeft, int blockTop, int& x, int& y) const;
    // Plain or HTML measuring: the HTML form also stops after a '<'.
    int MeasurePiece(DrawPort* port, int cursor, int available, int& width, int flags, bool& markupFound,
                     bool atLineStart, int& consumed, bool& endsLine, bool stopAtTag);
};

// A text view that draws link runs in the link colours.
class LinkView : public TextView {
public:
    static constexpr int ClassId = 0x106;

    LinkView(int id, int left, int top, int z, int width, int height, String* text, Font* font,
             Font* linkFont, TextAlign alignment, int unused, bool border, int fitWidth, View* parent);

    void SetFont(Font* font, int which) override;
    Font* GetFont(int which) override;
    int CursorForRun(const Run* run) override;
    void DrawRun(DrawPort* port, Run& run, int blockLeft, int blockTop) override;
    void RunMouseDown(Point p, InputEvent* e) override;
    bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override;

    Font* linkFont = nullptr;
    Rgb linkColour{0, 0, 255};
    Rgb pressedLinkColour{0, 255, 0};
    Rgb hoverLinkColour{255, 0, 0};

protected:
    LinkView(int classId, int id, int left, int top, int z, int width, int height, String* text, Font* font,
             Font* linkFont, TextAlign alignment, int unused, bool border, int fitWidth, View* parent);
};

// A link view over the HTML-like markup: fonts, colours, headings, lists, tables, pictures, links
// and anchors. Clicked links go to the parent as EventCode::LinkClicked with a String* of the target.
class HtmlView : public LinkView {
public:
    static constexpr int ClassId = 0x107;
    // Pictures named by markup are capped at this many bytes.
    static constexpr int64_t MaxPictureFileSize = 16 << 20;

    HtmlView(int id, int left, int top, int z, int width, int height, String* source, Font* font,
             Font* linkFont, TextAlign alignment, int unused, bool border, int fitWidth, View* parent);

    void SetText(String* source, bool redraw) override;
    // Collapses white space, decodes the references that cannot form markup and lays out.
    void SetHtmlText(String* source, bool redraw);
    // A picture file named by markup: a relative path without "..", a drive or a root, naming a
    // regular file of at most MaxPictureFileSize bytes under the media directory; else null.
    virtual PictureResource* LoadPicture(const String& path);

    void DrawRun(DrawPort* port, Run& run, int blockLeft, int blockTop) override;
    void RunMouseDown(Point p, InputEvent* e) override;
    int MeasureRun(DrawPort* port, int cursor, int available, int& width, int flags, bool& markupFound,
                   bool atLineStart, int& consumed, bool& endsLine) override;
    int ScanToMarkup(const char* characters, int length, int flags) override;
    bool ReadMarkup(TextBlock* block, int cursor, int& cursorOut, int& lengthOut, int& flags) override;
    bool EscapeChar(uint8_t character, String& out) override;
    std::string_view DecodeEntity(const char* ampersand) override;

    // Where `img src` pictures are looked up; empty means the working directory.
    static String theMediaDirectory;

protected:
    HtmlView(int classId, int id, int left, int top, int z, int width, int height, String* source, Font* font,
             Font* linkFont, TextAlign alignment, int unused, bool border, int fitWidth, View* parent);
    void DrawBlockRun(DrawPort* port, Run& run, int x, int y);
};

// The path `img src` may open, or empty when the name is refused.
String PicturePathUnder(const String& directory, const String& name);
