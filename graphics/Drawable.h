#pragma once

#include "framework/Geometry.h"
#include "framework/RefCounted.h"

class DrawPort;

// A counted resource with bounds that draws a part of itself into a port, its top-left at a placement
// rect, cut to an optional clip rect.
class Drawable : public RefCounted {
public:
    Drawable() = default;
    ~Drawable() override = default;

    virtual void Draw(DrawPort& port, const Rect& placement, const Rect* clip) = 0;

    int Height() const { return bounds.bottom - bounds.top; }
    int Width() const { return bounds.right - bounds.left; }
    const Rect& Bounds() const { return bounds; }

    Rect bounds{};
    // The resource has its data.
    bool valid = false;
};
