#pragma once

#include <cstdint>

// A rectangle in memory order top, left, bottom, right; bottom and right are exclusive. (Streams
// store it as left, top, right, bottom.)
struct Rect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;

    // Named constructors: the only way new code should build a rect, so the field order never matters.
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
    void Assign(const Rect& other) { *this = other; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};
