#include "movie/video/YuvPicture.h"
#include "movie/video/YuvPictureConvertSse2.h"
#include "movie/video/YuvPictureWords.h"

#include "graphics/ColorConverter.h"
#include "graphics/Dither.h"
#include "graphics/Surface.h"
#include "platform/CpuFeatures.h"
#include "stage/DrawPort.h"

#include <algorithm>
#include <cstdint>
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
    bool wordVector = false; // the 15/16-bit words by arithmetic, sixteen pixels a step
    YuvWordTerms wordTerms;
    bool vector = false; // the 16-bit form, eight pixels a step
    YuvWordCoefficients wordCoefficients;
    RgbBytePositions order;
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

// Byte positions of red, green and blue (and the spare byte of 32-bit pixels).
RgbBytePositions BytePositions(int depth, PixelFormat format) {
    RgbBytePositions o;
    if (depth == 24 && format == Rgb24) {
        o.r = 0, o.b = 2;
    } else if (depth == 32) {
        switch (format) {
        case Xbgr32:
            o.r = 0, o.g = 1, o.b = 2, o.spare = 3;
            break;
        case Bgrx32:
            o.spare = 0, o.r = 1, o.g = 2, o.b = 3;
            break;
        case Rgbx32:
            o.spare = 0, o.b = 1, o.g = 2, o.r = 3;
            break;
        default:
            break;
        }
    }
    return o;
}

} // namespace

bool MakeYuvWordCoefficients(int lumaScale, int crToR, int cbToB, int cbToG, int crToG,
                             YuvWordCoefficients* out) {
    const int values[5] = {lumaScale >> 2, crToR >> 3, cbToB >> 3, cbToG >> 3, crToG >> 3};
    for (int v : values) {
        if (v < INT16_MIN || v > INT16_MAX) {
            return false;
        }
    }
    out->luma = int16_t(values[0]);
    out->crToR = int16_t(values[1]);
    out->cbToB = int16_t(values[2]);
    out->cbToG = int16_t(values[3]);
    out->crToG = int16_t(values[4]);
    return true;
}

namespace {

inline int32_t Saturate16(int32_t v) {
    return std::clamp(v, int32_t(INT16_MIN), int32_t(INT16_MAX));
}

// The high half of the signed 16 x 16-bit product.
inline int32_t HighProduct(int32_t a, int16_t b) {
    return (a * b) >> 16;
}

// The vector form's clamp to 0..8191, step by step: add 0x6000 with signed saturation, 0x2000 with
// unsigned saturation, take 0x8000 away with unsigned saturation; then the 5 fraction bits go.
inline uint8_t WordToByte(int32_t v) {
    uint32_t u = uint16_t(Saturate16(v + 0x6000));
    u = std::min<uint32_t>(u + 0x2000, 0xFFFF);
    u = u > 0x8000 ? u - 0x8000 : 0;
    return uint8_t(std::min<uint32_t>(u >> 5, 255));
}

} // namespace

void ConvertRowWords(const YuvWordCoefficients& k, const RgbBytePositions& order, int bytesPerPixel,
                     uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int x0,
                     int width) {
    for (int i = 0; i < width; ++i, dst += bytesPerPixel) {
        const int x = x0 + i;
        const int c = x >> 1;
        const int32_t yterm = HighProduct((y[x] - 16) * 128, k.luma);
        const int32_t cbw = (cb[c] - 128) * 256;
        const int32_t crw = (cr[c] - 128) * 256;
        const int32_t r = Saturate16(yterm + HighProduct(crw, k.crToR));
        const int32_t b = Saturate16(yterm + HighProduct(cbw, k.cbToB));
        const int32_t g =
            Saturate16(yterm - Saturate16(HighProduct(crw, k.crToG) + HighProduct(cbw, k.cbToG)));
        dst[order.r] = WordToByte(r);
        dst[order.g] = WordToByte(g);
        dst[order.b] = WordToByte(b);
        if (bytesPerPixel == 4) {
            dst[order.spare] = 0;
        }
    }
}

namespace {

void WriteTableWord(const Target& t, uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                    int i) {
    const int x = t.sourceX + i;
    WriteWord(t, dst + 2 * i, t.words[ChromaIndex(cb, cr, x >> 1) | y[x] >> 2]);
}

// Pixels from..width - 1 of a 15/16-bit row, one chroma lookup serving the two pixels of a pair.
void WriteTableWords(const Target& t, uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                     int from) {
    const int x0 = t.sourceX;
    int i = from;
    if (i < t.width && ((x0 + i) & 1)) {
        WriteTableWord(t, dst, y, cb, cr, i++);
    }
    for (; i + 1 < t.width; i += 2) {
        int chroma = ChromaIndex(cb, cr, (x0 + i) >> 1);
        WriteWord(t, dst + 2 * i, t.words[chroma | y[x0 + i] >> 2]);
        WriteWord(t, dst + 2 * i + 2, t.words[chroma | y[x0 + i + 1] >> 2]);
    }
    if (i < t.width) {
        WriteTableWord(t, dst, y, cb, cr, i);
    }
}

// Two rows of a 4:2:0 frame on one chroma line: the vector form works out the chroma sums once.
void WriteWordRowPair(const Target& t, uint8_t* dst0, uint8_t* dst1, const uint8_t* y0, const uint8_t* y1,
                      const uint8_t* cb, const uint8_t* cr) {
    int i = t.sourceX & 1 && t.width > 0;
    if (i) {
        WriteTableWord(t, dst0, y0, cb, cr, 0);
        WriteTableWord(t, dst1, y1, cb, cr, 0);
    }
    i += WriteWordRowsAvx2(t.wordTerms, dst0 + 2 * i, dst1 + 2 * i, y0, y1, cb, cr, t.sourceX + i,
                           t.width - i);
    WriteTableWords(t, dst0, y0, cb, cr, i);
    WriteTableWords(t, dst1, y1, cb, cr, i);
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
        int i = 0;
        if (t.wordVector) {
            i = x0 & 1 && t.width > 0;
            if (i) {
                WriteTableWord(t, dst, y, cb, cr, 0);
            }
            i +=
                WriteWordRowsAvx2(t.wordTerms, dst + 2 * i, nullptr, y, nullptr, cb, cr, x0 + i, t.width - i);
        }
        WriteTableWords(t, dst, y, cb, cr, i);
        break;
    }
    default: {
        if (t.vector) {
            ConvertRowWordsSse2(t.wordCoefficients, t.order, t.bytesPerPixel, dst, y, cb, cr, x0, t.width);
            break;
        }
        const int r = t.order.r, g = t.order.g, b = t.order.b, spare = t.order.spare;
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
        if (HaveWordRowAvx2() && platform::DetectCpuFeatures().avx2) {
            ColorConverter::CellTerms cells;
            t.wordVector = converter->TableCellTerms(&cells) &&
                           MakeYuvWordTerms(cells, depth == 16, t.swapWords, &t.wordTerms);
        }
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
        t.order = BytePositions(depth, t.format);
        // The 16-bit form serves whole frames where it has always served: 24-bit 4:2:0, and 24 and
        // 32-bit 4:2:2.
        t.vector = field < 0 && (chromaFormat == 2 || depth == 24) && HaveYuvConvertSse2() &&
                   platform::DetectCpuFeatures().sse2 &&
                   MakeYuvWordCoefficients(converter->LumaScale(), converter->CrToR(), converter->CbToB(),
                                           converter->CbToG(), converter->CrToG(), &t.wordCoefficients);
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
            if (t.wordVector && chromaFormat == 1 && !(line & 1) && r + 1 < t.height) {
                const uint8_t* y = planes[0] + line * lumaStride;
                WriteWordRowPair(t, t.Row(r), t.Row(r + 1), y, y + lumaStride, chromaRow(1, c),
                                 chromaRow(2, c));
                ++r;
                continue;
            }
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
