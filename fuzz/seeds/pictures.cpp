// Writes the seed corpus of the picture fuzz target into the folder given as argv[1].
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <filesystem>
#include <string>

namespace {

// Every pixel byte is 0x5A, with no padding between rows: a 5 x 3 layer gets 15 times
// BytesPerPixel(depth) bytes.
PictureWriter::Layer Layer(int width, int height, int depth, uint16_t format) {
    PictureWriter::Layer l;
    l.width = width;
    l.height = height;
    l.depth = depth;
    l.format = format;
    l.pixels.assign(size_t(width * height * PictureWriter::BytesPerPixel(depth)), 0x5A);
    return l;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int n = 0;
    auto write = [&](const MsfWriter& writer) {
        return writer.WriteTo((dir / ("seed-" + std::to_string(n++) + ".msf")).string());
    };
    const std::vector<Rgb> colors{{0, 0, 0}, {90, 30, 200}, {255, 255, 255}};

    MsfWriter single;
    single.Add(1, TypeCode("RIX "), PictureWriter::Rix({Layer(6, 4, 8, 2)}));
    bool ok = write(single);

    // Layers with keys, blending, a shared alpha entry, embedded alpha, an embedded palette, a mask.
    PictureWriter::Layer a = Layer(5, 3, 8, 2);
    // Names the RAX entry added below under id 3. Ids and references have to be changed together,
    // or the lookup finds nothing in this container.
    a.alphaId = 3;
    a.modeFlags = 1;
    a.keyIndex = 2;
    // A copy, so both layers refer to alpha entry 3 and keep key index 2; only placement, row
    // order and blending differ.
    PictureWriter::Layer b = a;
    b.x = 2;
    b.y = 1;
    b.bottomUp = true;
    b.modeFlags = 4;
    b.level = 30;
    PictureWriter::Layer c = Layer(5, 3, 8, 2);
    // One alpha value for each of the 5 x 3 pixels, held in the layer itself instead of in an
    // entry of its own.
    c.alpha.assign(15, 40);
    c.palette = PictureWriter::Rcx(colors, false, false);
    // Refers to the picture added below under id 4.
    c.maskId = 4;
    c.visible = false;
    MsfWriter layered;
    layered.Add(2, TypeCode("RIX "), PictureWriter::Rix({a, b, c}));
    // The parentheses matter: Bytes(15, 20) is fifteen bytes of value 20, while braces would make
    // two bytes.
    layered.Add(3, TypeCode("RAX "), PictureWriter::Rax(5, 3, PictureWriter::Bytes(15, 20)));
    layered.Add(4, TypeCode("RIX "), PictureWriter::Rix({Layer(5, 3, 8, 11)}));
    ok &= write(layered);

    MsfWriter direct;
    PictureWriter::Layer d15 = Layer(4, 4, 15, 0x8003);
    d15.modeFlags = 2;
    d15.keyColor = Rgb{255, 0, 255};
    d15.frameCount = 2;
    // Three layers of different depth, size and format share one picture, so a reader cannot carry
    // the first layer's row size over to the next.
    direct.Add(5, TypeCode("RIW "), PictureWriter::Rix({d15, Layer(3, 2, 24, 5), Layer(2, 2, 32, 8)}));
    ok &= write(direct);

    MsfWriter palettes;
    palettes.Add(6, TypeCode("RCX "), PictureWriter::Rcx(colors, false, false));
    // Nine values for 3 x 3 pixels. This container has no picture entry at all, only a palette and
    // an alpha map.
    palettes.Add(7, TypeCode("RAX "), PictureWriter::Rax(3, 3, PictureWriter::Bytes(9, 63)));
    ok &= write(palettes);
    return ok ? 0 : 1;
}
