#pragma once

#include "framework/FileSpec.h"
#include "framework/TypeCode.h"
#include "graphics/Drawable.h"
#include "graphics/Surface.h"

#include <cstdint>

class Stream;

// A 6-bit alpha map (values 0 to 63, one byte per pixel) from an 'RAX ' entry, made blank, or copied.
class AlphaMask : public Drawable {
public:
    // Loads the 'RAX ' entry of that id at once.
    explicit AlphaMask(int entryId);
    // A blank mask of the rect's size; its values are 0 until the caller fills them.
    explicit AlphaMask(const Rect& rect);
    // A copy of the source, or of its part inside clip.
    AlphaMask(const AlphaMask& source, const Rect* clip);
    ~AlphaMask() override;

    int Load() override;
    void Unload() override;
    void Draw(DrawPort&, const Rect&, const Rect*) override {}

    // Loads from a stream positioned anywhere in an entry of the given type; 0 on success.
    int LoadFromStream(Stream& stream, TypeCode streamType);

    // The value at (x + x offset, y + y offset); 0 outside the surface or without one.
    int AlphaAt(int x, int y) const;
    bool HasSurface() const { return surface.HasPixels(); }
    // Fills the surface's rows from `bytes` bytes of the stream (rows padded to 4), values above 63
    // cut to 63; false on a short read or a size that is not the surface's.
    bool ReadValues(Stream& stream, int bytes);

    // Lays this mask's values inside srcRect over the target's inside dstRect at a level of 0 to 63:
    // coverage over coverage.
    void Combine(AlphaMask& target, const Rect& srcRect, const Rect& dstRect, int level);

    Surface surface{SurfaceKind::Memory};
    uint16_t entryId = 0;
    FileSpec file;
    TypeCode type = TypeCode::Unknown;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    int16_t storedValue = 0;

private:
    int LoadEntry();
    int LoadRax(Stream& stream);
    int LoadPicture(Stream& stream, TypeCode streamType);
    bool MakeSurface(int width, int height);
    const uint8_t* CombinationTable(int level);

    uint8_t* combination = nullptr; // 64 x 64
    int combinationLevel = -1;
};
