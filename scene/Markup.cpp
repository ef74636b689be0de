/*
 * Reads tags and character references in place from a source text, and turns single typed
 * characters back into markup. A TagReader parses once, in its constructor: it finds the tag name,
 * the bounds of the attribute text and the offset after the tag. The attribute getters then search
 * those bounds again on each call through FindAttribute, so the source has to outlive the reader
 * and stay unchanged. References are looked up in one table built on first use, and ScanToMarkup
 * uses the same decoding to decide whether an '&' ends a stretch of plain text.
 */
#include "scene/Markup.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace {

// A name's position is its MarkupTag value, so names can't be moved or inserted without
// renumbering the enum. They must be lower case, because the constructor of TagReader folds only
// the source side.
constexpr const char* kTagNames[MarkupTag::Count] = {
    "br",         "hr",         "p",         "a",        "font",     "th",          "td",       "tr",
    "htmltagje1", "blockquote", "plaintext", "textarea", "footnote", "abstract",    "frameset", "cdoemail",
    "address",    "isindex",    "listing",   "printed",  "caption",  "strong",      "center",   "select",
    "option",     "nextid",     "online",    "margin",   "nowrap",   "script",      "table",    "input",
    "title",      "frame",      "meta",      "code",     "link",     "base",        "html",     "body",
    "head",       "cite",       "samp",      "menu",     "form",     "math",        "note",     "area",
    "pre",        "dir",        "!",         "img",      "kbd",      "var",         "dfn",      "fig",
    "lit",        "map",        "sub",       "sup",      "h1",       "h2",          "h3",       "h4",
    "h5",         "h6",         "em",        "tt",       "dl",       "dt",          "dd",       "ul",
    "li",         "ol",         "b",         "i",        "u",        "unknown tag",
};

// Indexed by character code minus 160: eacute stands at 73 and so names code 233. Case matters
// here, as Eacute and eacute are different letters.
constexpr const char* kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Single-character replacements are views into self, so a copy of the table would still point into
// the old one. It has to stay where it was constructed.
struct EntityTable {
    std::array<EntityEntry, EntityCount> entries{};
    std::array<std::array<char, 2>, 256> self{};

    EntityTable() {
        for (int c = 0; c < 256; ++c) {
            self[c] = {static_cast<char>(c), '\0'};
            EntityEntry& e = entries[c];
            e.name = nullptr;
            // Control codes other than tab, line feed and carriage return, and the codes 127 to
            // 159, come out as "#": &#150; gives "#", while &#9; gives a real tab.
            const bool shown = c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 126) || c >= 160;
            if (!shown) {
                e.replacement = "#";
            } else if (c == 39) {
                e.replacement = "`";
            } else if (c == 96) {
                e.replacement = "'";
            } else {
                e.replacement = std::string_view(self[c].data(), 1);
            }
            if (c >= 160) {
                e.name = kLatin1Names[c - 160];
            }
        }
        entries[34].name = "quot";
        entries[38].name = "amp";
        entries[60].name = "lt";
        entries[62].name = "gt";
        entries[256] = {"ensp", " "};
        entries[257] = {"emsp", "  "};
        entries[258] = {"endash", "-"};
        entries[259] = {"emdash", "--"};
        entries[260] = {"trade", "(TM)"};
    }
};

const EntityTable& Entities() {
    // Constructed in place at the first call and kept until the program ends, which keeps the
    // views that DecodeEntity hands out valid.
    static const EntityTable table;
    return table;
}

// The span ends at its length or at the first NUL.
const char* SpanEnd(const char* text, int length) {
    // The length must not be negative: the conversion to size_t would make it a huge count.
    const void* nul = std::memchr(text, '\0', static_cast<size_t>(length));
    return nul ? static_cast<const char*>(nul) : text + length;
}

char Fold(char c) {
    // Setting bit 0x20 turns 'B' (0x42) into 'b' (0x62) and leaves lower-case letters and digits
    // alone. Other characters can change too, '[' into '{' for one, so the result is good for
    // comparing but not for output.
    return static_cast<char>(c | 0x20);
}

bool EndsReference(const char* p, const char* end) {
    // The end test comes first so that nothing is read at end. A NUL counts as a blank and so ends
    // a reference too.
    return p >= end || *p == ';' || IsMarkupBlank(*p);
}

bool IsHexDigit(char c, int& value) {
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (Fold(c) >= 'a' && Fold(c) <= 'f') {
        value = Fold(c) - 'a' + 10;
    } else {
        return false;
    }
    return true;
}

} // namespace

const char* MarkupTagName(int tag) {
    return tag >= 0 && tag < MarkupTag::Count ? kTagNames[tag] : nullptr;
}

const EntityEntry& EntityAt(int index) {
    // No range check is made: index must lie in 0 .. EntityCount - 1.
    return Entities().entries[static_cast<size_t>(index)];
}

TagReader::TagReader(TextView* readingView, TextBlock* currentBlock, const char* source, int length, int at)
    : view(readingView), block(currentBlock), text(source), textLength(length), cursor(at) {
    // Cutting the length at a NUL here lets all later steps work with the length alone.
    const char* end = SpanEnd(text, textLength);
    textLength = static_cast<int>(end - text);
    const char* name = text + std::min(at, textLength);
    // Steps back over the '<', and over the '/' of an end tag as well: in "x</b>" the name is at
    // 3, the '/' at 2 and tagStart becomes 1.
    tagStart = std::max(0, static_cast<int>(name - text) - 1);
    if (tagStart > 0 && text[tagStart] == '/') {
        --tagStart;
    }
    int nameLength = 0;
    for (int t = 0; t < MarkupTag::Count && tag == MarkupTag::Unknown; ++t) {
        const char* want = kTagNames[t];
        const char* p = name;
        while (*want && p < end && Fold(*p) == *want) {
            ++p;
            ++want;
        }
        // The whole name has to match and a blank, '>' or the end must follow, so "b" is not found
        // in "<body>". This also makes the order of the table irrelevant to the match.
        if (!*want && (p >= end || IsMarkupBlank(*p) || *p == '>')) {
            tag = t;
            nameLength = static_cast<int>(p - name);
        }
    }
    const char* attributes = name + nameLength;
    // For an unknown tag nameLength is still 0, so its attribute text starts at the name itself.
    if (tag != MarkupTag::Unknown) {
        while (attributes < end && IsMarkupBlank(*attributes)) {
            ++attributes;
        }
    }
    const char* close = attributes;
    // The first '>' closes the tag, inside quotes too.
    while (close < end && *close != '>') {
        ++close;
    }
    attributeStart = static_cast<int>(attributes - text);
    attributeLength = static_cast<int>(close - attributes);
    // In "<font size=3>" the attribute text starts at 6 with length 6, the '>' is at 12 and the
    // cursor becomes 13. Without a '>' the cursor stops at the end of the text, never past it.
    cursor = static_cast<int>(close - text) + (close < end ? 1 : 0);
}

// Walks the attribute text one name at a time and stops at the first that begins with the wanted
// name, ignoring case. The value returned points into the source and has no NUL after it, so it
// must be read by its length.
MarkupAttribute TagReader::FindAttribute(const char* name) const {
    MarkupAttribute found;
    const char* p = text + attributeStart;
    const char* end = p + attributeLength;
    auto skipBlanks = [&] {
        while (p < end && IsMarkupBlank(*p)) {
            ++p;
        }
    };
    bool matched = false;
    while (p < end && !matched) {
        const char* want = name;
        const char* q = p;
        while (*want && q < end && Fold(*q) == Fold(*want)) {
            ++q;
            ++want;
        }
        if (!*want) {
            p = q;
            matched = true;
            break;
        }
        // Passes over a name that did not match together with its value, so that words inside a
        // value are not taken for names: a search for width in alt="width 5" width=3 gets to the
        // 3.
        while (p < end && *p != '=' && !IsMarkupBlank(*p)) {
            ++p;
        }
        skipBlanks();
        if (p < end && *p == '=') {
            ++p;
            skipBlanks();
            if (p < end && *p == '"') {
                ++p;
                while (p < end && *p != '"') {
                    ++p;
                }
                if (p < end) {
                    ++p;
                }
            } else {
                while (p < end && !IsMarkupBlank(*p)) {
                    ++p;
                }
            }
        }
        skipBlanks();
        if (p >= end) {
            return found;
        }
    }
    if (!matched) {
        return found;
    }
    found.present = true;
    skipBlanks();
    if (p >= end || *p != '=') {
        return found;
    }
    ++p;
    skipBlanks();
    // Set as soon as '=' is seen, so "size=" counts as having a value, of length 0.
    found.hasValue = true;
    if (p < end && *p == '"') {
        ++p;
        const char* v = p;
        // A quote left open takes everything up to the end of the attribute text.
        while (p < end && *p != '"') {
            ++p;
        }
        found.value = v;
        found.length = static_cast<int>(p - v);
    } else {
        const char* v = p;
        while (p < end && !IsMarkupBlank(*p)) {
            ++p;
        }
        found.value = v;
        found.length = static_cast<int>(p - v);
    }
    return found;
}

std::unique_ptr<String> TagReader::GetStringAttribute(const char* name) const {
    const MarkupAttribute a = FindAttribute(name);
    if (!a.present) {
        return nullptr;
    }
    if (!a.hasValue || a.length == 0) {
        return std::make_unique<String>();
    }
    return std::make_unique<String>(a.value, a.length);
}

int TagReader::GetIntAttribute(const char* name) const {
    const MarkupAttribute a = FindAttribute(name);
    if (!a.present) {
        return 0;
    }
    // "size" alone gives -1, but "size=" goes on to the digit loop, finds none and gives 0.
    if (!a.hasValue) {
        return -1;
    }
    const char* p = a.value;
    const char* end = p + a.length;
    bool minus = false;
    bool plus = false;
    if (p < end && *p == '-') {
        minus = true;
        ++p;
    }
    if (p < end && *p == '+') {
        plus = true;
        ++p;
    }
    int64_t value = 0;
    // Stops at the first character that is no digit, so "50%" gives 50. Limiting the value at
    // every digit keeps the next multiplication well inside 64 bits, however long the number is.
    while (p < end && *p >= '0' && *p <= '9') {
        value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t{INT_MAX});
        ++p;
    }
    // A plus after the minus cancels it: "-+5" gives 5. The lowest result is -INT_MAX, not
    // INT_MIN.
    return static_cast<int>(minus && !plus ? -value : value);
}

int TagReader::IntAttributeClamped(const char* name, int low, int high) const {
    // An absent attribute reads as 0 and is then clamped too, so with a range of 1 to 7 it gives
    // 1. low must not exceed high.
    return std::clamp(GetIntAttribute(name), low, high);
}

bool TagReader::GetColorAttribute(const char* name, Rgb& out) const {
    const MarkupAttribute a = FindAttribute(name);
    if (!a.present || !a.hasValue) {
        return false;
    }
    const char* p = a.value;
    const char* end = p + a.length;
    if (p < end && *p == '#') {
        ++p;
    }
    uint8_t parts[3] = {0, 0, 0};
    // Each pair of digits fills one part, and parts without digits stay 0: "#FF80" gives 255, 128,
    // 0. Reading ends quietly at the first character that is no hex digit, still with true; out is
    // left alone only when false is returned.
    for (int i = 0; i < 6 && p < end; ++i) {
        int digit = 0;
        if (!IsHexDigit(*p, digit)) {
            break;
        }
        parts[i / 2] = static_cast<uint8_t>(parts[i / 2] * 16 + digit);
        ++p;
    }
    out = Rgb{parts[0], parts[1], parts[2]};
    return true;
}

TextAlign TagReader::GetAlignAttribute(const char* name, TextAlign fallback) const {
    const MarkupAttribute a = FindAttribute(name);
    if (!a.present || !a.hasValue) {
        return fallback;
    }
    struct Form {
        const char* word;
        TextAlign align;
    };
    static constexpr Form kForms[] = {
        {"left", TextAlign::Left},        {"right", TextAlign::Right},   {"center", TextAlign::Center},
        {"justify", TextAlign::Left},     {"top", TextAlign::Center},    {"bottom", TextAlign::Center},
        {"absmiddle", TextAlign::Center}, {"middle", TextAlign::Center},
    };
    for (const Form& f : kForms) {
        const size_t n = std::strlen(f.word);
        // Shorter values are passed over so that the comparison can't read beyond the value.
        // Longer ones may match by their start: "leftmost" gives Left.
        if (static_cast<size_t>(a.length) < n) {
            continue;
        }
        size_t i = 0;
        while (i < n && Fold(a.value[i]) == f.word[i]) {
            ++i;
        }
        if (i == n) {
            return f.align;
        }
    }
    return fallback;
}

std::string_view DecodeEntity(const char* amp, const char* end) {
    const char* p = amp + 1;
    // A lone '&' before a blank, a ';' or the end is ordinary text.
    if (EndsReference(p, end)) {
        return {};
    }
    const EntityTable& table = Entities();
    if (*p == '#') {
        ++p;
        int value = 0;
        bool digits = false;
        for (; !EndsReference(p, end); ++p) {
            // Only decimal digits are taken, so "&#x41;" is no reference.
            if (*p < '0' || *p > '9') {
                return {};
            }
            digits = true;
            // Past 255 it is no reference whatever follows; stop growing.
            value = std::min(value * 10 + (*p - '0'), 256);
        }
        // "&#65;" gives "A"; "&#300;" is held at 256 and rejected here, as is "&#;" for having no
        // digits.
        if (!digits || value > 255) {
            return {};
        }
        return table.entries[static_cast<size_t>(value)].replacement;
    }
    for (const EntityEntry& e : table.entries) {
        if (!e.name) {
            continue;
        }
        const char* want = e.name;
        const char* q = p;
        // Compared without folding, unlike tag names, since the table holds names that differ only
        // in case.
        while (*want && q < end && *q == *want) {
            ++q;
            ++want;
        }
        // The name must end here too, or "sup" would do for "sup2" and "&ltx" for "&lt".
        if (!*want && EndsReference(q, end)) {
            return e.replacement;
        }
    }
    return " ";
}

int EntitySourceLength(const char* amp, const char* end) {
    const char* p = amp + 1;
    while (p < end && *p != '\0' && !EndsReference(p, end)) {
        ++p;
    }
    // The closing ';' is not counted: "&lt;" gives 3, and a lone '&' gives 1.
    return static_cast<int>(p - amp);
}

bool EscapeChar(uint8_t character, String& out) {
    switch (character) {
    case '\r':
    case '\n':
        out.AssignText("<BR>");
        return true;
    case '&':
        out.AssignText("&amp;");
        return true;
    case '<':
        out.AssignText("&lt;");
        return true;
    case '>':
        out.AssignText("&gt;");
        return true;
    default:
        // Emptied first so that out holds just this character, or nothing for character 0.
        out.Empty();
        if (character != 0) {
            out.AppendChar(static_cast<char>(character));
        }
        return false;
    }
}

int ScanToMarkup(const char* text, int length, const char* end) {
    for (int i = 0; i < length && text + i < end; ++i) {
        const char c = text[i];
        if (c == '\0') {
            return -1;
        }
        // An '&' that starts no reference is passed over as text: "a & b" gives -1, but "a &foo b"
        // gives 2, because an unknown name still decodes to a blank. Decoding is bounded by end,
        // not length, so a reference may run on past length.
        if (c == '<' || (c == '&' && !DecodeEntity(text + i, end).empty())) {
            return i;
        }
    }
    return -1;
}
