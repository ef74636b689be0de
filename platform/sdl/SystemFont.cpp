/*
 * Finds a font file through fontconfig, opens it with FreeType and draws strings into coverage
 * bitmaps. Opening fixes the pixel size, the metrics, the advance of each of the 256 Cp1252 codes
 * and whether bold or italic must be imitated; drawing then relies on those values. One
 * process-wide mutex covers fontconfig, the FreeType library and the faces, and it is not
 * recursive, so the code that runs under it must not take it again.
 */
#include "platform/sdl/SystemFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/Cp1252.h"

namespace platform {
namespace {

// Coverage larger than this is refused rather than rasterised into an absurd picture.
constexpr long long MaxCoveragePixels = 64ll << 20;

// Taken by OpenSystemFont, Rasterize and the font's destructor. Faces share one FreeType library,
// and creating or freeing them changes it, so a lock per font would not be enough.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

FT_Library Library() {
    // Runs once; a failed start is remembered as null and makes each later Open fail.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0)
            lib = nullptr;
        return lib;
    }();
    return library;
}

int RoundFixed(FT_Pos value) {
    // FreeType's 26.6 fixed point to the nearest pixel: 100 is 1.56 pixels, and (100 + 32) >> 6
    // gives 2.
    return static_cast<int>((value + 32) >> 6);
}

// The file and face index the font configuration answers for the request.
bool MatchFace(const FontRequest& request, std::string& path, int& index, bool& wantBold, bool& wantItalic,
               bool& gotBold, bool& gotItalic) {
    static const bool ready = [] {
        if (!FcInit())
            return false;
        std::atexit(FcFini); // otherwise its configuration is lost, not freed, at exit
        return true;
    }();
    if (!ready)
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    std::string family = Cp1252ToUtf8(request.face);
    // Without a family, fontconfig chooses from the style and its own defaults.
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    wantBold = request.weight >= 600;
    wantItalic = request.italic;
    FcPatternAddInteger(pattern, FC_WEIGHT, wantBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, wantItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions have to come before FcFontMatch: they apply the configuration's aliases
    // and fill in the properties the request leaves out.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* file = nullptr;
    // These stand if the match does not state its weight or slant, so it then counts as regular
    // and upright.
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (ok) {
        // The string belongs to the match, so it is copied before the pattern is destroyed.
        path = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        gotBold = weight >= FC_WEIGHT_DEMIBOLD;
        gotItalic = slant != FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return ok;
}

// A face opened by FreeType from the file fontconfig matched.
class FreeTypeFont final : public GdiFont {
public:
    FreeTypeFont() = default;
    ~FreeTypeFont() override;
    bool Open(const FontRequest& request);
    TextCoverage Rasterize(const uint8_t* text, int count, bool antialias) const override;

private:
    struct Face {
        FT_Face face = nullptr;
        // Freeing a face changes the shared library, so this must run with Lock() held.
        ~Face() {
            if (face)
                FT_Done_Face(face);
        }
    };
    std::unique_ptr<Face> face;
    bool emboldenFake = false;
    bool slantFake = false;
    int underlineTop = 0;
    int underlineThickness = 0;
};

FreeTypeFont::~FreeTypeFont() {
    std::lock_guard<std::mutex> guard(Lock());
    // Done by hand inside the guard; left to the member's own destructor, the face would be freed
    // after the lock was released.
    face.reset();
}

// Expects the caller to hold Lock(). On failure the face is dropped again, so a font that has a
// face is fully set up.
bool FreeTypeFont::Open(const FontRequest& wanted) {
    request = wanted;
    FT_Library library = Library();
    if (!library)
        return false;
    int index = 0;
    bool wantBold = false, wantItalic = false, gotBold = false, gotItalic = false;
    if (!MatchFace(request, path, index, wantBold, wantItalic, gotBold, gotItalic))
        return false;
    face = std::make_unique<Face>();
    if (FT_New_Face(library, path.c_str(), index, &face->face) != 0 || !face->face) {
        face.reset();
        return false;
    }
    FT_Face f = face->face;
    // Width 0 means the same as the height, so the em square becomes request.height pixels. The
    // Unicode charmap is needed because glyphs are looked up by Unicode value below.
    if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(request.height)) != 0 ||
        FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0) {
        face.reset();
        return false;
    }
    // Imitate a style only if it was asked for and the matched file lacks it; a bold file is not
    // thickened again.
    emboldenFake = wantBold && !gotBold;
    slantFake = wantItalic && !gotItalic;

    // The ascent and descent Windows takes: the OS/2 table's, else the face's own.
    int units = f->units_per_EM > 0 ? f->units_per_EM : 2048;
    int ascent = RoundFixed(f->size->metrics.ascender);
    int descent = -RoundFixed(f->size->metrics.descender);
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2)); os2 && os2->usWinAscent > 0) {
        // Scales font units to pixels. With 2048 units, a height of 16, an ascent of 1854 and a
        // descent of 434, this gives 14 and 3: a cell of 17 and an internal leading of 1.
        ascent = static_cast<int>(std::lround(double(os2->usWinAscent) * request.height / units));
        descent = static_cast<int>(std::lround(double(os2->usWinDescent) * request.height / units));
    }
    metrics.ascent = std::max(ascent, 1);
    metrics.descent = std::max(descent, 0);
    metrics.height = metrics.ascent + metrics.descent;
    metrics.internalLeading = std::max(0, metrics.height - request.height);

    underlineThickness =
        std::max(1, static_cast<int>(std::lround(double(f->underline_thickness) * request.height / units)));
    // The font gives the position as negative below the baseline; negated, it counts rows
    // downwards, at least one.
    underlineTop =
        std::max(1, static_cast<int>(std::lround(-double(f->underline_position) * request.height / units)));

    for (int c = 0; c < 256; ++c) {
        FT_UInt glyph = FT_Get_Char_Index(f, Cp1252ToUnicode(static_cast<uint8_t>(c)));
        if (FT_Load_Glyph(f, glyph, FT_LOAD_DEFAULT) != 0)
            continue;
        // Emboldening widens the advance, so it comes before the width is read. The slant leaves
        // the advance alone and is not needed here.
        if (emboldenFake)
            FT_GlyphSlot_Embolden(f->glyph);
        widths[c] = std::max(0, RoundFixed(f->glyph->advance.x));
    }
    return true;
}

TextCoverage FreeTypeFont::Rasterize(const uint8_t* text, int count, bool antialias) const {
    TextCoverage out;
    if (!text || count <= 0 || !face)
        return out;
    std::lock_guard<std::mutex> guard(Lock());
    FT_Face f = face->face;
    FT_Int32 load = antialias ? FT_LOAD_DEFAULT : (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
    FT_Render_Mode mode = antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;

    // Two passes: the bounds of every glyph, then the drawing.
    int left = 0, top = -metrics.ascent, right = TextWidth(text, count), bottom = metrics.descent;
    // Returns the face's single glyph slot, which the next call overwrites. That is why the second
    // pass renders the glyphs again.
    auto render = [&](uint8_t c) -> FT_GlyphSlot {
        FT_UInt glyph = FT_Get_Char_Index(f, Cp1252ToUnicode(c));
        if (FT_Load_Glyph(f, glyph, load) != 0)
            return nullptr;
        if (emboldenFake)
            FT_GlyphSlot_Embolden(f->glyph);
        if (slantFake)
            FT_GlyphSlot_Oblique(f->glyph);
        if (FT_Render_Glyph(f->glyph, mode) != 0)
            return nullptr;
        return f->glyph;
    };
    int pen = 0;
    for (int i = 0; i < count; ++i) {
        if (FT_GlyphSlot g = render(text[i]); g && g->bitmap.width > 0) {
            left = std::min(left, pen + g->bitmap_left);
            right = std::max(right, pen + g->bitmap_left + static_cast<int>(g->bitmap.width));
            top = std::min(top, -g->bitmap_top);
            bottom = std::max(bottom, -g->bitmap_top + static_cast<int>(g->bitmap.rows));
        }
        pen += widths[text[i]];
    }
    long long area = static_cast<long long>(right - left) * (bottom - top);
    if (right <= left || bottom <= top || area > MaxCoveragePixels)
        return out;
    out.width = right - left;
    out.height = bottom - top;
    // An overhang to the left moves the origin: if the first glyph starts at -2, left is -2 and
    // the pen starts in column 2.
    out.originX = -left;
    out.baseline = -top;
    out.pixels.assign(static_cast<size_t>(area), 0);

    pen = 0;
    for (int i = 0; i < count; ++i) {
        FT_GlyphSlot g = render(text[i]);
        if (g) {
            const FT_Bitmap& b = g->bitmap;
            int x0 = out.originX + pen + g->bitmap_left, y0 = out.baseline - g->bitmap_top;
            for (unsigned row = 0; row < b.rows; ++row) {
                const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(row) * b.pitch;
                uint8_t* dst =
                    out.pixels.data() + static_cast<size_t>(y0 + static_cast<int>(row)) * out.width + x0;
                for (unsigned col = 0; col < b.width; ++col) {
                    // Mono bitmaps pack eight pixels per byte, leftmost in the top bit: column 10
                    // is bit 5 of byte 1.
                    uint8_t v = b.pixel_mode == FT_PIXEL_MODE_MONO
                                    ? ((src[col >> 3] >> (7 - (col & 7))) & 1) * 255
                                    : src[col];
                    // Where neighbouring glyphs overlap, the stronger coverage stays instead of
                    // being overwritten.
                    dst[col] = std::max(dst[col], v);
                }
            }
        }
        pen += widths[text[i]];
    }
    if (request.underline) {
        // Clamped so that at least one row is drawn when the underline would fall below the
        // bitmap.
        int y = std::min(out.baseline + underlineTop, out.height - 1);
        for (int t = 0; t < underlineThickness && y + t < out.height; ++t)
            std::fill_n(out.pixels.begin() + static_cast<ptrdiff_t>(y + t) * out.width + out.originX,
                        TextWidth(text, count), uint8_t(255));
    }
    return out;
}

} // namespace

std::unique_ptr<GdiFont> OpenSystemFont(const FontRequest& request) {
    // Declared before the guard so that it is destroyed after it: on failure the font's destructor
    // takes the same lock, which would deadlock if still held.
    auto font = std::make_unique<FreeTypeFont>();
    std::lock_guard<std::mutex> guard(Lock());
    if (!font->Open(request))
        return nullptr;
    return font;
}

} // namespace platform
