#pragma once

#include "framework/Stream.h"
#include "graphics/ImageReader.h"

#include <cstdint>

class AlphaMask;

// One channel of a layer: its id (0..3 colour planes, -1 transparency, others masks) and where its
// data lies in the stream (-1 when the file does not hold all of it).
struct PsdChannel {
    int16_t id = 0;
    int32_t position = -1;
    int32_t length = 0;
};

struct PsdLayer {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    int16_t channelCount = 0;
    PsdChannel* channels = nullptr;
    uint8_t opacity = 255;
    bool visible = true;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Reads Photoshop documents (version 1, 8 or 16 bits per channel, raw or PackBits channels) in RGB,
// CMYK, grey and indexed colour: the merged image (index -1), optionally with a transparency map of
// the visible layers, or one layer with its transparency as an alpha mask and its opacity as a level.
// Failures are the positive step codes below, or -1.
class PhotoshopReader : public ImageReader {
public:
    enum Code {
        BadHeader = 1,
        BadColorData = 2,
        BadResources = 3,
        BadLayerSection = 4,
        BadCompression = 5,
        BadLayerRecord = 6,
        ShortChannel = 10,
        SurfaceTooSmall = 12,
        NoMemory = 14,
    };
    struct Header {
        char signature[4];
        uint16_t version;
        uint16_t channels;
        int32_t height;
        int32_t width;
        uint16_t bitsPerChannel;
        uint16_t colorMode;
    };

    explicit PhotoshopReader(Stream* stream);
    ~PhotoshopReader() override;

    int ReadHeader() override;
    // Flag 2 asks for transparency; the pixels are always decoded.
    int Decode(Surface& target, int flags, int index, int selector) override;
    void GetBounds(Rect* out, int index) override;
    int Width(int index) override;
    int Height(int index) override;

    BigEndianStream bigEndianStream;
    Header header{};
    PsdLayer* layers = nullptr;
    int layerRecords = 0; // entries of `layers`
    bool headerRead = false;
    int32_t imageDataStart = 0;

private:
    int ReadColorData();
    int ReadLayerInfo();
    void FreeLayers();
    int Planes() const;
    int ReadMerged(Surface& target);
    int ReadLayer(Surface& target, const PsdLayer& layer, bool transparency);
    int ComposeTransparency(Surface& target);
    // Reads one plane of width x height samples into out (rows `rowStep` apart, samples `stride`
    // apart), from the stream's position; counts are the rows' PackBits byte counts or null for raw.
    int ReadPlane(uint8_t* out, int width, int height, int rowStep, int stride, int compression,
                  const uint16_t* counts);
    int ReadCompression(int rows, int channels, int* compression, uint16_t** counts);
};

// Unpacks PackBits data: *input and *output move on past what was used, the output by `stride` a byte.
class PackBitsUnpacker {
public:
    PackBitsUnpacker(const uint8_t** input, const uint8_t* inputEnd, uint8_t** output, int stride)
        : input(input), inputEnd(inputEnd), output(output), stride(stride) {}
    // Writes n bytes; answers the bytes written, fewer when the input runs out.
    int Run(int n);

private:
    const uint8_t** input;
    const uint8_t* inputEnd;
    uint8_t** output;
    int stride;
};

// Four bytes C, M, Y, K a pixel (ink amounts, 255 full) into rows of R, G, B (format 5) or B, G, R
// (other formats); after each row the output moves on by rowPad. False when the clamp table is missing.
bool CmykToRgb(const uint8_t* cmyk, uint8_t* rgb, int pixelFormat, int width, int height, int rowPad);
