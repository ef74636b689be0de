// Writes the seed corpus of the font fuzz target into the folder given as argv[1].
#include "writers/FontWriter.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <filesystem>
#include <string>

namespace {

// Keeps the value within 0 to 63: 65 gives 1 and 127 gives 63.
uint8_t Ink(int c) {
    return static_cast<uint8_t>(c & 63);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    FontWriter::Widths widths{};
    // Widths cycle through 2 to 5, for example 2 for character 32 and 5 for 35; characters outside
    // 32 to 127 keep width 0.
    for (int c = 32; c < 128; ++c) {
        widths[c] = static_cast<int16_t>(2 + c % 4);
    }
    const int width = FontWriter::StripWidth(widths);

    MsfWriter coverage;
    // The strip and its font entry share id 1 and differ only in type; the second container pairs
    // its entries the same way under id 2.
    coverage.Add(1, TypeCode("RAX "), PictureWriter::Rax(width, 7, FontWriter::Strip(widths, 7, Ink)));
    coverage.Add(1, TypeCode("FONT"), FontWriter::Font(5, 2, widths, "Seed", 1));
    bool ok = coverage.WriteTo((dir / "seed-0.msf").string());

    PictureWriter::Layer layer;
    layer.width = width;
    layer.height = 6;
    layer.pixels = FontWriter::Strip(widths, 6, Ink);
    MsfWriter coloured;
    coloured.Add(2, TypeCode("RIX "), PictureWriter::Rix({layer}));
    coloured.Add(2, TypeCode("RDX "), FontWriter::Rdx(4, 2, widths));
    // WriteTo stands before ok, so the second file is written even if the first one failed.
    ok = coloured.WriteTo((dir / "seed-1.msf").string()) && ok;
    return ok ? 0 : 1;
}
