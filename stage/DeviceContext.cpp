/*
 * Draws rectangles, ellipses, lines and text by breaking each shape into horizontal spans. The
 * spans are half-open and pass through CutSpan, which holds them to the target and the clip before
 * PixelAt turns a coordinate into an address. For a window, the changed area gathers in a dirty
 * rectangle that Flush presents; for a surface, the pixels are written in its own depth and row
 * order and nothing is presented. Shape arithmetic is done in 64 bits or in doubles, so that
 * coordinates near the int limits do not overflow. CopyRowsToFramebuffer stands apart from the
 * context and converts surface rows straight into framebuffer words.
 */
#include "stage/DeviceContext.h"

#include "graphics/Palette.h"
#include "graphics/PixelConversion.h"
#include "platform/GdiFont.h"
#include "platform/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

uint32_t Xrgb(const Rgb& c) {
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

// The pixel-centre span of row y of the ellipse inscribed in r; false when the row misses it. The
// span is cut to [-1, limit + 1], so that far-off ellipses give no out-of-range conversions.
bool EllipseSpan(const Rect& r, int y, int limit, int& x0, int& x1) {
    const double a = (double(r.right) - r.left) / 2.0;
    const double b = (double(r.bottom) - r.top) / 2.0;
    if (a <= 0 || b <= 0) {
        return false;
    }
    const double dy = (y + 0.5 - (r.top + b)) / b;
    if (dy <= -1.0 || dy >= 1.0) {
        return false;
    }
    const double half = a * std::sqrt(1.0 - dy * dy);
    const double cx = r.left + a;
    const double lo = -1.0;
    const double hi = limit + 1.0;
    // A pixel counts when its centre, x + 0.5, lies within the half width; x1 is one past the
    // last. For a 4 x 4 rect at the origin, row 0 has half = 1.32 about cx = 2, which gives [1,
    // 3), and row 1 has half = 1.94, which gives [0, 4).
    x0 = static_cast<int>(std::clamp(std::ceil(cx - half - 0.5), lo, hi));
    x1 = static_cast<int>(std::clamp(std::floor(cx + half - 0.5) + 1, lo, hi));
    return x0 < x1;
}

// A coordinate computed in 64 bits, brought into int range just past the extent [0, limit).
int Cut(int64_t v, int limit) {
    // With limit 640, 5000000000 becomes 641 and -70000 becomes -1. Both still lie outside the
    // extent, so CutSpan trims them just as it would the true values.
    return static_cast<int>(std::clamp<int64_t>(v, -1, int64_t(limit) + 1));
}

// The rows of [top, bottom) that lie in [0, limit): only those are walked.
int FirstRow(int64_t top) {
    return static_cast<int>(std::max<int64_t>(top, 0));
}
int EndRow(int64_t bottom, int limit) {
    return static_cast<int>(std::min<int64_t>(bottom, limit));
}

// No pen is wider than this: a wider one would make a line walk billions of steps.
constexpr int64_t MaxPenWidth = 1 << 16;

} // namespace

// Without usable pixels buffer stays null and the size 0, and the drawing calls then do nothing.
// The window must outlive the context, because the destructor flushes to it.
DeviceContext::DeviceContext(platform::Window* target) : window(target) {
    if (!window) {
        return;
    }
    const platform::Framebuffer fb = window->GetFramebuffer();
    if (!fb.pixels || fb.width < 1 || fb.height < 1) {
        return;
    }
    buffer = reinterpret_cast<uint8_t*>(fb.pixels);
    // The pitch counts 32-bit pixels while rowBytes counts bytes. depth and format keep their
    // defaults of 32 and Xrgb32, which PixelAt relies on for its byte offsets.
    rowBytes = fb.pitch * 4;
    width = fb.width;
    height = fb.height;
}

// A solid surface, one without pixels or one of an unsupported depth leaves buffer null, so
// drawing has no effect. window stays null too, which turns Touch and Flush into no-ops.
DeviceContext::DeviceContext(Surface* target) : surface(target) {
    if (!surface || !surface->Pixels() || surface->IsSolid() || DepthIndex(surface->Depth()) < 0) {
        return;
    }
    buffer = surface->Pixels();
    rowBytes = surface->RowBytes();
    width = surface->Width();
    height = surface->Height();
    depth = surface->Depth();
    format = surface->Format();
    bottomUp = surface->BottomUp();
    palette = surface->PaletteAttachment();
}

DeviceContext::~DeviceContext() {
    Flush();
}

// out is filled in either way: without a clip it receives the whole extent.
bool DeviceContext::GetClipBox(Rect& out) const {
    out = clip ? *clip : Extent();
    return clip.has_value();
}

void DeviceContext::SelectClipRect(const Rect* rect) {
    if (rect) {
        // The new clip replaces the old one and is not intersected with it; a null rect removes
        // clipping.
        clip = Intersect(*rect, Extent());
    } else {
        clip.reset();
    }
}

// Narrows [x0, x1) in place and answers false when nothing is left to draw. This is the bounds
// check that Span and InvertSpan depend on. With width 640 and a clip from 100 to 200, the span
// [-5, 150) becomes [100, 150).
bool DeviceContext::CutSpan(int y, int& x0, int& x1) const {
    if (!buffer || y < 0 || y >= height) {
        return false;
    }
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width);
    if (clip) {
        if (y < clip->top || y >= clip->bottom) {
            return false;
        }
        x0 = std::max(x0, clip->left);
        x1 = std::min(x1, clip->right);
    }
    return x0 < x1;
}

uint8_t* DeviceContext::PixelAt(int x, int y) const {
    // y counts from the top whatever the storage order: in a bottom-up surface 480 rows high, y =
    // 0 is stored row 479. Nothing is checked here, so callers cut the span first.
    const int row = bottomUp ? height - 1 - y : y;
    return buffer + static_cast<intptr_t>(row) * rowBytes + static_cast<intptr_t>(x) * BytesPerPixel(depth);
}

void DeviceContext::Touch(int y, int x0, int x1) {
    if (!window) {
        return;
    }
    const Rect r = Rect::FromLtrb(x0, y, x1, y + 1);
    // An empty rectangle is replaced, not merged, since its zero corner would stretch the area to
    // the origin. Otherwise the bounding box grows: spans on rows 2 and 10 make rows 2 to 10
    // dirty, with those between.
    if (dirty.IsEmpty()) {
        dirty = r;
    } else {
        dirty = Rect::FromLtrb(std::min(dirty.left, r.left), std::min(dirty.top, r.top),
                               std::max(dirty.right, r.right), std::max(dirty.bottom, r.bottom));
    }
}

void DeviceContext::Span(int y, int x0, int x1, const Rgb& colour) {
    if (!CutSpan(y, x0, x1)) {
        return;
    }
    // Window pixels are known to be 32-bit words and are filled directly; a surface needs its
    // depth, format and palette to encode the colour, so FillRect does that. r stays in top-down
    // coordinates and bottomUp is passed along.
    if (window) {
        std::fill_n(reinterpret_cast<uint32_t*>(PixelAt(x0, y)), x1 - x0, Xrgb(colour));
        Touch(y, x0, x1);
        return;
    }
    const Rect r = Rect::FromLtrb(x0, y, x1, y + 1);
    Surface::FillRect(buffer, rowBytes, height, depth, format, bottomUp, &r, colour, palette);
}

void DeviceContext::InvertSpan(int y, int x0, int x1) {
    if (!CutSpan(y, x0, x1)) {
        return;
    }
    uint8_t* p = PixelAt(x0, y);
    if (window) {
        uint32_t* words = reinterpret_cast<uint32_t*>(p);
        for (int i = 0; i < x1 - x0; ++i) {
            // Flipping the 24 colour bits leaves the top byte alone, and inverting the same span
            // twice brings the old pixels back.
            words[i] ^= 0x00FFFFFFu;
        }
        Touch(y, x0, x1);
    } else if (depth == 15) {
        // The unused top bit stays clear.
        for (int i = 0; i < (x1 - x0) * 2; i += 2) {
            const bool littleEndian = (format & 0x8000) != 0;
            // The high byte, second in little-endian order, is flipped with 0x7F and the low byte
            // with 0xFF.
            p[i + (littleEndian ? 0 : 1)] ^= 0xFF;
            p[i + (littleEndian ? 1 : 0)] ^= 0x7F;
        }
    } else {
        // Flips stored bytes, not colours: at depth 8 this turns palette index 0 into 255.
        for (int i = 0; i < (x1 - x0) * BytesPerPixel(depth); ++i) {
            p[i] ^= 0xFF;
        }
    }
}

void DeviceContext::FillSolidRect(const Rect& rect, const Rgb& colour) {
    // Rows outside the target are skipped up front, so a rect reaching far past the screen costs
    // no more than its visible rows.
    for (int y = FirstRow(rect.top), end = EndRow(rect.bottom, height); y < end; ++y) {
        Span(y, rect.left, rect.right, colour);
    }
}

void DeviceContext::InvertRect(const Rect& rect) {
    for (int y = FirstRow(rect.top), end = EndRow(rect.bottom, height); y < end; ++y) {
        InvertSpan(y, rect.left, rect.right);
    }
}

void DeviceContext::FrameRect(const Rect& rect, const Rgb& colour, int penWidth) {
    if (rect.IsEmpty()) {
        return;
    }
    const int64_t w = std::max(1, penWidth);
    // The inner edges are held inside the rect, so a thick pen cannot spill over. For a rect from
    // 0 to 10 and a pen of 3 they are 3 and 7, and a middle row draws [0, 3) and [7, 10). With a
    // pen of 8 they cross at 8 and 2; the two spans then overlap, which does no harm in one solid
    // colour.
    const int innerLeft = Cut(std::min<int64_t>(int64_t(rect.left) + w, rect.right), width);
    const int innerRight = Cut(std::max<int64_t>(int64_t(rect.right) - w, rect.left), width);
    for (int y = FirstRow(rect.top), end = EndRow(rect.bottom, height); y < end; ++y) {
        if (y < int64_t(rect.top) + w || y >= int64_t(rect.bottom) - w) {
            Span(y, rect.left, rect.right, colour);
        } else {
            Span(y, rect.left, innerLeft, colour);
            Span(y, innerRight, rect.right, colour);
        }
    }
}

void DeviceContext::Ellipse(const Rect& rect, const Rgb* fill, const Rgb* pen, int penWidth) {
    if (rect.IsEmpty()) {
        return;
    }
    const int64_t w = std::max(1, penWidth);
    // A pen as wide as half the rect leaves no inside.
    const bool innerExists =
        2 * w < int64_t(rect.right) - rect.left && 2 * w < int64_t(rect.bottom) - rect.top;
    const Rect inner =
        innerExists ? Rect::FromLtrb(static_cast<int>(rect.left + w), static_cast<int>(rect.top + w),
                                     static_cast<int>(rect.right - w), static_cast<int>(rect.bottom - w))
                    : Rect{};
    for (int y = FirstRow(rect.top), end = EndRow(rect.bottom, height); y < end; ++y) {
        int x0 = 0;
        int x1 = 0;
        if (!EllipseSpan(rect, y, width, x0, x1)) {
            continue;
        }
        int i0 = 0;
        int i1 = 0;
        const bool hasInner = pen ? (innerExists && EllipseSpan(inner, y, width, i0, i1)) : false;
        // When the row crosses the inner ellipse, the fill covers just that part and the pen the
        // two sides. Otherwise the fill takes the full width and the pen, if given, then paints
        // over it, so the fill has to come first.
        if (fill) {
            Span(y, hasInner ? i0 : x0, hasInner ? i1 : x1, *fill);
        }
        if (pen) {
            if (hasInner) {
                Span(y, x0, i0, *pen);
                Span(y, i1, x1, *pen);
            } else {
                Span(y, x0, x1, *pen);
            }
        }
    }
}

void DeviceContext::Line(Point from, Point to, const Rgb& colour, int penWidth) {
    if (!buffer) {
        return;
    }
    // Bresenham's line in closed form: at step k the major coordinate has moved k and the minor one
    // (2 * minor * k + major) / (2 * major), so only the steps whose pen can reach the extent are walked.
    const int64_t w = std::clamp<int64_t>(penWidth, 1, MaxPenWidth);
    const int64_t dx = std::abs(int64_t(to.x) - from.x);
    const int64_t dy = std::abs(int64_t(to.y) - from.y);
    const int sx = from.x < to.x ? 1 : -1;
    const int sy = from.y < to.y ? 1 : -1;
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy;
    const int64_t minor = xMajor ? dy : dx;
    const int64_t start = xMajor ? from.x : from.y;
    const int64_t extent = xMajor ? width : height;
    int64_t first = 0;
    // Leaving out the end point also covers from == to: major is 0, last is -1, and the loop with
    // its division by major never runs.
    int64_t last = major - 1;
    if ((xMajor ? sx : sy) > 0) {
        // Solves for the steps whose major coordinate lies within w of the extent, more than the
        // half pen width that can show. Starting at x = -1000 with width 640 and w = 1, walking
        // begins at step 999, where x is -1. The other branch does the same for a line running
        // towards smaller coordinates.
        first = std::max(first, -w - start);
        last = std::min(last, extent + w - start);
    } else {
        first = std::max(first, start - extent - w);
        last = std::min(last, start + w);
    }
    for (int64_t k = first; k <= last; ++k) {
        // The product can pass the 64-bit range when the ends are far apart, hence __int128. From
        // (0, 0) to (4, 2) side is 0, 1, 1, 2 for k = 0 to 3, drawing (0, 0), (1, 1), (2, 1) and
        // (3, 2).
        const int64_t side = static_cast<int64_t>((__int128(2) * minor * k + major) / (__int128(2) * major));
        const int64_t x = from.x + int64_t(sx) * (xMajor ? k : side);
        const int64_t y = from.y + int64_t(sy) * (xMajor ? side : k);
        // A square of w x w pixels is stamped at each step. An odd width is centred, 3 covering x
        // - 1 to x + 1; an even one leans left and up, 4 covering x - 2 to x + 1.
        const int64_t left = x - w / 2;
        const int64_t top = y - w / 2;
        for (int row = FirstRow(top), end = EndRow(top + w, height); row < end; ++row) {
            Span(row, Cut(left, width), Cut(left + w, width), colour);
        }
    }
}

// Returns the former font so that the caller can select it again afterwards. The context does not
// own fonts, so the selected one must stay alive while text is measured or drawn.
platform::GdiFont* DeviceContext::SelectFont(platform::GdiFont* newFont) {
    platform::GdiFont* old = font;
    font = newFont;
    return old;
}

Rgb DeviceContext::SetTextColor(const Rgb& colour) {
    const Rgb old = textColour;
    textColour = colour;
    return old;
}

bool DeviceContext::SetTransparent(bool on) {
    const bool old = transparent;
    transparent = on;
    return old;
}

Rgb DeviceContext::SetBackgroundColor(const Rgb& colour) {
    const Rgb old = backgroundColour;
    backgroundColour = colour;
    return old;
}

int DeviceContext::TextWidth(const uint8_t* text, int count) const {
    return font && text && count > 0 ? font->TextWidth(text, count) : 0;
}

void DeviceContext::TextOut(int x, int y, const uint8_t* text, int count) {
    if (!font || !text || count <= 0 || !buffer) {
        return;
    }
    const platform::FontMetrics& m = font->Metrics();
    // The cell is painted before the glyphs, which it would otherwise cover. With ascent 12,
    // descent 3 and y = 100 it spans rows 88 to 102, and its width is the advance sum, not the
    // width of the ink.
    if (!transparent) {
        FillSolidRect(Rect::FromLtrb(Cut(x, width), Cut(int64_t(y) - m.ascent, height),
                                     Cut(int64_t(x) + font->TextWidth(text, count), width),
                                     Cut(int64_t(y) + m.descent, height)),
                      backgroundColour);
    }
    // Text is drawn in one colour without blending, as on a palette screen.
    const platform::TextCoverage cover = font->Rasterize(text, count, false);
    // Places the coverage bitmap so that its column originX falls on x and its row baseline falls
    // on y.
    const int64_t left = int64_t(x) - cover.originX;
    for (int row = 0; row < cover.height; ++row) {
        const int64_t rowY = int64_t(y) - cover.baseline + row;
        if (rowY < 0 || rowY >= height) {
            continue;
        }
        const int ty = static_cast<int>(rowY);
        int col = 0;
        while (col < cover.width) {
            // Coverage of 128 or more counts as ink, and neighbouring ink pixels are drawn as one
            // span: 0, 200, 255, 90 gives the run [1, 3). Trailing blanks end with col == start
            // and draw nothing.
            while (col < cover.width && cover.At(col, row) < 128) {
                ++col;
            }
            const int start = col;
            while (col < cover.width && cover.At(col, row) >= 128) {
                ++col;
            }
            if (col > start) {
                Span(ty, Cut(left + start, width), Cut(left + col, width), textColour);
            }
        }
    }
}

void DeviceContext::Flush() {
    if (window && !dirty.IsEmpty()) {
        window->PresentRect(dirty);
        // Cleared after presenting, so a flush followed by destruction does not present the same
        // area twice.
        dirty = Rect{};
    }
}

void CopyRowsToFramebuffer(Surface& source, const Rect& src, const platform::Framebuffer& fb, int x, int y) {
    const int w = src.Width();
    const int bpp = BytesPerPixel(source.Depth());
    const RowConverter convert = SelectRowConverter(source.Depth(), 32);
    // Rows are converted one at a time because source.Row and fb.Row find each row's address,
    // which lets the two sides differ in row order and pitch.
    for (int row = 0; row < src.Height(); ++row) {
        const uint8_t* in = source.Row(src.top + row) + static_cast<intptr_t>(src.left) * bpp;
        uint32_t* out = fb.Row(y + row) + x;
        if (convert) {
            DrawMode mode;
            convert(in, 0, source.Format(), source.PaletteAttachment(), reinterpret_cast<uint8_t*>(out), 0,
                    Xrgb32, nullptr, w, 1, &mode);
        } else if (source.Depth() == 32) {
            int r = 16;
            int g = 8;
            int b = 0;
            ChannelShifts32(source.Format(), r, g, b);
            const uint32_t* words = reinterpret_cast<const uint32_t*>(in);
            for (int i = 0; i < w; ++i) {
                const uint32_t v = words[i];
                // With shifts r = 8, g = 16, b = 24, the word 0x11223344 becomes 0x00332211; the
                // fourth byte is dropped.
                out[i] = ((v >> r) & 0xFF) << 16 | ((v >> g) & 0xFF) << 8 | ((v >> b) & 0xFF);
            }
        }
    }
}
