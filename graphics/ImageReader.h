#pragma once

#include "framework/Geometry.h"
#include "framework/Rgb.h"
#include "framework/TypeCode.h"
#include "graphics/Surface.h"

#include <cstdint>

class Palette;
class Stream;

// The load flags a picture hands its reader; readers may give further bits a meaning of their own.
namespace LoadFlag {
enum : int {
    Pixels = 1,
    AlphaMasks = 2,
    Palettes = 4,
    MaskImages = 0x40,
};
}

// The depth at which pictures are loaded: 0 takes the main window buffer's depth and format, -1 keeps
// each file's own depth.
extern int theImageLoadDepth;

// A reader made for one stream by CreateImageReader; it lives for one load.
class ImageReader {
public:
    explicit ImageReader(Stream* stream) : stream(stream) {}
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;
    // Releases the palette.
    virtual ~ImageReader();
    // Reads the header and fills the fields below; 0 on success.
    virtual int ReadHeader() = 0;
    // Decodes into the target; 0 on success. Without LoadFlag::Pixels in flags the call only checks.
    virtual int Decode(Surface& target, int flags, int index, int selector) = 0;
    virtual void GetBounds(Rect* out, int index);
    virtual int Width(int index);
    virtual int Height(int index);

    // The first surface of a chain, one per layer (or one for a given index); null on failure. The
    // caller owns the chain.
    Surface* CreateSurface(int flags, int index, int selector);
    // Decodes every layer (or the one asked for) into `first` and surfaces linked after it.
    int ReadFrames(Surface* first, int flags, int index, int selector, bool readHeaderFirst);
    // The palette of the colour table, with its count raised; null without colours.
    Palette* GetPalette(bool rebuild);

    Stream* stream; // not owned
    Palette* palette = nullptr;
    Rgb colorTable[256]{};
    int32_t colorCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    PixelFormat format = NoFormat;
    int32_t layerCount = 1;
    int32_t frameCount = 1;

private:
    int DecodeInto(Surface& surface, int flags, int index, int selector);
};

// Deletes every surface of a chain that a reader made.
void DeleteSurfaceChain(Surface* first);

using ImageReaderMaker = ImageReader* (*)(Stream* stream);

// A new reader for the type, or null. 'RIX ' and 'RIW ' are built in; the readers of the other picture
// types ('TPIC', 'JPEG', '8BIM', '.BMP', 'PICT', 'GIFf') are registered by their subsystem.
ImageReader* CreateImageReader(Stream* stream, TypeCode type);
// Installs the maker for one of the registered types; false for any other type.
bool RegisterImageReader(TypeCode type, ImageReaderMaker maker);
