/*
 * Loads a picture from an entry of theMsfFile or from a file into a linked list of surfaces, and
 * draws, tests or converts that list as one image. Both load paths meet in LoadFromStream, which
 * asks an image reader for the surface chain and sets the bounds. fullRect spans all the stacked
 * frames while bounds is cut to one frame, so currentFrame times the height finds the rows in use.
 * A failed load is remembered in loadFailed and is not tried again.
 */
#include "graphics/PictureResource.h"

#include "framework/MsfFile.h"
#include "framework/Stream.h"
#include "graphics/AlphaMask.h"
#include "graphics/ImageReader.h"

#include <algorithm>

namespace {

Rect Normalised(const Rect& r) {
    return Rect::FromXywh(0, 0, r.right - r.left, r.bottom - r.top);
}

} // namespace

void PictureResource::SetLoadOptions(int flags, int index, int selector) {
    loadFlags = flags == 0 ? 7 : flags;
    frameIndex = index == -4 ? -2 : index;
    frameSelector = selector == -4 ? -1 : selector;
}

PictureResource::PictureResource(int id, int flags, int index, int selector) {
    SetLoadOptions(flags, index, selector);
    entryId = uint16_t(id);
    Load();
}

PictureResource::PictureResource(const FileSpec& fileSpec, TypeCode fileType, int flags, int index,
                                 int selector)
    : file(fileSpec), type(fileType) {
    SetLoadOptions(flags, index, selector);
    if (type == TypeCode::Unknown) {
        type = file.TypeFromExtension(TypeGroup::Picture);
    }
    LoadFile();
}

PictureResource::PictureResource(const Rect& rect, int depth, Palette* palette) {
    bounds = Normalised(rect);
    fullRect = bounds;
    surfaces.Append(new Surface(bounds, depth, palette, SurfaceKind::Default, NoFormat));
    // loaded is not set here: with no entry or file to read from, Load could not bring these
    // pixels back after an Unload that cleared them.
    valid = true;
}

PictureResource::PictureResource(const Rect& rect, const Rgb& color) {
    bounds = Normalised(rect);
    fullRect = bounds;
    surfaces.Append(new Surface(bounds, color));
    valid = true;
}

PictureResource::~PictureResource() {
    surfaces.Clear();
}

// Answers 0 when the surfaces are there, 1 when this call tried and failed, and -1 when there was
// nothing to load or an earlier try had failed. An entry goes before a file.
int PictureResource::Load() {
    if (surfaces.head) {
        return 0;
    }
    if (entryId != 0) {
        return LoadEntry();
    }
    if (!file.Text().IsEmpty()) {
        return LoadFile();
    }
    return -1;
}

int PictureResource::LoadEntry() {
    if (surfaces.head) {
        return 0;
    }
    if (loadFailed) {
        return -1;
    }
    // A missing theMsfFile does not set loadFailed, so a later call can still succeed once it
    // exists.
    if (entryId == 0 || !theMsfFile) {
        return -1;
    }
    Stream stream;
    TypeCode found = TypeCode("RIX ");
    if (!theMsfFile->OpenEntry(entryId, stream, &found, nullptr)) {
        loadFailed = 1;
        return 1;
    }
    return LoadFromStream(stream, found);
}

int PictureResource::LoadFile() {
    Stream stream(file, type, TypeCode());
    return LoadFromStream(stream, type);
}

int PictureResource::LoadFromStream(Stream& stream, TypeCode streamType) {
    if (surfaces.head) {
        return 0;
    }
    if (loadFailed) {
        return -1;
    }
    // Failure is assumed up front, so the early returns below leave the mark set; it is taken back
    // once a surface chain exists.
    loadFailed = 1;
    if (!stream.File() || !stream.File()->Open(FileAccessRead)) {
        return 1;
    }
    stream.Seek(0, true);
    ImageReader* reader = CreateImageReader(&stream, streamType);
    if (!reader) {
        return 1;
    }
    if (Surface* chain = reader->CreateSurface(loadFlags, frameIndex, frameSelector)) {
        surfaces.InsertAt(chain, 0x7FFFFFFF); // the whole chain, one surface per layer
        Rect r;
        reader->GetBounds(&r, frameIndex);
        bounds = Normalised(r);
        fullRect = bounds;
        // This has to follow the setting of fullRect, from which SetFrameCount works out the
        // height of one frame.
        SetFrameCount(frameSelector < 0 ? reader->frameCount : 1);
        loadFailed = 0;
        valid = true;
        loaded = true;
    }
    delete reader;
    return loadFailed;
}

void PictureResource::Unload() {
    if (loaded && purgeable) {
        surfaces.Clear();
        valid = false;
        loaded = false;
    }
}

// Cuts bounds to one frame: a fullRect 120 high with 4 frames gives 30. The division drops a
// remainder, and with no surfaces or a count of 0 the bounds stay as they were.
void PictureResource::SetFrameCount(int n) {
    frameCount = n;
    if (surfaces.head && n > 0) {
        bounds = Rect::FromLtrb(fullRect.left, fullRect.top, fullRect.right,
                                fullRect.top + (fullRect.bottom - fullRect.top) / n);
    }
}

// Nothing is scaled, so both rects have the same size. With Height() 30, frame 2, a placement of
// (100, 100, 150, 130), a clip starting at x 110 and a layer offset of (4, 0), dst is (110, 100,
// 150, 130) and src is (6, 60, 46, 90).
bool PictureResource::LayerRects(const Surface& layer, const Rect& placement, const Rect* clip, Rect* src,
                                 Rect* dst) const {
    Rect d = placement;
    if (clip) {
        d = Rect::FromLtrb(std::max(d.left, clip->left), std::max(d.top, clip->top),
                           std::min(d.right, clip->right), std::min(d.bottom, clip->bottom));
    }
    if (d.IsEmpty()) {
        return false;
    }
    const int dx = d.left - placement.left;
    const int dy = d.top - placement.top;
    const int row = Height() * currentFrame;
    *src = Rect::FromLtrb(dx - layer.offset.x, dy + row - layer.offset.y, dx + d.Width() - layer.offset.x,
                          dy + d.Height() + row - layer.offset.y);
    *dst = d;
    return true;
}

bool PictureResource::HasDrawMode() const {
    const Surface* first = FirstSurface();
    return first && first->Mode().flags != 0;
}

bool PictureResource::IsTransparentAt(int x, int y) const {
    const int row = Height() * currentFrame;
    // One visible layer that is opaque here decides the answer; hidden layers do not count, and a
    // picture with no surfaces is transparent.
    for (auto* s = FirstSurface(); s; s = static_cast<Surface*>(s->next)) {
        if (s->visible && !s->IsTransparentAt(x - s->offset.x, row + y - s->offset.y)) {
            return false;
        }
    }
    return true;
}

void PictureResource::SetDrawMode(const DrawMode& mode) {
    Surface* first = FirstSurface();
    if (!first) {
        return;
    }
    first->SetDrawMode(mode);
    for (auto* s = static_cast<Surface*>(first->next); s; s = static_cast<Surface*>(s->next)) {
        // Later layers keep their own alpha masks.
        DrawMode own = mode;
        AlphaMask* mask = s->Mode().GetAlphaMask();
        own.SetAlphaMask(nullptr);
        if (mask) {
            own.SetAlphaMask(mask);
            mask->Release();
        }
        s->SetDrawMode(own);
    }
}

int PictureResource::ToAlphaMap(Surface& out, const Rect& size, bool invert) const {
    Surface* first = FirstSurface();
    if (!first || first->Depth() != 8) {
        return 0;
    }
    const Rect r = Normalised(size);
    if (!out.CreatePixels(r, 8, nullptr, Alpha8, 0)) {
        return 0;
    }
    SurfaceLock in(first);
    SurfaceLock lock(&out);
    if (!in.HasPixels() || !lock.HasPixels()) {
        return 0;
    }
    // Just the area common to both is converted. A source byte of 130 gives 32, or 31 when
    // inverted.
    const int rows = std::min(r.bottom, first->Height());
    const int cols = std::min(r.right, first->Width());
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = first->Row(y);
        uint8_t* d = out.Row(y);
        for (int x = 0; x < cols; ++x) {
            d[x] = uint8_t(((s[x] >> 2) & 63) ^ (invert ? 63 : 0));
        }
    }
    return out.RowBytes() * out.Height();
}

void PictureResource::Draw(DrawPort& port, const Rect& placement, const Rect* clip) {
    // The empty placement is tested before Load so that it starts no load, and the bounds after it
    // because loading sets them.
    if (placement.IsEmpty() || Load() != 0 || bounds.IsEmpty()) {
        return;
    }
    for (auto* s = FirstSurface(); s; s = static_cast<Surface*>(s->next)) {
        Rect src;
        Rect dst;
        if (s->visible && LayerRects(*s, placement, clip, &src, &dst)) {
            s->Draw(port, src, dst);
        }
    }
}
