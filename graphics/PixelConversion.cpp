/*
 * Copies a rectangle of pixels between two surfaces and changes depth, channel layout or palette
 * on the way. CopyPixels clips and locks, then uses a plain copy kernel when the formats agree or
 * a converter picked from a table by the two depths. Most converters make two passes: the first
 * maps or dithers the pixels, the second reads the source again and keeps the transparent key
 * distinct in the result. The key in the DrawMode is rewritten to suit and handed to the
 * destination. theDitherMode governs 8 bit targets, theDirectDitherMode the step from 24 or 32
 * bits to 15 or 16.
 */
#include "graphics/PixelConversion.h"

#include "graphics/Dither.h"
#include "graphics/Palette.h"
#include "graphics/PixelIo.h"
#include "graphics/kernels/PixelKernel.h"

#include <algorithm>
#include <cstring>

using namespace pixelio;

namespace {

// ---- walking the rectangle ----

template <class F>
void ForEachPixel(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                  F f) {
    // The strides are signed byte steps, so a negative one walks the rows upwards in memory. f
    // gets the start of each row and the pixel number, and does its own scaling by pixel size.
    for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride) {
        for (int x = 0; x < width; ++x) {
            f(src, dst, x);
        }
    }
}

// ---- what a source contributes when it is quantised ----

struct From8 {
    const Rgb* colours;
    Channels Values(const uint8_t* row, int x) const {
        const Rgb& c = colours[row[x]];
        return {c.red, c.green, c.blue};
    }
    // Packs the colour as 5-6-5, which is how the inverse table is indexed. Red 255, green 128,
    // blue 64 become 31, 32 and 8, so the cell is 63488 + 1024 + 8 = 64520.
    int Cell(const uint8_t* row, int x) const {
        const Rgb& c = colours[row[x]];
        return (c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3;
    }
};

// Values puts each 5 bit field inside the step of 8 it stands for: red 31 becomes 252 and blue 31
// becomes 250, and a shift by 3 gives 31 back for both.
struct From15 {
    Channels Values(const uint8_t* row, int x) const {
        const int w = LoadWord(row, x);
        return {(w >> 10 & 31) * 8 + 4, (w >> 5 & 31) * 8 + 4, (w & 31) * 8 + 2};
    }
    int Cell(const uint8_t* row, int x) const {
        const int w = LoadWord(row, x);
        // Red and green move up one bit to make room for a sixth green bit, which stays 0; bit 15
        // is masked off. 0x7FFF becomes 0xFFDF.
        return (w & 0x7FE0) << 1 | (w & 0x1F);
    }
};

struct From16 {
    Channels Values(const uint8_t* row, int x) const {
        const int w = LoadWord(row, x);
        return {(w >> 11 & 31) * 8 + 4, (w >> 5 & 63) * 4 + 2, (w & 31) * 8 + 2};
    }
    // The word is already a 5-6-5 cell and needs no repacking.
    int Cell(const uint8_t* row, int x) const { return LoadWord(row, x); }
};

template <class Io> struct FromDirect {
    Io io;
    Channels Values(const uint8_t* row, int x) const { return io.Read(row, x); }
    int Cell(const uint8_t* row, int x) const {
        const Channels c = io.Read(row, x);
        return (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3;
    }
};

// Picks from a 4 by 4 pattern, with rows counted from the bottom of the converted rectangle, so
// the pattern is tied to that rectangle and not to the surface. For x 5, y 0 and height 10 the
// place is 1 * 4 + 2 = 6.
int OrderedValue(int x, int y, int height) {
    return theOrderedDither[((x & 3) << 2) | ((height - y) & 3)];
}

// ---- quantising to palette indices ----

struct Target8 {
    Palette* palette;
    // Maps a 5-6-5 cell to a palette index. It must cover all 65536 cells, since From16 passes
    // whole words on and the lookups make no range check.
    const uint8_t* inverse;
};

// Source supplies the pixels in two forms: Cell for the nearest match, Values for the modes that
// add an error or an offset before the lookup. rightToLeft matters to diffusion alone, where the
// order of the pixels decides which neighbours take the error. When the dither tables cannot be
// had, dst is left as it was.
template <class Source>
void QuantizeTo8(const Source& source, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                 int width, int height, const Target8& target, bool rightToLeft) {
    const uint8_t* inverse = target.inverse;
    switch (theDitherMode) {
    case DitherMode::Nearest:
        ForEachPixel(src, srcStride, dst, dstStride, width, height,
                     [&](const uint8_t* s, uint8_t* d, int x) { d[x] = inverse[source.Cell(s, x)]; });
        break;
    case DitherMode::Diffusion: {
        RgbDiffusion diffusion(width, target.palette);
        if (!diffusion.IsValid()) {
            return;
        }
        const int32_t* l5 = diffusion.red.Level5();
        const int32_t* l6 = diffusion.red.Level6();
        for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride) {
            // Rows are numbered from the bottom, from height down to 1, as in OrderedValue.
            diffusion.SelectRow(height - y);
            for (int i = 0; i < width; ++i) {
                // Right to left, a width of 4 visits x 3, 2, 1, 0. The diffusion calls below are
                // not given x, so each channel needs one TakeError and then one Diffuse for every
                // pixel, in step with this loop.
                const int x = rightToLeft ? width - 1 - i : i;
                const Channels c = source.Values(src, x);
                const int vr = diffusion.red.TakeError(c.r);
                const int vg = diffusion.green.TakeError(c.g);
                const int vb = diffusion.blue.TakeError(c.b);
                // The level tables turn the corrected value into a 5 or 6 bit level before the
                // cell is built. One pair of tables, taken from red, serves all three channels.
                const int index = inverse[l5[vr >> 3] << 11 | l6[vg >> 2] << 5 | l5[vb >> 3]];
                // The error is measured against the palette colour really chosen and not against
                // the cell, so what the palette cannot show is spread to the neighbours too.
                const Rgb& chosen = diffusion.snapshot.colours[index];
                diffusion.red.Diffuse(vr - chosen.red);
                diffusion.green.Diffuse(vg - chosen.green);
                diffusion.blue.Diffuse(vb - chosen.blue);
                dst[x] = uint8_t(index);
            }
        }
        break;
    }
    case DitherMode::Ordered: {
        PaletteDither dither(target.palette);
        if (!dither.IsValid()) {
            return;
        }
        const int32_t* l5 = dither.level5->base;
        const int32_t* l6 = dither.level6->base;
        for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride) {
            for (int x = 0; x < width; ++x) {
                const int d = 4 * OrderedValue(x, y, height);
                const Channels c = source.Values(src, x);
                dst[x] = inverse[l5[(c.r + d) >> 3] << 11 | l6[(c.g + d) >> 2] << 5 | l5[(c.b + d) >> 3]];
            }
        }
        break;
    }
    case DitherMode::Noise: {
        ConverterPaletteDither dither(target.palette);
        if (!dither.IsValid()) {
            return;
        }
        const int32_t* l5 = dither.level5->base;
        const int32_t* l6 = dither.level6->base;
        ForEachPixel(src, srcStride, dst, dstStride, width, height, [&](const uint8_t* s, uint8_t* d, int x) {
            // m runs from -32 to 28 in steps of 4, so the sums leave the 0 to 255 range: the index
            // into level5 goes from -4 to 35 and into level6 from -8 to 70. Both tables must be
            // valid below 0 and past their nominal end.
            const int m = (theDitherRandom() & 15) * 4 - 32;
            const Channels c = source.Values(s, x);
            d[x] = inverse[l5[(c.r + m) >> 3] << 11 | l6[(c.g + m) >> 2] << 5 | l5[(c.b + m) >> 3]];
        });
        break;
    }
    default:
        break; // an unknown mode converts nothing
    }
}

// ---- quantising 24 and 32 bits to 15 and 16 ----

template <bool SixBitGreen> uint32_t Word(int r, int g, int b) {
    // The fields are not masked, so each value must already fit its width; a green of 32 with five
    // bits would spill into red.
    return SixBitGreen ? uint32_t(r) << 11 | uint32_t(g) << 5 | uint32_t(b)
                       : uint32_t(r) << 10 | uint32_t(g) << 5 | uint32_t(b);
}

// SixBitGreen picks the 5-6-5 word over 5-5-5. No palette is involved, so each channel can be
// rounded by itself.
template <bool SixBitGreen, class Io>
void QuantizeDirect(const Io& io, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                    int height) {
    switch (theDirectDitherMode) {
    case DitherMode::Nearest:
        ForEachPixel(src, srcStride, dst, dstStride, width, height, [&](const uint8_t* s, uint8_t* d, int x) {
            const Channels c = io.Read(s, x);
            StoreWord(d, x, Word<SixBitGreen>(c.r >> 3, SixBitGreen ? c.g >> 2 : c.g >> 3, c.b >> 3));
        });
        break;
    case DitherMode::Diffusion: {
        // Without a palette, Quantize5 and Quantize6 take the place of the separate TakeError and
        // Diffuse calls in QuantizeTo8, because no colour has to be chosen for the three channels
        // together.
        RgbDiffusion diffusion(width, nullptr);
        if (!diffusion.IsValid()) {
            return;
        }
        for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride) {
            diffusion.SelectRow(height - y);
            for (int x = 0; x < width; ++x) {
                Channels c = io.Read(src, x);
                const int r = diffusion.red.Quantize5(c.r);
                const int g = SixBitGreen ? diffusion.green.Quantize6(c.g) : diffusion.green.Quantize5(c.g);
                const int b = diffusion.blue.Quantize5(c.b);
                StoreWord(dst, x, Word<SixBitGreen>(r, g, b));
            }
        }
        break;
    }
    case DitherMode::Ordered:
    case DitherMode::Noise: {
        ConverterTables tables;
        if (!tables.IsValid()) {
            return;
        }
        const int32_t* l5 = tables.level5->base;
        const int32_t* l6 = tables.level6->base;
        const bool ordered = theDirectDitherMode == DitherMode::Ordered;
        for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride) {
            for (int x = 0; x < width; ++x) {
                // The random offset runs from -8 to 7, a quarter of the spread used for palettes,
                // as neighbouring levels here are just 8 apart.
                const int d = ordered ? OrderedValue(x, y, height) : (theDitherRandom() & 15) - 8;
                const Channels c = io.Read(src, x);
                // Six bit green has steps of 4 and so takes half the offset: for d = 7 red and
                // blue get 7 and green gets 3. With five bits green is treated like the others.
                const int g = SixBitGreen ? l6[(c.g + (d >> 1)) >> 2] : l5[(c.g + d) >> 3];
                StoreWord(dst, x, Word<SixBitGreen>(l5[(c.r + d) >> 3], g, l5[(c.b + d) >> 3]));
            }
        }
        break;
    }
    default:
        break;
    }
}

// ---- key carry-over ----

bool CarriesKey(const DrawMode* mode, bool indexedSource) {
    // A null mode means no key. The flag has to match the kind of source: an index key is ignored
    // for direct pixels and a key colour for indexed ones.
    return mode && (mode->flags & (indexedSource ? DrawModeFlag::KeyIndex : DrawModeFlag::KeyColor));
}

// 8 bits to a direct depth: keyed pixels get the key's form, others that came out as it move one blue
// step away.
template <class Dst>
void CarryIndexToColour(const Dst& out, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                        int width, int height, const Palette& srcPalette, DrawMode* mode) {
    if (!CarriesKey(mode, true)) {
        return;
    }
    const Rgb key = srcPalette.Entry(mode->keyIndex);
    const uint32_t form = out.Form(key);
    const uint32_t moved = out.FlipBlue(form);
    // The test is on the source index and not on the colour. If entries 0 and 9 are both black and
    // 0 is the key, pixels of 9 also came out as the key's form and must move, or they would turn
    // transparent. As src is read again here, the first pass must not have written over it.
    ForEachPixel(src, srcStride, dst, dstStride, width, height, [&](const uint8_t* s, uint8_t* d, int x) {
        if (s[x] == mode->keyIndex) {
            out.Write(d, x, form);
        } else if (out.Raw(d, x) == form) {
            out.Write(d, x, moved);
        }
    });
    // The destination has no indices, so the key goes on as the colour that the index stood for.
    mode->flags = (mode->flags & ~DrawModeFlag::KeyIndex) | DrawModeFlag::KeyColor;
    mode->keyColor = key;
}

// The key's index in the destination and the index that stands in for it everywhere else.
struct KeyIndices {
    uint8_t k1, k2;
};

KeyIndices KeyIndicesFor(const Rgb& key, const Palette& dstPalette) {
    const int k1 = dstPalette.NearestIndex(key, true);
    const int k2 = dstPalette.SecondNearestIndex(key, k1);
    return {uint8_t(k1), uint8_t(k2)};
}

// Keyed pixels get k1; any other pixel that came out as k1 gets k2.
template <class Keyed>
void WriteKeyIndices(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                     KeyIndices k, Keyed keyed) {
    ForEachPixel(src, srcStride, dst, dstStride, width, height, [&](const uint8_t* s, uint8_t* d, int x) {
        if (keyed(s, x)) {
            d[x] = k.k1;
        } else if (d[x] == k.k1) {
            d[x] = k.k2;
        }
    });
}

// Say the key is 5, its colour is nearest to 12 in the new palette and next nearest to 13. Source
// pixels of 5 become 12, other pixels that had landed on 12 become 13, and keyIndex ends as 12.
void CarryIndexToIndex(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                       const Palette& srcPalette, const Palette& dstPalette, DrawMode* mode) {
    if (!CarriesKey(mode, true)) {
        return;
    }
    // Kept in a local because keyIndex is overwritten at the end with the index in the new
    // palette.
    const uint8_t key = mode->keyIndex;
    const KeyIndices k = KeyIndicesFor(srcPalette.Entry(key), dstPalette);
    WriteKeyIndices(src, srcStride, dst, dstStride, width, height, k,
                    [key](const uint8_t* s, int x) { return s[x] == key; });
    mode->keyIndex = k.k1;
}

template <class Src>
void CarryColourToIndex(const Src& in, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                        int width, int height, const Palette& dstPalette, DrawMode* mode) {
    if (!CarriesKey(mode, false)) {
        return;
    }
    // The key colour is brought into the source's own layout, so that raw pixels can be compared
    // with it without unpacking.
    const uint32_t form = in.Form(mode->keyColor);
    const KeyIndices k = KeyIndicesFor(mode->keyColor, dstPalette);
    WriteKeyIndices(src, srcStride, dst, dstStride, width, height, k,
                    [&](const uint8_t* s, int x) { return in.Raw(s, x) == form; });
    mode->flags = (mode->flags & ~DrawModeFlag::KeyColor) | DrawModeFlag::KeyIndex;
    mode->keyIndex = k.k1;
}

// Between direct depths the key colour stays; keyed pixels are written as the key's own form, and on
// 15 and 16 bits nothing else may come out as it.
template <class Src, class Dst>
void CarryColourKept(const Src& in, const Dst& out, bool moveOthers, const uint8_t* src, int srcStride,
                     uint8_t* dst, int dstStride, int width, int height, DrawMode* mode) {
    if (!CarriesKey(mode, false)) {
        return;
    }
    // The mapped value of a keyed pixel may differ from the key: a 16 bit 255, 0, 255 widens to
    // 252, 2, 252. Writing the key's own form restores the match, and for that reason mode needs
    // no change.
    const uint32_t srcForm = in.Form(mode->keyColor);
    const uint32_t dstForm = out.Form(mode->keyColor);
    const uint32_t moved = out.FlipBlue(dstForm);
    ForEachPixel(src, srcStride, dst, dstStride, width, height, [&](const uint8_t* s, uint8_t* d, int x) {
        if (in.Raw(s, x) == srcForm) {
            out.Write(d, x, dstForm);
        } else if (moveOthers && out.Raw(d, x) == dstForm) {
            out.Write(d, x, moved);
        }
    });
}

// ---- shared shapes of the converters ----

// The destination palette with its inverse table, or nothing to convert into.
bool Target(Palette* dstPalette, Target8& target) {
    target.palette = dstPalette;
    target.inverse = dstPalette ? dstPalette->InverseTable() : nullptr;
    return target.inverse != nullptr;
}

// 8 bits to a direct depth: each index becomes its palette colour's form.
template <class Dst>
void FromIndexed(const Dst& out, const uint8_t* src, int srcStride, Palette* srcPalette, uint8_t* dst,
                 int dstStride, int width, int height, DrawMode* mode) {
    if (!srcPalette) {
        return;
    }
    // Each index has one fixed result, so nothing is dithered and the colours are packed once for
    // the whole rectangle. A byte index cannot pass the end of the 256 forms, but the palette must
    // answer for all of them.
    uint32_t forms[256];
    for (int i = 0; i < 256; ++i) {
        forms[i] = out.Form(srcPalette->Entry(i));
    }
    ForEachPixel(src, srcStride, dst, dstStride, width, height,
                 [&](const uint8_t* s, uint8_t* d, int x) { out.Write(d, x, forms[s[x]]); });
    CarryIndexToColour(out, src, srcStride, dst, dstStride, width, height, *srcPalette, mode);
}

// A direct source to 8 bits.
template <class Source, class Src>
void ToIndexed(const Source& source, const Src& in, bool rightToLeft, const uint8_t* src, int srcStride,
               uint8_t* dst, int dstStride, Palette* dstPalette, int width, int height, DrawMode* mode) {
    Target8 target;
    if (!Target(dstPalette, target)) {
        return;
    }
    // source and in describe the same pixels, the first as colours to quantise and the second as
    // raw values for the key test. The key pass comes second because it corrects indices that
    // quantising has written.
    QuantizeTo8(source, src, srcStride, dst, dstStride, width, height, target, rightToLeft);
    CarryColourToIndex(in, src, srcStride, dst, dstStride, width, height, *dstPalette, mode);
}

// Between direct depths by a per-pixel mapping of raw values.
template <class Src, class Dst, class Map>
void Remap(const Src& in, const Dst& out, bool moveOthers, const uint8_t* src, int srcStride, uint8_t* dst,
           int dstStride, int width, int height, DrawMode* mode, Map map) {
    ForEachPixel(src, srcStride, dst, dstStride, width, height,
                 [&](const uint8_t* s, uint8_t* d, int x) { out.Write(d, x, map(s, x)); });
    CarryColourKept(in, out, moveOthers, src, srcStride, dst, dstStride, width, height, mode);
}

uint32_t Widen5(int c) {
    // Gives the middle of the step of 8, so 0 becomes 4 and 31 becomes 252.
    return uint32_t(c) * 8 + 4;
}

} // namespace

// ---- the converters ----

#define CONVERTER_ARGS                                                                                       \
    const uint8_t *src, int srcStride, PixelFormat srcFormat, Palette *srcPalette, uint8_t *dst,             \
        int dstStride, PixelFormat dstFormat, Palette *dstPalette, int width, int height, DrawMode *mode

void Convert8To8(CONVERTER_ARGS) {
    (void)srcFormat, (void)dstFormat;
    Target8 target;
    // With equal palettes nothing is written. CopyPixels sends Indexed8 surfaces in that case to
    // the plain copy, and another caller has to do the same.
    if (!srcPalette || !Target(dstPalette, target) || dstPalette->Equals(srcPalette)) {
        return;
    }
    QuantizeTo8(From8{srcPalette->Entries()}, src, srcStride, dst, dstStride, width, height, target, true);
    CarryIndexToIndex(src, srcStride, dst, dstStride, width, height, *srcPalette, *dstPalette, mode);
}

void Convert8To15(CONVERTER_ARGS) {
    (void)srcFormat, (void)dstFormat, (void)dstPalette;
    FromIndexed(Io15{}, src, srcStride, srcPalette, dst, dstStride, width, height, mode);
}

void Convert8To16(CONVERTER_ARGS) {
    (void)srcFormat, (void)dstFormat, (void)dstPalette;
    FromIndexed(Io16{}, src, srcStride, srcPalette, dst, dstStride, width, height, mode);
}

void Convert8To24(CONVERTER_ARGS) {
    (void)srcFormat, (void)dstPalette;
    FromIndexed(Io24(dstFormat), src, srcStride, srcPalette, dst, dstStride, width, height, mode);
}

void Convert8To32(CONVERTER_ARGS) {
    (void)srcFormat, (void)dstPalette;
    FromIndexed(Io32(dstFormat), src, srcStride, srcPalette, dst, dstStride, width, height, mode);
}

void Convert15To8(CONVERTER_ARGS) {
    (void)srcFormat, (void)srcPalette, (void)dstFormat;
    ToIndexed(From15{}, Io15{}, true, src, srcStride, dst, dstStride, dstPalette, width, height, mode);
}

void Convert16To8(CONVERTER_ARGS) {
    (void)srcFormat, (void)srcPalette, (void)dstFormat;
    ToIndexed(From16{}, Io16{}, true, src, srcStride, dst, dstStride, dstPalette, width, height, mode);
}

// Diffusion runs left to right from 24 and 32 bits, but right to left from 8, 15 and 16. The flag
// changes where the error goes, not which pixels are written.
void Convert24To8(CONVERTER_ARGS) {
    (void)srcPalette, (void)dstFormat;
    const Io24 in(srcFormat);
    ToIndexed(FromDirect<Io24>{in}, in, false, src, srcStride, dst, dstStride, dstPalette, width, height,
              mode);
}

void Convert32To8(CONVERTER_ARGS) {
    (void)srcPalette, (void)dstFormat;
    const Io32 in(srcFormat);
    ToIndexed(FromDirect<Io32>{in}, in, false, src, srcStride, dst, dstStride, dstPalette, width, height,
              mode);
}

void Convert15To16(CONVERTER_ARGS) {
    (void)srcFormat, (void)srcPalette, (void)dstFormat, (void)dstPalette;
    Remap(Io15{}, Io16{}, true, src, srcStride, dst, dstStride, width, height, mode,
          [](const uint8_t* s, int x) {
              const uint32_t w = LoadWord(s, x);
              // Five bit green fills the upper five of six bits, so 31 becomes 62 and 0x7FFF
              // becomes 0xFFDF, the same cell that From15 gives.
              return (w >> 10 & 31) << 11 | (w >> 5 & 31) << 6 | (w & 31);
          });
}

void Convert16To15(CONVERTER_ARGS) {
    (void)srcFormat, (void)srcPalette, (void)dstFormat, (void)dstPalette;
    Remap(Io16{}, Io15{}, true, src, srcStride, dst, dstStride, width, height, mode,
          [](const uint8_t* s, int x) {
              const uint32_t w = LoadWord(s, x);
              // Green loses its lowest bit, so 0x07E0 and 0x07C0 both become 0x03E0. If the first
              // is the key, the second would vanish with it, hence the true above that moves other
              // pixels off the key's form.
              return (w >> 11) << 10 | (w >> 6 & 31) << 5 | (w & 31);
          });
}

namespace {

template <class Dst> void FromWords15(const Dst& out, CONVERTER_ARGS) {
    (void)srcFormat, (void)srcPalette, (void)dstFormat, (void)dstPalette;
    Remap(Io15{}, out, false, src, srcStride, dst, dstStride, width, height, mode,
          [&](const uint8_t* s, int x) {
              const uint32_t w = LoadWord(s, x);
              return out.Pack(Widen5(w >> 10 & 31), Widen5(w >> 5 & 31), Widen5(w & 31));
          });
}

template <class Dst> void FromWords16(const Dst& out, CONVERTER_ARGS) {
    (void)srcFormat, (void)srcPalette, (void)dstFormat, (void)dstPalette;
    Remap(Io16{}, out, false, src, srcStride, dst, dstStride, width, height, mode,
          [&](const uint8_t* s, int x) {
              const uint32_t w = LoadWord(s, x);
              // Green is widened from six bits and gets its own step of 4: 0xFFFF becomes 252,
              // 254, 252.
              return out.Pack(Widen5(w >> 11), (w >> 5 & 63) * 4 + 2, Widen5(w & 31));
          });
}

// Many colours share one word after quantising: with the nearest mode 250, 0, 250 and a key of
// 255, 0, 255 both give 31, 0, 31. The key pass therefore moves pixels that are not keyed.
template <bool SixBitGreen, class Src, class Dst>
void Quantized(const Src& in, const Dst& out, CONVERTER_ARGS) {
    (void)srcFormat, (void)srcPalette, (void)dstFormat, (void)dstPalette;
    QuantizeDirect<SixBitGreen>(in, src, srcStride, dst, dstStride, width, height);
    CarryColourKept(in, out, true, src, srcStride, dst, dstStride, width, height, mode);
}

// The channels cross over with no rounding, so a keyed pixel still has the key colour and needs no
// second pass.
template <class Src, class Dst> void Moved(const Src& in, const Dst& out, CONVERTER_ARGS) {
    (void)srcFormat, (void)srcPalette, (void)dstFormat, (void)dstPalette, (void)mode;
    ForEachPixel(src, srcStride, dst, dstStride, width, height, [&](const uint8_t* s, uint8_t* d, int x) {
        const Channels c = in.Read(s, x);
        out.Write(d, x, out.Pack(c.r, c.g, c.b));
    });
}

} // namespace

// Forwards the parameters by the names that CONVERTER_ARGS declares, so the two lists have to
// change together.
#define PASS_ARGS                                                                                            \
    src, srcStride, srcFormat, srcPalette, dst, dstStride, dstFormat, dstPalette, width, height, mode

// The 24 or 32 bit side of each pair is built from its PixelFormat, which may order the channels
// in different ways; Io15 and Io16 need none.
void Convert15To24(CONVERTER_ARGS) {
    FromWords15(Io24(dstFormat), PASS_ARGS);
}
void Convert15To32(CONVERTER_ARGS) {
    FromWords15(Io32(dstFormat), PASS_ARGS);
}
void Convert16To24(CONVERTER_ARGS) {
    FromWords16(Io24(dstFormat), PASS_ARGS);
}
void Convert16To32(CONVERTER_ARGS) {
    FromWords16(Io32(dstFormat), PASS_ARGS);
}
// The flag must agree with the Io beside it: false with Io15 for five green bits, true with Io16
// for six.
void Convert24To15(CONVERTER_ARGS) {
    Quantized<false>(Io24(srcFormat), Io15{}, PASS_ARGS);
}
void Convert24To16(CONVERTER_ARGS) {
    Quantized<true>(Io24(srcFormat), Io16{}, PASS_ARGS);
}
void Convert32To15(CONVERTER_ARGS) {
    Quantized<false>(Io32(srcFormat), Io15{}, PASS_ARGS);
}
void Convert32To16(CONVERTER_ARGS) {
    Quantized<true>(Io32(srcFormat), Io16{}, PASS_ARGS);
}
void Convert24To32(CONVERTER_ARGS) {
    Moved(Io24(srcFormat), Io32(dstFormat), PASS_ARGS);
}
void Convert32To24(CONVERTER_ARGS) {
    Moved(Io32(srcFormat), Io24(dstFormat), PASS_ARGS);
}

#undef PASS_ARGS
#undef CONVERTER_ARGS

// Rows are source depths and columns destination depths, both in the order 8, 15, 16, 24, 32 that
// DepthIndex must follow. Equal depths have no converter except 8 to 8, where the palettes may
// differ. The result is null for these and for an unknown depth, so callers have to test it.
RowConverter SelectRowConverter(int srcDepth, int dstDepth) {
    static const RowConverter kTable[5][5] = {
        {Convert8To8, Convert8To15, Convert8To16, Convert8To24, Convert8To32},
        {Convert15To8, nullptr, Convert15To16, Convert15To24, Convert15To32},
        {Convert16To8, Convert16To15, nullptr, Convert16To24, Convert16To32},
        {Convert24To8, Convert24To15, Convert24To16, nullptr, Convert24To32},
        {Convert32To8, Convert32To15, Convert32To16, Convert32To24, nullptr},
    };
    const int s = DepthIndex(srcDepth), d = DepthIndex(dstDepth);
    return s < 0 || d < 0 ? nullptr : kTable[s][d];
}

// ---- CopyPixels ----

namespace {

// A missing palette counts as no difference, and the indices are then copied as they are.
bool PalettesDiffer(Palette* a, Palette* b) {
    return a && b && !a->Equals(b);
}

} // namespace

bool CopyPixels(Surface& src, Surface& dst, const Rect* srcRect, const Rect* dstRect) {
    // Words in the other byte order are read through a native copy: the source itself stays as it is.
    if (src.format == Rgb555Swapped || src.format == Rgb565Swapped) {
        const PixelFormat native = src.format == Rgb555Swapped ? Rgb555 : Rgb565;
        SurfaceLock lock(&src);
        if (!lock.HasPixels()) {
            return false;
        }
        // The copy covers the whole source, not just srcRect, so that the caller's rectangles hold
        // for it unchanged. Its format is a native one, so the call below goes no deeper than one
        // level.
        Surface native16(src.bounds, src.depth, src.palette, SurfaceKind::Memory, native);
        if (!native16.pixels) {
            return false;
        }
        for (int y = 0; y < src.Height(); ++y) {
            std::memcpy(native16.Row(y), src.Row(y), size_t(src.Width()) * 2);
        }
        Surface::ConvertByteOrder(native16.pixels, native16.rowBytes, native16.Height(), native16.depth,
                                  src.format, native);
        native16.format = native;
        // The converters take the key from the source's draw mode, so the copy needs it too.
        native16.drawMode = src.drawMode;
        return CopyPixels(native16, dst, srcRect, dstRect);
    }
    Rect s = srcRect ? *srcRect : src.Bounds();
    Rect d = dstRect ? *dstRect : dst.Bounds();
    // Both rects are cut together, as the copy does not scale: the width and height taken from s
    // below serve for both sides.
    if (!ClipRectPair(s, src.Width(), src.Height(), d, dst.Width(), dst.Height())) {
        return false;
    }
    SurfaceLock srcLock(&src);
    SurfaceLock dstLock(&dst);
    if (!srcLock.HasPixels() || !dstLock.HasPixels()) {
        return false;
    }
    const int width = s.Width(), height = s.Height();
    // Row gives the start of the line and the rest is in bytes: a left edge of 10 at 24 bits is 30
    // bytes in.
    const uint8_t* sp = src.Row(s.top) + BytesPerPixel(src.depth) * s.left;
    uint8_t* dp = dst.Row(d.top) + BytesPerPixel(dst.depth) * d.left;
    PaletteRef srcPalette(src.GetPalette());
    PaletteRef dstPalette(dst.GetPalette());

    // Indexed8 with different palettes must not be copied straight, since the same index would
    // then show another colour; it goes on to Convert8To8.
    if (src.format == dst.format && src.depth == dst.depth &&
        !(src.format == Indexed8 && PalettesDiffer(dstPalette.Get(), srcPalette.Get()))) {
        // A default draw mode is used in place of the source's, so that its key or mask plays no
        // part in the copy. The destination's own mode is not touched on this path.
        const DrawMode cleared;
        const PixelKernel copy = SelectPixelKernel(cleared, dst.depth, dst.format, false);
        if (copy) {
            copy(sp, src.RowStep(), dp, dst.RowStep(), nullptr, 0, nullptr, 0, width, height,
                 BytesPerPixel(dst.depth), dst.depth, dst.format, &cleared, nullptr, dstPalette.Get(),
                 nullptr, 0);
        }
        return true;
    }
    const RowConverter convert = SelectRowConverter(src.depth, dst.depth);
    if (convert) {
        // The converter rewrites the key in this copy, so the source keeps its own. From 8 to 16
        // bits, a source keyed by index gives a destination keyed by colour, and SetDrawMode must
        // wait until convert has filled that in.
        DrawMode mode(src.drawMode);
        convert(sp, src.RowStep(), src.format, srcPalette.Get(), dp, dst.RowStep(), dst.format,
                dstPalette.Get(), width, height, &mode);
        dst.SetDrawMode(mode);
    }
    return true;
}
