// Raw pixel rows as readers hand them over: a header picks the surface and the rows' description
// (sizes, depth, format, row order) as a file header would, the rest is the rows. They are read into
// the surface, converted to another depth under some dither mode and key, and drawn with odd rects.
// Alpha maps of any size and offset may hang on both surfaces. Nothing may read or write outside a
// block, whatever the sizes say.
#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "fuzz/FuzzInputFile.h"
#include "graphics/AlphaMask.h"
#include "graphics/Dither.h"
#include "graphics/Palette.h"
#include "graphics/PixelConversion.h"
#include "graphics/Surface.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Header {
    const uint8_t* p;
    size_t left;
    int Byte() {
        if (!left) {
            return 0;
        }
        --left;
        return *p++;
    }
    int Short() { return int16_t(Byte() | Byte() << 8); }
};

const int kDepths[] = {8, 15, 16, 24, 32, 12};
const int kFormats[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x8003, 0x8004, 0x8008};

Rect MakeRect(Header& h) {
    Rect r;
    r.left = h.Short() % 40;
    r.top = h.Short() % 40;
    r.right = r.left + h.Byte() % 48;
    r.bottom = r.top + h.Byte() % 48;
    return r;
}

// Half the time an alpha map of its own size, offset and values: the draws must stay inside it.
AlphaMask* MakeMask(Header& h) {
    if (!(h.Byte() & 1)) {
        return nullptr;
    }
    const int width = 1 + h.Byte() % 48, height = 1 + h.Byte() % 48;
    AlphaMask* mask = new AlphaMask(Rect::FromXywh(0, 0, width, height));
    mask->xOffset = h.Short() % 48;
    mask->yOffset = h.Short() % 48;
    const int value = h.Byte();
    for (int y = 0; y < mask->surface.Height(); ++y) {
        for (int x = 0; x < width; ++x) {
            mask->surface.Row(y)[x] = uint8_t(value + x * y);
        }
    }
    return mask;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Palette* palette = new Palette(PalettePreset::Default);
    Header h{data, size};
    const int width = 1 + h.Byte() % 40, height = 1 + h.Byte() % 40;
    const int depth = kDepths[h.Byte() % 5];
    const SurfaceKind kind = h.Byte() & 1 ? SurfaceKind::DibSection : SurfaceKind::Memory;
    const PixelFormat format = PixelFormat(kFormats[h.Byte() % 14]);
    const int dataWidth = h.Short(), dataRows = h.Short(), dataRowBytes = h.Short() * 4 + h.Byte() % 4;
    const int dataDepth = kDepths[h.Byte() % 6];
    const PixelFormat dataFormat = PixelFormat(kFormats[h.Byte() % 14]);
    const bool bottomUp = h.Byte() & 1;
    const int targetDepth = kDepths[h.Byte() % 5];
    theDitherMode = DitherMode(h.Byte() % 5);
    theDirectDitherMode = DitherMode(h.Byte() % 5);
    DrawMode mode;
    mode.flags = h.Byte() % 32 & ~(DrawModeFlag::AlphaMap | DrawModeFlag::Mask);
    mode.level = uint8_t(h.Byte() % 64);
    mode.keyIndex = uint8_t(h.Byte());
    mode.keyColor = Rgb{uint8_t(h.Byte()), uint8_t(h.Byte()), uint8_t(h.Byte())};
    const Rect srcRect = MakeRect(h), dstRect = MakeRect(h);
    AlphaMask* srcMask = MakeMask(h);
    AlphaMask* dstMask = MakeMask(h);
    if (srcMask) {
        mode.SetAlphaMask(srcMask);
        srcMask->Release();
    }

    const FuzzInputFile input("tessra-fuzz-pixels", "raw", h.p, h.left);
    if (!input.Written()) {
        if (dstMask) {
            dstMask->Release();
        }
        return 0;
    }

    Surface surface(Rect::FromXywh(0, 0, width, height), depth, palette, kind, format);
    Stream stream(FileSpec(String(input.CPath())), TypeCode(), TypeCode());
    if (stream.File() && stream.File()->Open(FileAccessRead)) {
        surface.ReadPixels(stream, dataWidth, dataRows, dataRowBytes, dataDepth, dataFormat, bottomUp);
    }
    surface.SetDrawMode(mode);
    // Set directly, so that a map of another size than its surface stays on.
    if (srcMask) {
        surface.SetAlphaMask(srcMask);
    }
    Surface target(Rect::FromXywh(0, 0, width + 2, height + 3), targetDepth, palette, kind);
    if (dstMask) {
        target.SetAlphaMask(dstMask);
        dstMask->Release();
    }
    CopyPixels(surface, target, &srcRect, &dstRect);
    surface.DrawToSurface(target, srcRect, dstRect);
    target.DrawToSurface(surface, dstRect, srcRect);
    surface.HitTest(srcRect.left, srcRect.top);
    return 0;
}
