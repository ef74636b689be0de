#pragma once

#include "framework/RefCounted.h"

#include <cstdint>

// A decoded picture: three 8-bit planes sized in whole macroblocks, each followed by four spare bytes
// so that word-wise averages may read one word past the last line.
class YuvPicture : public RefCounted {
public:
    YuvPicture() = default;
    YuvPicture(int columns, int rows, int chromaFormat);
    ~YuvPicture() override;

    // Frees the old planes and allocates new ones; false (and no planes) when they cannot be had or
    // the counts are out of range.
    virtual bool Allocate(int columns, int rows, int chromaFormat);

    bool HasPlanes() const { return planes[0] != nullptr; }
    int LumaWidth() const { return 16 * columns; }
    int LumaHeight() const { return 16 * rows; }
    int ChromaWidth() const { return chromaStride; }
    int ChromaHeight() const { return chromaFactor == 0 ? 0 : 8 * rows * chromaFactor; }

    uint8_t* planes[3] = {};
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t chromaFactor = 0;
    int32_t chromaFormat = 0;
    int32_t lumaStride = 0;
    int32_t chromaStride = 0;
    int32_t outputDepth = 0;

private:
    void FreePlanes();
};

// A picture of the decoder's pool, with the header fields the player and the display need.
class DisplayPicture : public YuvPicture {
public:
    DisplayPicture() = default;
    DisplayPicture(int columns, int rows, int chromaFormat) : YuvPicture(columns, rows, chromaFormat) {}
    ~DisplayPicture() override;

    // Replaces the half-sample copy by `target` (held), filled from this picture's lines of `field`
    // (every line for a frame picture): each byte the rounded average of a byte and its right
    // neighbour. A null target only drops the copy.
    void MakeHalfSampleCopy(DisplayPicture* target, int field);
    void ReleaseHalfSampleCopy();

    uint8_t progressiveSequence = 0;
    uint8_t progressiveFrame = 0;
    uint8_t repeatFirstField = 0;
    int32_t displayCount = 0;
    int32_t shownField = 0;
    int32_t pictureStructure = 3;
    int32_t pictureCodingType = 0;
    uint8_t heldAsReference = 0;
    uint8_t heldForDisplay = 0;
    DisplayPicture* halfSampleCopy = nullptr;
};
