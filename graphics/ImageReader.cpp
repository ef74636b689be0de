/*
 * Takes a picture from a format reader to a chain of surfaces. CreateSurface reads the header,
 * makes the first surface and passes it to ReadFrames, which decodes one layer or, for index -2,
 * every layer in turn into surfaces linked through `next`. Each layer goes through DecodeInto,
 * which calls the reader's own Decode and converts the depth where needed. Readers are found by
 * type code in one static table, whose entries other than the built-in ones can be set by
 * registration.
 */
#include "graphics/ImageReader.h"

#include "graphics/Palette.h"
#include "graphics/PixelConversion.h"
#include "graphics/RixReader.h"

#include <cstdint>

int theImageLoadDepth = 0;

namespace {

// Readers give rects from file data, so the sizes are taken in 64 bits and an unrepresentable or
// inside-out one becomes empty.
Rect Normalised(const Rect& r) {
    // Left -1 and right 2147483647 make a width of 2147483648, which does not fit 32 bits, so the
    // result is empty. A usable rect is moved to 0, 0.
    const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) {
        return Rect{};
    }
    return Rect::FromXywh(0, 0, int32_t(w), int32_t(h));
}

struct ReaderEntry {
    TypeCode type;
    ImageReaderMaker maker;
};

ImageReader* MakeRix(Stream* stream) {
    return new RixReader(stream);
}

// A null maker marks a known type that has no reader until RegisterImageReader supplies one.
ReaderEntry theReaders[] = {
    {TypeCode("RIW "), MakeRix}, {TypeCode("RIX "), MakeRix}, {TypeCode("TPIC"), nullptr},
    {TypeCode("JPEG"), nullptr}, {TypeCode("8BIM"), nullptr}, {TypeCode(".BMP"), nullptr},
    {TypeCode("PICT"), nullptr}, {TypeCode("GIFf"), nullptr},
};

} // namespace

ImageReader::~ImageReader() {
    if (palette) {
        palette->Release();
    }
}

void ImageReader::GetBounds(Rect* out, int) {
    *out = Rect::FromXywh(0, 0, width, height);
}

int ImageReader::Width(int) {
    return width;
}

int ImageReader::Height(int) {
    return height;
}

// The reader keeps one count of the palette and the caller gets another to release. A cached
// palette whose count no longer matches `colorCount` is dropped, and more than 256 colours are cut
// to 256.
Palette* ImageReader::GetPalette(bool rebuild) {
    if (palette && (rebuild || palette->Count() != colorCount)) {
        palette->Release();
        palette = nullptr;
    }
    if (!palette && colorCount > 0) {
        palette = new Palette(colorTable, colorCount > 256 ? 256 : colorCount);
    }
    if (palette) {
        palette->AddRef();
    }
    return palette;
}

Surface* ImageReader::CreateSurface(int flags, int index, int selector) {
    if (ReadHeader() != 0) {
        return nullptr;
    }
    Rect bounds;
    // Index -2 asks for all layers, so the first surface is sized by layer 0.
    GetBounds(&bounds, index == -2 ? 0 : index);
    bounds = Normalised(bounds);
    if (bounds.IsEmpty()) {
        return nullptr;
    }
    Palette* pal = (flags & LoadFlag::Palettes) ? GetPalette(false) : nullptr;
    const int loadDepth = theImageLoadDepth == -1 ? depth : theImageLoadDepth;
    auto* surface = new Surface(bounds, loadDepth, pal, SurfaceKind::Default, DefaultFormat);
    if (pal) {
        // Gives back the count GetPalette raised; the reader still holds its own.
        pal->Release();
    }
    // The header has been read above, hence the false. Should a later layer fail, the whole chain
    // goes, so the caller gets all the layers asked for or null.
    if (!surface->HasPixels() || ReadFrames(surface, flags, index, selector, false) != 0) {
        DeleteSurfaceChain(surface);
        return nullptr;
    }
    return surface;
}

// Decodes one layer into the surface, through a temporary at the reader's depth when the depths
// differ.
int ImageReader::DecodeInto(Surface& surface, int flags, int index, int selector) {
    // A depth below 1 means the reader has not given one, so it decodes straight into the target.
    if (depth < 1 || depth == surface.Depth()) {
        return Decode(surface, flags, index, selector);
    }
    Palette* pal = surface.PaletteAttachment();
    Surface temp(surface.Bounds(), depth, pal, SurfaceKind::Memory, format);
    if (!temp.HasPixels()) {
        return -1;
    }
    const int result = Decode(temp, flags, index, selector);
    if (result == 0) {
        // The temporary is gone on return, so its draw mode, offset and visibility are carried
        // over along with the pixels.
        surface.SetDrawMode(temp.Mode());
        CopyPixels(temp, surface, nullptr, nullptr);
        surface.offset = temp.offset;
        surface.visible = temp.visible;
    }
    return result;
}

// With index -2 and three layers, this decodes 0, 1 and 2 and adds two surfaces. The count is
// tested after decoding, so at least one layer is tried. On failure the surfaces added so far stay
// linked to `first` for the caller to delete.
int ImageReader::ReadFrames(Surface* first, int flags, int index, int selector, bool readHeaderFirst) {
    if (!first) {
        return -1;
    }
    if (readHeaderFirst) {
        const int header = ReadHeader();
        if (header != 0) {
            return header;
        }
    }
    Surface* current = first;
    for (int i = index == -2 ? 0 : index;;) {
        const int result = DecodeInto(*current, flags, i, selector);
        ++i;
        if (result != 0 || index != -2 || i >= layerCount) {
            return result;
        }
        Rect bounds;
        GetBounds(&bounds, i);
        // Later layers take the first surface's format as well as its depth, so that every layer of
        // a picture draws the same way.
        auto* next = new Surface(Normalised(bounds), first->Depth(), first->PaletteAttachment(),
                                 SurfaceKind::Memory, first->Format());
        // Linked before its pixels are checked, so that a surface without them is still deleted
        // with the chain.
        current->next = next;
        if (!next->HasPixels()) {
            return -1;
        }
        current = next;
    }
}

void DeleteSurfaceChain(Surface* first) {
    while (first) {
        Surface* next = static_cast<Surface*>(first->next);
        // Unlinked first, so the surface being deleted no longer refers to the rest of the chain.
        first->next = nullptr;
        delete first;
        first = next;
    }
}

ImageReader* CreateImageReader(Stream* stream, TypeCode type) {
    for (const ReaderEntry& e : theReaders) {
        if (e.type == type) {
            return e.maker ? e.maker(stream) : nullptr;
        }
    }
    return nullptr;
}

bool RegisterImageReader(TypeCode type, ImageReaderMaker maker) {
    for (ReaderEntry& e : theReaders) {
        // Entries served by MakeRix are fixed. Others may be set again, and a null maker makes
        // CreateImageReader answer null for the type.
        if (e.type == type && e.maker != MakeRix) {
            e.maker = maker;
            return true;
        }
    }
    return false;
}
