#pragma once

#include "framework/Rgb.h"
#include "framework/String.h"

#include <cstdint>
#include <memory>
#include <string_view>

class TextBlock;
class TextView;

// Index of a tag name in the tag table; names outside the table read as Unknown.
namespace MarkupTag {
enum : int {
    Br = 0,
    Hr = 1,
    P = 2,
    A = 3,
    Font = 4,
    Th = 5,
    Td = 6,
    Tr = 7,
    Strong = 21,
    Center = 22,
    Table = 30,
    Link = 36,
    Html = 38,
    Body = 39,
    Head = 40,
    Pre = 48,
    Comment = 50,
    Img = 51,
    Sub = 58,
    Sup = 59,
    H1 = 60,
    H2 = 61,
    H3 = 62,
    H4 = 63,
    H5 = 64,
    H6 = 65,
    Em = 66,
    Ul = 71,
    Li = 72,
    Ol = 73,
    B = 74,
    I = 75,
    U = 76,
    Unknown = 78,
};
constexpr int Count = 78;
} // namespace MarkupTag

// The lower-case name of a tag table entry; null outside 0 .. Count - 1.
const char* MarkupTagName(int tag);

enum TextAlign : int32_t {
    Left = 1,
    Right = 4,
    Center = 18,
};

// Characters at or below the blank delimit names and values; compared unsigned, so Latin-1 letters
// are never delimiters.
inline bool IsMarkupBlank(char c) {
    return static_cast<uint8_t>(c) <= ' ';
}

// An attribute found in a tag's attribute text: absent, present without a value, or with the value
// [start, start + length) of the source.
struct MarkupAttribute {
    bool present = false;
    bool hasValue = false;
    const char* value = nullptr;
    int length = 0;
};

// Reads one tag in place: its name, its attribute text and the position after it. The text is the
// span [text, text + textLength); a NUL inside ends it too.
class TagReader {
public:
    // cursor: the offset just after '<' (or after "</" for an end tag).
    TagReader(TextView* view, TextBlock* block, const char* text, int textLength, int cursor);

    // Attribute names match as prefixes (src also finds srcset), as media texts expect.
    MarkupAttribute FindAttribute(const char* name) const;
    // Absent: null; without a value: an empty string.
    std::unique_ptr<String> GetStringAttribute(const char* name) const;
    // Absent: 0; without a value: -1; else the signed value, saturated to the int range.
    int GetIntAttribute(const char* name) const;
    bool GetColorAttribute(const char* name, Rgb& out) const;
    TextAlign GetAlignAttribute(const char* name, TextAlign fallback) const;

    // What the tags do to the view and block being laid out; true when an end tag closes the block.
    bool HandleStartTag();
    bool HandleEndTag();

    TextView* view;
    TextBlock* block;
    const char* text;
    int textLength;
    int tag = MarkupTag::Unknown;
    int attributeStart = 0;
    int attributeLength = 0;
    // After the tag (past its '>').
    int cursor = 0;
    // Offset of the '<' that opened the tag.
    int tagStart = 0;
    // The line builder's flags word of the block being laid out (RunFlag bits).
    int32_t* lineFlags = nullptr;
    // Characters the tag stands for in its run ("br" counts 4).
    int runLength = 0;

private:
    const char* End() const { return text + textLength; }
    int IntAttributeClamped(const char* name, int low, int high) const;
    // Widths given in pixels or as a percentage of `current` (minus 4).
    int WidthAttribute(int current) const;
    void FinishLine();
    bool EndNested();
    void StartNested(int kind);
    void StartPicture();
    void StartFont();
    void StartBody();
};

// The replacement of a character reference at an '&' (end bounds the walk); empty when it is no
// reference. Unknown names give one blank.
std::string_view DecodeEntity(const char* ampersand, const char* end);
// The source characters of the reference at an '&', up to a NUL, ';' or blank, the '&' included.
int EntitySourceLength(const char* ampersand, const char* end);
// The markup for a typed character: true when it had to be escaped.
bool EscapeChar(uint8_t character, String& out);
// Plain characters before the first '<' or character reference within length characters; -1 when
// there is none (or a NUL comes first).
int ScanToMarkup(const char* text, int length, const char* end);

// The entity table: entries 0 .. 255 by character code, then the named extras.
struct EntityEntry {
    const char* name;
    std::string_view replacement;
};
constexpr int EntityCount = 261;
const EntityEntry& EntityAt(int index);
