#pragma once

#include "framework/Geometry.h"
#include "framework/Rgb.h"
#include "framework/String.h"

#include <cstdint>
#include <memory>

class DrawPort;
class PictureResource;

namespace platform {
class GdiFont;
}

// Style bits of a font.
namespace FontStyle {
enum : int32_t {
    Bold = 1,
    Italic = 2,
    Underline = 4,
};
}

// A font of the process-wide list: a system (GDI) font, or a bitmap font (BitmapFont). Fonts are
// shared by face, height and style (or by resource id) and live until FreeAll.
class Font {
public:
    virtual ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    virtual bool IsGdiFont() const { return true; }

    // The matching font of the kind asked for, made when there is none; null for a null face.
    static Font* FindOrCreate(const char* face, int height, int style, DrawPort* port, bool gdi);
    static Font* FindOrCreate(const String& face, int height, int style, DrawPort* port, bool gdi) {
        return FindOrCreate(face.Text(), height, style, port, gdi);
    }
    // The bitmap font of a container resource (glyph picture at resourceId, metrics at metricsId or,
    // when 0, at resourceId); null for id 0.
    static class BitmapFont* FromResource(int resourceId, int metricsId);
    static void FreeAll();
    // The head of the list, for tests.
    static Font* First();

    // Each measures the font once, then answers.
    void Measure(DrawPort* port);
    int Ascent(DrawPort* port);
    int Descent(DrawPort* port);
    const uint8_t* CharWidths(DrawPort* port);

    // The rasteriser of a GDI font; null for bitmap fonts and for faces the system cannot give.
    platform::GdiFont* GdiObject() const { return gdiObject.get(); }

    String faceName;
    int32_t height = 0;
    int32_t style = 0;
    int16_t resourceId = 0;
    uint8_t widths[256] = {};
    int16_t ascent = -1;
    int16_t descent = -1;
    bool measured = false;
    Font* next = nullptr;

protected:
    // Joins the head of the list.
    Font(const char* face, int height, int style, int resourceId);

private:
    static Font* CreateGdiFont(const char* face, int height, int style);

    std::unique_ptr<platform::GdiFont> gdiObject;
};

// A font drawn glyph by glyph from a picture that holds all 256 glyphs side by side.
class BitmapFont : public Font {
public:
    // From the container: glyphs at resourceId ('RIX ', or 'RAX ' coverage drawn in one colour),
    // metrics ('FONT' or 'RDX ') at metricsId, or resourceId when 0.
    BitmapFont(int resourceId, int metricsId);
    // Rendered once from a GDI font into a 6-bit coverage strip.
    explicit BitmapFont(Font& source);
    ~BitmapFont() override;

    bool IsGdiFont() const override { return false; }
    // The advance sum up to the count or a NUL.
    virtual int TextWidth(const char* characters, int count);
    // y is the baseline.
    virtual void DrawText(DrawPort& port, int x, int y, const char* characters, int count, const Rect* clip);

    // The colour of a font drawn through a coverage strip; nothing for a font with coloured glyphs.
    void SetColor(const Rgb& colour);
    bool HasGlyphs() const { return glyphs != nullptr; }

    PictureResource* glyphs = nullptr;
    uint16_t positions[256] = {};

private:
    bool LoadGlyphs(int id);
    void LoadMetrics(int id);
    void ComputePositions();
};

// Selects a font on a port for a scope.
class FontSelection {
public:
    FontSelection(DrawPort* port, Font* font);
    ~FontSelection();
    FontSelection(const FontSelection&) = delete;
    FontSelection& operator=(const FontSelection&) = delete;

private:
    DrawPort* port;
    Font* font;
    BitmapFont* previousBitmapFont = nullptr;
    Font* previousGdiFont = nullptr;
    platform::GdiFont* previousObject = nullptr;
    bool previousGdiText = true;
    bool selected = false;
};

// Sets the text colour of a port for a scope.
class TextColorSelection {
public:
    TextColorSelection(DrawPort* port, const Rgb* colour);
    ~TextColorSelection();
    TextColorSelection(const TextColorSelection&) = delete;
    TextColorSelection& operator=(const TextColorSelection&) = delete;

private:
    DrawPort* port;
    Rgb colour{};
    Rgb previous{};
    bool set = false;
};
