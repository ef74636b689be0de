/*
 * Checks conversion between Windows-1252 bytes, Unicode code points and UTF-8: first over the byte
 * page in both directions, then with UTF-8 that is broken or has no place in the page.
 */
#include "platform/Cp1252.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cp1252Test, EveryMappedByteRoundTripsAndTheHolesMapToNothing) {
    const int holes[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    // Starts at 1 because a code point of 0 is the answer for an unmapped byte.
    for (int b = 1; b < 256; ++b) {
        char32_t c = Cp1252ToUnicode(static_cast<uint8_t>(b));
        if (std::find(std::begin(holes), std::end(holes), b) != std::end(holes)) {
            EXPECT_EQ(c, 0u) << b;
            // A hole has no code point to convert back, so the round trip is skipped.
            continue;
        }
        EXPECT_EQ(UnicodeToCp1252(c), b) << b;
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
    }
    EXPECT_EQ(Cp1252ToUnicode(0x95), U'\u2022');
    EXPECT_EQ(Cp1252ToUnicode(0x80), U'\u20AC');
    EXPECT_EQ(Cp1252ToUnicode(0xE9), U'\u00E9');
}

TEST(Cp1252Test, MalformedAndUnmappableUtf8IsDropped) {
    struct Case {
        std::string utf8;
        std::string cp1252;
    };
    // Dropped input leaves no substitute character behind, and the text around it survives. In the
    // last case U+20AC becomes 0x80 and U+2022 becomes 0x95.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xC3", ""}, // cut short
        {"a\x80"
         "b",
         "ab"},                     // stray continuation byte
        {"\xC0\xAF", ""},           // overlong '/'
        {"\xED\xA0\x80", ""},       // surrogate
        {"\xF0\x9F\x98\x80x", "x"}, // outside the page
        {"\xE2\x82\xAC\xE2\x80\xA2", "\x80\x95"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}

} // namespace
} // namespace platform
