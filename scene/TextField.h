#pragma once

#include "scene/TextView.h"

#include <cstdint>

// Editable text: an HTML view with the keyboard focus, a caret and a selection drawn under the text.
// It edits its source text in place and lays it out again after every change. In HTML mode typed
// characters are escaped into markup; a single-line field refuses what would make it taller.
class TextField : public HtmlView {
public:
    static constexpr int ClassId = 0x109;

    TextField(int id, int left, int top, int z, int width, int height, String* text, Font* font,
              TextAlign alignment, bool multiLine, int unused, bool border, int fitWidth, View* parent);
    ~TextField() override;

    virtual void DrawSelection(DrawPort* port, Run& run, int blockLeft, int blockTop);
    virtual void DrawCaret(DrawPort* port, const Rect& clip);
    virtual void SetHtmlMode(bool on);
    virtual bool IsHtmlMode() const;

    void Draw(DrawPort* port, const Rect* rect) override;
    bool SetFocus(bool take) override;
    bool OnMouseDown(InputEvent* e) override;
    bool OnMouseMove(InputEvent* e) override;
    bool OnKeyDown(KeyEvent* e) override;
    void SetText(String* text, bool redraw) override;
    void DrawRun(DrawPort* port, Run& run, int blockLeft, int blockTop) override;
    int ScanToMarkup(const char* characters, int length, int flags) override;
    bool ReadMarkup(TextBlock* block, int cursor, int& cursorOut, int& lengthOut, int& flags) override;
    // Runs are rebuilt: the caret is found again in the new ones.
    void Layout(bool pageMode, DrawPort* port) override;

    // Moves the focus (null: nobody); select all, or else a caret at the start when there is none.
    static void SetFocusField(TextField* field, bool selectAll);

    // runIndex below 0: found from the offset.
    void SetCaret(int offset, int runIndex, TextBlock* block, bool extend, bool redraw, bool remember);
    void MoveToPoint(Point content, bool extend, bool redraw, bool remember);
    void MoveCaret(int direction, bool extend, bool byWord);
    void CaretToStart(bool extend);
    void CaretToEnd(bool extend);
    void SelectAll();
    bool InsertText(const char* characters, int count);
    bool DeleteRange(int start, int end);
    Point WindowToContent(Point windowPoint) const;

    // The text as a name for settings files and markup: without control characters.
    String NameText() const;

    // Directions of MoveCaret.
    enum Direction : int { Left = 0, Right = 1, Up = 2, Down = 3 };

    int32_t selectionStart = 0;
    int32_t selectionEnd = 0;
    int32_t startRun = 0;
    int32_t endRun = 0;
    bool multiLine = false;
    // 1: the start moves, 2 (or 0): the end moves.
    int32_t movingEnd = 2;
    int32_t caretX = 0;
    int32_t caretY = 0;
    int32_t rememberedX = 0;
    Rgb selectionColour{255, 0, 0};
    Run* caretRun = nullptr;
    TextBlock* caretBlock = nullptr;
    bool htmlMode = false;

private:
    struct Position {
        Run* run = nullptr;
        int index = -1;
        TextBlock* block = nullptr;
        int offset = 0;
        Point caret;
    };
    Position PointToPosition(Point content);
    int CharAtX(const Run& run, int x);
    int CaretXInRun(const Run& run, int count);
    void SwapEnds();
    void Relayout(String* copy, int position);
    bool SelectionValid() const;
    bool TypeCharacter(KeyEvent* e);
    bool DeleteKey(bool forward);
    void ScrollCaretIntoView();
    // Steps one character from offset in the caret block; false at the text's ends.
    bool StepCharacter(int& offset, int& index, bool forward);
};

extern TextField* theFocusField;
