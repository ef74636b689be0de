// Writes the seed corpus of the Photoshop fuzz target into the folder given as argv[1].
#include "writers/ImageFileWriter.h"

using namespace ImageFileWriter;

// Writes each of four colour modes once plain and once packed, which makes eight files; a new Psd
// per round means the planes start out empty.
int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    std::vector<Bytes> seeds;
    auto write = [&](const Bytes& b) { seeds.push_back(b); };
    for (int mode : {1, 2, 3, 4}) {
        for (bool packBits : {false, true}) {
            Psd psd;
            psd.mode = mode;
            // RGB (3) has three channels and CMYK (4) four; the other two modes need one.
            psd.channels = mode == 3 ? 3 : mode == 4 ? 4 : 1;
            psd.width = 4;
            psd.height = 3;
            psd.packBits = packBits;
            psd.palette = {{1, 2, 3}, {200, 100, 50}};
            for (int c = 0; c < psd.channels; ++c) {
                // Each plane holds 4 x 3 values, and the run of four equal ones gives the packed
                // form something to shorten.
                psd.planes.push_back(Bytes{0, 1, 1, 1, 2, 2, 2, 2, 0, 1, 0, 1});
            }
            if (mode == 3) {
                PsdLayerData layer;
                // Bottom and right are exclusive: 1 to 3 both ways is 2 x 2 pixels, hence four
                // bytes per channel below.
                layer.top = 1;
                layer.left = 1;
                layer.bottom = 3;
                layer.right = 3;
                layer.opacity = 128;
                // Channel -1 is the layer's transparency, and 0 to 2 are its colours.
                for (int id : {-1, 0, 1, 2}) {
                    layer.channels.push_back({id, Bytes{9, 8, 7, 6}, packBits});
                }
                psd.layers = {layer};
            }
            write(WritePsd(psd));
        }
    }
    return WriteSeeds(argv[1], "psd", seeds) ? 0 : 1;
}
