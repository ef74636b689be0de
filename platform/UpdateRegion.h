#pragma once

#include <vector>

#include "platform/Geometry.h"

namespace platform {

// A window's pending paint area as disjoint rects: adding keeps them disjoint, removing cuts them.
class UpdateRegion {
public:
    void Add(const Rect& rect);
    void Remove(const Rect& rect);
    void Clear() { rects.clear(); }
    bool IsEmpty() const { return rects.empty(); }
    Rect Bounds() const;
    bool Contains(int32_t x, int32_t y) const;
    long long Area() const;
    const std::vector<Rect>& Rects() const { return rects; }

private:
    std::vector<Rect> rects;
};

// The parts of a that lie outside b (at most four rects).
void SubtractRect(const Rect& a, const Rect& b, std::vector<Rect>& out);

} // namespace platform
