#pragma once

#include "framework/RefCounted.h"
#include "graphics/AlphaMask.h"
#include "graphics/ImageReader.h"
#include "graphics/MaskImage.h"

#include <cstdint>
#include <vector>

// One 58-byte layer record of an 'RIX ' (or 'RIW ') entry.
struct RixRecord {
    static constexpr int kSize = 58;

    int16_t count = 0; // N, meaningful in the first record only
    int16_t width = 0;
    int16_t height = 0; // negative: rows stored bottom row first
    int16_t x = 0;
    int16_t y = 0;
    int16_t visible = 0;
    int16_t depth = 0;
    int32_t pixelBytes = 0;
    int32_t pixelOffset = 0;
    int32_t alphaBytes = 0; // 0: alphaOffset is an 'RAX ' entry id
    int32_t alphaOffset = 0;
    int32_t maskBytes = 0; // 0: maskOffset is an entry id
    int32_t maskOffset = 0;
    int32_t paletteBytes = 0;
    int32_t paletteOffset = 0;
    uint8_t modeFlags = 0; // 4 the level applies, 1 key index, 2 key colour
    uint8_t level = 63;
    uint8_t keyIndex = 0;
    Rgb keyColor{};
    int16_t frameCount = 1;
    uint16_t format = 0;

    static RixRecord Parse(const uint8_t* bytes);
    int Rows() const { return height < 0 ? -height : height; }
    // (top y, left x, bottom y + rows, right x + width); empty for a record without pixels.
    Rect Bounds() const;
};

// Reads layered pictures: each record a layer with its own draw mode, alpha map, mask and palette.
class RixReader : public ImageReader {
public:
    using ImageReader::ImageReader;

    int ReadHeader() override;
    int Decode(Surface& target, int flags, int index, int selector) override;
    void GetBounds(Rect* out, int index) override;

    const std::vector<RixRecord>& Records() const { return records; }

private:
    int DecodeRecord(int i, Surface& target, bool compose, int flags);
    int ReadLayerPixels(const RixRecord& r, Surface& surface);
    void AttachAlpha(int i, Surface& surface);
    void AttachMaskImage(int i, Surface& surface);
    void AttachPalette(const RixRecord& r, Surface& surface);
    bool InEntry(int32_t offset, int32_t bytes) const;

    std::vector<RixRecord> records;
    // The masks made for each record, shared by later records that name the same one. Counted, so a
    // mask outlives the temporary surface it was first attached to.
    std::vector<RefPtr<AlphaMask>> alphaMasks;
    std::vector<RefPtr<MaskImage>> maskImages;
    Rect unionRect{};
    Rect composeRect{}; // the visible layers' union while composing
    bool headerRead = false;
};
