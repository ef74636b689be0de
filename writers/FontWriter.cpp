/*
 * Builds font metrics and matching glyph strips as byte vectors; Font extends the bytes made by
 * Rdx, and Strip takes its row length from StripWidth, so both must read the widths in the same
 * way.
 */
#include "writers/FontWriter.h"

namespace FontWriter {

namespace {

// Low byte first; a negative value comes out in two's complement, so -2 gives FE FF.
void Put16(Bytes& b, int value) {
    b.push_back(static_cast<uint8_t>(value & 0xFF));
    b.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

} // namespace

Bytes Rdx(int16_t ascent, int16_t descent, const Widths& widths) {
    Bytes b;
    Put16(b, ascent);
    Put16(b, descent);
    for (int16_t w : widths) {
        Put16(b, w);
    }
    return b;
}

Bytes Font(int16_t ascent, int16_t descent, const Widths& widths, const std::string& face, int16_t style) {
    Bytes b = Rdx(ascent, descent, widths);
    const uint32_t n = static_cast<uint32_t>(face.size());
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
    b.insert(b.end(), face.begin(), face.end());
    Put16(b, style);
    return b;
}

int StripWidth(const Widths& widths) {
    int total = 0;
    for (int16_t w : widths) {
        // Only the low byte counts as columns, so a stored width of 0x0105 takes 5. Strip uses the
        // same mask; if the two differed, its columns would no longer fit the rows.
        total += w & 0xFF;
    }
    return total;
}

Bytes Strip(const Widths& widths, int height, uint8_t (*value)(int c)) {
    const int width = StripWidth(widths);
    Bytes pixels(static_cast<size_t>(width) * height);
    int x = 0;
    for (int c = 0; c < 256; ++c) {
        const int w = widths[c] & 0xFF;
        for (int y = 0; y < height; ++y) {
            for (int i = 0; i < w; ++i) {
                pixels[static_cast<size_t>(y) * width + x + i] = value(c);
            }
        }
        // x is the left edge of the next glyph; a glyph of width 0 takes no columns and leaves it
        // unchanged.
        x += w;
    }
    return pixels;
}

} // namespace FontWriter
