/*
 * Keeps an area as a list of rects that never overlap: a new rect is cut against the stored ones
 * before its remains are appended, and removal cuts the stored ones, both through SubtractRect, so
 * area sums and hit tests can take each rect on its own.
 */
#include "platform/UpdateRegion.h"

namespace platform {

void SubtractRect(const Rect& a, const Rect& b, std::vector<Rect>& out) {
    Rect cut = Intersect(a, b);
    if (cut.IsEmpty()) {
        out.push_back(a);
        return;
    }
    // The strips above and below take a's full width and the side pieces only the cut's height, so
    // no two pieces overlap. A 10x10 rect with a 4x4 cut at (3,3) gives 10x3, 10x3, 3x4 and 3x4:
    // 84 = 100 - 16.
    if (a.top < cut.top)
        out.push_back(Rect::FromLtrb(a.left, a.top, a.right, cut.top));
    if (cut.bottom < a.bottom)
        out.push_back(Rect::FromLtrb(a.left, cut.bottom, a.right, a.bottom));
    if (a.left < cut.left)
        out.push_back(Rect::FromLtrb(a.left, cut.top, cut.left, cut.bottom));
    if (cut.right < a.right)
        out.push_back(Rect::FromLtrb(cut.right, cut.top, a.right, cut.bottom));
}

void UpdateRegion::Add(const Rect& rect) {
    if (rect.IsEmpty())
        return;
    // Keep the rects disjoint: add only the parts not yet covered.
    std::vector<Rect> pieces{rect};
    for (const Rect& have : rects) {
        std::vector<Rect> next;
        for (const Rect& p : pieces)
            SubtractRect(p, have, next);
        pieces.swap(next);
        if (pieces.empty())
            return;
    }
    rects.insert(rects.end(), pieces.begin(), pieces.end());
}

void UpdateRegion::Remove(const Rect& rect) {
    if (rect.IsEmpty())
        return;
    std::vector<Rect> next;
    for (const Rect& have : rects)
        SubtractRect(have, rect, next);
    rects.swap(next);
}

Rect UpdateRegion::Bounds() const {
    Rect bounds;
    for (const Rect& r : rects)
        bounds = Union(bounds, r);
    return bounds;
}

bool UpdateRegion::Contains(int32_t x, int32_t y) const {
    for (const Rect& r : rects)
        if (r.Contains(x, y))
            return true;
    return false;
}

long long UpdateRegion::Area() const {
    long long area = 0;
    for (const Rect& r : rects)
        area += static_cast<long long>(r.Width()) * r.Height();
    return area;
}

} // namespace platform
