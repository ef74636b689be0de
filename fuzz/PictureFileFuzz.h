#pragma once

// The body of the picture file fuzz targets: the input is written as a file of one picture type and
// loaded through the reader factory as a picture named by path is, at the depths the program uses
// and at the file's own, as layers and composed. Nothing may read or write outside its buffers.

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "fuzz/FuzzInputFile.h"
#include "graphics/ImageReader.h"
#include "graphics/Palette.h"
#include "graphics/PictureResource.h"
#include "imagefiles/ImageFileReaders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

inline int FuzzPictureFile(const uint8_t* data, size_t size, const char* extension) {
    static bool ready = false;
    if (!ready) {
        RegisterImageFileReaders();
        theDefaultSurfaceKind = SurfaceKind::Memory;
        Palette* screen = new Palette(PalettePreset::Default);
        SetCurrentPalette(screen);
        screen->Release();
        ready = true;
    }
    const FuzzInputFile input("tessra-fuzz-picture", extension, data, size);
    if (!input.Written()) {
        return 0;
    }
    const std::string& path = input.Path();
    // Headers are always read; pictures that claim more pixels than a run can decode quickly are not
    // decoded (their allocation alone would take the time).
    {
        Stream stream(FileSpec(String(path.c_str())), TypeCode::Unknown, TypeCode::Unknown);
        if (!stream.File() || !stream.File()->Open(FileAccessRead)) {
            return 0;
        }
        FileSpec file{String(path.c_str())};
        std::unique_ptr<ImageReader> reader(
            CreateImageReader(&stream, file.TypeFromExtension(TypeGroup::Picture)));
        if (!reader || reader->ReadHeader() != 0) {
            return 0;
        }
        int64_t pixels = 0;
        for (int i = -1; i < reader->layerCount && i < 64; ++i) {
            Rect r;
            reader->GetBounds(&r, i);
            pixels += std::max<int64_t>(0, int64_t(r.right) - r.left) *
                      std::max<int64_t>(0, int64_t(r.bottom) - r.top);
        }
        if (reader->layerCount > 64 || pixels > (int64_t(1) << 20)) {
            return 0;
        }
    }
    struct Load {
        int depth, flags, index;
    };
    const Load loads[] = {
        {15, 0, -4}, {-1, LoadFlag::Pixels | LoadFlag::Palettes, -1}, {8, 0, -1}, {32, 0, -4}};
    for (const Load& l : loads) {
        theImageLoadDepth = l.depth;
        PictureResource picture(FileSpec(String(path.c_str())), TypeCode::Unknown, l.flags, l.index);
        if (const Surface* s = picture.FirstSurface()) {
            // Touch the corners: the surface must be as large as it says.
            volatile uint8_t sink = s->Row(0)[0];
            sink = s->Row(s->Height() - 1)[s->RowBytes() - 1];
            (void)sink;
        }
    }
    return 0;
}
