#pragma once

#include "graphics/Drawable.h"

#include <cstdint>

class ColorConverter;
class CubeDither;
class Surface;

// A decoded picture: three 8-bit planes sized in whole macroblocks, each followed by four spare bytes
// so that word-wise averages may read one word past the last line. It converts itself into
// surfaces of 8, 15, 16, 24 and 32 bits.
class YuvPicture : public Drawable {
public:
    YuvPicture() = default;
    YuvPicture(int columns, int rows, int chromaFormat);
    YuvPicture(int columns, int rows, int chromaFormat, ColorConverter* converter, int depth);
    ~YuvPicture() override;

    // Converts into the port's target surface, the picture's top-left at the placement.
    void Draw(DrawPort& port, const Rect& placement, const Rect* clip) override;
    // The picture's top-left pixel goes to (rect.left, rect.top); the part of the rect that lies on
    // both the surface and the picture is converted, nothing outside it is written.
    virtual void Convert(Surface* surface, const Rect& rect);
    void ConvertFrame(Surface* surface, const Rect& rect);
    void ConvertField(Surface* surface, int field, const Rect& rect);

    // Null takes a new converter for matrix 5.
    void SetColorConverter(ColorConverter* converter);
    // 0: the main window's offscreen depth, when there is one.
    void SetOutputDepth(int depth);
    ColorConverter* Converter() const { return converter; }
    CubeDither* Dither() const { return dither; }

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

protected:
    // The field a conversion shows, or -1 for the whole frame.
    virtual int DisplayField() const { return -1; }

private:
    void FreePlanes();
    void ConvertRows(Surface* surface, int field, const Rect& rect, const Rect* clip);
    void ReleaseConversion();

    ColorConverter* converter = nullptr;
    CubeDither* dither = nullptr;
};

// A picture of the decoder's pool, with the header fields the player and the display need.
class DisplayPicture : public YuvPicture {
public:
    DisplayPicture() = default;
    DisplayPicture(int columns, int rows, int chromaFormat) : YuvPicture(columns, rows, chromaFormat) {}
    ~DisplayPicture() override;

    // Progressive pictures whole; interlaced frames one field at a time, the other's rows
    // interpolated.
    void Convert(Surface* surface, const Rect& rect) override;
    int DisplayField() const override;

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
