#pragma once

#include "graphics/ImageReader.h"
#include "imagefiles/EntryData.h"

#include <cstdint>

// Reads GIF images (GIF87a/89a): every frame decoded into one 8-bit surface, stacked one logical screen
// below the other, with one palette merged from all colour tables and the first frame's transparency
// as the surface's key index.
class GifReader : public ImageReader {
public:
    explicit GifReader(Stream* stream);
    ~GifReader() override;

    int ReadHeader() override;
    // Flag 1 asks for pixels, flag 4 for the merged palette; every frame is decoded.
    int Decode(Surface& target, int flags, int index, int selector) override;
    // One logical screen per frame, stacked.
    void GetBounds(Rect* out, int index) override;
    int Height(int index) override;

    int CountFrames() const;
    // Maps each colour of the table to the merged palette, adding the colours it lacks while there is
    // room. `reserved` (-1 for none) is a table index that gets an entry of its own.
    void MergeColors(const Rgb* table, int count, bool global, int reserved = -1);

    uint8_t globalMap[256]{};
    uint8_t localMap[256]{};
    // The merged index of frame 0's transparent colour, -1 without one.
    int transparentSlot = -1;

private:
    struct Frame;
    // Offsets into the data; every walk stops at its end.
    int SkipSubBlocks(int at) const;
    int SkipExtension(int at) const;
    // The first frame's transparent index (-1 without one) and whether that frame has a local table.
    int FirstFrameTransparency(bool* local) const;
    bool ReadFrameHeader(int* at, Frame* frame, int flags, bool first);
    bool DecodeFrame(Surface& target, const Frame& frame, int index, int flags);

    EntryData data;
    int blocks = 0; // the first block after the header and global table; 0 before ReadHeader
};
