/*
 * Checks String from the outside: its capacity steps, its length byte, copies and moves, edits,
 * trimming and number parsing. Make and Std convert between std::string and String so that
 * expectations read as plain text, and ExpectWellFormed checks the text block itself after an
 * operation. Many tests walk a table of inputs and expected results with a fresh String for each
 * row. The last test applies the same seeded random edits to a String and a std::string and
 * compares the two after every step.
 */
#include "framework/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>

namespace {

// Only the pointer is passed on, so text with an embedded '\0' would be cut there.
String Make(const std::string& text) {
    return String(text.c_str());
}

// Reads by Length() and not up to the terminator, so a wrong length shows up as a mismatch in the
// comparison.
std::string Std(const String& s) {
    return std::string(s.Text(), static_cast<size_t>(s.Length()));
}

// The invariants every operation must keep.
void ExpectWellFormed(const String& s) {
    // The next line reads through this pointer, so a null must end the helper here. ASSERT leaves
    // only this function; the calling test goes on.
    ASSERT_NE(s.Counted(), nullptr);
    // The byte holds the length itself up to 254, and 255 stands for 255 or more: length 200 gives
    // 200, length 300 gives 255.
    EXPECT_EQ(s.Counted()[0], s.Length() < 255 ? s.Length() : 255);
    EXPECT_EQ(s.Text()[s.Length()], '\0');
    // Equality is allowed, so the capacity does not count the terminator.
    EXPECT_LE(s.Length(), s.Capacity());
}

} // namespace

TEST(StringTest, CapacityIs128TimesAPowerOfTwo) {
    EXPECT_EQ(String(0).Capacity(), 128);
    EXPECT_EQ(String(128).Capacity(), 128);
    EXPECT_EQ(String(nullptr).Capacity(), 128);
    // Requests round up to the next step: 129 gives 256, 300 gives 512 and 5000 gives 8192, which
    // is 128 * 64. Zero and negative requests give the smallest step.
    const struct {
        int request, capacity;
    } cases[] = {{0, 128}, {-4, 128}, {128, 128}, {129, 256}, {256, 256}, {300, 512}, {5000, 8192}};
    for (const auto& c : cases) {
        String s;
        EXPECT_TRUE(s.Reserve(c.request));
        EXPECT_EQ(s.Capacity(), c.capacity) << c.request;
    }
    String s;
    // A refused request must leave the existing block as it was.
    EXPECT_FALSE(s.Reserve(String::MaxCapacity + 1));
    EXPECT_EQ(s.Capacity(), 128);
}

TEST(StringTest, GrowthAtThe129thCharacterKeepsText) {
    String s(0);
    // Fills the first block to its last character. The next append has to double the capacity and
    // carry the old text across.
    for (int i = 0; i < 128; ++i) {
        s.AppendChar(static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(s.Capacity(), 128);
    s.AppendChar('!');
    EXPECT_EQ(s.Capacity(), 256);
    EXPECT_EQ(s.Length(), 129);
    EXPECT_EQ(s.Text()[0], 'a');
    EXPECT_EQ(s.Text()[128], '!');
    ExpectWellFormed(s);
}

TEST(StringTest, LengthByteSaturatesAt255) {
    // 254 is the last length the byte can tell exactly; 255 and above share one value.
    for (int n : {254, 255, 256, 300}) {
        String s = Make(std::string(static_cast<size_t>(n), 'x'));
        EXPECT_EQ(s.Length(), n);
        ExpectWellFormed(s);
    }
    String s = Make(std::string(300, 'x'));
    EXPECT_EQ(s.Capacity(), 512);
    // Cutting 300 characters to 200 must bring the byte back from 255 to an exact value.
    s.Truncate(200);
    EXPECT_EQ(s.Counted()[0], 200);
    // Neither a negative length nor the present length may change the text.
    s.Truncate(-1);
    s.Truncate(200);
    EXPECT_EQ(s.Length(), 200);
    String t = Make(std::string(255, 'y'));
    // Going from 255 to 256 characters must leave the byte at 255 and not wrap it to 0.
    t.AppendChar('z');
    EXPECT_EQ(t.Counted()[0], 255);
    EXPECT_EQ(t.Length(), 256);
}

TEST(StringTest, AssignmentCopiesAndMayShrink) {
    String big = Make(std::string(600, 'b'));
    String small = Make("short");
    // The capacity follows the new text and not the old block: 600 characters needed 1024, five
    // need 128.
    big = small;
    EXPECT_EQ(Std(big), "short");
    EXPECT_EQ(big.Capacity(), 128);
    ExpectWellFormed(big);
    String copy(big);
    EXPECT_EQ(Std(copy), "short");
    // Source and target are one object here. An assignment that released the old block before
    // reading the source would lose the text.
    const String& same = copy;
    copy = same;
    EXPECT_EQ(Std(copy), "short");

    String moved(std::move(copy));
    EXPECT_EQ(Std(moved), "short");
    // A moved-from string is empty and usable again.
    EXPECT_EQ(copy.Length(), 0);
    EXPECT_STREQ(copy.Text(), "");
    copy.AppendText("again");
    EXPECT_EQ(Std(copy), "again");
    // This move takes the block out of `moved`, which sets up the source for the copy assignment
    // below.
    String fromEmpty(std::move(moved));
    String assigned = Make("x");
    assigned = moved; // copying a string with no block gives an empty one
    EXPECT_EQ(assigned.Length(), 0);
    ExpectWellFormed(assigned);
}

TEST(StringTest, ConstructFromTextWithLimit) {
    // The limit only shortens: 3 cuts "abcdef" to "abc", 10 still stops at the end of "ab", and a
    // negative limit gives an empty string.
    EXPECT_EQ(Std(String("abcdef", 3)), "abc");
    EXPECT_EQ(Std(String("ab", 10)), "ab");
    EXPECT_EQ(Std(String("ab", -1)), "");
    String s;
    s.AssignText("hello");
    EXPECT_EQ(Std(s), "hello");
    // The source starts two characters into the text being replaced, so it must be read before
    // that block is overwritten or freed.
    s.AssignText(s.Text() + 2); // from its own block
    EXPECT_EQ(Std(s), "llo");
    s.AssignText(nullptr);
    EXPECT_EQ(s.Length(), 0);
}

TEST(StringTest, GetBufferAndReleaseBuffer) {
    String s;
    char* p = s.GetBuffer(300);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.Capacity(), 512);
    std::string text(280, 'q');
    // The extra byte copies the terminator. ReleaseBuffer is given no length, and 280 is more than
    // the length byte can express, so the end has to be found in the text.
    std::memcpy(p, text.c_str(), text.size() + 1);
    s.ReleaseBuffer();
    EXPECT_EQ(s.Length(), 280);
    ExpectWellFormed(s);

    // Not handed out: the length comes from the length byte, but a long string keeps its own.
    String longText = Make(std::string(400, 'l'));
    longText.ReleaseBuffer();
    EXPECT_EQ(longText.Length(), 400);
    String shortText = Make("abc");
    shortText.ReleaseBuffer();
    EXPECT_EQ(shortText.Length(), 3);

    String failed;
    // A request that cannot be met gives null, so callers must check the pointer before writing.
    EXPECT_EQ(failed.GetBuffer(String::MaxCapacity + 1), nullptr);
}

TEST(StringTest, EmptyReturnsCapacityTo128) {
    String s = Make(std::string(1000, 'e'));
    // Clearing also gives up the grown block, so the 1024 needed for 1000 characters falls back to
    // 128.
    s.Empty();
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 128);
    ExpectWellFormed(s);
}

TEST(StringTest, AppendFamily) {
    String s = Make("ab");
    s.AppendText("cd");
    // Null and '\0' both add nothing. A stored '\0' would make the text end before Length() says
    // it does.
    s.AppendText(nullptr);
    s.AppendChar('\0');
    s.AppendChar('e');
    s.Append(Make("fg"));
    EXPECT_EQ(Std(s), "abcdefg");
    s.Append(s); // from itself
    EXPECT_EQ(Std(s), "abcdefgabcdefg");
    String grow = Make(std::string(100, 'g'));
    // 100 + 100 passes 128, so the block is replaced while it is also the source.
    grow.Append(grow); // self-append across a growth
    EXPECT_EQ(Std(grow), std::string(200, 'g'));
    String big = Make(std::string(120, 'h'));
    // The last 20 characters are added to 120, giving 140. The pointer refers to the block that
    // this growth replaces.
    big.AppendText(big.Text() + 100); // a tail of itself across a growth
    EXPECT_EQ(big.Length(), 140);
}

TEST(StringTest, AppendInt) {
    // INT_MIN has no positive counterpart in int, so code that negates the value before writing
    // digits would overflow on the last row.
    const struct {
        int value;
        const char* text;
    } cases[] = {{-42, "-42"}, {0, "0"}, {7, "7"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        String s = Make("n=");
        s.AppendInt(c.value);
        EXPECT_EQ(Std(s), std::string("n=") + c.text);
    }
}

TEST(StringTest, InsertAndDelete) {
    // Positions outside the text are clamped: -3 inserts at the front and 10 at the end of "abc".
    const struct {
        const char* text;
        const char* insert;
        int pos;
        const char* result;
    } inserts[] = {{"abc", "XY", 1, "aXYbc"},  {"abc", "XY", 10, "abcXY"}, {"abc", "XY", 0, "XYabc"},
                   {"abc", "XY", -3, "XYabc"}, {"abc", "", 1, "abc"},      {"abc", "XY", 3, "abcXY"}};
    for (const auto& c : inserts) {
        String s = Make(c.text);
        s.Insert(Make(c.insert), c.pos);
        EXPECT_EQ(Std(s), c.result);
    }
    String self = Make("ab");
    // The text being inserted is itself split and shifted: "a" + "ab" + "b".
    self.Insert(self, 1);
    EXPECT_EQ(Std(self), "aabb");

    // The result tells whether position and count were acceptable, not whether something was
    // removed. Position 6, the end of the text, is accepted and removes nothing, while 7 is
    // refused. A count past the end is cut, so 2,100 leaves "ab". Negative values fail without
    // touching the text.
    const struct {
        int pos, count;
        bool ok;
        const char* result;
    } deletes[] = {{2, 100, true, "ab"},     {7, 1, false, "abcdef"},  {6, 1, true, "abcdef"},
                   {-1, 1, false, "abcdef"}, {1, -1, false, "abcdef"}, {1, 0, true, "abcdef"},
                   {0, 2, true, "cdef"},     {2, 2, true, "abef"}};
    for (const auto& c : deletes) {
        String s = Make("abcdef");
        EXPECT_EQ(s.Delete(c.pos, c.count), c.ok) << c.pos << "," << c.count;
        EXPECT_EQ(Std(s), c.result);
        ExpectWellFormed(s);
    }
}

TEST(StringTest, Equals) {
    // Null is unequal even to a String, while "" matches an empty one. A prefix on either side
    // does not match, and case counts.
    EXPECT_FALSE(Make("abc").Equals(nullptr));
    EXPECT_TRUE(Make("").Equals(""));
    EXPECT_FALSE(Make("abc").Equals("ab"));
    EXPECT_FALSE(Make("ab").Equals("abc"));
    EXPECT_FALSE(Make("abc").Equals("abC"));
    EXPECT_TRUE(Make("abc").Equals("abc"));
}

TEST(StringTest, MakeLowerTouchesAsciiOnly) {
    // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so a range that is one too wide
    // would change them.
    String s = Make("AbZ\xC9@[");
    s.MakeLower();
    EXPECT_EQ(Std(s), "abz\xC9@[");
}

TEST(StringTest, Trim) {
    // Spaces and control characters go from both ends, while inner spaces stay. The \xE9 rows
    // guard bytes above 0x7F, which are negative where char is signed and would pass a plain "not
    // above space" test.
    const struct {
        const char* text;
        const char* result;
    } cases[] = {{"  a b \t\r\n", "a b"},        {"\t\t", ""},    {"", ""}, {"\x01x\x1F", "x"},
                 {"\xE9 x \xE9", "\xE9 x \xE9"}, {"none", "none"}};
    for (const auto& c : cases) {
        String s = Make(c.text);
        s.Trim();
        EXPECT_EQ(Std(s), c.result);
        ExpectWellFormed(s);
    }
}

TEST(StringTest, StripExtension) {
    // The cut is at the last dot of the name: "a.b.c" gives "a.b". A dot before a backslash
    // belongs to a directory, a leading dot is kept, and a trailing one is dropped.
    const struct {
        const char* text;
        const char* result;
    } cases[] = {{"game.dat", "game"},
                 {"dir.d\\name", "dir.d\\name"},
                 {"a.b.c", "a.b"},
                 {".ini", ".ini"},
                 {"c:name", "c:name"},
                 {"plain", "plain"},
                 {"", ""},
                 {"x.", "x"}};
    for (const auto& c : cases) {
        String s = Make(c.text);
        s.StripExtension();
        EXPECT_EQ(Std(s), c.result);
    }
}

TEST(StringTest, ParseInt) {
    // Text before the first sign or digit is skipped, and reading stops at the next non-digit, so
    // "12ab3" gives 12. A lone sign counts as a number with value 0. Values outside int are held
    // at INT_MAX or INT_MIN.
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"x-5", true, -5},
                 {"12ab3", true, 12},
                 {"+", true, 0},
                 {"-", true, 0},
                 {"abc", false, 0},
                 {"", false, 0},
                 {"abc12", true, 12},
                 {"score 12", true, 12},
                 {"  +77", true, 77},
                 {"2147483647", true, INT_MAX},
                 {"-2147483648", true, INT_MIN},
                 {"99999999999999999999", true, INT_MAX},
                 {"-99999999999999999999", true, INT_MIN}};
    for (const auto& c : cases) {
        // The odd start value shows that the output is set to 0 on failure too.
        int value = 123;
        EXPECT_EQ(Make(c.text).ParseInt(&value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(StringTest, ParseBinary) {
    // Unlike ParseInt, nothing is skipped in front, so "x1" fails. Reading stops at the first
    // other character: "10x" gives 2.
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"0101", true, 5}, {"10x", true, 2}, {"x1", false, 0},
                 {"", false, 0},    {"0", true, 0},   {"11111111111111111", true, 0x1FFFF}};
    for (const auto& c : cases) {
        int value = 123;
        EXPECT_EQ(Make(c.text).ParseBinary(&value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    int value = 0;
    EXPECT_TRUE(Make(std::string(40, '1')).ParseBinary(&value)); // wraps without overflow
}

TEST(StringTest, CollapseWhitespace) {
    // A run of whitespace becomes one space, and none is left at either end. A line break after a
    // hyphen joins the two halves without a space, and other control characters vanish. The
    // "a\x01\x02" literal is split because a following b would be read as part of the hex escape.
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"  one\t\ttwo \r\n three", "one two three"},
        {"hyphen-\r\nated", "hyphen-ated"},
        {"ends\r\n", "ends"},
        {"line\r\nbreak", "line break"},
        {"\r\nfirst", "first"},
        {"a\x01\x02"
         "b",
         "ab"},
        {"\xE9t\xE9 \xE9", "\xE9t\xE9 \xE9"},
        {"a \t b", "a b"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        String s = Make(c.text);
        s.CollapseWhitespace();
        EXPECT_EQ(Std(s), c.result) << c.text;
        ExpectWellFormed(s);
    }
}

// Random edits held against std::string as the model, across many growths and shrinks.
TEST(StringTest, RandomEditsAgreeWithAModel) {
    std::mt19937 random(12345);
    // Gives 0 to n - 1. n must be above zero, hence the added constants and the length check in
    // the cases below.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    String s;
    std::string model;
    int longest = 0;
    for (int step = 0; step < 20000; ++step) {
        const int length = static_cast<int>(model.size());
        switch (pick(8)) {
        case 0: {
            // The two picks are arguments of one call, so their order is up to the compiler. The
            // edits repeat within one build but may differ between compilers.
            std::string piece(static_cast<size_t>(pick(300)), static_cast<char>('a' + pick(26)));
            s.AppendText(piece.c_str());
            model += piece;
            break;
        }
        case 1: {
            const char c = static_cast<char>(pick(256));
            s.AppendChar(c);
            if (c != '\0') {
                model += c;
            }
            break;
        }
        case 2: {
            // Ranges from -1 to length + 1, one step outside the text on both sides. The model
            // needs the clamp because std::string::insert throws beyond the end.
            const int pos = pick(length + 3) - 1;
            String piece(std::string(static_cast<size_t>(pick(40)), 'X').c_str());
            s.Insert(piece, pos);
            model.insert(static_cast<size_t>(std::clamp(pos, 0, length)), piece.Text());
            break;
        }
        case 3: {
            const int pos = pick(length + 1);
            // The count may reach past the end; both sides then remove only what is there.
            const int count = pick(length / 8 + 2);
            EXPECT_TRUE(s.Delete(pos, count));
            model.erase(static_cast<size_t>(pos), static_cast<size_t>(count));
            break;
        }
        case 4: {
            const int n = length - pick(length / 8 + 1);
            s.Truncate(n);
            model.resize(static_cast<size_t>(n));
            break;
        }
        case 5:
            // Taken on about a quarter of the picks, as each can double the text. The length check
            // also keeps pick from dividing by zero.
            if (length > 0 && pick(4) == 0) {
                const int from = pick(length);
                s.AppendText(s.Text() + from); // a tail of its own text
                model += model.substr(static_cast<size_t>(from));
            }
            break;
        case 6:
            // Keeps the text from growing without limit, and makes Empty work on a large block.
            if (length > 20000) {
                s.Empty();
                model.clear();
            }
            break;
        case 7: {
            // The generator yields 32 unsigned bits, so the conversion produces negative values as
            // well.
            const int value = static_cast<int>(random());
            s.AppendInt(value);
            model += std::to_string(value);
            break;
        }
        }
        ASSERT_EQ(Std(s), model) << "step " << step;
        ExpectWellFormed(s);
        longest = std::max(longest, s.Length());
    }
    EXPECT_GT(longest, 4096); // the edits went through several growths
}
