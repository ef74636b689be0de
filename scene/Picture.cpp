/*
 * Shows a counted picture resource at its own size or, when scaling to the rect is on, through a
 * scaled copy with one layer for each layer of the image. Changes to the image or the scale
 * setting mark the object dirty, and Draw brings the copy up to date when it is dirty or the
 * rect's size has changed. Scaling runs in two passes through a shared buffer, first across and
 * then down. Drawing and hit testing both set the resource's current frame from frameIndex just
 * before they use it.
 */
#include "scene/Picture.h"

#include "graphics/AlphaMask.h"
#include "graphics/PictureResource.h"
#include "graphics/Scaling.h"
#include "graphics/Surface.h"

#include <algorithm>

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to its source file.
const int thePictureScaleMode = ScaleMode::Linear;

namespace {

constexpr uint16_t kDragCursor = 105;
constexpr uint16_t kDraggingCursor = 106;

Rect ZeroBased(const Rect& r) {
    return Rect::FromXywh(0, 0, r.Width(), r.Height());
}

Surface* NextSurface(Surface* s) {
    // The cast is unchecked: the list may hold nothing but surfaces.
    return static_cast<Surface*>(s->next);
}

bool HasAlphaMap(const Surface& s) {
    return (s.Mode().flags & DrawModeFlag::AlphaMap) != 0;
}

// Gives the surface a blank, zeroed alpha mask of the rect's size under the given draw mode.
void AttachBlankAlphaMask(Surface& surface, const DrawMode& mode, const Rect& size) {
    surface.SetDrawMode(mode);
    auto* mask = new AlphaMask(size);
    surface.SetAlphaMask(mask);
    // Gives up the reference held since construction, leaving the mask to the surface.
    mask->Release();
}

} // namespace

// Both sides must be above 0 for a fixed size: with 100 by 0 the object takes the size of its
// image.
Picture::Picture(int id, int resourceId, int left, int top, int z, int width, int height, View* parent)
    : SceneObject(kClassId, id, left, top, z, width, height, parent), fixedSize(width > 0 && height > 0) {
    if ((resourceId & 0xFFFF) == 0) {
        return;
    }
    auto* loaded = new PictureResource(resourceId);
    SetImage(loaded, false);
    // SetImage has taken a reference of its own, so the one from construction is dropped here.
    loaded->Release();
}

Picture::Picture(int id, PictureResource* picture, int left, int top, int z, int width, int height,
                 View* parent)
    : SceneObject(kClassId, id, left, top, z, width, height, parent), fixedSize(width > 0 && height > 0) {
    SetImage(picture, false);
}

Picture::~Picture() {
    ReleaseScaledCopy();
    if (image) {
        image->Release();
    }
    delete scaleBuffer;
}

void Picture::ReleaseScaledCopy() {
    if (scaledCopy) {
        scaledCopy->Release();
        scaledCopy = nullptr;
    }
}

bool Picture::SetImage(PictureResource* newImage, bool redraw) {
    // This test also protects the image: below, the old one is released before the new one gets
    // its reference, which could destroy an image that is set again.
    if (newImage == image) {
        return false;
    }
    dirty = true;
    if (image) {
        // Has to come before the image and the rect change, while the object still has its old
        // extent.
        Invalidate();
        image->Release();
    }
    image = newImage;
    if (image) {
        image->AddRef();
        transparent = image->HasDrawMode();
        // The rect must have its final size before the copy is scaled to it.
        if (!fixedSize) {
            FitToImage();
        }
        if (scaleToRect) {
            UpdateScaledCopy(rect);
        }
        Validate();
    }
    if (redraw && image && IsShownInTree()) {
        Rect w;
        WindowRect(w);
        Redraw(nullptr, &w, true, true);
    }
    return true;
}

void Picture::FitToImage() {
    if (image) {
        rect.right = rect.left + image->Width();
        rect.bottom = rect.top + image->Height();
    }
}

void Picture::SetScaleToRect(bool on) {
    // Nothing is scaled here; the next Draw sees the dirty flag and does it.
    scaleToRect = on;
    dirty = true;
}

bool Picture::IsTransparent() {
    return image && image->HasDrawMode();
}

void Picture::SelectFrame(PictureResource& resource) const {
    // A frame count from a damaged file may be 0 or negative: there is still the one frame.
    const int frames = std::max(1, resource.frameCount);
    // currentFrame belongs to the resource, which other holders may share, so it has to be set
    // before each use. With 4 frames a frameIndex of 9 selects frame 3, and frameIndex itself
    // keeps its 9.
    resource.currentFrame = std::clamp(frameIndex, 0, frames - 1);
}

void Picture::Draw(DrawPort* port, const Rect* r) {
    if (!image || !port) {
        return;
    }
    Rect w;
    WindowRect(w);
    const Rect p = image->Bounds();
    const Rect target = scaleToRect ? ZeroBased(w) : Rect{};
    // An image that already has the target size is drawn directly and needs no copy.
    if (scaleToRect && (dirty || scaledSize != target) && p != target) {
        UpdateScaledCopy(target);
        dirty = false;
    }
    if (w.IsEmpty()) {
        return;
    }
    const Rect clip = r ? IntersectRects(w, *r) : w;
    if (clip.IsEmpty()) {
        return;
    }
    // If no copy could be made, control falls through and the image is drawn unscaled, clipped to
    // the rect.
    if (scaleToRect && scaledCopy && p != target) {
        SelectFrame(*scaledCopy);
        scaledCopy->Draw(*port, w, &clip);
        return;
    }
    SelectFrame(*image);
    Point origin;
    GetOrigin(origin, true);
    image->Draw(*port, OffsetRect(p, origin.x, origin.y), &clip);
}

bool Picture::HitTest(const Point& pt) {
    if (!image) {
        return false;
    }
    Rect w;
    WindowRect(w);
    Rect hit = w;
    Rect clip;
    if (ClipRect(clip)) {
        hit = IntersectRects(hit, clip);
    }
    // Left and top edges belong to the picture, right and bottom do not: a rect from 10 to 20 is
    // hit at 10 to 19.
    if (pt.x < hit.left || pt.x >= hit.right || pt.y < hit.top || pt.y >= hit.bottom) {
        return false;
    }
    PictureResource& tested = (scaleToRect && scaledCopy) ? *scaledCopy : *image;
    SelectFrame(tested);
    // Measured from the whole window rect and not the clipped one, since clipping does not move
    // the pixels.
    const int x = pt.x - w.left;
    const int y = pt.y - w.top;
    // Only the frame's own area is ever drawn, whatever lies beyond it in the surfaces.
    if (x >= tested.Width() || y >= tested.Height()) {
        return false;
    }
    return !tested.IsTransparentAt(x, y);
}

bool Picture::OnMouseDown(InputEvent* e) {
    if (SceneObject::OnMouseDown(e)) {
        return true;
    }
    theCapturedView = this;
    Point origin;
    GetOrigin(origin, true);
    // Stored before the event is sent, so that whoever handles it can already read the point.
    pressPoint = Point{e->x - origin.x, e->y - origin.y};
    SendEvent(EventCode::PicturePressed);
    return true;
}

bool Picture::OnMouseUp(InputEvent* e) {
    if (SceneObject::OnMouseUp(e)) {
        return true;
    }
    // The release can fall outside the picture; it then sends no event and reports false.
    if (!HitTest(e->Where())) {
        return false;
    }
    Point origin;
    GetOrigin(origin, true);
    pressPoint = Point{e->x - origin.x, e->y - origin.y};
    SendEvent(EventCode::PictureClicked);
    return true;
}

bool Picture::OnSetCursor(InputEvent* e) {
    if (draggable) {
        SetCursorById(theDraggedView == this ? kDraggingCursor : kDragCursor);
        return true;
    }
    return SceneObject::OnSetCursor(e);
}

// ---- scaled copy ----

void Picture::BuildScaledCopy(const Rect& target) {
    // Only a copy that is too small is dropped. One at least as large in both directions is kept,
    // and the test below then returns without building.
    if (scaledCopy && (scaledCopy->Width() < target.Width() || scaledCopy->Height() < target.Height())) {
        ReleaseScaledCopy();
    }
    Surface* first = image ? image->FirstSurface() : nullptr;
    const Rect size = ZeroBased(target);
    if (!first || scaledCopy || size.IsEmpty() || image->Bounds().IsEmpty()) {
        return;
    }
    delete scaleBuffer;
    scaleBuffer = nullptr;
    scaledCopy = new PictureResource(size, first->Depth(), first->PaletteAttachment());
    // The surface made with the resource shows whether pixels can be had at all; it is thrown away
    // again below.
    if (!scaledCopy->FirstSurface() || !scaledCopy->FirstSurface()->HasPixels()) {
        ReleaseScaledCopy();
        return;
    }
    // Every layer, the first one too, is made afresh so that each keeps its own format and palette.
    scaledCopy->surfaces.Clear();
    // The horizontal pass comes first, so the buffer has the new width but the old height: scaling
    // 100 by 50 to 200 by 300 takes a buffer of 200 by 50.
    scaleBuffer = new Surface(Rect::FromXywh(0, 0, size.Width(), image->Height()), first->Depth(),
                              first->PaletteAttachment(), SurfaceKind::Memory, first->Format());
    const bool firstAlpha = HasAlphaMap(*first);
    if (firstAlpha && first->Mode().AlphaMaskAttachment()) {
        AttachBlankAlphaMask(*scaleBuffer, first->Mode(), scaleBuffer->Bounds());
    }
    int made = 0;
    int wanted = 0;
    for (Surface* from = first; from; from = NextSurface(from)) {
        ++wanted;
        Surface* to = from->IsSolid() ? new Surface(size, from->solidColor, SurfaceKind::Memory)
                                      : new Surface(size, from->Depth(), from->PaletteAttachment(),
                                                    SurfaceKind::Memory, from->Format());
        if (!from->IsSolid() && !to->HasPixels()) {
            // Not yet in the list, so nothing else would free this surface.
            delete to;
            continue;
        }
        to->SetPalette(from->PaletteAttachment(), false);
        to->visible = from->visible;
        // Only a layer that has an alpha mask gets one to scale it into; a blank one would hide it.
        if (HasAlphaMap(*from) && from->Mode().AlphaMaskAttachment()) {
            AttachBlankAlphaMask(*to, from->Mode(), size);
        } else if (from == first && firstAlpha) {
            to->SetDrawMode(first->Mode());
        }
        scaledCopy->surfaces.Append(to);
        ++made;
    }
    // One failed layer discards the whole copy, because UpdateScaledCopy walks both lists in step
    // and would pair the wrong layers.
    if (made != wanted) {
        ReleaseScaledCopy();
    }
}

bool Picture::ScaleSurface(Surface& from, Surface& buffer, Surface& to, const Rect& fromRect,
                           const Rect& target) {
    const Rect between = Rect::FromXywh(0, 0, target.Width(), fromRect.Height());
    // The vertical pass reads what the horizontal one left in the buffer, so it runs only if that
    // succeeded.
    return ScaleHorizontal(&from, &buffer, fromRect, between) && ScaleVertical(&buffer, &to, between, target);
}

void Picture::UpdateScaledCopy(const Rect& r) {
    if (!scaleToRect) {
        return;
    }
    const Rect target = ZeroBased(r);
    if (scaledCopy && (target.Width() > scaledCopy->Width() || target.Height() > scaledCopy->Height())) {
        ReleaseScaledCopy();
    }
    if (!scaledCopy) {
        BuildScaledCopy(r);
    }
    // Returning here, before the scale mode is switched, leaves nothing to restore.
    if (!image || !scaleBuffer || !scaledCopy) {
        return;
    }
    const int previous = SetDoubleScaleMode(thePictureScaleMode);
    const Rect p = image->Bounds();
    AlphaMask* bufferMask = scaleBuffer->Mode().AlphaMaskAttachment();
    Surface* from = image->FirstSurface();
    Surface* to = scaledCopy->FirstSurface();
    // All layers go through the same buffer in turn, so each must be finished before the next
    // starts.
    for (; from && to; from = NextSurface(from), to = NextSurface(to)) {
        AlphaMask* fromMask = from->Mode().AlphaMaskAttachment();
        AlphaMask* toMask = to->Mode().AlphaMaskAttachment();
        if (HasAlphaMap(*from) && fromMask && bufferMask && toMask && fromMask->HasSurface() &&
            bufferMask->HasSurface() && toMask->HasSurface()) {
            ScaleSurface(fromMask->surface, bufferMask->surface, toMask->surface, p, target);
        }
        // A solid layer has just a colour, which was set when the copy was built.
        if (!from->IsSolid()) {
            ScaleSurface(*from, *scaleBuffer, *to, p, target);
        }
    }
    // Draw compares this with the rect to see whether the copy still fits.
    scaledSize = target;
    SetDoubleScaleMode(previous);
}
