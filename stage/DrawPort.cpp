/*
 * Draws shapes and text onto one target through a device context, either handed in or made by the
 * port over a window or a surface. Shapes go straight to the context, except that a memory surface
 * takes its fills directly. Text splits by font kind: a bitmap font draws its own glyphs, which
 * come back through DrawSurface, while a GDI font is selected into the context for one call by
 * scope guards. Text masks are made by drawing enlarged text through a second port on a temporary
 * surface and counting the covered samples.
 */
#include "stage/DrawPort.h"

#include "graphics/AlphaMask.h"
#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "platform/GdiFont.h"
#include "stage/DeviceContext.h"
#include "stage/Font.h"
#include "stage/StageWindow.h"

#include <algorithm>
#include <cstring>

namespace {

const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};

// Gives the number of characters before a NUL, at most count: "abc" with a count of 10 gives 3. A
// negative count must be caught first, since the cast to size_t would make it huge.
int CountOf(const char* characters, int count) {
    if (!characters || count <= 0) {
        return 0;
    }
    return static_cast<int>(strnlen(characters, static_cast<size_t>(count)));
}

} // namespace

DrawPort::DrawPort(DeviceContext* handed) : context(handed) {
    // This reference is released in the destructor. A port on a surface takes none, hence the null
    // test there.
    palette = CurrentPalette();
}

DrawPort::DrawPort(StageWindow* target) : window(target) {
    if (window) {
        context = new DeviceContext(static_cast<platform::Window*>(window));
        ownsContext = true;
    }
    palette = CurrentPalette();
}

DrawPort::DrawPort(Surface* target) : surface(target) {
    // The lock comes before the context because the test below asks it for pixels, and it must
    // outlast a context that draws on them.
    surfaceLock = new SurfaceLock(surface);
    if (surface && surface->DeviceContext() && surfaceLock->HasPixels()) {
        context = new DeviceContext(surface);
        ownsContext = true;
    }
}

DrawPort::~DrawPort() {
    if (palette) {
        palette->Release();
    }
    // A handed-in context outlives the port, so it gets back the font it had before the first
    // SetFont.
    if (context && previousFontSaved) {
        context->SelectFont(previousGdiFont);
    }
    if (ownsContext) {
        delete context;
    }
    // Deleted after the context, which may still refer to the locked pixels.
    delete surfaceLock;
}

bool DrawPort::IsPrinting() {
    return false;
}

void DrawPort::DrawRect(const Rect& rect, const Rgb* fill, const Rgb* frame, int penWidth, int fillMode,
                        int frameMode) {
    if (rect.IsEmpty()) {
        return;
    }
    if (surface && surface->Kind() == SurfaceKind::Memory) {
        // A memory surface takes fills only; a frame-only rect draws nothing there.
        if (fill) {
            surface->FillRect(&rect, fill);
        }
        return;
    }
    if (!context) {
        return;
    }
    // Tested before the fill colour, so inverting works with a null fill.
    if (fillMode == DrawPortMode::Invert) {
        context->InvertRect(rect);
    } else if (fill && fillMode != DrawPortMode::None) {
        context->FillSolidRect(rect, *fill);
    }
    // The frame comes last so that it lies over the fill.
    if (frame && frameMode != DrawPortMode::None && frameMode != DrawPortMode::Invert) {
        context->FrameRect(rect, *frame, penWidth);
    }
}

void DrawPort::DrawEllipse(const Rect& rect, const Rgb* fill, const Rgb* frame, int penWidth, int fillMode,
                           int frameMode) {
    if (!context || rect.IsEmpty()) {
        return;
    }
    // The context's own pen and brush are black ones.
    if (fillMode == DrawPortMode::Invert) {
        context->Ellipse(rect, &kWhite, &kBlack, 1);
    } else if (fill && fillMode != DrawPortMode::None) {
        // The outline takes the fill colour too, so the fill reaches the edge; a frame is drawn
        // over it below.
        context->Ellipse(rect, fill, fill, 1);
    }
    if (frame && frameMode != DrawPortMode::None && frameMode != DrawPortMode::Invert) {
        context->Ellipse(rect, nullptr, frame, penWidth);
    }
}

void DrawPort::DrawLine(Point from, Point to, const Rgb* colour, int width) {
    if (context) {
        context->Line(from, to, colour ? *colour : kBlack, width);
    }
}

void DrawPort::DrawText(const char* characters, int count, int x, int y, Font* font, const Rgb* colour,
                        bool transparent, const Rect* clip) {
    // A font passed in decides the route by its kind; with a null font the port's current kind,
    // gdiText, decides.
    BitmapFont* bitmap = nullptr;
    if (font && !font->IsGdiFont()) {
        bitmap = static_cast<BitmapFont*>(font);
    } else if (!font && !gdiText) {
        bitmap = currentBitmapFont;
    }
    if (bitmap) {
        // The colour is stored in the font itself, which is shared, so a later call with a null
        // colour draws in the last one set.
        if (colour) {
            bitmap->SetColor(*colour);
        }
        bitmap->DrawText(*this, x, y, characters, count, clip);
        return;
    }
    if (!context || (!font && !gdiText)) {
        return;
    }
    const int n = CountOf(characters, count);
    // Declared before the two selections, so the clip is put back last; without a clip the
    // context's own stays in force.
    std::optional<ClipGuard> guard;
    if (clip) {
        guard.emplace(*this, *clip);
    }
    // With a null font this selects nothing and the text uses whatever font the context holds.
    FontSelection fontSelection(this, font);
    TextColorSelection colourSelection(this, colour);
    const bool oldTransparent = context->SetTransparent(transparent);
    context->TextOut(x, y, reinterpret_cast<const uint8_t*>(characters), n);
    context->SetTransparent(oldTransparent);
}

int DrawPort::TextWidth(const char* characters, int count, Font* font) {
    if (!characters) {
        return 0;
    }
    // Only the GDI route needs a context; a bitmap font sums its stored widths.
    const bool gdi = font ? font->IsGdiFont() : gdiText;
    if (gdi) {
        // A GDI font on a port without a context measures nothing (no bitmap font to ask).
        if (!context) {
            return 0;
        }
        FontSelection selection(this, font);
        return context->TextWidth(reinterpret_cast<const uint8_t*>(characters), CountOf(characters, count));
    }
    BitmapFont* bitmap = font ? static_cast<BitmapFont*>(font) : currentBitmapFont;
    return bitmap ? bitmap->TextWidth(characters, count) : 0;
}

// Makes a font current for later calls that pass a null font. A bitmap font changes only the
// port's fields and leaves the GDI font selected in the context.
void DrawPort::SetFont(Font* font) {
    if (!context || !font) {
        return;
    }
    gdiText = font->IsGdiFont();
    if (!gdiText) {
        currentBitmapFont = static_cast<BitmapFont*>(font);
        return;
    }
    currentGdiFont = font;
    platform::GdiFont* replaced = context->SelectFont(font->GdiObject());
    // Only the first replaced font is kept: after selecting A and then B, the saved one is still
    // what the context held before A.
    if (!previousFontSaved) {
        previousGdiFont = replaced;
        previousFontSaved = true;
    }
}

Surface* DrawPort::TargetSurface() const {
    if (surface) {
        return surface;
    }
    return window ? window->CurrentBuffer() : nullptr;
}

// The saved font stays recorded, so a later SetFont does not overwrite it and the destructor can
// select it again.
void DrawPort::RestoreFont() {
    if (context && previousFontSaved) {
        context->SelectFont(previousGdiFont);
    }
    currentGdiFont = nullptr;
}

int DrawPort::Ascent(Font* font) {
    if (font && !font->IsGdiFont()) {
        return font->Ascent(this);
    }
    if (!context) {
        return 0;
    }
    FontSelection selection(this, font);
    const platform::GdiFont* selected = context->SelectedFont();
    // Internal leading is taken off as in Font::Measure, so both give the same figure: ascent 14
    // with leading 3 gives 11.
    return selected ? selected->Metrics().ascent - selected->Metrics().internalLeading : 0;
}

int DrawPort::Descent(Font* font) {
    if (font && !font->IsGdiFont()) {
        return font->Descent(this);
    }
    if (!context) {
        return 0;
    }
    FontSelection selection(this, font);
    const platform::GdiFont* selected = context->SelectedFont();
    return selected ? selected->Metrics().descent : 0;
}

// Draws the text 2^q times larger on an 8-bit sheet, then turns each block of samples into one
// coverage value from 0 to 63. The width is measured on this port; the port argument is not used.
AlphaMask* DrawPort::MakeTextMask(DrawPort*, const char* characters, int count, Font* font, int q) {
    if (q < 0 || q > 3 || !context || !font || !font->IsGdiFont()) {
        return nullptr;
    }
    const int n = CountOf(characters, count);
    // For q = 3 the scale is 8, so each mask pixel gathers 64 samples.
    const int scale = 1 << q;
    const int h = font->height;
    const int w = TextWidth(characters, n, font);
    if (h <= 0 || w <= 0 || n == 0) {
        return nullptr;
    }
    // The enlarged font joins the font list and stays there until FreeAll, so the next mask of
    // this font and scale finds it again.
    Font* big = Font::FindOrCreate(font->faceName.Text(), h * scale, font->style, nullptr, true);
    if (!big) {
        return nullptr;
    }
    // The default kind is global, so it is changed only for making the sheet and put back before
    // any return.
    const SurfaceKind oldKind = theDefaultSurfaceKind;
    theDefaultSurfaceKind = SurfaceKind::DibSection;
    // A DIB always has a colour table: without a current palette black and white need the preset's.
    Palette* colours = CurrentPalette();
    if (!colours) {
        colours = new Palette(PalettePreset::Default);
    }
    Surface* sheet = new Surface(Rect::FromXywh(0, 0, w * scale, h * scale), 8, colours);
    // Balances the reference from CurrentPalette or from the new palette, whichever was taken.
    colours->Release();
    theDefaultSurfaceKind = oldKind;
    // The sampling below reads one byte per pixel, so any other depth is turned away.
    if (sheet->Depth() != 8 || !sheet->HasPixels()) {
        delete sheet;
        return nullptr;
    }
    AlphaMask* mask = new AlphaMask(Rect::FromXywh(0, 0, w, h));
    if (!mask->HasSurface()) {
        delete sheet;
        mask->Release();
        return nullptr;
    }
    int whiteValue = 0;
    {
        DrawPort sheetPort(sheet);
        sheetPort.DrawRect(sheet->Bounds(), &kWhite, nullptr, 0, DrawPortMode::Paint, DrawPortMode::None);
        // White's pixel value depends on the palette, so it is read back from the cleared sheet
        // before text covers it.
        whiteValue = sheet->Row(0)[0];
        // The font was asked for without a port and may be unmeasured, with descent still at -1.
        // The baseline needs the real value: a sheet 128 high with descent 24 puts it at 104.
        big->Measure(&sheetPort);
        sheetPort.DrawText(characters, n, 0, h * scale - big->descent, big, &kBlack, true, nullptr);
    }
    SurfaceLock maskLock(&mask->surface);
    for (int my = 0; my < h; ++my) {
        uint8_t* out = mask->surface.Row(my);
        for (int mx = 0; mx < w; ++mx) {
            int c = 0;
            for (int sy = 0; sy < scale; ++sy) {
                const uint8_t* in = sheet->Row(my * scale + sy) + mx * scale;
                for (int sx = 0; sx < scale; ++sx) {
                    c += in[sx] != whiteValue;
                }
            }
            // Scales the count to 0..63 and lifts faint to strong partial coverage by 5. With q =
            // 3, 32 samples give 2016 >> 6 = 31, then 36; 64 samples give 63. Stopping at 58 keeps
            // the sum within 63.
            int value = (c * 63) >> (2 * q);
            if (value >= 1 && value <= 58) {
                value += 5;
            }
            out[mx] = static_cast<uint8_t>(value);
        }
    }
    delete sheet;
    return mask;
}

ClipGuard::ClipGuard(DrawPort& guarded, const Rect& rect) : port(guarded) {
    DeviceContext* context = port.Context();
    if (!context) {
        return;
    }
    saved = true;
    // Whether a clip existed is kept apart from its box, because the destructor must tell no clip
    // from a clip.
    hadClip = context->GetClipBox(savedBox);
    context->SelectClipRect(&rect);
}

ClipGuard::~ClipGuard() {
    if (!saved || !port.Context()) {
        return;
    }
    // No clip before means no clip after, not a clip of the whole extent.
    port.Context()->SelectClipRect(hadClip ? &savedBox : nullptr);
}

// A port on a handed-in context has neither surface nor window, so nothing is drawn for it.
void DrawSurface(Surface& source, DrawPort& port, const Rect& srcRect, const Rect& dstRect) {
    if (Surface* target = port.TargetSurface()) {
        source.DrawToSurface(*target, srcRect, dstRect);
    } else if (port.Window()) {
        DrawSurfaceToWindow(source, *port.Window(), srcRect, dstRect);
    }
}
