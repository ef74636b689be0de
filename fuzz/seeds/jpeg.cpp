// Writes the seed corpus of the JPEG fuzz target into the folder given as argv[1].
#include "tests/support/ImageFileWriter.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace ImageFileWriter;

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int n = 0;
    bool ok = true;
    auto write = [&](const Bytes& b) {
        std::ofstream out(dir / ("seed-" + std::to_string(n++) + ".jpg"), std::ios::binary);
        ok = out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size())).good() && ok;
    };
    for (int components : {1, 3}) {
        for (int sampling : {1, 2}) {
            Jpeg jpeg;
            jpeg.components = components;
            jpeg.lumaSampling = sampling;
            jpeg.width = 19;
            jpeg.height = 11;
            jpeg.restartInterval = sampling;
            jpeg.level = [](int c, int x, int y) { return 60 + 20 * ((x + y + c) % 7); };
            write(WriteJpeg(jpeg));
        }
    }
    Jpeg big;
    big.appSegmentBytes = 3000;
    write(WriteJpeg(big));
    return ok ? 0 : 1;
}
