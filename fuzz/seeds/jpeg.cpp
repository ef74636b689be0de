// Writes the seed corpus of the JPEG fuzz target into the folder given as argv[1].
#include "writers/ImageFileWriter.h"

using namespace ImageFileWriter;

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    std::vector<Bytes> seeds;
    auto write = [&](const Bytes& b) { seeds.push_back(b); };
    for (int components : {1, 3}) {
        for (int sampling : {1, 2}) {
            Jpeg jpeg;
            jpeg.components = components;
            jpeg.lumaSampling = sampling;
            // Neither 19 nor 11 is a multiple of 8, so the blocks at the right and bottom edges
            // are only partly covered by the picture.
            jpeg.width = 19;
            jpeg.height = 11;
            jpeg.restartInterval = sampling;
            // Levels run from 60 to 180 and so stay within a byte: component 0 at x 3, y 5 gives 8
            // % 7 = 1, hence 80.
            jpeg.level = [](int c, int x, int y) { return 60 + 20 * ((x + y + c) % 7); };
            write(WriteJpeg(jpeg));
        }
    }
    // Everything but the application segment stays at the writer's defaults.
    Jpeg big;
    big.appSegmentBytes = 3000;
    write(WriteJpeg(big));
    return WriteSeeds(argv[1], "jpg", seeds) ? 0 : 1;
}
