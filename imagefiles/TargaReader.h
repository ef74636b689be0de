#pragma once

#include "graphics/ImageReader.h"

#include <cstdint>

// Reads true-colour Targa images (types 2 and 10) of 15, 16, 24 or 32 bits straight into the surface:
// the surface's rows must be exactly the file's rows long.
class TargaReader : public ImageReader {
public:
    explicit TargaReader(Stream* stream) : ImageReader(stream) {}

    int ReadHeader() override;
    // Only flag 1 (pixels) is looked at.
    int Decode(Surface& target, int flags, int index, int selector) override;

    bool bottomUp = false;
    bool compressed = false;
    int32_t pixelBits = 0; // as stored: 16 stays 16 here

private:
    int32_t dataStart = 0;
};

// Unpacks Targa run-length packets of pixels of `depth` bits.
class TargaRleUnpacker {
public:
    TargaRleUnpacker(int depth, const uint8_t* input, int inputSize, uint8_t* output)
        : depth(depth), input(input), inputSize(inputSize), output(output) {}
    // Writes n bytes; answers n, or 0 when a packet passes the end, the input runs out or the depth
    // is not one of 8, 15, 16, 24, 32.
    int Run(int n);

private:
    int depth;
    const uint8_t* input;
    int inputSize;
    uint8_t* output;
};

// The reader of 'PICT' entries: recognised, never read.
class PictReader : public ImageReader {
public:
    explicit PictReader(Stream* stream) : ImageReader(stream) {}
    int ReadHeader() override { return -1; }
    int Decode(Surface&, int flags, int, int) override { return (flags & LoadFlag::Pixels) ? -1 : 0; }
};
