// Writes the seed corpus of the Targa fuzz target into the folder given as argv[1].
#include "writers/ImageFileWriter.h"

using namespace ImageFileWriter;

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    std::vector<Bytes> seeds;
    auto write = [&](const Bytes& b) { seeds.push_back(b); };
    // Four depths and two row orders, each uncompressed and run-length coded, give 16 files. Bit
    // 0x20 of the descriptor puts the first row at the top.
    for (int bits : {15, 16, 24, 32}) {
        for (int descriptor : {0, 0x20}) {
            Tga tga;
            tga.bits = bits;
            tga.descriptor = descriptor;
            tga.width = 4;
            tga.height = 2;
            // Eight pixels, with the depth rounded up to whole bytes: 15 bits take (15 + 7) / 8 =
            // 2.
            tga.pixels.assign(size_t(8 * ((bits + 7) / 8)), 0x5A);
            write(WriteTga(tga));
            tga.type = 10;
            tga.id = {1, 2};
            tga.pixels.clear();
            for (int packet = 0; packet < 2; ++packet) {
                // 0x83 repeats one pixel four times and 0x03 announces four literal pixels, so the
                // two packets together fill the 4 x 2 image.
                tga.pixels.push_back(packet ? 0x03 : 0x83);
                tga.pixels.insert(tga.pixels.end(), size_t(packet ? 4 : 1) * size_t((bits + 7) / 8), 0x21);
            }
            write(WriteTga(tga));
        }
    }
    return WriteSeeds(argv[1], "tga", seeds) ? 0 : 1;
}
