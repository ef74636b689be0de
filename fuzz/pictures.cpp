// Picture entries on arbitrary bytes: the input is a container; every entry is loaded as a layered
// picture (one surface per layer, and composed), an alpha map and a palette, so that records naming
// other entries (alpha maps, mask pictures) resolve inside it. Nothing may read outside its buffers.
#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "fuzz/FuzzInputFile.h"
#include "graphics/AlphaMask.h"
#include "graphics/ImageReader.h"
#include "graphics/Palette.h"
#include "graphics/PaletteReader.h"
#include "graphics/PictureResource.h"
#include "graphics/RixReader.h"

#include <cstddef>
#include <cstdint>

namespace {

void LoadPalette(uint16_t id) {
    Stream stream;
    TypeCode type("RCX ");
    if (!theMsfFile->OpenEntry(id, stream, &type)) {
        return;
    }
    if (PaletteReader* reader = CreatePaletteReader(&stream, TypeCode("RCX "))) {
        Palette* palette = new Palette();
        reader->Load(*palette, PaletteFlag::Entries | PaletteFlag::InverseTable | PaletteFlag::LevelTable);
        delete reader;
        palette->Release();
    }
}

// What a picture's layers would cost: their total area and their union's. A few bytes can describe
// layers as large as a surface may be; such pictures are valid but too slow to convert or compose on
// every run, so they are only loaded as they are.
struct Cost {
    int64_t layers = 0;
    int64_t composed = 0;
};

Cost PictureCost(uint16_t id) {
    Cost cost;
    Stream stream;
    TypeCode type("RIX ");
    if (!theMsfFile->OpenEntry(id, stream, &type)) {
        return cost;
    }
    RixReader reader(&stream);
    if (reader.ReadHeader() == 0) {
        for (const RixRecord& r : reader.Records()) {
            cost.layers += int64_t(r.Rows()) * (r.width > 0 ? r.width : 0);
        }
        cost.composed = int64_t(reader.width) * reader.height;
    }
    return cost;
}

} // namespace

// One current palette with its tables made once, so that the surfaces of every run share it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Palette* palette = new Palette(PalettePreset::Default);
    palette->InverseTable();
    palette->LevelTable();
    SetCurrentPalette(palette);
    palette->Release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInputFile input("tessra-fuzz-pictures", "msf", data, size);
    if (!input.Written() || !theMsfFile->Open(FileSpec(String(input.CPath())))) {
        return 0;
    }
    const int count = theMsfFile->Count() < 8 ? theMsfFile->Count() : 8;
    for (int i = 0; i < count; ++i) {
        const MsfEntry* entry = theMsfFile->EntryAt(i);
        if (!entry) {
            continue;
        }
        const uint16_t id = entry->id;
        const Cost cost = PictureCost(id);
        constexpr int64_t kCheap = 1 << 16;
        // The file's own depth, the game's 15 bits, and 8 as mask pictures load (conversion to indices).
        for (int depth : {-1, 15, 8}) {
            theImageLoadDepth = depth;
            for (int index : {-2, -1}) {
                if ((depth != -1 && cost.layers > kCheap) || (index == -1 && cost.composed > kCheap)) {
                    continue;
                }
                PictureResource* picture = new PictureResource(id, 0x47, index);
                picture->IsTransparentAt(1, 1);
                picture->Release();
            }
        }
        AlphaMask* mask = new AlphaMask(id);
        mask->AlphaAt(0, 0);
        mask->Release();
        LoadPalette(id);
    }
    theMsfFile->Close();
    return 0;
}
