/*
 * Renders character codes 0 to 255 of a font into one horizontal strip of coverage values from 0
 * to 63, using FreeType. Render goes over the codes twice: the first pass records the advance
 * widths, which fix the strip's size, and the second draws each glyph into its own cell. A
 * character's cell starts at the sum of the widths before it.
 */
#include "tools/media-tool/FontRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// Leaves out the control codes 0 to 31 and 127 to 159, which get width 0.
bool Printable(int c) {
    return (c >= 32 && c < 127) || c >= 160;
}

} // namespace

int FontRaster::StripWidth() const {
    int total = 0;
    for (int16_t w : widths) {
        total += w;
    }
    return total;
}

bool FontRaster::Render(const std::string& fontPath, int pixelSize, std::string& error) {
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0) {
        error = "cannot start FreeType";
        return false;
    }
    std::unique_ptr<FT_LibraryRec_, LibraryCloser> library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(rawLibrary, fontPath.c_str(), 0, &rawFace) != 0) {
        error = "cannot open the font";
        return false;
    }
    // Declared after the library so that it is destroyed first: FT_Done_FreeType also frees the
    // faces still open, and closing one after that would free it twice.
    std::unique_ptr<FT_FaceRec_, FaceCloser> face(rawFace);
    if (FT_Set_Pixel_Sizes(rawFace, 0, FT_UInt(pixelSize)) != 0) {
        error = "cannot set the size";
        return false;
    }
    // FreeType gives these in 1/64 pixel, so 832 means 13. The descender is negative below the
    // baseline, hence the changed sign.
    ascent = int(std::lround(rawFace->size->metrics.ascender / 64.0));
    descent = int(std::lround(-rawFace->size->metrics.descender / 64.0));
    // Light hinting keeps the stems sharp at small sizes without distorting the shapes.
    const FT_Int32 load = FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT;
    for (int c = 0; c < 256; ++c) {
        widths[size_t(c)] = 0;
        if (Printable(c) && FT_Load_Char(rawFace, FT_ULong(c), load) == 0) {
            widths[size_t(c)] =
                int16_t(std::clamp<long>(std::lround(rawFace->glyph->advance.x / 64.0), 0, 255));
        }
    }
    const int stripWidth = StripWidth();
    const int height = Height();
    coverage.assign(size_t(stripWidth) * size_t(height), 0);
    int pen = 0;
    for (int c = 0; c < 256; ++c) {
        const int w = widths[size_t(c)];
        if (w == 0 || FT_Load_Char(rawFace, FT_ULong(c), load) != 0) {
            // The pen moves on even if the glyph fails to load this time, or the later characters
            // would no longer match their widths.
            pen += w;
            continue;
        }
        const FT_GlyphSlot slot = rawFace->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // A bitmap in another format leaves its cell blank but keeps its width.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256) {
            for (int row = 0; row < int(bitmap.rows); ++row) {
                // `bitmap_top` is the height of the glyph's top row above the baseline: with an
                // ascent of 13 and a top of 9, drawing starts at row 4.
                const int y = ascent - slot->bitmap_top + row;
                if (y < 0 || y >= height) {
                    continue;
                }
                for (int col = 0; col < int(bitmap.width); ++col) {
                    const int x = slot->bitmap_left + col;
                    // Parts that overhang the advance width are cut off, so they do not spill into
                    // a neighbour's cell.
                    if (x < 0 || x >= w) {
                        continue;
                    }
                    // Rows are `pitch` bytes apart, which may differ from the width.
                    const uint8_t value = bitmap.buffer[long(row) * bitmap.pitch + col];
                    // Scales 0 to 255 down to 0 to 63 with rounding: 128 gives 32 and 255 gives
                    // 63.
                    coverage[size_t(y) * size_t(stripWidth) + size_t(pen + x)] =
                        uint8_t((value * 63 + 127) / 255);
                }
            }
        }
        pen += w;
    }
    return true;
}
