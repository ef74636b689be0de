#pragma once

#include "graphics/ImageReader.h"

#include <cstdint>

// Reads Windows bitmaps with an info header (or a longer one) or a core header: 1, 4 and 8-bit images
// as 8-bit indices, 16-bit as 15-bit words, 24-bit as bytes blue, green, red; RLE8 and RLE4 data are
// unpacked into an 8-bit surface.
class BmpReader : public ImageReader {
public:
    explicit BmpReader(Stream* stream) : ImageReader(stream) {}

    // Leaves the stream at the pixel data.
    int ReadHeader() override;
    // Only flag 1 (pixels) is looked at.
    int Decode(Surface& target, int flags, int index, int selector) override;

    int32_t pixelBytes = 0;
    bool bottomUp = true;
    int32_t compression = 0;
    int32_t bits = 0;     // bits per stored pixel
    int32_t rowBytes = 0; // stored row length, padded to 4 bytes

private:
    int DecodeIndexedRows(Surface& target);
    int DecodeRle(Surface& target);
};

// Unpacks BMP run-length data into rows of one byte per pixel, the first stored row at the output's
// start and each further row one pitch on. Writes stay inside width x rows; reads inside the input.
class RleUnpacker {
public:
    RleUnpacker(const uint8_t* input, int inputSize, uint8_t* output, int pitch, int width, int rows)
        : input(input), inputSize(inputSize), output(output), pitch(pitch), width(width), rows(rows) {}
    virtual ~RleUnpacker() = default;
    virtual void Prepare() {}
    // The bytes between the output's start and where it stands at the end of the bitmap (or of the
    // data); 0 is failure.
    virtual int Run() = 0;

protected:
    int Unpack(bool nibbles);
    void Put(int x, int y, uint8_t value) {
        if (x >= 0 && x < width && y >= 0 && y < rows) {
            output[int64_t(y) * pitch + x] = value;
        }
    }

    const uint8_t* input;
    int inputSize;
    uint8_t* output;
    int pitch;
    int width;
    int rows;
};

class Rle8Unpacker : public RleUnpacker {
public:
    using RleUnpacker::RleUnpacker;
    int Run() override { return Unpack(false); }
};

class Rle4Unpacker : public RleUnpacker {
public:
    using RleUnpacker::RleUnpacker;
    int Run() override { return Unpack(true); }
};
