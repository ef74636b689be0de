#include "movie/video/YuvPicture.h"

#include "graphics/ColorConverter.h"
#include "graphics/Dither.h"
#include "graphics/Surface.h"
#include "graphics/display/DrawPort.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What one call writes: the surface's rows from the rect's first converted row on, the source
// offset into the picture, and the per-depth tables.
struct Target {
    uint8_t* firstRow = nullptr; // the first converted pixel of the first converted row
    int rowStep = 0;             // signed: bottom-up surfaces walk backwards
    int bytesPerPixel = 0;
    int depth = 0;
    PixelFormat format = NoFormat;
    int width = 0;
    int height = 0;
    int sourceX = 0; // picture column of the first converted pixel
    int sourceY = 0; // picture line of the first converted row
    int ditherX = 0; // rect-relative position of the first converted pixel
    int ditherY = 0;
    const CubeDither* dither = nullptr;
    const uint16_t* words = nullptr;
    bool swapWords = false;
    int32_t yt[256], rc[256], bc[256], gb[256], gr[256];

    uint8_t* Row(int r) const { return firstRow + r * rowStep; }
};

inline uint8_t Clamp8(int32_t v) {
    return uint8_t(std::clamp(v, 0, 255));
}

inline int ChromaIndex(const uint8_t* cb, const uint8_t* cr, int c) {
    return (cb[c] >> 3) << 11 | (cr[c] >> 3) << 6;
}

inline void WriteWord(const Target& t, uint8_t* dst, uint16_t w) {
    if (t.swapWords) {
        w = uint16_t(w >> 8 | w << 8);
    }
    dst[0] = uint8_t(w);
    dst[1] = uint8_t(w >> 8);
}

// The row's chroma sample of pixel i is at (sourceX + i) / 2 in both formats.
void WriteRow(const Target& t, uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
              int row) {
    const int x0 = t.sourceX;
    switch (t.depth) {
    case 8:
        for (int i = 0; i < t.width; ++i) {
            int c = (x0 + i) >> 1;
            dst[i] = t.dither->PaletteIndex(y[x0 + i], cb[c], cr[c], t.ditherX + i, t.ditherY + row);
        }
        break;
    case 15:
    case 16: {
        // One chroma lookup serves the two pixels of a pair.
        int i = 0;
        if (x0 & 1) {
            WriteWord(t, dst, t.words[ChromaIndex(cb, cr, x0 >> 1) | y[x0] >> 2]);
            i = 1;
        }
        for (; i + 1 < t.width; i += 2) {
            int chroma = ChromaIndex(cb, cr, (x0 + i) >> 1);
            WriteWord(t, dst + 2 * i, t.words[chroma | y[x0 + i] >> 2]);
            WriteWord(t, dst + 2 * i + 2, t.words[chroma | y[x0 + i + 1] >> 2]);
        }
        if (i < t.width) {
            WriteWord(t, dst + 2 * i, t.words[ChromaIndex(cb, cr, (x0 + i) >> 1) | y[x0 + i] >> 2]);
        }
        break;
    }
    default: {
        // Byte positions of red, green and blue (and the spare byte of 32-bit pixels).
        int r = 2, g = 1, b = 0, spare = 3;
        if (t.depth == 24 && t.format == Rgb24) {
            r = 0, b = 2;
        } else if (t.depth == 32) {
            switch (t.format) {
            case Xbgr32:
                r = 0, g = 1, b = 2, spare = 3;
                break;
            case Bgrx32:
                spare = 0, r = 1, g = 2, b = 3;
                break;
            case Rgbx32:
                spare = 0, b = 1, g = 2, r = 3;
                break;
            default:
                break;
            }
        }
        for (int i = 0; i < t.width; ++i, dst += t.bytesPerPixel) {
            int c = (x0 + i) >> 1;
            int32_t l = t.yt[y[x0 + i]];
            dst[r] = Clamp8((l + t.rc[cr[c]]) >> 16);
            dst[g] = Clamp8((l - (t.gb[cb[c]] + t.gr[cr[c]])) >> 16);
            dst[b] = Clamp8((l + t.bc[cb[c]]) >> 16);
            if (t.bytesPerPixel == 4) {
                dst[spare] = 0;
            }
        }
        break;
    }
    }
}

// Each channel of the packed pixels the rounded-up average of the rows above and below.
void AverageRows(const Target& t, uint8_t* dst, const uint8_t* a, const uint8_t* b) {
    if (t.depth == 15 || t.depth == 16) {
        uint16_t mask = t.depth == 15 ? 0x3DEF : 0x7BEF;
        uint16_t low = t.depth == 15 ? 0x0421 : 0x0841;
        if (t.swapWords) {
            mask = uint16_t(mask >> 8 | mask << 8);
            low = uint16_t(low >> 8 | low << 8);
        }
        for (int i = 0; i < t.width; ++i) {
            uint16_t p, q;
            std::memcpy(&p, a + 2 * i, 2);
            std::memcpy(&q, b + 2 * i, 2);
            uint16_t v = uint16_t(((p | q) & low) + ((p >> 1) & mask) + ((q >> 1) & mask));
            std::memcpy(dst + 2 * i, &v, 2);
        }
        return;
    }
    for (int i = 0; i < t.width * t.bytesPerPixel; ++i) {
        dst[i] = uint8_t((a[i] + b[i] + 1) >> 1);
    }
}

} // namespace

void YuvPicture::ReleaseConversion() {
    delete dither;
    dither = nullptr;
    if (converter) {
        converter->Release();
        converter = nullptr;
    }
}

void YuvPicture::SetColorConverter(ColorConverter* newConverter) {
    if (newConverter) {
        newConverter->AddRef();
    } else {
        newConverter = new ColorConverter(5);
    }
    ReleaseConversion();
    converter = newConverter;
    int depth = outputDepth;
    outputDepth = 0;
    SetOutputDepth(depth);
}

void YuvPicture::SetOutputDepth(int depth) {
    if (depth == 0 && theMainBufferQuery) {
        if (Surface* main = theMainBufferQuery()) {
            depth = main->Depth();
        }
    }
    if (depth == 0 || depth == outputDepth) {
        return;
    }
    outputDepth = depth;
    delete dither;
    dither = nullptr;
    if (!converter) {
        return;
    }
    if (depth == 8) {
        converter->PaletteTable(true);
        dither = new CubeDither(converter);
    } else if (depth == 15) {
        converter->Rgb15Table(true);
    } else if (depth == 16) {
        converter->Rgb16Table(true);
    }
}

// The picture's top-left at the placement, cut to the clip when there is one.
void YuvPicture::Draw(DrawPort& port, const Rect& placement, const Rect* clip) {
    Surface* surface = port.TargetSurface();
    if (!surface) {
        return;
    }
    ConvertRows(surface, DisplayField(), placement, clip);
}

void YuvPicture::Convert(Surface* surface, const Rect& rect) {
    ConvertFrame(surface, rect);
}

void YuvPicture::ConvertFrame(Surface* surface, const Rect& rect) {
    ConvertRows(surface, -1, rect, nullptr);
}

void YuvPicture::ConvertField(Surface* surface, int field, const Rect& rect) {
    ConvertRows(surface, field & 1, rect, nullptr);
}

int DisplayPicture::DisplayField() const {
    return progressiveSequence || progressiveFrame ? -1 : shownField & 1;
}

void DisplayPicture::Convert(Surface* surface, const Rect& rect) {
    int field = DisplayField();
    if (field < 0) {
        ConvertFrame(surface, rect);
    } else {
        ConvertField(surface, field, rect);
    }
}

// field -1 converts the frame. A field's own lines land on the rect rows of the same parity (line
// 2i + f on row 2i + f); the rows between are interpolated from their neighbours.
void YuvPicture::ConvertRows(Surface* surface, int field, const Rect& rect, const Rect* clip) {
    if (!surface || !HasPlanes() || (chromaFormat != 1 && chromaFormat != 2) || !converter) {
        return;
    }
    SurfaceLock lock(surface);
    if (!lock.HasPixels() || !surface->Pixels()) {
        return;
    }
    int depth = surface->Depth();
    SetOutputDepth(depth);
    Target t;
    t.depth = depth;
    t.format = surface->Format();
    t.bytesPerPixel = (depth + 7) / 8;
    switch (depth) {
    case 8:
        if (!dither || !dither->IsValid()) {
            return;
        }
        t.dither = dither;
        break;
    case 15:
    case 16:
        t.words = depth == 15 ? converter->Rgb15Table(true) : converter->Rgb16Table(true);
        if (!t.words) {
            return;
        }
        t.swapWords = t.format == Rgb555Swapped || t.format == Rgb565Swapped;
        break;
    case 24:
    case 32:
        for (int v = 0; v < 256; ++v) {
            t.yt[v] = converter->LumaScale() * (v - 16);
            t.rc[v] = converter->CrToR() * (v - 128);
            t.bc[v] = converter->CbToB() * (v - 128);
            t.gb[v] = converter->CbToG() * (v - 128);
            t.gr[v] = converter->CrToG() * (v - 128);
        }
        break;
    default:
        return;
    }
    // The rect cut to the surface and to the picture.
    int left = std::max(rect.left, 0);
    int top = std::max(rect.top, 0);
    int right = std::min({rect.right, surface->Width(), rect.left + LumaWidth()});
    int bottom = std::min({rect.bottom, surface->Height(), rect.top + LumaHeight()});
    if (clip) {
        left = std::max(left, clip->left);
        top = std::max(top, clip->top);
        right = std::min(right, clip->right);
        bottom = std::min(bottom, clip->bottom);
    }
    if (left >= right || top >= bottom) {
        return;
    }
    t.width = right - left;
    t.height = bottom - top;
    t.sourceX = left - rect.left;
    t.sourceY = top - rect.top;
    t.ditherX = t.sourceX;
    t.ditherY = t.sourceY;
    t.rowStep = surface->RowStep();
    uint8_t* rowZero = surface->BottomUp() ? surface->Pixels() + (surface->Height() - 1) * surface->RowBytes()
                                           : surface->Pixels();
    t.firstRow = rowZero + top * t.rowStep + left * t.bytesPerPixel;

    int lines = LumaHeight();
    int chromaLines = ChromaHeight();
    std::vector<uint8_t> mixed(static_cast<size_t>(2 * chromaStride));
    uint8_t* mixedCb = mixed.data();
    uint8_t* mixedCr = mixed.data() + chromaStride;
    auto chromaRow = [&](int plane, int line) { return planes[plane] + line * chromaStride; };
    // The chroma of picture line `line` as its own field sees it: 4:2:2 its own line; 4:2:0 the field's
    // chroma line for even field lines and the average of two for odd ones.
    auto fieldChroma = [&](int line, const uint8_t** cb, const uint8_t** cr) {
        int f = line & 1;
        int k = line >> 1;
        if (chromaFormat == 2) {
            *cb = chromaRow(1, line);
            *cr = chromaRow(2, line);
            return;
        }
        int fieldChromaLines = chromaLines / 2;
        int m = k >> 1;
        if (!(k & 1) || m + 1 >= fieldChromaLines) {
            *cb = chromaRow(1, 2 * m + f);
            *cr = chromaRow(2, 2 * m + f);
            return;
        }
        const uint8_t* a1 = chromaRow(1, 2 * m + f);
        const uint8_t* b1 = chromaRow(1, 2 * (m + 1) + f);
        const uint8_t* a2 = chromaRow(2, 2 * m + f);
        const uint8_t* b2 = chromaRow(2, 2 * (m + 1) + f);
        for (int i = 0; i < chromaStride; ++i) {
            mixedCb[i] = uint8_t((a1[i] + b1[i]) >> 1);
            mixedCr[i] = uint8_t((a2[i] + b2[i]) >> 1);
        }
        *cb = mixedCb;
        *cr = mixedCr;
    };

    if (field < 0) {
        for (int r = 0; r < t.height; ++r) {
            int line = t.sourceY + r;
            int c = chromaFormat == 1 ? line >> 1 : line;
            WriteRow(t, t.Row(r), planes[0] + line * lumaStride, chromaRow(1, c), chromaRow(2, c), r);
        }
        return;
    }
    // The field's own rows first.
    for (int r = 0; r < t.height; ++r) {
        int line = t.sourceY + r;
        if ((line & 1) != field) {
            continue;
        }
        const uint8_t *cb, *cr;
        fieldChroma(line, &cb, &cr);
        WriteRow(t, t.Row(r), planes[0] + line * lumaStride, cb, cr, r);
    }
    // Then the rows between. At 8 bits they are interpolated in YCbCr and dithered like the others;
    // deeper pixels are averaged as packed pixels. A row with one neighbour repeats it.
    std::vector<uint8_t> luma(static_cast<size_t>(lumaStride));
    for (int r = 0; r < t.height; ++r) {
        int line = t.sourceY + r;
        if ((line & 1) == field) {
            continue;
        }
        int above = line - 1 >= 0 ? line - 1 : line + 1;
        int below = line + 1 < lines ? line + 1 : line - 1;
        if (above < 0 || above >= lines) {
            continue;
        }
        if (depth == 8) {
            const uint8_t* a = planes[0] + above * lumaStride;
            const uint8_t* b = planes[0] + below * lumaStride;
            for (int i = 0; i < lumaStride; ++i) {
                luma[size_t(i)] = uint8_t((a[i] >> 1) + (b[i] >> 1));
            }
            const uint8_t *cb, *cr;
            fieldChroma(above, &cb, &cr);
            WriteRow(t, t.Row(r), luma.data(), cb, cr, r);
            continue;
        }
        int ra = above - t.sourceY, rb = below - t.sourceY;
        bool haveA = ra >= 0 && ra < t.height, haveB = rb >= 0 && rb < t.height;
        if (haveA && haveB) {
            AverageRows(t, t.Row(r), t.Row(ra), t.Row(rb));
        } else if (haveA || haveB) {
            std::memcpy(t.Row(r), t.Row(haveA ? ra : rb), size_t(t.width * t.bytesPerPixel));
        }
    }
}
