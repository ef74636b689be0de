#pragma once

#include "framework/FileSpec.h"
#include "framework/LinkedList.h"
#include "framework/Rgb.h"
#include "framework/TypeCode.h"
#include "graphics/Drawable.h"
#include "graphics/Surface.h"

#include <cstdint>

class Palette;
class Stream;

// A picture of one or more frames (stacked vertically) and layers, each layer a Surface, loaded from
// an 'RIX ' entry or any picture type the reader factory knows.
class PictureResource : public Drawable {
public:
    // Loads the entry at once. Flags 0 means the default (pixels, alpha masks, palettes); frame index
    // -4 the default -2 (a surface per layer), frame selector -4 the default -1 (the reader's frames).
    explicit PictureResource(int entryId, int loadFlags = 0, int frameIndex = -4, int frameSelector = -4);
    // Loads the file at once; an unknown type is worked out from the file's extension.
    explicit PictureResource(const FileSpec& file, TypeCode fileType = TypeCode::Unknown, int loadFlags = 0,
                             int frameIndex = -4, int frameSelector = -4);
    // One blank surface of the rect's size.
    PictureResource(const Rect& rect, int depth, Palette* palette);
    // One solid surface of the rect's size and colour.
    PictureResource(const Rect& rect, const Rgb& color);
    ~PictureResource() override;

    int Load() override;
    void Unload() override;
    void Draw(DrawPort& port, const Rect& placement, const Rect* clip) override;

    // Loads from a stream on an entry or file of the given type; 0 on success.
    int LoadFromStream(Stream& stream, TypeCode streamType);

    void SetFrameCount(int n);
    bool HasDrawMode() const;
    bool IsTransparentAt(int x, int y) const;
    void SetDrawMode(const DrawMode& mode);
    // Turns the first surface (8 bits) into a new Alpha8 memory surface of `size`: each byte
    // (pixel >> 2) & 63, XOR 63 when inverting. Answers the bytes made, 0 on failure.
    int ToAlphaMap(Surface& out, const Rect& size, bool invert) const;

    Surface* FirstSurface() const { return static_cast<Surface*>(surfaces.head); }
    // The source and destination rects of one layer for a draw at `placement` cut to `clip`; false
    // when nothing of it shows.
    bool LayerRects(const Surface& layer, const Rect& placement, const Rect* clip, Rect* src,
                    Rect* dst) const;

    LinkedList surfaces;
    uint16_t entryId = 0;
    FileSpec file;
    TypeCode type = TypeCode::Unknown;
    int32_t currentFrame = 0;
    int32_t frameCount = 1;
    int32_t loadFlags = 7;
    int32_t frameIndex = -2;
    int32_t frameSelector = -1;
    Rect fullRect{};

private:
    void SetLoadOptions(int flags, int index, int selector);
    int LoadEntry();
    int LoadFile();
};
