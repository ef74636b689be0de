// Writes the video decoder's seed corpus: small synthetic streams of each picture form.
#include "tests/support/MpegVideoWriter.h"

#include <cstdio>
#include <string>

namespace {

// The folder must already exist: fopen creates the file but no directory, and a file that cannot
// be opened is passed over.
void Save(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = dir + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::vector<uint8_t> Stream(bool mpeg1, int chroma, bool fields, uint32_t seed) {
    using W = MpegVideoWriter;
    MpegVideoWriterOptions o;
    // MPEG macroblocks are 16 by 16 pixels, so 48 by 32 gives three across and two down.
    o.width = 48;
    o.height = 32;
    o.mpeg1 = mpeg1;
    o.progressiveSequence = mpeg1;
    o.chromaFormat = chroma;
    o.seed = seed;
    W w(o);
    w.BeginSequence();
    w.Gop(true);
    const W::Type types[] = {W::I, W::P, W::B, W::P};
    for (int i = 0; i < 4; ++i) {
        if (fields) {
            w.Picture(i == 0 ? W::I : types[i], W::TopField, i);
            w.Picture(i == 0 ? W::P : types[i], W::BottomField, i);
        } else {
            w.Picture(types[i], W::Frame, i);
        }
    }
    return w.Finish();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzzseeds_video DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    Save(dir, "mpeg1.mpv", Stream(true, 1, false, 1));
    Save(dir, "mpeg2-frames.mpv", Stream(false, 1, false, 2));
    Save(dir, "mpeg2-fields.mpv", Stream(false, 1, true, 3));
    Save(dir, "mpeg2-422-fields.mpv", Stream(false, 2, true, 4));
    return 0;
}
