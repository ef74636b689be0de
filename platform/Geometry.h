#pragma once

#include <algorithm>
#include <cstdint>

// A rectangle in memory order top, left, bottom, right; bottom and right are exclusive. (Streams
// store it as left, top, right, bottom; the window system takes x, y, width, height.) Not an
// aggregate: the named constructors are the only way to build one from numbers, so the field order
// never matters to a caller.
struct Rect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;

    constexpr Rect() = default;

    static constexpr Rect FromLtrb(int32_t l, int32_t t, int32_t r, int32_t b) {
        Rect rect;
        rect.top = t;
        rect.left = l;
        rect.bottom = b;
        rect.right = r;
        return rect;
    }
    static constexpr Rect FromXywh(int32_t x, int32_t y, int32_t w, int32_t h) {
        return FromLtrb(x, y, x + w, y + h);
    }

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    // Empty unless left < right and top < bottom.
    bool IsEmpty() const { return !(left < right && top < bottom); }
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    void Assign(const Rect& other) { *this = other; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// The common part of two rects; an empty rect when they do not overlap.
inline Rect Intersect(const Rect& a, const Rect& b) {
    const Rect r = Rect::FromLtrb(std::max(a.left, b.left), std::max(a.top, b.top),
                                  std::min(a.right, b.right), std::min(a.bottom, b.bottom));
    return r.IsEmpty() ? Rect{} : r;
}

// The bounding box of two rects; joining with an empty rect gives the other one.
inline Rect Union(const Rect& a, const Rect& b) {
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return Rect::FromLtrb(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                          std::max(a.bottom, b.bottom));
}

namespace platform {
using ::Intersect;
using ::Point;
using ::Rect;
using ::Union;
} // namespace platform
