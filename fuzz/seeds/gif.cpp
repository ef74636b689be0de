// Writes the seed corpus of the GIF fuzz target into the folder given as argv[1].
#include "writers/ImageFileWriter.h"

using namespace ImageFileWriter;

// Makes two images from one Gif object: a single plain frame, then two interlaced frames with a
// transparent index, the second smaller and with its own palette.
int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    std::vector<Bytes> seeds;
    auto write = [&](const Bytes& b) { seeds.push_back(b); };
    Gif gif;
    gif.width = 5;
    gif.height = 4;
    gif.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    GifFrame first;
    first.width = 5;
    first.height = 4;
    // 5 x 4 pixels cycling through the four palette entries, so each index fits in 2 bits.
    for (int i = 0; i < 20; ++i) {
        first.indices.push_back(uint8_t(i % 4));
    }
    first.minimumCodeSize = 2;
    gif.frames = {first};
    write(WriteGif(gif));
    first.interlaced = true;
    first.transparent = 3;
    // Copied after the flags are set, so interlacing and transparency carry over. At 2, 1 with
    // size 3 x 2 it ends at column 5, the right edge of the image.
    GifFrame second = first;
    second.left = 2;
    second.top = 1;
    second.width = 3;
    second.height = 2;
    second.indices.resize(6);
    second.localPalette = {{9, 9, 9}, {200, 100, 50}};
    second.minimumCodeSize = 1;
    gif.frames = {first, second};
    write(WriteGif(gif));
    return WriteSeeds(argv[1], "gif", seeds) ? 0 : 1;
}
