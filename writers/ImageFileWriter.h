#pragma once

#include "framework/Rgb.h"

#include <cstdint>
#include <functional>
#include <vector>

// Writes small picture files byte by byte (BMP, Targa, GIF, Photoshop, baseline JPEG), for the cases
// that the reference tools do not make: odd headers, hand-made compression, damaged files.
namespace ImageFileWriter {

using Bytes = std::vector<uint8_t>;

// ---- BMP ----
enum class BmpHeader { Core = 12, Info = 40, V5 = 124 };
struct Bmp {
    BmpHeader header = BmpHeader::Info;
    bool fileHeader = true;
    int width = 1;
    int height = 1; // negative: rows stored top-down
    int bits = 8;
    int compression = 0;
    int colorsUsed = 0;
    int imageSize = 0; // 0: left 0 in the header
    std::vector<Rgb> palette;
    Bytes pixels; // as stored (rows padded, or RLE data)
};
Bytes WriteBmp(const Bmp& bmp);
// Packs top-down rows of values (indices, or 16/24-bit pixels as little-endian words) into stored BMP
// rows: bottom-up unless `topDown`, padded to 4 bytes.
Bytes BmpRows(const std::vector<uint32_t>& values, int width, int height, int bits, bool topDown);

// ---- Targa ----
struct Tga {
    int type = 2;
    int bits = 24;
    int descriptor = 0;
    int width = 1;
    int height = 1;
    Bytes id;
    int colorMapLength = 0;
    int colorMapEntryBits = 24;
    Bytes pixels; // as stored
};
Bytes WriteTga(const Tga& tga);

// ---- GIF ----
struct GifFrame {
    int left = 0, top = 0, width = 1, height = 1;
    bool interlaced = false;
    std::vector<Rgb> localPalette; // a power of two entries, or empty
    int transparent = -1;          // with a graphic control extension when >= 0
    bool graphicControl = false;   // a graphic control extension even without transparency
    std::vector<uint8_t> indices;  // width x height, in display order
    int minimumCodeSize = 8;
    Bytes raw;      // when not empty: the frame's sub-blocks as given (after the code size byte)
    Bytes trailing; // sub-blocks written after the end code, before the terminator
};
struct Gif {
    int width = 1, height = 1;
    std::vector<Rgb> palette; // a power of two entries, or empty
    std::vector<GifFrame> frames;
    bool trailer = true;
};
Bytes WriteGif(const Gif& gif);
// LZW codes (clear, literals, end) that never widen the code size, in sub-blocks with the terminator.
Bytes GifLiteralData(const std::vector<uint8_t>& indices, int minimumCodeSize, const Bytes& trailing = {});

// ---- Photoshop ----
struct PsdChannelData {
    int id = 0;
    Bytes samples; // width x height of the layer
    bool packBits = false;
};
struct PsdLayerData {
    int top = 0, left = 0, bottom = 1, right = 1;
    std::vector<PsdChannelData> channels;
    int opacity = 255;
    int flags = 0;
};
struct Psd {
    int mode = 3; // 1 grey, 2 indexed, 3 RGB, 4 CMYK
    int width = 1, height = 1;
    int channels = 3;
    int bits = 8;
    std::vector<Rgb> palette;  // indexed documents: written as three planes of 256
    std::vector<Bytes> planes; // the merged image, one plane per channel
    bool packBits = false;
    std::vector<PsdLayerData> layers;
    bool negativeLayerCount = false;
};
Bytes WritePsd(const Psd& psd);
Bytes PackBits(const Bytes& row);

// ---- baseline JPEG with DC-only blocks ----
struct Jpeg {
    int width = 8, height = 8;
    int components = 1;
    int lumaSampling = 1; // 1 or 2 (both directions)
    int ids[3] = {1, 2, 3};
    int quant = 8;           // every entry of the one table
    int restartInterval = 0; // MCUs, 0 for none
    int appSegmentBytes = 0; // an APP1 segment of this many data bytes before the tables
    int frameMarker = 0xC0;
    // The level (0..255; chroma centred on 128) of block (bx, by) of component c.
    std::function<int(int c, int bx, int by)> level = [](int, int, int) { return 128; };
};
Bytes WriteJpeg(const Jpeg& jpeg);

// Writes each file as seed-<n>.<extension> into the folder (made when missing), for fuzz seed corpora.
bool WriteSeeds(const char* folder, const char* extension, const std::vector<Bytes>& files);

} // namespace ImageFileWriter
