#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Writes the font-metric entries: 'RDX ' (ascent, descent, 256 widths) and 'FONT' (the same, then
// the face name as a u32 length and its bytes, then the style bits), little-endian.
namespace FontWriter {

using Bytes = std::vector<uint8_t>;
using Widths = std::array<int16_t, 256>;

Bytes Rdx(int16_t ascent, int16_t descent, const Widths& widths);
Bytes Font(int16_t ascent, int16_t descent, const Widths& widths, const std::string& face, int16_t style);

// A glyph strip for the widths: one row block of `height` rows, glyph c filled with value(c) in
// its columns (8-bit indices or 6-bit alpha values), top-down.
Bytes Strip(const Widths& widths, int height, uint8_t (*value)(int c));
int StripWidth(const Widths& widths);

} // namespace FontWriter
