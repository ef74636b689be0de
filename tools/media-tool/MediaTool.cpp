// media-tool: turns drawn sources into the container's entry formats for the demo media set.
//   media-tool rix INPUT.pam OUTPUT        a 15-bit picture; transparent pixels become the key colour
//   media-tool font FONT.ttf PIXELS GLYPHS METRICS FACE
//                                          a coverage glyph strip ('RAX ') and its metrics ('FONT')
//   media-tool palette OUTPUT              the 256-colour screen palette with its tables
//   media-tool psd OUTPUT LAYER.pam[@X,Y]...
//                                          a Photoshop file of opaque RGB layers over the first
//   media-tool music OUTPUT.wav SECONDS BARS KEY MINOR PATTERN BRIGHTNESS SEED
//                                          a seamless loop of music, 44.1 kHz 16-bit stereo
//   media-tool frames NAME SECONDS         a computed movie's frames on standard output (rgb24)
#include "tools/media-tool/FontRaster.h"
#include "tools/media-tool/MovieFrames.h"
#include "tools/media-tool/MusicSynth.h"
#include "tools/media-tool/PixelFile.h"
#include "writers/FontWriter.h"
#include "writers/ImageFileWriter.h"
#include "writers/PictureWriter.h"
#include "writers/SoundWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The key colour of every transparent picture: it packs to 0x7C1F at 15 bits.
constexpr Rgb kKey{255, 0, 255};
constexpr uint16_t kKey15 = 0x7C1F;

int Fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "media-tool: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

bool Write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// An ordered dither hides the banding of gradients at 5 bits a channel.
uint16_t To15(const uint8_t* rgb, int x, int y) {
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int bias = kBayer[y & 3][x & 3] / 2 - 4; // -4..3, an eighth of a 5-bit step each side
    uint16_t packed = 0;
    for (int c = 0; c < 3; ++c) {
        const int v = std::clamp(rgb[c] + bias + 4, 0, 255) >> 3;
        packed = uint16_t(packed << 5 | v);
    }
    return packed;
}

int MakeRix(const std::string& input, const std::string& output) {
    PixelFile picture;
    std::string error;
    if (!picture.Read(input, error)) {
        return Fail(input, error);
    }
    PictureWriter::Layer layer;
    layer.width = picture.width;
    layer.height = picture.height;
    layer.depth = 15;
    layer.format = 0x8003; // RGB555
    bool keyed = false;
    layer.pixels.reserve(size_t(picture.width) * size_t(picture.height) * 2);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.At(x, y);
            uint16_t v = kKey15;
            if (p[3] >= 128) {
                v = To15(p, x, y);
                if (v == kKey15) {
                    v ^= 1; // an opaque pixel never reads as the key
                }
            } else {
                keyed = true;
            }
            layer.pixels.push_back(uint8_t(v));
            layer.pixels.push_back(uint8_t(v >> 8));
        }
    }
    if (keyed) {
        layer.modeFlags = 2;
        layer.keyColor = kKey;
    }
    return Write(output, PictureWriter::Rix({layer})) ? 0 : Fail(output, "cannot write");
}

int MakeFont(const std::string& fontPath, int pixels, const std::string& glyphs, const std::string& metrics,
             const std::string& face) {
    FontRaster raster;
    std::string error;
    if (pixels < 6 || pixels > 64 || !raster.Render(fontPath, pixels, error)) {
        return Fail(fontPath, error.empty() ? "size must be 6..64 pixels" : error);
    }
    FontWriter::Widths widths{};
    for (int c = 0; c < 256; ++c) {
        widths[size_t(c)] = raster.widths[size_t(c)];
    }
    const Bytes strip = PictureWriter::Rax(raster.StripWidth(), raster.Height(), raster.coverage);
    const Bytes font = FontWriter::Font(int16_t(raster.ascent), int16_t(raster.descent), widths, face, 0);
    if (!Write(glyphs, strip) || !Write(metrics, font)) {
        return Fail(glyphs, "cannot write");
    }
    return 0;
}

// A 6x6x6 colour cube and 40 greys between its steps: every colour has a near entry.
int MakePalette(const std::string& output) {
    std::vector<Rgb> colors;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                colors.push_back(Rgb{uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
            }
        }
    }
    for (int i = 0; colors.size() < 256; ++i) {
        const uint8_t v = uint8_t(6 + i * 250 / 40);
        colors.push_back(Rgb{v, v, v});
    }
    return Write(output, PictureWriter::Rcx(colors, true, true)) ? 0 : Fail(output, "cannot write");
}

// Layers are opaque and drawn in order; the first sets the document's size and the merged image is
// their composite.
int MakePsd(const std::string& output, const std::vector<std::string>& layers) {
    ImageFileWriter::Psd psd;
    for (size_t i = 0; i < layers.size(); ++i) {
        std::string path = layers[i];
        int left = 0, top = 0;
        const size_t at = path.rfind('@');
        if (at != std::string::npos) {
            if (std::sscanf(path.c_str() + at + 1, "%d,%d", &left, &top) != 2) {
                return Fail(path, "a layer's place is @X,Y");
            }
            path.resize(at);
        }
        PixelFile picture;
        std::string error;
        if (!picture.Read(path, error)) {
            return Fail(path, error);
        }
        if (i == 0) {
            psd.width = picture.width;
            psd.height = picture.height;
            psd.planes.assign(3, Bytes(size_t(psd.width) * size_t(psd.height)));
        }
        if (left < 0 || top < 0 || left + picture.width > psd.width || top + picture.height > psd.height) {
            return Fail(path, "the layer lies outside the document");
        }
        ImageFileWriter::PsdLayerData layer;
        layer.left = left;
        layer.top = top;
        layer.right = left + picture.width;
        layer.bottom = top + picture.height;
        for (int c = 0; c < 3; ++c) {
            Bytes samples(size_t(picture.width) * size_t(picture.height));
            for (int y = 0; y < picture.height; ++y) {
                for (int x = 0; x < picture.width; ++x) {
                    const uint8_t v = picture.At(x, y)[c];
                    samples[size_t(y) * size_t(picture.width) + size_t(x)] = v;
                    psd.planes[size_t(c)][size_t(top + y) * size_t(psd.width) + size_t(left + x)] = v;
                }
            }
            layer.channels.push_back({c, samples, true});
        }
        // An opaque transparency channel: without one a layer adds nothing to the merged image's mask.
        layer.channels.push_back({-1, Bytes(size_t(picture.width) * size_t(picture.height), 255), true});
        psd.layers.push_back(layer);
    }
    psd.packBits = true;
    return Write(output, ImageFileWriter::WritePsd(psd)) ? 0 : Fail(output, "cannot write");
}

int MakeMusic(const std::vector<std::string>& args) {
    MusicSynth synth;
    synth.seconds = std::atof(args[2].c_str());
    synth.bars = std::atoi(args[3].c_str());
    synth.key = std::atoi(args[4].c_str());
    synth.minor = std::atoi(args[5].c_str()) != 0;
    synth.pattern = std::atoi(args[6].c_str());
    synth.brightness = std::atof(args[7].c_str());
    synth.seed = uint32_t(std::atoi(args[8].c_str()));
    if (!(synth.seconds >= 1 && synth.seconds <= 120) || synth.bars < 1 || synth.bars > 64 || synth.key < 0 ||
        synth.key > 11 || !(synth.brightness >= 0 && synth.brightness <= 1)) {
        return Fail(args[1], "seconds 1..120, bars 1..64, key 0..11, brightness 0..1");
    }
    const std::vector<int16_t> samples = synth.Render();
    Bytes bytes;
    bytes.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        bytes.push_back(uint8_t(s));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return Write(args[1], SoundWriter::PcmWave(uint32_t(synth.rate), 16, 2, bytes))
               ? 0
               : Fail(args[1], "cannot write");
}

int Usage() {
    std::fprintf(stderr, "usage: media-tool rix INPUT.pam OUTPUT\n"
                         "       media-tool font FONT.ttf PIXELS GLYPHS METRICS FACE\n"
                         "       media-tool palette OUTPUT\n"
                         "       media-tool psd OUTPUT LAYER.pam[@X,Y]...\n"
                         "       media-tool music OUTPUT.wav SECONDS BARS KEY MINOR PATTERN BRIGHTNESS SEED\n"
                         "       media-tool frames NAME SECONDS\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "rix") {
        return MakeRix(args[1], args[2]);
    }
    if (args.size() == 6 && args[0] == "font") {
        return MakeFont(args[1], std::atoi(args[2].c_str()), args[3], args[4], args[5]);
    }
    if (args.size() == 2 && args[0] == "palette") {
        return MakePalette(args[1]);
    }
    if (args.size() >= 3 && args[0] == "psd") {
        return MakePsd(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (args.size() == 9 && args[0] == "music") {
        return MakeMusic(args);
    }
    if (args.size() == 3 && args[0] == "frames") {
        return WriteMovieFrames(args[1], std::atoi(args[2].c_str()), stdout) ? 0
                                                                             : Fail(args[1], "no such movie");
    }
    return Usage();
}
