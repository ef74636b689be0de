#pragma once

#include "framework/Geometry.h"
#include "framework/LinkedList.h"
#include "framework/RefCounted.h"
#include "framework/Rgb.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class AlphaMask;
class DrawPort;
class MaskImage;
class StageWindow;
class Palette;
class Stream;

// The channel layout of a surface's pixels. For 15 and 16 bits the top bit says the words are
// little-endian; the same code without it is the byte-swapped form.
enum PixelFormat : uint16_t {
    NoFormat = 0,
    DefaultFormat = 1,
    Indexed8 = 2,
    Rgb555Swapped = 3,
    Rgb565Swapped = 4,
    Rgb24 = 5,   // bytes red, green, blue
    Bgr24 = 6,   // bytes blue, green, red
    Xbgr32 = 7,  // blue << 16 | green << 8 | red
    Xrgb32 = 8,  // red << 16 | green << 8 | blue
    Bgrx32 = 9,  // Xbgr32 << 8
    Rgbx32 = 10, // Xrgb32 << 8
    Alpha8 = 11, // alpha or grey values
    Rgb555 = 0x8003,
    Rgb565 = 0x8004,
};

enum class SurfaceKind : int16_t {
    Default = 0,    // theDefaultSurfaceKind
    DibSection = 1, // rows bottom-up
    Memory = 3,     // rows top-down
};

extern SurfaceKind theDefaultSurfaceKind;

// The depth and format that depth 0 means: those of the main window's current offscreen buffer. The
// window layer installs the query; without one (or without a buffer) surfaces default to 24 bits.
class Surface;
extern Surface* (*theMainBufferQuery)();
// Drawing through ports and onto windows; nothing is drawn until the stage sets them.
extern void (*theSurfacePortDraw)(Surface& source, DrawPort& port, const Rect& srcRect, const Rect& dstRect);
extern void (*theSurfaceWindowDraw)(Surface& source, StageWindow& window, const Rect& srcRect,
                                    const Rect& dstRect);

namespace DrawModeFlag {
enum : uint32_t {
    KeyIndex = 1,
    KeyColor = 2,
    Blend = 4,
    AlphaMap = 8,
    Mask = 16,
};
}

// How a surface is combined when drawn onto another. The two attachments are counted through their
// RefCounted base, so this header needs only their declarations; the setters are templates that
// compile where the attachment's class is known.
class DrawMode {
public:
    DrawMode() = default;
    DrawMode(const DrawMode& other) { Copy(other); }
    DrawMode& operator=(const DrawMode& other) {
        Copy(other);
        return *this;
    }
    ~DrawMode();

    // Flags, level, keys and both attachments (counts raised, the old ones released).
    void Copy(const DrawMode& other);
    // Clears every flag and drops both attachments.
    void Clear();

    // Counted: the caller releases what it gets.
    AlphaMask* GetAlphaMask() const;
    MaskImage* GetMaskImage() const;
    // Not counted: for code that holds the mode for the time it looks.
    AlphaMask* AlphaMaskAttachment() const { return alphaMask; }
    MaskImage* MaskImageAttachment() const { return maskImage; }

    // A mask given sets its flag, null clears it. The mode takes a reference of its own.
    template <class M> void SetAlphaMask(M* mask) {
        static_assert(std::is_same_v<M, AlphaMask>);
        RefCounted* counted = mask;
        alphaMask = mask;
        Attach(&alphaMaskCount, counted, DrawModeFlag::AlphaMap);
    }
    void SetAlphaMask(std::nullptr_t) {
        alphaMask = nullptr;
        Attach(&alphaMaskCount, nullptr, DrawModeFlag::AlphaMap);
    }
    template <class M> void SetMaskImage(M* mask) {
        static_assert(std::is_same_v<M, MaskImage>);
        RefCounted* counted = mask;
        maskImage = mask;
        Attach(&maskImageCount, counted, DrawModeFlag::Mask);
    }
    void SetMaskImage(std::nullptr_t) {
        maskImage = nullptr;
        Attach(&maskImageCount, nullptr, DrawModeFlag::Mask);
    }

    // The blend level when Blend is set, else 63 (opaque).
    int Level() const { return (flags & DrawModeFlag::Blend) ? level : 63; }

    uint32_t flags = 0;   // DrawModeFlag bits; the low byte is the kernel mode number
    uint8_t level = 0;    // 0..63, with Blend
    uint8_t keyIndex = 0; // with KeyIndex
    Rgb keyColor{};       // with KeyColor

private:
    // Holds `counted` in *slot (reference taken), releases the old one and sets or clears the flag.
    void Attach(RefCounted** slot, RefCounted* counted, uint32_t flag);

    AlphaMask* alphaMask = nullptr;
    RefCounted* alphaMaskCount = nullptr;
    MaskImage* maskImage = nullptr;
    RefCounted* maskImageCount = nullptr;
};

// 64 x 64 u16: [i][j] is 0x3F00 when j <= i, else i * 16128 / j rounded half up. One table for the
// process, alive while any surface has pixels (or any other holder keeps it).
class AlphaDivideTable {
public:
    // The shared table with a reference taken; null only when it cannot be made.
    static AlphaDivideTable* Acquire();
    void Release();
    // Holders alive, for tests.
    static int References();

    uint16_t value[64][64];

private:
    AlphaDivideTable();
};

// Packs a colour into a 32-bit word of the given code (7 to 10); 0 for any other code.
uint32_t PackRgb(const Rgb& colour, PixelFormat format);
// Shifts of red, green and blue in a 32-bit word of codes 7 to 10 (other codes: those of 8).
void ChannelShifts32(PixelFormat format, int& red, int& green, int& blue);
// The default code of a depth (0 for an unknown depth).
PixelFormat DefaultFormatOf(int depth);
inline int BytesPerPixel(int depth) {
    return (depth + 7) >> 3;
}

// The one pixel container: picture frames, alpha maps, masks, window buffers, movie frames.
class Surface : public ListNode {
public:
    // Largest pixel block a surface makes; sizes from files beyond it are refused.
    static constexpr int64_t kMaxPixelBytes = int64_t(1) << 28;

    explicit Surface(SurfaceKind kind = SurfaceKind::Default);
    // Depth 0 or -2: the main buffer's depth and format (24 without one); format 0 or 1: the depth's
    // default; row bytes 0: computed; palette null: the current palette.
    Surface(const Rect& rect, int depth, Palette* palette = nullptr, SurfaceKind kind = SurfaceKind::Default,
            PixelFormat format = NoFormat, int rowBytes = 0);
    // A solid surface: no pixels, drawing it fills with the colour.
    Surface(const Rect& rect, const Rgb& colour, SurfaceKind kind = SurfaceKind::Default);
    // A copy of the source, or of its part inside clip, with the source's draw mode.
    Surface(const Surface& source, const Rect* clip);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface() override;

    bool CreatePixels(const Rect& rect, int depth, Palette* palette, PixelFormat format, int rowBytes);
    void FreePixels();

    // Raises the lock count and answers whether there are pixels to touch.
    bool Lock();
    void Unlock();
    int LockCount() const { return lockCount; }

    // Row 0 in memory order (the last image row for bottom-up surfaces).
    uint8_t* Pixels() const { return pixels; }
    // The first byte of image row y (top-down numbering), whatever the storage order.
    uint8_t* Row(int y) const;
    // Signed step from one image row to the next (negative for bottom-up storage).
    int RowStep() const { return bottomUp ? -rowBytes : rowBytes; }

    // Counted: the caller releases it.
    Palette* GetPalette() const;
    // Not counted.
    Palette* PaletteAttachment() const { return palette; }
    void SetPalette(Palette* newPalette, bool remap);

    void SetDrawMode(const DrawMode& mode);
    void ClearDrawMode();
    template <class M> void SetAlphaMask(M* mask) { drawMode.SetAlphaMask(mask); }
    void SetAlphaMask(std::nullptr_t) { drawMode.SetAlphaMask(nullptr); }
    template <class M> void SetMaskImage(M* mask) { drawMode.SetMaskImage(mask); }
    void SetMaskImage(std::nullptr_t) { drawMode.SetMaskImage(nullptr); }
    AlphaMask* GetAlphaMask() const { return drawMode.GetAlphaMask(); }
    const DrawMode& Mode() const { return drawMode; }
    int Level() const { return drawMode.Level(); }

    // Through a drawing port: onto its target surface, else onto its window. Ports and windows
    // belong to the stage, which installs these two through the hooks below.
    void Draw(DrawPort& port, const Rect& srcRect, const Rect& dstRect);
    void DrawToWindow(StageWindow& window, const Rect& srcRect, const Rect& dstRect);
    void DrawToSurface(Surface& destination, const Rect& srcRect, const Rect& dstRect);
    // The core copy between surfaces of one depth and format.
    void CopyTo(uint8_t* dstPixels, int dstRowBytes, const Rect& dstBounds, int dstDepth, bool dstBottomUp,
                PixelFormat dstFormat, const Rect& srcRect, const Rect& dstRect, const DrawMode& mode,
                AlphaMask* dstAlpha, bool solidSource, const Rgb& colour, Palette* srcPalette);
    // Fills a rect (null: all) of this surface with a colour (null: the solid colour).
    void FillRect(const Rect* rect, const Rgb* colour, Palette* colourPalette = nullptr);
    // The same on a raw buffer.
    static void FillRect(uint8_t* buffer, int rowBytes, int rows, int depth, PixelFormat format,
                         bool bottomUp, const Rect* rect, const Rgb& colour, Palette* colourPalette);

    // Opacity 0..63 at (x, y) in top-down coordinates.
    int HitTest(int x, int y) const;
    bool IsTransparentAt(int x, int y) const { return HitTest(x, y) == 0; }

    // Reads rows of raw pixels from a stream into the top rows of the surface, converting as needed.
    // Answers rows x rowBytes, 0 on failure.
    int ReadPixels(Stream& stream, int width, int rows, int rowBytes, int depth, PixelFormat format,
                   bool dataBottomUp);

    // In place between two codes of one depth; target 0 is the surface's own code. With a buffer,
    // works on those rows instead of the surface.
    void ConvertByteOrder(PixelFormat from, PixelFormat to);
    static void ConvertByteOrder(uint8_t* buffer, int rowBytes, int rows, int depth, PixelFormat from,
                                 PixelFormat to, int width = -1);

    void FlipRows();
    void Clear();
    // Brings indices written for a palette as stored into line with its identity fix-up.
    void FixIdentityIndices();

    SurfaceKind Kind() const { return kind; }
    PixelFormat Format() const { return format; }
    int Depth() const { return depth; }
    int RowBytes() const { return rowBytes; }
    bool BottomUp() const { return bottomUp; }
    bool IsSolid() const { return solid; }
    bool HasPixels() const { return pixels != nullptr; }
    const Rect& Bounds() const { return bounds; }
    int Width() const { return bounds.right; }
    int Height() const { return bounds.bottom; }
    // The device-context token of a DIB-section surface; null for other kinds.
    const void* DeviceContext() const { return deviceContext; }

    Rgb solidColor{};
    bool visible = true;
    Point offset{}; // position inside its picture

private:
    SurfaceKind kind = SurfaceKind::Default;
    PixelFormat format = NoFormat;
    const void* deviceContext = nullptr;
    bool solid = false;
    uint8_t* pixels = nullptr;
    Palette* palette = nullptr;
    Rect bounds{};
    int depth = 0;
    DrawMode drawMode;
    int rowBytes = 0;
    bool bottomUp = false;
    int lockCount = 0;
    AlphaDivideTable* alphaDivide = nullptr;

    friend bool CopyPixels(Surface& src, Surface& dst, const Rect* srcRect, const Rect* dstRect);
};

// Locks a surface for a scope (a null surface is allowed).
class SurfaceLock {
public:
    explicit SurfaceLock(Surface* surface) : surface(surface) { locked = surface && surface->Lock(); }
    ~SurfaceLock() {
        if (surface) {
            surface->Unlock();
        }
    }
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    // The surface has pixels.
    bool HasPixels() const { return locked; }

private:
    Surface* surface;
    bool locked;
};

// Clips two rects of equal use as a pair, the way every surface-to-surface copy does: a negative
// left or top of either moves the other's by the same amount and becomes 0, each is cut to its own
// size, and both take the smaller width and height. False when nothing is left.
bool ClipRectPair(Rect& src, int srcWidth, int srcHeight, Rect& dst, int dstWidth, int dstHeight);
// 0 to 4 for the depths 8, 15, 16, 24 and 32; -1 for any other.
int DepthIndex(int depth);
