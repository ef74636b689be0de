#pragma once

#include "framework/Rgb.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes the picture entries: 'RIX '/'RIW ' layered pictures, 'RAX ' alpha maps and 'RCX ' palettes,
// as ready bytes for MsfWriter::Add.
namespace PictureWriter {

using Bytes = std::vector<uint8_t>;

constexpr int kRecordSize = 58;
// Field offsets inside a layer record, for damaging entries in tests.
namespace Field {
constexpr int Count = 0, Width = 2, Height = 4, X = 6, Y = 8, Visible = 10, Depth = 12, PixelBytes = 14,
              PixelOffset = 18, AlphaBytes = 22, AlphaOffset = 26, MaskBytes = 30, MaskOffset = 34,
              PaletteBytes = 38, PaletteOffset = 42, ModeFlags = 46, Level = 47, KeyIndex = 48, KeyColor = 49,
              FrameCount = 52, Format = 54;
}

struct Layer {
    int width = 1;
    int height = 1; // rows; stored bottom row first when bottomUp
    bool bottomUp = false;
    int x = 0;
    int y = 0;
    bool visible = true;
    int depth = 8;
    uint16_t format = 2; // PixelFormat code
    // Top-down rows of width pixels, little-endian words; padded to rowBytes when written.
    Bytes pixels;
    int rowBytes = 0; // 0: width x bytes per pixel rounded up to 4
    // Top-down alpha values, width per row (written padded to 4); empty for none.
    Bytes alpha;
    int alphaId = 0;       // an 'RAX ' entry id, used when `alpha` is empty
    int maskId = 0;        // a mask picture's entry id
    Bytes palette;         // an embedded 'RCX ' entry
    uint8_t modeFlags = 0; // 4 level, 1 key index, 2 key colour
    uint8_t level = 63;
    uint8_t keyIndex = 0;
    Rgb keyColor{};
    int frameCount = 1;
};

int BytesPerPixel(int depth);
int PaddedRow(int width, int depth);

Bytes Rix(const std::vector<Layer>& layers);
// Width x height values (top-down, width per row), rows padded to 4.
Bytes Rax(int width, int height, const Bytes& values, int16_t stored = 0);
// The colours, and when asked the inverse table (nearest of all 256 entries, missing ones black) and
// the level table (every entry at 64 levels, RGB565).
Bytes Rcx(const std::vector<Rgb>& colors, bool inverse, bool level);

// The same tables on their own.
Bytes InverseTable(const std::vector<Rgb>& colors);
std::vector<uint16_t> LevelTable(const std::vector<Rgb>& colors);

// Little-endian helpers for damaging bytes.
void Put16(Bytes& b, size_t at, int value);
void Put32(Bytes& b, size_t at, int32_t value);

} // namespace PictureWriter
