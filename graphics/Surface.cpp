/*
 * Owns the pixel memory of a surface, with the palette, draw mode and alpha table that go with it.
 * CreatePixels takes the new palette, has FreePixels drop the old state, settles depth, format and
 * stride, and allocates last; a refusal passes through FreePixels again, so a null pixels pointer
 * marks a surface without a picture. Rows may be stored bottom up, so code that cares about
 * picture order goes through Row, while whole-buffer work walks the memory directly. The free
 * helpers supply the channel layouts, default formats and clipping used with these pixels.
 */
#include "graphics/Surface.h"

#include "framework/Memory.h"
#include "graphics/Palette.h"
#include "graphics/PixelConversion.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Stands in for SurfaceKind::Default when CreatePixels runs; the surface then keeps the resolved
// kind, so a later change here does not reach it.
SurfaceKind theDefaultSurfaceKind = SurfaceKind::Memory;
// May stay null: CreatePixels then has no main buffer to ask and falls back to 24 bits.
Surface* (*theMainBufferQuery)() = nullptr;
void (*theSurfacePortDraw)(Surface&, DrawPort&, const Rect&, const Rect&) = nullptr;
void (*theSurfaceWindowDraw)(Surface&, StageWindow&, const Rect&, const Rect&) = nullptr;

// ---- DrawMode ----

DrawMode::~DrawMode() {
    Clear();
}

// The new object gets its reference before the old one loses its own, so attaching the object
// already in the slot cannot destroy it. A flag of 0 leaves flags as they are, which Copy and
// Clear rely on.
void DrawMode::Attach(RefCounted** slot, RefCounted* counted, uint32_t flag) {
    if (counted) {
        counted->AddRef();
    }
    RefCounted* old = std::exchange(*slot, counted);
    if (old) {
        old->Release();
    }
    if (counted) {
        flags |= flag;
    } else {
        flags &= ~flag;
    }
}

// The typed pointers are plain copies; the references are held through the matching count
// pointers, so each pair has to change together.
void DrawMode::Copy(const DrawMode& other) {
    if (this == &other) {
        return;
    }
    uint32_t newFlags = other.flags;
    alphaMask = other.alphaMask;
    Attach(&alphaMaskCount, other.alphaMaskCount, 0);
    maskImage = other.maskImage;
    Attach(&maskImageCount, other.maskImageCount, 0);
    flags = newFlags;
    level = other.level;
    keyIndex = other.keyIndex;
    keyColor = other.keyColor;
}

// Only the masks and flags are reset; level, keyIndex and keyColor keep their last values.
void DrawMode::Clear() {
    alphaMask = nullptr;
    Attach(&alphaMaskCount, nullptr, 0);
    maskImage = nullptr;
    Attach(&maskImageCount, nullptr, 0);
    flags = 0;
}

// Adds a reference for the caller, who must release it. GetMaskImage works the same way.
AlphaMask* DrawMode::GetAlphaMask() const {
    if (alphaMaskCount) {
        alphaMaskCount->AddRef();
    }
    return alphaMask;
}

MaskImage* DrawMode::GetMaskImage() const {
    if (maskImageCount) {
        maskImageCount->AddRef();
    }
    return maskImage;
}

// ---- AlphaDivideTable ----

namespace {
AlphaDivideTable* theAlphaDivideTable = nullptr;
int theAlphaDivideReferences = 0;
} // namespace

// Each entry is 16128 * i / j, held at 16128 (0x3F00) once j reaches i or less. That first case
// also takes j = 0, so the division never sees a zero. For i = 1, j = 5 the exact 3225.6 is stored
// as 32261 / 10 = 3226.
AlphaDivideTable::AlphaDivideTable() {
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            // Rounded half up: (2 * i * 16128 + j) / (2 * j).
            value[i][j] = j <= i ? 0x3F00 : uint16_t((2 * i * 16128 + j) / (2 * j));
        }
    }
}

// The first user builds the shared table and later ones only raise the count. A null answer has
// counted nothing, so it must not be matched by a Release.
AlphaDivideTable* AlphaDivideTable::Acquire() {
    if (!theAlphaDivideTable) {
        theAlphaDivideTable = new (std::nothrow) AlphaDivideTable;
        if (!theAlphaDivideTable) {
            return nullptr;
        }
    }
    ++theAlphaDivideReferences;
    return theAlphaDivideTable;
}

void AlphaDivideTable::Release() {
    if (--theAlphaDivideReferences <= 0) {
        theAlphaDivideReferences = 0;
        delete theAlphaDivideTable;
        theAlphaDivideTable = nullptr;
    }
}

int AlphaDivideTable::References() {
    return theAlphaDivideReferences;
}

// ---- free helpers ----

uint32_t PackRgb(const Rgb& c, PixelFormat format) {
    const uint32_t r = c.red, g = c.green, b = c.blue;
    switch (format) {
    case Xbgr32:
        return b << 16 | g << 8 | r;
    case Xrgb32:
        return r << 16 | g << 8 | b;
    case Bgrx32:
        return (b << 16 | g << 8 | r) << 8;
    case Rgbx32:
        return (r << 16 | g << 8 | b) << 8;
    default:
        return 0;
    }
}

// The shifts must agree with PackRgb. An unknown format is treated as Xrgb32, so callers check the
// range first, as ConvertByteOrder does.
void ChannelShifts32(PixelFormat format, int& r, int& g, int& b) {
    switch (format) {
    case Xbgr32:
        r = 0, g = 8, b = 16;
        break;
    case Bgrx32:
        r = 8, g = 16, b = 24;
        break;
    case Rgbx32:
        r = 24, g = 16, b = 8;
        break;
    default: // Xrgb32
        r = 16, g = 8, b = 0;
        break;
    }
}

// Clips an unscaled copy: what is cut from one rect is cut from the other, and both end up the
// same size. Source 0..10 in a width of 8 with destination -3..7 in a width of 100 becomes source
// 3..8 and destination 0..5. On false both rects are left unchanged.
bool ClipRectPair(Rect& s, int srcWidth, int srcHeight, Rect& d, int dstWidth, int dstHeight) {
    // In 64 bits: either rect may lie anywhere in the int range.
    int64_t sLeft = s.left, sTop = s.top, dLeft = d.left, dTop = d.top;
    if (sLeft < 0) {
        dLeft -= sLeft;
        sLeft = 0;
    }
    if (sTop < 0) {
        dTop -= sTop;
        sTop = 0;
    }
    // Raising the destination can only move the source start further right, so the source start
    // set above stays at zero or more.
    if (dLeft < 0) {
        sLeft -= dLeft;
        dLeft = 0;
    }
    if (dTop < 0) {
        sTop -= dTop;
        dTop = 0;
    }
    const int64_t width =
        std::min(std::min<int64_t>(s.right, srcWidth) - sLeft, std::min<int64_t>(d.right, dstWidth) - dLeft);
    const int64_t height = std::min(std::min<int64_t>(s.bottom, srcHeight) - sTop,
                                    std::min<int64_t>(d.bottom, dstHeight) - dTop);
    if (width <= 0 || height <= 0) {
        return false;
    }
    // A non-empty result lies inside both surfaces, so every side fits an int again.
    s.left = static_cast<int>(sLeft);
    s.top = static_cast<int>(sTop);
    d.left = static_cast<int>(dLeft);
    d.top = static_cast<int>(dTop);
    s.right = static_cast<int>(sLeft + width);
    s.bottom = static_cast<int>(sTop + height);
    d.right = static_cast<int>(dLeft + width);
    d.bottom = static_cast<int>(dTop + height);
    return true;
}

int DepthIndex(int depth) {
    switch (depth) {
    case 8:
        return 0;
    case 15:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return -1;
    }
}

PixelFormat DefaultFormatOf(int depth) {
    switch (depth) {
    case 8:
        return Indexed8;
    case 15:
        return Rgb555;
    case 16:
        return Rgb565;
    case 24:
        return Bgr24;
    case 32:
        return Xrgb32;
    default:
        return NoFormat;
    }
}

namespace {

bool IsSupportedDepth(int depth) {
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// A code a memory surface keeps when asked for it.
bool FormatSuitsDepth(int format, int depth) {
    switch (depth) {
    case 8:
        return format == Indexed8 || format == Alpha8;
    case 15:
        // Any code with one of its low three bits set will do, so the byte order bit 0x8000 may be
        // present or not.
        return (format & 7) != 0;
    case 24:
        return format == Rgb24 || format == Bgr24;
    case 32:
        return format >= Xbgr32 && format <= Rgbx32;
    // Depth 16 ends here too, so a 16-bit memory surface gets the default Rgb565 whatever was
    // asked for.
    default:
        return false;
    }
}

// The token that stands for a DIB section's memory device context.
const char theDibContextToken = 0;

} // namespace

// ---- Surface ----

Surface::Surface(SurfaceKind kind) : kind(kind) {}

Surface::Surface(const Rect& rect, int depth, Palette* palette, SurfaceKind kind, PixelFormat format,
                 int rowBytes)
    : kind(kind) {
    CreatePixels(rect, depth, palette, format, rowBytes);
}

// A solid surface has a size and a colour but allocates no pixels, so Row answers null for it.
// Negative sizes become 0.
Surface::Surface(const Rect& rect, const Rgb& colour, SurfaceKind kind)
    : solidColor(colour), kind(kind), solid(true) {
    const int width = std::max(0, rect.Width());
    const int height = std::max(0, rect.Height());
    bounds = Rect{};
    bounds.bottom = height;
    bounds.right = width;
    depth = 8;
    rowBytes = width;
}

Surface::~Surface() {
    FreePixels();
    drawMode.Clear();
    if (palette) {
        palette->Release();
        palette = nullptr;
    }
}

// On failure the palette and alpha table are released, but bounds and depth may already hold the
// requested values; test the answer or pixels, not the size.
bool Surface::CreatePixels(const Rect& rect, int newDepth, Palette* newPalette, PixelFormat newFormat,
                           int newRowBytes) {
    // Take the new palette first: it may be the one the old pixels hold last.
    Palette* held = newPalette;
    if (held) {
        held->AddRef();
    } else {
        // This reference is kept as it comes, without another AddRef, and FreePixels releases it
        // later.
        held = CurrentPalette();
    }
    FreePixels();
    palette = held;
    alphaDivide = AlphaDivideTable::Acquire();

    if (newFormat == DefaultFormat) {
        newFormat = NoFormat;
    }
    // Depths 0 and -2 ask for the main buffer's depth, and its format too if none was given. The
    // surface must not take itself as the model, since its own state is being replaced.
    if (newDepth == 0 || newDepth == -2) {
        Surface* buffer = theMainBufferQuery ? theMainBufferQuery() : nullptr;
        if (buffer && buffer != this && IsSupportedDepth(buffer->depth)) {
            newDepth = buffer->depth;
            if (newFormat == NoFormat) {
                newFormat = buffer->format;
            }
        } else {
            newDepth = 24;
        }
    }
    depth = newDepth;
    format = NoFormat;
    const int width = rect.Width();
    const int height = rect.Height();
    // Only the size of the rect counts: one from 10 to 30 is stored as 0 to 20, which lets Row and
    // the loops below start at zero.
    bounds = Rect{};
    bounds.bottom = height;
    bounds.right = width;

    if (kind == SurfaceKind::Default) {
        kind = theDefaultSurfaceKind;
    }

    // Sizes often come from files: refuse what cannot be a picture rather than wrap or over-allocate.
    if (!IsSupportedDepth(depth) || width <= 0 || height <= 0 || newRowBytes < 0) {
        FreePixels();
        return false;
    }
    int64_t stride = 0;
    if (kind == SurfaceKind::DibSection) {
        // DIB rows are padded to 32 bits, and 5-5-5 pixels occupy 16 bits each. Five pixels at 24
        // bits are 120 bits, so (120 + 31) >> 5 = 4 words, or 16 bytes. The caller's newRowBytes
        // and newFormat are not used for this kind.
        const int64_t bits = depth == 15 ? 16 : depth;
        stride = ((bits * width + 31) >> 5) * 4;
        if (depth == 16) {
            depth = 15; // a 16-bit DIB section holds 5-5-5 words
        }
        format = DefaultFormatOf(depth);
        bottomUp = true;
    } else if (kind == SurfaceKind::Memory) {
        const int64_t minimum = int64_t(BytesPerPixel(depth)) * width;
        // A given stride is taken as it is, even if not a multiple of four, provided a row fits in
        // it. Otherwise the minimum is rounded up, 15 bytes to 16.
        stride = newRowBytes ? newRowBytes : (minimum + 3) & ~int64_t(3);
        if (stride < minimum) {
            FreePixels();
            return false;
        }
        format = depth != 16 && FormatSuitsDepth(newFormat, depth) ? newFormat : DefaultFormatOf(depth);
        bottomUp = false;
    } else {
        FreePixels();
        return false;
    }
    const int64_t bytes = stride * height;
    if (bytes > kMaxPixelBytes) {
        FreePixels();
        return false;
    }
    pixels = static_cast<uint8_t*>(AllocateMemory(int(bytes)));
    if (!pixels) {
        FreePixels();
        return false;
    }
    rowBytes = int(stride);
    if (kind == SurfaceKind::DibSection) {
        deviceContext = &theDibContextToken;
    }
    return true;
}

// Can be repeated, as each pointer is cleared once released. The palette goes too, so a caller
// that still needs it must hold its own reference. The mask image stays in the draw mode.
void Surface::FreePixels() {
    lockCount = 0;
    if (pixels) {
        FreeMemory(pixels);
        pixels = nullptr;
    }
    deviceContext = nullptr;
    drawMode.SetAlphaMask(nullptr);
    if (palette) {
        palette->Release();
        palette = nullptr;
    }
    if (alphaDivide) {
        alphaDivide->Release();
        alphaDivide = nullptr;
    }
}

// The count rises even when the answer is false, so a failed Lock still needs its Unlock.
bool Surface::Lock() {
    ++lockCount;
    return pixels != nullptr;
}

void Surface::Unlock() {
    // FreePixels sets the count to zero while locks may be open; their late Unlock calls must not
    // push it below zero.
    if (lockCount > 0) {
        --lockCount;
    }
}

// Row 0 is the top of the picture. In a bottom-up surface of 10 rows it lies at memory row 9.
uint8_t* Surface::Row(int y) const {
    if (!pixels || y < 0 || y >= bounds.bottom) {
        return nullptr;
    }
    const int memoryRow = bottomUp ? bounds.bottom - 1 - y : y;
    return pixels + int64_t(memoryRow) * rowBytes;
}

Palette* Surface::GetPalette() const {
    if (palette) {
        palette->AddRef();
    }
    return palette;
}

// Null selects the current palette. With remap, 8-bit pixels are converted to keep their colours;
// without it the indices stay and show the new palette's colours.
void Surface::SetPalette(Palette* newPalette, bool remap) {
    if (newPalette == palette && newPalette) {
        return;
    }
    PaletteRef current(CurrentPalette());
    if (!newPalette) {
        newPalette = current.Get();
    }
    // An empty palette (a failed load) changes nothing; it must not be taken for the current one.
    if (!newPalette || newPalette->Count() == 0) {
        return;
    }
    // A palette with the same contents as the current one is replaced by that object, so comparing
    // pointers is enough to see that two surfaces share a palette.
    if (current && newPalette != current.Get() && current->Equals(newPalette)) {
        newPalette = current.Get();
    }
    if (newPalette == palette) {
        return;
    }
    newPalette->AddRef();
    Palette* old = palette;
    if (remap && depth == 8 && pixels && old) {
        // Keep every pixel's colour: convert a copy made under the old palette back into the surface.
        Rect whole = bounds;
        Surface copy(whole, 8, old, SurfaceKind::Memory, format);
        if (copy.pixels) {
            for (int y = 0; y < bounds.bottom; ++y) {
                // Copied row by row through Row because the copy is top down with its own stride,
                // while this surface may be bottom up.
                std::memcpy(copy.Row(y), Row(y), size_t(BytesPerPixel(depth)) * bounds.right);
            }
            copy.drawMode = drawMode;
            // The new palette must be in place before CopyPixels runs, so that source and
            // destination differ in palette. The old one is released only at the end.
            palette = newPalette;
            CopyPixels(copy, *this, nullptr, nullptr);
        } else {
            palette = newPalette;
        }
    } else {
        palette = newPalette;
    }
    if (old) {
        old->Release();
    }
}

void Surface::ClearDrawMode() {
    drawMode.Clear();
}

// Rewrites the pixels but leaves the format field alone. NoFormat as the target means the
// surface's own format.
void Surface::ConvertByteOrder(PixelFormat from, PixelFormat to) {
    if (to == NoFormat) {
        to = format;
    }
    if (!pixels) {
        return;
    }
    ConvertByteOrder(pixels, rowBytes, bounds.bottom, depth, from, to, bounds.right);
}

void Surface::ConvertByteOrder(uint8_t* buffer, int rowBytes, int rows, int depth, PixelFormat from,
                               PixelFormat to, int width) {
    if (from == to || to == NoFormat || !buffer || rows <= 0 || rowBytes <= 0) {
        return;
    }
    const int bpp = BytesPerPixel(depth);
    // A negative width converts as many whole pixels as the stride holds; otherwise the padding is
    // left untouched.
    const int perRow = width >= 0 ? std::min(width, rowBytes / bpp) : rowBytes / bpp;
    if (depth == 15 || depth == 16) {
        // At 15 and 16 bits only bit 0x8000 tells the byte orders apart; if both formats agree in
        // it there is nothing to swap.
        if (((from ^ to) & 0x8000) == 0) {
            return;
        }
        for (int y = 0; y < rows; ++y) {
            SwapBytes16(buffer + int64_t(y) * rowBytes, perRow);
        }
    } else if (depth == 24) {
        const bool pair = (from == Rgb24 && to == Bgr24) || (from == Bgr24 && to == Rgb24);
        if (!pair) {
            return;
        }
        for (int y = 0; y < rows; ++y) {
            uint8_t* p = buffer + int64_t(y) * rowBytes;
            for (int x = 0; x < perRow; ++x, p += 3) {
                std::swap(p[0], p[2]);
            }
        }
    } else if (depth == 32) {
        if (from < Xbgr32 || from > Rgbx32 || to < Xbgr32 || to > Rgbx32) {
            return;
        }
        // These pairs are exact mirror images, so reversing the four bytes is enough and the
        // unused byte survives at the other end. The remaining pairs go through the shifts, which
        // clear it: 0x00112233 from Xrgb32 to Xbgr32 becomes 0x00332211.
        const bool reverse = (from == Xbgr32 && to == Rgbx32) || (from == Rgbx32 && to == Xbgr32) ||
                             (from == Xrgb32 && to == Bgrx32) || (from == Bgrx32 && to == Xrgb32);
        int fr, fg, fb, tr, tg, tb;
        ChannelShifts32(from, fr, fg, fb);
        ChannelShifts32(to, tr, tg, tb);
        for (int y = 0; y < rows; ++y) {
            uint8_t* p = buffer + int64_t(y) * rowBytes;
            for (int x = 0; x < perRow; ++x, p += 4) {
                if (reverse) {
                    std::swap(p[0], p[3]);
                    std::swap(p[1], p[2]);
                    continue;
                }
                uint32_t v;
                std::memcpy(&v, p, 4);
                const uint32_t r = (v >> fr) & 0xFF, g = (v >> fg) & 0xFF, b = (v >> fb) & 0xFF;
                v = r << tr | g << tg | b << tb;
                std::memcpy(p, &v, 4);
            }
        }
    }
}

// Swaps rows from both ends until they meet; with 5 rows, the third stays put. bottomUp is not
// changed, so the picture seen through Row turns upside down.
void Surface::FlipRows() {
    if (!pixels || rowBytes <= 0) {
        return;
    }
    uint8_t* top = pixels;
    uint8_t* bottom = pixels + int64_t(bounds.bottom - 1) * rowBytes;
    for (; top < bottom; top += rowBytes, bottom -= rowBytes) {
        std::swap_ranges(top, top + rowBytes, bottom);
    }
}

void Surface::Clear() {
    if (pixels) {
        std::memset(pixels, 0, size_t(int64_t(rowBytes) * bounds.bottom));
    }
}

// Exchanges the white slot with index 255 and the black slot with index 0. With white at 15 and
// black at 16, 15 becomes 255, 255 becomes 15, 16 becomes 0 and 0 becomes 16. Calling it again on
// those pixels would swap them back.
void Surface::FixIdentityIndices() {
    if (!pixels || depth != 8 || !palette || !palette->IdentityFixed()) {
        return;
    }
    const uint8_t white = uint8_t(palette->WhiteSlot());
    const uint8_t black = uint8_t(palette->BlackSlot());
    uint8_t map[256];
    for (int v = 0; v < 256; ++v) {
        uint8_t m = uint8_t(v);
        m = m == white ? 255 : m == 255 ? white : m;
        m = m == black ? 0 : m == 0 ? black : m;
        map[v] = m;
    }
    for (int y = 0; y < bounds.bottom; ++y) {
        uint8_t* p = pixels + int64_t(y) * rowBytes;
        for (int x = 0; x < bounds.right; ++x) {
            p[x] = map[p[x]];
        }
    }
}
