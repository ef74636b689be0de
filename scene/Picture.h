#pragma once

#include "framework/Geometry.h"
#include "stage/SceneObject.h"

class PictureResource;
class Surface;

// The scale mode a picture's scaled copy is made with.
extern const int thePictureScaleMode;

// A scene object that shows one counted picture resource at its rect's top-left, hit only where a
// surface of the current frame is opaque (the right and bottom edges are outside). A press takes the
// mouse capture and reports PicturePressed; a release over the picture reports PictureClicked.
class Picture : public SceneObject {
public:
    static constexpr int kClassId = 0x102;

    // A resource id with 0 in its low 16 bits gives no image. Width or height 0: the object takes
    // its image's size, now and at every SetImage.
    Picture(int id, int resourceId, int left, int top, int z, int width, int height, View* parent);
    // The picture takes a reference of its own; null gives no image.
    Picture(int id, PictureResource* image, int left, int top, int z, int width, int height, View* parent);
    ~Picture() override;

    // False (and nothing changes) when image is the one shown.
    bool SetImage(PictureResource* image, bool redraw);
    // The rect takes the image's size; the top-left stays.
    void FitToImage();
    // Draws the image stretched over the rect through a scaled copy.
    void SetScaleToRect(bool on);

    void Draw(DrawPort* port, const Rect* rect) override;
    bool HitTest(const Point& p) override;
    bool IsTransparent() override;
    bool OnMouseDown(InputEvent* e) override;
    bool OnMouseUp(InputEvent* e) override;
    bool OnSetCursor(InputEvent* e) override;

    PictureResource* Image() const { return image; }
    PictureResource* ScaledCopy() const { return scaledCopy; }
    // The frame drawn and tested; clamped to the image's frames when used.
    int32_t frameIndex = 0;
    // Where the mouse was last pressed or released, from the object's top-left.
    Point pressPoint;

protected:
    // Brings the scaled copy to the target rect's size; nothing unless scaling to the rect.
    void UpdateScaledCopy(const Rect& target);
    void BuildScaledCopy(const Rect& target);
    // Sets the resource's current frame to frameIndex within its frames.
    void SelectFrame(PictureResource& resource) const;

    bool scaleToRect = false;
    Rect scaledSize;
    PictureResource* scaledCopy = nullptr;
    Surface* scaleBuffer = nullptr;
    bool dirty = false;
    PictureResource* image = nullptr;
    bool fixedSize = false;

private:
    void ReleaseScaledCopy();
    bool ScaleSurface(Surface& from, Surface& buffer, Surface& to, const Rect& fromRect, const Rect& target);
};
