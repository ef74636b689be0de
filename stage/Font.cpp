/*
 * Keeps all fonts on one linked list and finds or makes them by face, height and style, or by
 * resource id. A GDI font wraps a system rasteriser. A bitmap font holds its glyphs side by side
 * in one picture, loaded from the container or rendered once from a GDI font through
 * DrawPort::MakeTextMask. Its text is drawn by cutting each glyph's columns out of that strip and
 * passing them to DrawSurface. The selection guards at the end change a port's font or text colour
 * for a scope and then put the old state back.
 */
#include "stage/Font.h"

#include "framework/MsfFile.h"
#include "framework/Stream.h"
#include "graphics/AlphaMask.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "platform/GdiFont.h"
#include "stage/DeviceContext.h"
#include "stage/DrawPort.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

Font* theFontList = nullptr;

const TypeCode kRix("RIX ");
const TypeCode kRax("RAX ");
const TypeCode kFontType("FONT");
const TypeCode kRdx("RDX ");

} // namespace

// Every font, temporary ones included, is on the list from here until its destructor. The id is
// cut to 16 bits, and FromResource cuts its argument the same way before comparing.
Font::Font(const char* face, int fontHeight, int fontStyle, int id)
    : faceName(face ? face : ""), height(fontHeight), style(fontStyle), resourceId(static_cast<int16_t>(id)) {
    next = theFontList;
    theFontList = this;
}

// Walks the links rather than the fonts, so the head and a middle entry are unlinked by the same
// assignment.
Font::~Font() {
    for (Font** link = &theFontList; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

Font* Font::First() {
    return theFontList;
}

Font* Font::CreateGdiFont(const char* face, int fontHeight, int fontStyle) {
    Font* font = new Font(face, fontHeight, fontStyle, 0);
    platform::FontRequest request;
    request.face = face;
    request.height = fontHeight;
    request.weight = (fontStyle & FontStyle::Bold) ? 700 : 400;
    request.italic = (fontStyle & FontStyle::Italic) != 0;
    request.underline = (fontStyle & FontStyle::Underline) != 0;
    // The rasteriser may be null for a face the system cannot give. The font is still listed, so
    // the next search finds it instead of trying again.
    font->gdiObject = platform::GdiFont::Create(request);
    return font;
}

// Face, height and style must match exactly, with letter case counting. A bitmap font is rendered
// from a GDI font of the same description, taken from the list or made for the purpose.
Font* Font::FindOrCreate(const char* face, int fontHeight, int fontStyle, DrawPort* port, bool gdi) {
    if (!face) {
        return nullptr;
    }
    Font* source = nullptr;
    Font* found = nullptr;
    for (Font* f = theFontList; f; f = f->next) {
        if (f->style != fontStyle || f->height != fontHeight || std::strcmp(f->faceName.Text(), face) != 0) {
            continue;
        }
        if (f->IsGdiFont() == gdi) {
            found = f;
            break;
        }
        // Remembers a GDI twin while the search for a bitmap font goes on, so that no second one
        // has to be made.
        if (!gdi && f->IsGdiFont() && !source) {
            source = f;
        }
    }
    if (found) {
        // Has an effect only on GDI fonts, since bitmap fonts are marked as measured when built.
        if (port) {
            found->Measure(port);
        }
        return found;
    }
    if (gdi) {
        Font* font = CreateGdiFont(face, fontHeight, fontStyle);
        if (port) {
            font->Measure(port);
        }
        return font;
    }
    bool madeSource = false;
    if (!source) {
        source = CreateGdiFont(face, fontHeight, fontStyle);
        madeSource = true;
    }
    BitmapFont* bitmap = new BitmapFont(*source);
    // The bitmap font has copied the metrics and rendered the glyphs and keeps no pointer to its
    // source, so a temporary source can go.
    if (madeSource) {
        delete source;
    }
    return bitmap;
}

BitmapFont* Font::FromResource(int id, int metricsId) {
    // Fonts that come from no resource carry id 0, so a search for 0 could return a rendered font.
    if (id == 0) {
        return nullptr;
    }
    for (Font* f = theFontList; f; f = f->next) {
        // The metrics id takes no part in the match: a second request with other metrics gets the
        // font already loaded. The cast matters above 32767, where 40000 is stored as -25536.
        if (!f->IsGdiFont() && f->resourceId == static_cast<int16_t>(id)) {
            return static_cast<BitmapFont*>(f);
        }
    }
    // A font whose glyphs fail to load is returned and listed too; it has no picture and draws
    // nothing.
    return new BitmapFont(id, metricsId);
}

void Font::FreeAll() {
    // Each destructor moves the head on to the next font, which is what ends this loop.
    while (theFontList) {
        delete theFontList;
    }
}

void Font::Measure(DrawPort*) {
    if (measured) {
        return;
    }
    // A system font's metrics come from its rasteriser, so no context is needed for them; a font
    // measured first on a port without one would otherwise keep zero metrics for good.
    measured = true;
    if (!gdiObject) {
        // Zeros replace the initial -1, so callers can use the values in sums.
        ascent = 0;
        descent = 0;
        return;
    }
    for (int c = 0; c < 256; ++c) {
        // Widths are stored as bytes, so a wider character is capped at 255 rather than wrapped.
        widths[c] = static_cast<uint8_t>(std::min(gdiObject->CharWidth(static_cast<uint8_t>(c)), 255));
    }
    const platform::FontMetrics& m = gdiObject->Metrics();
    ascent = static_cast<int16_t>(m.ascent - m.internalLeading);
    descent = static_cast<int16_t>(m.descent);
}

int Font::Ascent(DrawPort* port) {
    Measure(port);
    return ascent;
}

int Font::Descent(DrawPort* port) {
    Measure(port);
    return descent;
}

const uint8_t* Font::CharWidths(DrawPort* port) {
    Measure(port);
    return widths;
}

// ---- bitmap fonts ----

BitmapFont::BitmapFont(int id, int metricsId) : Font("", 0, 0, id) {
    // Keeps Font::Measure from running later: with no rasteriser it would overwrite the loaded
    // ascent and descent with zeros.
    measured = true;
    ascent = 0;
    descent = 0;
    if (!LoadGlyphs(id)) {
        return;
    }
    // The height comes from the picture, as the metrics entry holds none.
    height = glyphs->Height();
    LoadMetrics(metricsId != 0 ? metricsId : id);
    // Must follow LoadMetrics, because the positions are sums of the widths.
    ComputePositions();
}

bool BitmapFont::LoadGlyphs(int id) {
    if (!theMsfFile) {
        return false;
    }
    MsfEntry entry;
    // The type is checked again on the entry found, so a hit of another type leads on to the
    // coverage lookup.
    if (!theMsfFile->FindEntry(static_cast<uint16_t>(id), &entry, kRix)) {
        return false;
    }
    if (entry.type == kRix) {
        glyphs = new PictureResource(id);
    } else if (theMsfFile->FindEntry(static_cast<uint16_t>(id), &entry, kRax) && entry.type == kRax) {
        AlphaMask* mask = new AlphaMask(id);
        if (mask->HasSurface()) {
            // The picture is one solid colour as large as the mask, and the mask decides where it
            // shows. SetColor later recolours the glyphs by changing that one colour.
            glyphs = new PictureResource(mask->Bounds(), Rgb{0, 0, 0});
            DrawMode mode;
            mode.SetAlphaMask(mask);
            glyphs->FirstSurface()->SetDrawMode(mode);
        }
        mask->Release();
    }
    // Leaves glyphs either null or with a first surface, so a half-loaded picture is never kept.
    if (glyphs && (!glyphs->valid || !glyphs->FirstSurface())) {
        glyphs->Release();
        glyphs = nullptr;
    }
    return glyphs != nullptr;
}

// Relies on LoadGlyphs having succeeded, which proves that the container is open. On a missing or
// short entry the widths stay 0 and text in this font draws nothing.
void BitmapFont::LoadMetrics(int id) {
    Stream stream;
    TypeCode type = kFontType;
    if (!theMsfFile->OpenEntry(static_cast<uint16_t>(id), stream, &type) ||
        (type != kFontType && type != kRdx)) {
        return;
    }
    // The entry starts with ascent, descent and 256 widths: 258 shorts, or 516 bytes.
    int16_t values[258] = {};
    int count = 258;
    if (stream.ReadShorts(values, &count) != 516 || count != 258) {
        return;
    }
    ascent = values[0];
    descent = values[1];
    for (int c = 0; c < 256; ++c) {
        widths[c] = static_cast<uint8_t>(values[2 + c]);
    }
    // Only this type is read further for a face name and style, which then let FindOrCreate find
    // the font by description.
    if (type == kFontType) {
        String face;
        int16_t styleBits = 0;
        if (stream.ReadString(face) >= 4) {
            faceName.AssignText(face.Text());
            if (stream.ReadShort(&styleBits) == 2) {
                style = styleBits;
            }
        }
    }
}

void BitmapFont::ComputePositions() {
    // u16 positions: a strip wider than 65535 pixels would wrap, so the sum is capped.
    int x = 0;
    for (int c = 0; c < 256; ++c) {
        // Each glyph starts where the one before it ends: widths 5, 7 and 6 give positions 0, 5
        // and 12.
        positions[c] = static_cast<uint16_t>(std::min(x, 0xFFFF));
        x += widths[c];
    }
}

BitmapFont::BitmapFont(Font& source) : Font(source.faceName.Text(), source.height, source.style, 0) {
    measured = true;
    const SurfaceKind oldKind = theDefaultSurfaceKind;
    theDefaultSurfaceKind = SurfaceKind::DibSection;
    // This one-pixel surface exists only to give the port a context for measuring; nothing is
    // drawn on it.
    Surface* probe = new Surface(Rect::FromXywh(0, 0, 1, 1), 8);
    theDefaultSurfaceKind = oldKind;
    int total = 0;
    {
        DrawPort port(probe);
        ascent = static_cast<int16_t>(source.Ascent(&port));
        descent = static_cast<int16_t>(source.Descent(&port));
        for (int c = 0; c < 256; ++c) {
            const char ch = static_cast<char>(c);
            positions[c] = static_cast<uint16_t>(std::min(total, 0xFFFF));
            // CountOf stops at a NUL, so character 0 is measured as empty text, and the rendering
            // loop below starts at 1.
            widths[c] = static_cast<uint8_t>(std::min(port.TextWidth(&ch, 1, &source), 255));
            total += widths[c];
        }
        // Without any height or width there is no strip to make, and the font stays without
        // glyphs.
        if (height > 0 && total > 0) {
            AlphaMask* strip = new AlphaMask(Rect::FromXywh(0, 0, total, height));
            if (strip->HasSurface()) {
                SurfaceLock stripLock(&strip->surface);
                for (int c = 1; c < 256; ++c) {
                    if (widths[c] == 0) {
                        continue;
                    }
                    const char ch = static_cast<char>(c);
                    // The last argument asks for 8 x 8 samples per pixel. A character that yields
                    // no mask is skipped but keeps its width in the strip.
                    AlphaMask* glyph = port.MakeTextMask(&port, &ch, 1, &source, 3);
                    if (!glyph) {
                        continue;
                    }
                    {
                        SurfaceLock glyphLock(&glyph->surface);
                        // The stored width is capped and the mask's is not, so the smaller one is
                        // copied; more would run into the next glyph's columns.
                        const int columns = std::min<int>(widths[c], glyph->surface.Width());
                        const int rows = std::min(height, glyph->surface.Height());
                        for (int y = 0; y < rows; ++y) {
                            std::memcpy(strip->surface.Row(y) + positions[c], glyph->surface.Row(y), columns);
                        }
                    }
                    glyph->Release();
                }
                glyphs = new PictureResource(strip->Bounds(), Rgb{0, 0, 0});
                DrawMode mode;
                mode.SetAlphaMask(strip);
                glyphs->FirstSurface()->SetDrawMode(mode);
            }
            strip->Release();
        }
    }
    // Comes after the block above, because the port in it holds a lock on this surface until it
    // ends.
    delete probe;
}

BitmapFont::~BitmapFont() {
    if (glyphs) {
        glyphs->Release();
    }
}

int BitmapFont::TextWidth(const char* characters, int count) {
    if (!characters) {
        return 0;
    }
    int sum = 0;
    for (int i = 0; i < count && characters[i] != '\0'; ++i) {
        // The cast keeps characters above 127 from becoming negative indexes where char is signed.
        sum += widths[static_cast<uint8_t>(characters[i])];
    }
    return sum;
}

void BitmapFont::SetColor(const Rgb& colour) {
    Surface* s = glyphs ? glyphs->FirstSurface() : nullptr;
    // Only a solid surface behind a coverage mask is recoloured; a picture with its own colours is
    // left as it is.
    if (s && s->IsSolid() && s->Mode().AlphaMaskAttachment()) {
        s->solidColor = colour;
    }
}

namespace {

bool FitsInt(int64_t v) {
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

} // namespace

// Moves from left to right from the baseline point, copying one glyph at a time and trimming
// source and target alike where the clip cuts.
void BitmapFont::DrawText(DrawPort& port, int x, int y, const char* characters, int count, const Rect* clip) {
    Surface* s = glyphs ? glyphs->FirstSurface() : nullptr;
    if (!s || !characters) {
        return;
    }
    // In 64 bits: text placed near the ends of the int range must not wrap onto the target.
    const int64_t top = int64_t(y) - ascent;
    const int64_t bottom = top + height;
    // Nothing lies above or left of a target's origin.
    if (!FitsInt(top) || !FitsInt(bottom) || bottom <= 0) {
        return;
    }
    if (clip) {
        const int64_t right = int64_t(x) + TextWidth(characters, count);
        // Text that lies wholly inside the clip needs no trimming, so the clip is dropped for the
        // whole loop.
        if (top >= clip->top && bottom <= clip->bottom && x >= clip->left && right <= clip->right) {
            clip = nullptr;
        }
    }
    SurfaceLock lock(s);
    int64_t at = x;
    for (int i = 0; i < count && characters[i] != '\0'; ++i) {
        const uint8_t c = static_cast<uint8_t>(characters[i]);
        const int w = widths[c];
        if (w == 0) {
            continue;
        }
        // Positions only grow, so once one is past the clip's right edge or the int range no later
        // glyph can show.
        if ((clip && clip->right < at) || !FitsInt(at + w)) {
            break;
        }
        const int left = static_cast<int>(at);
        Rect src = Rect::FromXywh(positions[c], 0, w, height);
        Rect dst = Rect::FromLtrb(left, static_cast<int>(top), left + w, static_cast<int>(bottom));
        // Advances before the skips below, so a hidden glyph still takes up its width.
        at += w;
        if (dst.right <= 0) {
            continue;
        }
        if (clip) {
            const Rect cut =
                Rect::FromLtrb(std::max(dst.left, clip->left), std::max(dst.top, clip->top),
                               std::min(dst.right, clip->right), std::min(dst.bottom, clip->bottom));
            if (cut.IsEmpty()) {
                continue;
            }
            // Each side moves by what the clip cuts off, a glyph's size at most; the coordinates
            // themselves may lie near the end of the int range.
            src = Rect::FromLtrb(src.left + (cut.left - dst.left), src.top + (cut.top - dst.top),
                                 src.right - (dst.right - cut.right), src.bottom - (dst.bottom - cut.bottom));
            dst = cut;
        }
        DrawSurface(*s, port, src, dst);
    }
}

// ---- selections ----

FontSelection::FontSelection(DrawPort* on, Font* selectedFont) : port(on), font(selectedFont) {
    // A null font or a port without a context makes the guard do nothing, in the destructor as
    // well.
    if (!port || !port->Context() || !font) {
        return;
    }
    selected = true;
    previousGdiText = port->gdiText;
    if (font->IsGdiFont()) {
        // Goes past SetFont on purpose of scope: the port's current GDI font and its saved
        // original font are left untouched.
        previousObject = port->Context()->SelectFont(font->GdiObject());
        port->gdiText = true;
    } else {
        // Both are saved before SetFont, which overwrites the current bitmap font.
        previousBitmapFont = port->currentBitmapFont;
        previousGdiFont = port->currentGdiFont;
        port->SetFont(font);
    }
}

FontSelection::~FontSelection() {
    if (!selected) {
        return;
    }
    if (font->IsGdiFont()) {
        port->Context()->SelectFont(previousObject);
    } else {
        port->currentBitmapFont = previousBitmapFont;
        port->currentGdiFont = previousGdiFont;
    }
    port->gdiText = previousGdiText;
}

TextColorSelection::TextColorSelection(DrawPort* on, const Rgb* wanted) : port(on) {
    // With a null colour the context keeps its text colour and nothing is restored later.
    if (!port || !port->Context() || !wanted) {
        return;
    }
    set = true;
    colour = *wanted;
    previous = port->Context()->SetTextColor(colour);
}

TextColorSelection::~TextColorSelection() {
    if (set) {
        port->Context()->SetTextColor(previous);
    }
}
