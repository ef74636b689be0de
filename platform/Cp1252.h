#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Windows ANSI code page: every byte has a Unicode character except the five holes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D), which answer 0.
char32_t Cp1252ToUnicode(uint8_t byte);
// -1 when the character has no byte.
int UnicodeToCp1252(char32_t character);
// Malformed UTF-8 and unmappable characters are dropped.
std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view cp1252);

} // namespace platform
