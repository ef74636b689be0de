// Writes the seed corpus of the BMP fuzz target into the folder given as argv[1].
#include "writers/ImageFileWriter.h"

using namespace ImageFileWriter;

// Collects every seed in memory first and leaves the files to a single WriteSeeds call, whose
// result decides between exit code 0 and 1. Five depths times three header kinds give 15 plain
// bitmaps, and two run-length coded ones follow.
int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    std::vector<Bytes> seeds;
    auto write = [&](const Bytes& b) { seeds.push_back(b); };
    std::vector<uint32_t> values;
    // Twelve values for 4 x 3 pixels; only 0 and 1 occur, so the same list fits the 1-bit depth
    // too.
    for (int i = 0; i < 12; ++i) {
        values.push_back(uint32_t(i % 2));
    }
    for (int bits : {1, 4, 8, 16, 24}) {
        for (BmpHeader header : {BmpHeader::Info, BmpHeader::Core, BmpHeader::V5}) {
            Bmp bmp;
            bmp.header = header;
            bmp.width = 4;
            // A negative height means rows stored top down, so BmpRows is told the sign and lays
            // the rows out to match.
            bmp.height = header == BmpHeader::V5 ? -3 : 3;
            bmp.bits = bits;
            if (bits <= 8) {
                bmp.palette = {{1, 2, 3}, {200, 100, 50}};
                bmp.colorsUsed = header == BmpHeader::Core ? 0 : 2;
            }
            bmp.pixels = BmpRows(values, 4, 3, bits, bmp.height < 0);
            write(WriteBmp(bmp));
        }
    }
    Bmp rle;
    rle.width = 6;
    rle.height = 3;
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = {{1, 2, 3}, {200, 100, 50}, {7, 7, 7}};
    rle.colorsUsed = 3;
    rle.pixels = {4, 1, 0, 3, 1, 2, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1};
    write(WriteBmp(rle));
    // The object is reused: compression 2 goes with 4 bits, so both change together with the pixel
    // data, while size and palette stay.
    rle.compression = 2;
    rle.bits = 4;
    rle.pixels = {3, 0x12, 0, 5, 0x12, 0x01, 0x20, 0, 0, 0, 0, 2, 1, 1, 0, 1};
    write(WriteBmp(rle));
    return WriteSeeds(argv[1], "bmp", seeds) ? 0 : 1;
}
