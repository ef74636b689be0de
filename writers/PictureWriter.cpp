/*
 * Serialises layered pictures, alpha maps and palettes into little-endian byte blocks. Rix writes
 * all layer records first and appends each layer's pixels, alpha and palette behind them, patching
 * sizes and offsets into the record as it goes. Rcx writes a colour list and can append the tables
 * from InverseTable and LevelTable. Short pixel or alpha input is filled up with zeros.
 */
#include "writers/PictureWriter.h"

#include <algorithm>

namespace PictureWriter {

// Rounds up to whole bytes: depth 15 gives 22 / 8 = 2, and depth 1 still takes a full byte.
int BytesPerPixel(int depth) {
    return (depth + 7) / 8;
}

// Five pixels at depth 8 take 5 bytes, and (5 + 3) & ~3 makes the row 8.
int PaddedRow(int width, int depth) {
    return (width * BytesPerPixel(depth) + 3) & ~3;
}

// Does not grow the buffer, so both bytes must exist. Negative values keep their low 16 bits: -2
// is stored as FE FF.
void Put16(Bytes& b, size_t at, int value) {
    b[at] = uint8_t(value);
    b[at + 1] = uint8_t(value >> 8);
}

void Put32(Bytes& b, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
    }
}

namespace {

void Append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Rows in storage order, each padded to rowBytes.
Bytes StoredPixels(const Layer& l, int rowBytes) {
    // `rowBytes` must be at least this large, since the copy below does not clip a row to it.
    const size_t rowData = size_t(l.width * BytesPerPixel(l.depth));
    Bytes out(size_t(rowBytes) * size_t(l.height), 0);
    for (int y = 0; y < l.height; ++y) {
        // With three rows stored bottom-up, output row 0 takes input row 2.
        const int from = l.bottomUp ? l.height - 1 - y : y;
        const size_t at = size_t(from) * rowData;
        for (size_t i = 0; i < rowData && at + i < l.pixels.size(); ++i) {
            out[size_t(y) * size_t(rowBytes) + i] = l.pixels[at + i];
        }
    }
    return out;
}

Bytes PaddedAlpha(int width, int height, const Bytes& values) {
    const int row = (width + 3) & ~3;
    Bytes out(size_t(row) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            out[size_t(y) * size_t(row) + size_t(x)] = i < values.size() ? values[i] : 0;
        }
    }
    return out;
}

} // namespace

// Offsets count from the start of the returned bytes: with two layers the first pixels begin at 2
// * 58 = 116. Fields are addressed by index because each append may move the buffer. No layers
// give an empty result.
Bytes Rix(const std::vector<Layer>& layers) {
    const int n = int(layers.size());
    Bytes out(size_t(n) * kRecordSize, 0);
    for (int i = 0; i < n; ++i) {
        const Layer& l = layers[size_t(i)];
        const size_t r = size_t(i) * kRecordSize;
        const int rowBytes = l.rowBytes ? l.rowBytes : PaddedRow(l.width, l.depth);
        Put16(out, r + Field::Count, n);
        Put16(out, r + Field::Width, l.width);
        // The sign carries the row order: a negative height marks rows stored bottom first.
        Put16(out, r + Field::Height, l.bottomUp ? -l.height : l.height);
        Put16(out, r + Field::X, l.x);
        Put16(out, r + Field::Y, l.y);
        Put16(out, r + Field::Visible, l.visible ? 1 : 0);
        Put16(out, r + Field::Depth, l.depth);
        const Bytes pixels = StoredPixels(l, rowBytes);
        Put32(out, r + Field::PixelBytes, int32_t(pixels.size()));
        Put32(out, r + Field::PixelOffset, int32_t(out.size()));
        Append(out, pixels);
        if (!l.alpha.empty()) {
            const Bytes alpha = PaddedAlpha(l.width, l.height, l.alpha);
            Put32(out, r + Field::AlphaBytes, int32_t(alpha.size()));
            Put32(out, r + Field::AlphaOffset, int32_t(out.size()));
            Append(out, alpha);
        } else {
            // AlphaBytes stays 0 here, and the offset field holds an entry id instead of a
            // position.
            Put32(out, r + Field::AlphaOffset, l.alphaId);
        }
        Put32(out, r + Field::MaskOffset, l.maskId);
        if (!l.palette.empty()) {
            Put32(out, r + Field::PaletteBytes, int32_t(l.palette.size()));
            Put32(out, r + Field::PaletteOffset, int32_t(out.size()));
            Append(out, l.palette);
        }
        out[r + Field::ModeFlags] = l.modeFlags;
        out[r + Field::Level] = l.level;
        out[r + Field::KeyIndex] = l.keyIndex;
        out[r + Field::KeyColor] = l.keyColor.red;
        out[r + Field::KeyColor + 1] = l.keyColor.green;
        out[r + Field::KeyColor + 2] = l.keyColor.blue;
        Put16(out, r + Field::FrameCount, l.frameCount);
        Put16(out, r + Field::Format, l.format);
    }
    return out;
}

Bytes Rax(int width, int height, const Bytes& values, int16_t stored) {
    Bytes out(8, 0);
    Put16(out, 0, width);
    Put16(out, 2, height);
    Put16(out, 4, stored);
    // The header keeps the height's sign as given; only the row count uses its absolute value.
    Append(out, PaddedAlpha(width, height < 0 ? -height : height, values));
    return out;
}

// Tries all 256 entries for each of the 65536 RGB565 values, about 16.8 million distances, so
// avoid needless calls.
Bytes InverseTable(const std::vector<Rgb>& colors) {
    std::vector<Rgb> all(256);
    std::copy_n(colors.begin(), std::min<size_t>(colors.size(), 256), all.begin());
    Bytes table(65536);
    for (int r = 0; r < 32; ++r) {
        for (int g = 0; g < 64; ++g) {
            for (int b = 0; b < 32; ++b) {
                // Each cell is judged by its centre. With black and white as entries 0 and 1, cell
                // (16, 32, 16) has centre (132, 130, 132); its squared distance is 51748 to black
                // and 45883 to white, so slot 33808 holds 1.
                const int cr = 8 * r + 4, cg = 4 * g + 2, cb = 8 * b + 4;
                int best = 0, bestDistance = 1 << 30;
                for (int i = 0; i < 256; ++i) {
                    const int dr = all[size_t(i)].red - cr, dg = all[size_t(i)].green - cg,
                              db = all[size_t(i)].blue - cb;
                    const int d = dr * dr + dg * dg + db * db;
                    // The strict comparison gives ties to the lowest index, so a repeated colour
                    // maps to its first entry.
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
                table[size_t(r << 11 | g << 5 | b)] = uint8_t(best);
            }
        }
    }
    return table;
}

std::vector<uint16_t> LevelTable(const std::vector<Rgb>& colors) {
    std::vector<uint16_t> table(64 * 256);
    for (int k = 0; k < 64; ++k) {
        for (int e = 0; e < 256; ++e) {
            const Rgb c = size_t(e) < colors.size() ? colors[size_t(e)] : Rgb{};
            // Level 63 returns the colour unchanged and level 0 gives black. For 255 at level 31,
            // (7905 + 30) / 63 = 125, which becomes 15 in five bits.
            const int r = (c.red * k + 30) / 63, g = (c.green * k + 30) / 63, b = (c.blue * k + 30) / 63;
            table[size_t(k * 256 + e)] = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        }
    }
    return table;
}

Bytes Rcx(const std::vector<Rgb>& colors, bool inverse, bool level) {
    Bytes out(2, 0);
    Put16(out, 0, int(colors.size()));
    for (const Rgb& c : colors) {
        out.push_back(c.red);
        out.push_back(c.green);
        out.push_back(c.blue);
    }
    // Without tables the flags word is left out too, so the result ends right after the colours.
    if (!inverse && !level) {
        return out;
    }
    const size_t flagsAt = out.size();
    out.resize(out.size() + 2);
    Put16(out, flagsAt, (inverse ? 8 : 0) | (level ? 0x20 : 0));
    // The inverse table must come before the level table. Two colours with both give 2 + 6 + 2 +
    // 65536 + 32768 = 98314 bytes.
    if (inverse) {
        Append(out, InverseTable(colors));
    }
    if (level) {
        for (uint16_t v : LevelTable(colors)) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
    }
    return out;
}

} // namespace PictureWriter
