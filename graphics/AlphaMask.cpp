#include "graphics/AlphaMask.h"

#include "framework/Memory.h"
#include "framework/MsfFile.h"
#include "framework/Stream.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kRaxHeader = 8;

int Padded(int width) {
    return (width + 3) & ~3;
}

// The part of the two rects that both masks hold, clipped the way surface copies clip: negative
// corners move the other rect along, the source is cut to its size, the width and height to the
// target's. Answers the source's top-left, the target's top-left and the size.
bool ClipPair(Rect src, Rect dst, int srcW, int srcH, int dstW, int dstH, Point* s, Point* d, int* w,
              int* h) {
    if (src.left < 0) {
        dst.left -= src.left;
        src.left = 0;
    }
    if (src.top < 0) {
        dst.top -= src.top;
        src.top = 0;
    }
    if (dst.left < 0) {
        src.left -= dst.left;
        dst.left = 0;
    }
    if (dst.top < 0) {
        src.top -= dst.top;
        dst.top = 0;
    }
    src.right = std::min(src.right, srcW);
    src.bottom = std::min(src.bottom, srcH);
    *w = std::min(src.right - src.left, std::min(dstW, dst.right) - dst.left);
    *h = std::min(src.bottom - src.top, std::min(dstH, dst.bottom) - dst.top);
    *s = Point{src.left, src.top};
    *d = Point{dst.left, dst.top};
    return *w > 0 && *h > 0;
}

} // namespace

AlphaMask::AlphaMask(int id) : entryId(uint16_t(id)) {
    Load();
}

AlphaMask::AlphaMask(const Rect& rect) {
    if (MakeSurface(rect.right - rect.left, rect.bottom - rect.top)) {
        valid = true;
    }
}

AlphaMask::AlphaMask(const AlphaMask& source, const Rect* clip) {
    const Rect whole = source.bounds;
    const Rect part = clip ? *clip : whole;
    if (!MakeSurface(part.right - part.left, part.bottom - part.top)) {
        return;
    }
    valid = true;
    // The copy's (0, 0) is the part's top-left in the source's coordinates.
    const Rect from = Rect::FromLtrb(part.left + source.xOffset, part.top + source.yOffset,
                                     part.right + source.xOffset, part.bottom + source.yOffset);
    const_cast<AlphaMask&>(source).Combine(*this, from, Rect::FromXywh(0, 0, bounds.right, bounds.bottom),
                                           63);
}

AlphaMask::~AlphaMask() {
    FreeMemory(combination);
}

bool AlphaMask::MakeSurface(int w, int h) {
    if (w < 1 || h < 1 || int64_t(Padded(w)) * h > Surface::kMaxPixelBytes) {
        return false;
    }
    if (!surface.CreatePixels(Rect::FromXywh(0, 0, w, h), 8, nullptr, Alpha8, Padded(w))) {
        return false;
    }
    surface.Clear();
    bounds = Rect::FromXywh(0, 0, w, h);
    return true;
}

int AlphaMask::Load() {
    if (entryId != 0) {
        return LoadEntry();
    }
    if (!file.Text().IsEmpty()) {
        Stream stream(file, type, TypeCode());
        return LoadFromStream(stream, type);
    }
    return 0;
}

int AlphaMask::LoadEntry() {
    if (HasSurface()) {
        return 0;
    }
    if (loadFailed || !theMsfFile) {
        return -1;
    }
    Stream stream;
    TypeCode found = TypeCode("RAX ");
    if (!theMsfFile->OpenEntry(entryId, stream, &found, nullptr)) {
        return -1;
    }
    return LoadFromStream(stream, found);
}

int AlphaMask::LoadFromStream(Stream& stream, TypeCode streamType) {
    if (HasSurface()) {
        return 0;
    }
    if (loadFailed) {
        return -1;
    }
    loadFailed = 1;
    // Masks of other picture types stay empty: no constructor names a picture file for them.
    if (streamType == TypeCode("RAX ") && LoadRax(stream) == 0) {
        loadFailed = 0;
        valid = true;
        loaded = true;
    }
    return loadFailed;
}

int AlphaMask::LoadRax(Stream& stream) {
    if (!stream.File() || !stream.File()->Open(FileAccessRead)) {
        return -1;
    }
    stream.Seek(0, true);
    uint8_t header[kRaxHeader];
    if (stream.Read(header, kRaxHeader) != kRaxHeader) {
        return -1;
    }
    const int w = int16_t(header[0] | header[1] << 8);
    const int h = int16_t(header[2] | header[3] << 8);
    storedValue = int16_t(header[4] | header[5] << 8);
    // A negative height fails, and so does a body that the entry does not hold: no surface is kept,
    // so a later load cannot turn the failure into success.
    if (w < 1 || h < 1 || int64_t(Padded(w)) * h > int64_t(stream.Size()) - kRaxHeader) {
        return -1;
    }
    if (!MakeSurface(w, h)) {
        return -1;
    }
    if (!ReadValues(stream, Padded(w) * h)) {
        surface.FreePixels();
        bounds = Rect{};
        return -1;
    }
    return 0;
}

bool AlphaMask::ReadValues(Stream& stream, int bytes) {
    SurfaceLock lock(&surface);
    if (!lock.HasPixels() || bytes != surface.RowBytes() * surface.Height()) {
        return false;
    }
    uint8_t* p = surface.Pixels();
    if (stream.Read(p, bytes) != bytes) {
        return false;
    }
    // Alpha is 6 bits; larger bytes would index past the 64-entry tables.
    for (int i = 0; i < bytes; ++i) {
        p[i] = std::min<uint8_t>(p[i], 63);
    }
    return true;
}

void AlphaMask::Unload() {
    if (loaded && purgeable) {
        surface.FreePixels();
        valid = false;
        loaded = false;
    }
}

int AlphaMask::AlphaAt(int x, int y) const {
    x += xOffset;
    y += yOffset;
    if (!surface.HasPixels() || x < 0 || y < 0 || x >= surface.Width() || y >= surface.Height()) {
        return 0;
    }
    return surface.Row(y)[x];
}

const uint8_t* AlphaMask::CombinationTable(int level) {
    if (combination && combinationLevel == level) {
        return combination;
    }
    if (!combination) {
        combination = static_cast<uint8_t*>(AllocateMemory(64 * 64));
        if (!combination) {
            return nullptr;
        }
    }
    // 63 - (63 - t)(63 - level s / 63) / 63, rounded; exact in integers (no ties occur).
    for (int t = 0; t < 64; ++t) {
        for (int s = 0; s < 64; ++s) {
            const int num = (63 - t) * (3969 - level * s);
            combination[t * 64 + s] = uint8_t(63 - (2 * num + 3969) / (2 * 3969));
        }
    }
    combinationLevel = level;
    return combination;
}

void AlphaMask::Combine(AlphaMask& target, const Rect& srcRect, const Rect& dstRect, int level) {
    Point s, d;
    int w, h;
    if (!surface.HasPixels() || !target.surface.HasPixels() ||
        !ClipPair(srcRect, dstRect, surface.Width(), surface.Height(), target.surface.Width(),
                  target.surface.Height(), &s, &d, &w, &h)) {
        return;
    }
    const uint8_t* table = CombinationTable(std::clamp(level, 0, 63));
    if (!table) {
        return;
    }
    SurfaceLock a(&surface);
    SurfaceLock b(&target.surface);
    for (int y = 0; y < h; ++y) {
        const uint8_t* from = surface.Row(s.y + y) + s.x;
        uint8_t* to = target.surface.Row(d.y + y) + d.x;
        for (int x = 0; x < w; ++x) {
            to[x] = table[(std::min<int>(to[x], 63)) * 64 + std::min<int>(from[x], 63)];
        }
    }
}
