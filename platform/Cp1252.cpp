/*
 * Converts text between UTF-8 and the Windows-1252 code page, one character at a time through its
 * code point. Bytes 0x80 to 0x9F go through a table in which 0 marks a byte without a character;
 * the others equal their code points. Both string conversions drop what has no counterpart, so the
 * result can hold fewer characters than the input.
 */
#include "platform/Cp1252.h"

namespace platform {
namespace {

// 0x80-0x9F; the rest of the page is Latin-1.
constexpr char32_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes at most three bytes, so c must not exceed 0xFFFF; the code page's characters all lie
// below that. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one character at i; a malformed sequence answers U+FFFD and skips one byte.
char32_t NextUtf8(std::string_view s, size_t& i) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t lead = b(i);
    // The number of continuation bytes that the lead byte announces, or -1 for a byte that cannot
    // start a sequence.
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload of the lead byte: 5, 4 or 3 bits for one, two or three
    // continuation bytes.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    static constexpr char32_t least[4] = {0, 0x80, 0x800, 0x10000};
    size_t length = static_cast<size_t>(extra) + 1;
    i += length;
    // Rejects overlong forms, surrogates and values past the Unicode range. C1 81 decodes to 0x41,
    // below the least value 0x80 for two bytes; i has already passed the whole sequence here.
    if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}

} // namespace

char32_t Cp1252ToUnicode(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return high[byte - 0x80];
    return byte;
}

int UnicodeToCp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    // Code points 0x80 to 0x9F are not in the table and so answer -1, while 0x20AC answers 0x80.
    for (int i = 0; i < 32; ++i)
        if (high[i] != 0 && high[i] == c)
            return 0x80 + i;
    return -1;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        // U+FFFD has no byte in this page, so malformed input is dropped by the same test as
        // unmappable characters.
        int byte = UnicodeToCp1252(NextUtf8(utf8, i));
        if (byte >= 0)
            out += static_cast<char>(byte);
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    for (char ch : cp1252) {
        char32_t c = Cp1252ToUnicode(static_cast<uint8_t>(ch));
        // A 0 from a nonzero byte marks a hole and is skipped; a real NUL byte is kept.
        if (c != 0 || ch == 0)
            AppendUtf8(out, c);
    }
    return out;
}

} // namespace platform
