// Picture entries on arbitrary bytes: the input is a container; every entry is loaded as a layered
// picture (one surface per layer, and composed), an alpha map and a palette, so that records naming
// other entries (alpha maps, mask pictures) resolve inside it. Nothing may read outside its buffers.
#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "graphics/AlphaMask.h"
#include "graphics/ImageReader.h"
#include "graphics/Palette.h"
#include "graphics/PaletteReader.h"
#include "graphics/PictureResource.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string InputPath() {
    static const std::string path = "/tmp/tessra-fuzz-pictures-" + std::to_string(getpid()) + ".msf";
    return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
    FILE* out = std::fopen(InputPath().c_str(), "wb");
    if (!out) {
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && ok;
}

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteInput(data, size) || !theMsfFile->Open(FileSpec(String(InputPath().c_str())))) {
        return 0;
    }
    const int count = theMsfFile->Count() < 8 ? theMsfFile->Count() : 8;
    for (int i = 0; i < count; ++i) {
        const MsfEntry* entry = theMsfFile->EntryAt(i);
        if (!entry) {
            continue;
        }
        const uint16_t id = entry->id;
        for (int depth : {-1, 15}) {
            theImageLoadDepth = depth;
            for (int index : {-2, -1}) {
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
