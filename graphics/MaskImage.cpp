/*
 * Loads a mask picture under temporary global settings that are put back before its first surface
 * is locked, and keeps that lock until destruction.
 */
#include "graphics/MaskImage.h"

#include "graphics/Dither.h"
#include "graphics/ImageReader.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"

#include <cstring>

namespace {

// Sets the globals a mask picture loads under and puts them back on every path.
class MaskLoadSettings {
public:
    MaskLoadSettings() : dither(theDitherMode), depth(theImageLoadDepth), kind(theDefaultSurfaceKind) {
        theDitherMode = DitherMode::Nearest;
        theImageLoadDepth = 8;
        theDefaultSurfaceKind = SurfaceKind::Memory;
    }
    ~MaskLoadSettings() {
        theDitherMode = dither;
        theImageLoadDepth = depth;
        theDefaultSurfaceKind = kind;
    }
    MaskLoadSettings(const MaskLoadSettings&) = delete;
    MaskLoadSettings& operator=(const MaskLoadSettings&) = delete;

private:
    DitherMode dither;
    int depth;
    SurfaceKind kind;
};

} // namespace

MaskImage::MaskImage(int entryId) {
    {
        MaskLoadSettings settings;
        picture = new PictureResource(entryId);
    }
    if (Surface* first = FirstSurface()) {
        first->Lock();
        bounds = picture->bounds;
        valid = true;
    }
    // Every byte becomes 1, so by the header's rule a fresh mask lets no pixel through until an
    // entry of the first table is set to 0.
    std::memset(tables, 1, sizeof tables);
}

MaskImage::~MaskImage() {
    // The unlock comes before Release, which may destroy the picture and its surfaces with it.
    if (Surface* first = FirstSurface()) {
        first->Unlock();
    }
    if (picture) {
        picture->Release();
    }
}

Surface* MaskImage::FirstSurface() const {
    return picture ? picture->FirstSurface() : nullptr;
}
