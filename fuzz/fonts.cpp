// Bitmap fonts on arbitrary bytes: the input is a container; every entry id is loaded as a font
// resource (glyphs from 'RIX ' or 'RAX ', metrics from 'FONT' or 'RDX ' of the same id), measured and
// drawn into a small surface with and without a clip, and at the ends of the coordinate range. Nothing
// may read outside its buffers.
#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/String.h"
#include "fuzz/FuzzInputFile.h"
#include "graphics/Palette.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "stage/DrawPort.h"
#include "stage/Font.h"
#include "stage/StageStartup.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

// Glyph strips as wide as a surface may be are valid but slow: draw only modest ones.
bool Modest(BitmapFont* font) {
    Surface* s = font->glyphs ? font->glyphs->FirstSurface() : nullptr;
    return s && int64_t(s->Width()) * s->Height() <= (1 << 20);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStage();
    Palette* palette = new Palette(PalettePreset::Default);
    SetCurrentPalette(palette);
    palette->Release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) {
        return 0;
    }
    const FuzzInputFile input("tessra-fuzz-fonts", "msf", data, size);
    if (!input.Written() || !theMsfFile->Open(FileSpec(String(input.CPath())))) {
        return 0;
    }
    static const char text[] = "The quick \xE9t\xE9 \x95 fox\0hidden";
    Surface target(Rect::FromXywh(0, 0, 120, 40), 15, nullptr, SurfaceKind::DibSection);
    for (int i = 0; i < theMsfFile->Count() && i < 16; ++i) {
        const MsfEntry* entry = theMsfFile->EntryAt(i);
        BitmapFont* font = entry ? Font::FromResource(entry->id, 0) : nullptr;
        if (!font) {
            continue;
        }
        font->TextWidth(text, sizeof text);
        if (!Modest(font)) {
            continue;
        }
        const Rgb colour{200, 40, 90};
        DrawPort port(&target);
        port.DrawText(text, sizeof text, -3, 20, font, &colour, true, nullptr);
        const Rect clip = Rect::FromLtrb(10, 5, 70, 30);
        port.DrawText(text, sizeof text, 4, 25, font, &colour, true, &clip);
        // Text placed at the ends of the coordinate range, with a clip as wide as that range.
        const int lo = std::numeric_limits<int>::min();
        const int hi = std::numeric_limits<int>::max();
        const Rect everywhere = Rect::FromLtrb(lo, lo, hi, hi);
        port.DrawText(text, sizeof text, hi - 7, 20, font, &colour, true, &everywhere);
        port.DrawText(text, sizeof text, lo + 1, lo + 3, font, &colour, true, &everywhere);
        port.DrawText(text, sizeof text, -200, hi, font, &colour, true, nullptr);
    }
    Font::FreeAll();
    theMsfFile->Close();
    return 0;
}
