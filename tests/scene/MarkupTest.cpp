/*
 * Pins down how markup is read: splitting a tag into its name and attribute text, looking up typed
 * attribute values, decoding character references, escaping typed characters and scanning plain
 * text for the next piece of markup. Most tests walk a table of short sources and expected
 * results. The tables include malformed input, since the reader has to give a defined answer for
 * unclosed tags, open quotes, bare attributes and numbers too large to hold.
 */
#include "scene/Markup.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// A tag read from "<" + source; the reader starts after the '<' and reads in place, so the source
// must outlive it (literals do).
TagReader ReadTag(const char* source) {
    // The length leaves out the terminator, and reading starts at offset 0.
    return TagReader(nullptr, nullptr, source, static_cast<int>(std::strlen(source)), 0);
}

std::string AttributeText(const TagReader& r) {
    // The attribute text is a slice of the source given by offset and length, with no terminator
    // of its own.
    return std::string(r.text + r.attributeStart, static_cast<size_t>(r.attributeLength));
}

TEST(MarkupTest, TagNamesFoldCaseAndMustEndAtABlankOrTheClose) {
    struct Case {
        const char* source;
        int tag;
        const char* attributes;
        int cursor;
    };
    // The cursor ends just past the closing bracket, or at the end of the source if there is none:
    // "BR>x" gives 3 and the unclosed "td width=50" gives its length, 11. An unknown tag keeps its
    // name as part of the attribute text. A lone exclamation mark is a comment, but one with
    // dashes attached is an unknown name.
    const Case cases[] = {
        {"BR>x", MarkupTag::Br, "", 3},
        {"Br x=1>", MarkupTag::Br, "x=1", 7},
        {"brx>", MarkupTag::Unknown, "brx", 4},
        {"p>", MarkupTag::P, "", 2},
        {"pre>", MarkupTag::Pre, "", 4},
        {"!-- note -->", MarkupTag::Unknown, "!-- note --", 12},
        {"! doctype>", MarkupTag::Comment, "doctype", 10},
        {"td width=50", MarkupTag::Td, "width=50", 11},
        {"h1>", MarkupTag::H1, "", 3},
        {"", MarkupTag::Unknown, "", 0},
        // Latin-1 letters are not delimiters.
        {"b\xE9>", MarkupTag::Unknown, "b\xE9", 3},
    };
    for (const Case& c : cases) {
        const TagReader r = ReadTag(c.source);
        EXPECT_EQ(r.tag, c.tag) << c.source;
        EXPECT_EQ(AttributeText(r), c.attributes) << c.source;
        EXPECT_EQ(r.cursor, c.cursor) << c.source;
    }
    EXPECT_STREQ(MarkupTagName(MarkupTag::Img), "img");
    // Number 77 is the last with a name, the one for unknown tags; past it the result is null.
    EXPECT_STREQ(MarkupTagName(77), "unknown tag");
    EXPECT_EQ(MarkupTagName(78), nullptr);
}

TEST(MarkupTest, AttributesAreFoundByPrefixWithQuotedAndBareValues) {
    const TagReader r = ReadTag("img ALT=\"a b=c\" srcset=x.gif border width = 40 title=\"open>");
    struct Case {
        const char* name;
        bool present;
        bool hasValue;
        const char* value;
    };
    // Names match without regard to case, and blanks around the equals sign are allowed. After
    // "border" the next word is "width", not an equals sign, so it is present without a value.
    const Case cases[] = {
        {"alt", true, true, "a b=c"},
        // A prefix match: src finds srcset, and what follows the prefix is not '='.
        {"src", true, false, ""},
        {"srcset", true, true, "x.gif"},
        {"border", true, false, ""},
        {"width", true, true, "40"},
        {"height", false, false, ""},
    };
    for (const Case& c : cases) {
        const MarkupAttribute a = r.FindAttribute(c.name);
        EXPECT_EQ(a.present, c.present) << c.name;
        EXPECT_EQ(a.hasValue, c.hasValue) << c.name;
        // The value has a length and no terminator, and is compared only when there is one.
        if (a.hasValue) {
            EXPECT_EQ(std::string(a.value, static_cast<size_t>(a.length)), c.value) << c.name;
        }
    }
    // The attribute text ends at the first '>', so the quote stays open to there.
    const TagReader open = ReadTag("a title=\"x y");
    const MarkupAttribute title = open.FindAttribute("title");
    ASSERT_TRUE(title.hasValue);
    EXPECT_EQ(std::string(title.value, static_cast<size_t>(title.length)), "x y");
    // The two results differ: null means the attribute is absent, an empty string that it is there
    // without a value.
    EXPECT_EQ(open.GetStringAttribute("href"), nullptr);
    EXPECT_TRUE(ReadTag("table border>").GetStringAttribute("border")->IsEmpty());
}

TEST(MarkupTest, IntegerValuesSaturateAndFollowTheSignRules) {
    struct Case {
        const char* tag;
        int value;
    };
    // A missing attribute reads as 0 and one without a value as -1. Digits stop at the first other
    // character, so "50%" is 50, and a plus after a minus makes the number positive again. Large
    // numbers stop at INT_MAX, or at -INT_MAX rather than INT_MIN when negative.
    const Case cases[] = {
        {"font size=+2", 2},
        {"font size=-1", -1},
        {"td width=50%", 50},
        {"font size=-+5", 5},
        {"font size", -1},
        {"font", 0},
        {"font size=x", 0},
        {"font size=99999999999999999999", INT_MAX},
        {"font size=-99999999999999999999", -INT_MAX},
    };
    for (const Case& c : cases) {
        // Each source has at most one of the two attributes and the absent one adds 0, so the sum
        // is the value under test.
        EXPECT_EQ(ReadTag(c.tag).GetIntAttribute("size") + ReadTag(c.tag).GetIntAttribute("width"), c.value)
            << c.tag;
    }
}

TEST(MarkupTest, ColoursReadSixHexDigitsAndStopAtTheFirstOther) {
    struct Case {
        const char* tag;
        bool found;
        Rgb colour;
    };
    // Reading stops at the first character that is not a hex digit and later channels are zero. In
    // "#1g2233" only the 1 is read, so red is 1, not 16.
    const Case cases[] = {
        {"font color=FF8000", true, {255, 128, 0}},
        {"font color=#ff8000", true, {255, 128, 0}},
        {"font color=#12", true, {0x12, 0, 0}},
        {"font color=#1g2233", true, {1, 0, 0}},
        {"font color", false, {}},
        {"font", false, {}},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so channels left unwritten would show up.
        Rgb colour{9, 9, 9};
        EXPECT_EQ(ReadTag(c.tag).GetColorAttribute("color", colour), c.found) << c.tag;
        if (c.found) {
            EXPECT_EQ(colour, c.colour) << c.tag;
        }
    }
}

TEST(MarkupTest, AlignmentsMatchAsPrefixes) {
    struct Case {
        const char* tag;
        TextAlign align;
    };
    // A value needs only to begin with a known word, as "centered" does with "center". Unknown
    // words and a missing attribute give the caller's fallback, here Right.
    const Case cases[] = {
        {"p align=left", TextAlign::Left},        {"p align=RIGHT", TextAlign::Right},
        {"p align=centered", TextAlign::Center},  {"p align=justify", TextAlign::Left},
        {"p align=absmiddle", TextAlign::Center}, {"p align=top", TextAlign::Center},
        {"p align=junk", TextAlign::Right},       {"p", TextAlign::Right},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadTag(c.tag).GetAlignAttribute("align", TextAlign::Right), c.align) << c.tag;
    }
}

std::string Decode(const std::string& s) {
    // The end pointer bounds the read, so a reference cut off by the end of the text is handled
    // too.
    return std::string(DecodeEntity(s.c_str(), s.c_str() + s.size()));
}

TEST(MarkupTest, CharacterReferences) {
    struct Case {
        const char* source;
        const char* replacement;
    };
    // An empty replacement means the text is no reference. Names are case-sensitive, and a
    // well-formed but unknown name gives a blank, as AMP does. Codes below 256 without a character
    // of their own give "#", while 300 is out of range and hex is not read. The closing semicolon
    // may be missing.
    const Case cases[] = {
        {"&amp;", "&"},
        {"&AMP;", " "},
        {"&#65;", "A"},
        {"&#x41;", ""},
        {"&#39;", "`"},
        {"&#96;", "'"},
        {"&#300;", ""},
        {"& b", ""},
        {"&;", ""},
        {"&#;", ""},
        {"&#1;", "#"},
        {"&#150;", "#"},
        {"&ensp;", " "},
        {"&emsp;", "  "},
        {"&trade;", "(TM)"},
        {"&endash;", "-"},
        {"&emdash;", "--"},
        {"&ndash;", " "},
        {"&nbsp x", "\xA0"},
        {"&copy", "\xA9"},
        {"&yuml;", "\xFF"},
        {"&Agrave;", "\xC0"},
        {"&times;", "\xD7"},
        // Digits without bound stay no reference, and never overflow.
        {"&#99999999999999999999999;", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.source), c.replacement) << c.source;
    }
}

TEST(MarkupTest, EveryNamedEntryDecodesToItsReplacement) {
    int named = 0;
    for (int i = 0; i < EntityCount; ++i) {
        const EntityEntry& e = EntityAt(i);
        if (!e.name) {
            continue;
        }
        ++named;
        EXPECT_EQ(Decode(std::string("&") + e.name + ";"), std::string(e.replacement)) << e.name;
        // The first 256 entries are indexed by character code, so they must decode by number as
        // well; later ones are reachable by name only.
        if (i < 256) {
            EXPECT_EQ(Decode("&#" + std::to_string(i) + ";"), std::string(e.replacement)) << i;
        }
    }
    // The loop skips entries without a name, so this count is what would reveal one that had lost
    // its name.
    EXPECT_EQ(named, 105);
}

TEST(MarkupTest, EscapingTypedCharacters) {
    struct Case {
        uint8_t c;
        bool escaped;
        const char* text;
    };
    const Case cases[] = {{'\r', true, "<BR>"}, {'\n', true, "<BR>"}, {'&', true, "&amp;"},
                          {'<', true, "&lt;"},  {'>', true, "&gt;"},  {'a', false, "a"},
                          {0, false, ""},       {0xE9, false, "\xE9"}};
    for (const Case& c : cases) {
        String out;
        // The result tells whether the character was replaced by markup; the output text is filled
        // in either way.
        EXPECT_EQ(EscapeChar(c.c, out), c.escaped) << int(c.c);
        EXPECT_STREQ(out.Text(), c.text) << int(c.c);
    }
}

TEST(MarkupTest, ScanningStopsAtTagsAndReferencesOnly) {
    struct Case {
        const char* text;
        int length;
        // Number of plain characters before the first tag or reference, or -1 if there is none.
        int plain;
    };
    // An ampersand followed by a blank is plain text, but "&Jerry" has the form of a reference and
    // stops the scan at 3. In the case with length 2 the bracket lies beyond the scanned part and
    // is not reported.
    const Case cases[] = {
        {"abc<b>", 6, 3}, {"<b>", 3, 0},   {"a & b", 5, -1},    {"a&amp;", 6, 1},
        {"abc", 3, -1},   {"abc<", 2, -1}, {"Tom&Jerry", 9, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanToMarkup(c.text, c.length, c.text + std::strlen(c.text)), c.plain) << c.text;
    }
    const char withNul[] = {'a', '\0', '<', 'b'};
    // The zero byte at index 1 ends the scan, so the bracket after it is not found although the
    // length covers it.
    EXPECT_EQ(ScanToMarkup(withNul, 4, withNul + 4), -1);
}

} // namespace
