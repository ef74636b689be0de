#pragma once

#include "graphics/Drawable.h"

#include <cstdint>

class PictureResource;
class Surface;

// An 8-bit mask picture with three 256-entry tables; the mask kernels copy a source pixel only where
// the first table gives 0 for the mask pixel's value.
class MaskImage : public Drawable {
public:
    // Loads the picture of that id at 8 bits into memory surfaces.
    explicit MaskImage(int entryId);
    ~MaskImage() override;

    void Draw(DrawPort&, const Rect&, const Rect*) override {}

    const uint8_t* Table(int which) const { return tables[(which >= 0 && which < 3) ? which : 0]; }
    // The picture's first surface (locked for the mask's lifetime), or null.
    Surface* FirstSurface() const;

    PictureResource* picture = nullptr;
    uint8_t tables[3][256];
};
