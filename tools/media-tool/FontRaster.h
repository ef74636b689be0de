#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A bitmap font rasterised from an outline font: 256 glyphs side by side in one strip of 6-bit
// coverage, each glyph clipped to its advance so that glyph x is the running sum of the widths.
struct FontRaster {
    int ascent = 0;
    int descent = 0;
    std::array<int16_t, 256> widths{};
    std::vector<uint8_t> coverage; // StripWidth() x height, top-down, 0..63

    int Height() const { return ascent + descent; }
    int StripWidth() const;
    // Character codes are Latin-1; codes without a printable glyph get width 0.
    bool Render(const std::string& fontPath, int pixelSize, std::string& error);
};
