/*
 * Computes, pixel by pixel, the destination a kernel is expected to leave, and runs the real
 * kernel on the same inputs for comparison. ReferenceDraw takes a source or solid value, lets the
 * family decide whether the pixel is skipped, stored or mixed, and hands the mixing to Mix, which
 * splits both values into channels, applies one rounding rule and joins them again; 8-bit pixels
 * are mixed through the palette instead. KernelDraw turns the same Inputs and Buffers into a
 * kernel's argument list. AllKernels ties a kernel to the depth and family the model needs. A
 * Buffer remembers its first contents, so writes outside the rectangle can be found afterwards.
 */
#include "tests/graphics/KernelReference.h"

#include <algorithm>

namespace kernelref {

namespace {

// round(x / y) with halves away from zero, y > 0.
int RoundDiv(int x, int y) {
    // Integer division truncates toward zero, so a negative x is negated first and the result
    // negated back, which makes both signs round alike. RoundDiv(3200, 63) is 6463 / 126 = 51, and
    // RoundDiv(-3200, 63) is -51.
    return x >= 0 ? (2 * x + y) / (2 * y) : -((-2 * x + y) / (2 * y));
}

int FloorDiv(int x, int y) {
    // Plain int division would round a negative quotient up toward zero. -3300 / 64 must give -52
    // here, where int division gives -51.
    return static_cast<int>(std::floor(static_cast<double>(x) / y));
}

// Channel values of a pixel: up to three channels, plus the extra byte of a 32-bit pixel.
struct Channels {
    // At 15 and 16 bits the channels run from the high bits down, at 24 and 32 bits in byte order.
    // The mixing doesn't depend on which colour sits where, as long as source and destination are
    // split by the same depth and format.
    int c[3] = {0, 0, 0};
    int extra = 0;
    int count = 3;
};

int ChannelByte32(PixelFormat f, int i) // byte position of channel i (memory order), 32 bits
{
    // These two formats keep the extra byte at position 0, so their channels take bytes 1 to 3.
    // The others have channels in bytes 0 to 2 and the extra byte at position 3.
    const bool high = f == Bgrx32 || f == Rgbx32;
    return high ? i + 1 : i;
}

Channels Split(uint32_t v, int depth, PixelFormat f) {
    Channels ch;
    switch (depth) {
    case 8:
        ch.count = 1;
        ch.c[0] = int(v);
        break;
    case 15:
        ch.c[0] = (v >> 10) & 31, ch.c[1] = (v >> 5) & 31, ch.c[2] = v & 31;
        break;
    case 16:
        ch.c[0] = (v >> 11) & 31, ch.c[1] = (v >> 5) & 63, ch.c[2] = v & 31;
        break;
    case 24:
        for (int i = 0; i < 3; ++i) {
            ch.c[i] = (v >> (8 * i)) & 0xFF;
        }
        break;
    default:
        for (int i = 0; i < 3; ++i) {
            ch.c[i] = (v >> (8 * ChannelByte32(f, i))) & 0xFF;
        }
        ch.extra = (f == Bgrx32 || f == Rgbx32) ? (v & 0xFF) : (v >> 24);
        break;
    }
    return ch;
}

// Inverse of Split for the same depth and format. It doesn't mask the channels, so a value beyond
// its field's width would spill into the neighbouring one.
uint32_t Join(const Channels& ch, int depth, PixelFormat f) {
    switch (depth) {
    case 8:
        return uint32_t(ch.c[0]);
    case 15:
        return uint32_t(ch.c[0] << 10 | ch.c[1] << 5 | ch.c[2]);
    case 16:
        return uint32_t(ch.c[0] << 11 | ch.c[1] << 5 | ch.c[2]);
    case 24:
        return uint32_t(ch.c[0] | ch.c[1] << 8 | ch.c[2] << 16);
    default: {
        uint32_t v = 0;
        for (int i = 0; i < 3; ++i) {
            v |= uint32_t(ch.c[i]) << (8 * ChannelByte32(f, i));
        }
        const int extraPos = (f == Bgrx32 || f == Rgbx32) ? 0 : 24;
        return v | uint32_t(ch.extra) << extraPos;
    }
    }
}

uint32_t SolidValue(const Inputs& in) {
    const Rgb& c = in.color;
    switch (in.depth) {
    case 8:
        // An 8-bit format other than Indexed8 takes the red byte as its value and needs no
        // palette. Indexed8 does need in.palette.
        if (in.format != Indexed8) {
            return c.red;
        }
        return uint32_t(in.palette->NearestIndex(c, true));
    case 15:
        return Pack15(c);
    case 16:
        return Pack16(c);
    case 24:
        return in.format == Rgb24 ? uint32_t(c.red | c.green << 8 | c.blue << 16)
                                  : uint32_t(c.blue | c.green << 8 | c.red << 16);
    default:
        return PackRgb(c, in.format);
    }
}

// Packs the key colour as if it were the solid colour. The copy carries no palette, so this must
// not be called for Indexed8; ReferenceDraw uses the key index at 8 bits instead.
uint32_t KeyColorValue(const Inputs& in) {
    Inputs copy;
    copy.depth = in.depth;
    copy.format = in.format;
    copy.color = in.mode.keyColor;
    return SolidValue(copy);
}

int LevelEntry(const Palette& p, int k, int index, int channel) {
    const Rgb& e = p.Entry(index);
    const int c = channel == 0 ? e.red : channel == 1 ? e.green : e.blue;
    // Adding 30 rounds up only from a remainder of 33: 255 * 32 = 8160 leaves 33, and 8190 / 63 =
    // 130. The shares for weights k and 63 - k gain at most 60 together, less than one step of 63,
    // so they never add up to more than 255.
    return (c * k + 30) / 63;
}

uint32_t Level565(const Palette& p, int k, int index) {
    return uint32_t((LevelEntry(p, k, index, 0) >> 3) << 11 | (LevelEntry(p, k, index, 1) >> 2) << 5 |
                    (LevelEntry(p, k, index, 2) >> 3));
}

// The 64 x 64 alpha divide table by its formula.
int Divide(int w, int da) {
    // This also catches da 0 before the division below, given that w is not negative. 16128 is
    // 63/64 of the 16384 that Mix divides by. For w 32 and da 63 the formula gives 32 * 16128 / 63
    // = 8192, one half.
    if (da <= w) {
        return 16128;
    }
    return (2 * w * 16128 + da) / (2 * da);
}

// Tells which kernels leave the destination alone at weight 0 and copy the source at 63. The
// result depends on it: rule R5 at weight 0 still moves 100 toward 0 by floor(-100 / 64) = -2, and
// R4 at 63 would turn 31 over 0 into 30.
bool HasShortcut(const KernelSpec& s) {
    switch (s.family) {
    case Family::AlphaMap:
    case Family::AlphaMapKeyColor:
    case Family::AlphaBlendKeyColor:
        return true;
    case Family::AlphaBlend:
        // The 8-bit image form has no shortcut, so weight 63 still goes through the palette tables
        // and may return another index than the source's.
        return s.depth != 8 || s.solid;
    default:
        return false;
    }
}

// Families whose weight comes from the alpha map for each pixel; the other mixing families use the
// mode's level throughout.
bool Weighted(Family f) {
    return f == Family::AlphaMap || f == Family::AlphaMapKeyIndex || f == Family::AlphaMapKeyColor ||
           f == Family::AlphaBlend || f == Family::AlphaBlendKeyIndex || f == Family::AlphaBlendKeyColor;
}

// The weighted families that also scale the alpha value by the level.
bool AlphaBlended(Family f) {
    return f == Family::AlphaBlend || f == Family::AlphaBlendKeyIndex || f == Family::AlphaBlendKeyColor;
}

bool KeyIndexTest(Family f) {
    return f == Family::BlendKeyIndex || f == Family::AlphaMapKeyIndex || f == Family::AlphaBlendKeyIndex;
}

bool KeyColorTest(Family f) {
    return f == Family::BlendKeyColor || f == Family::AlphaMapKeyColor || f == Family::AlphaBlendKeyColor;
}

// One mixed pixel for weight k by the depth's rule.
uint32_t Mix(const KernelSpec& kernelCase, const Inputs& in, uint32_t s, uint32_t d, int k, int da) {
    if (in.depth == 8) {
        const Palette& p = *in.palette;
        // The two 5-6-5 words can be added whole: LevelEntry's rounding keeps the shares within
        // 255, so no field carries into the next. The sum is a colour, which the inverse table
        // turns back into an index.
        const uint32_t sum = Level565(p, k, int(s)) + Level565(p, 63 - k, int(d));
        return in.palette->InverseTable()[sum & 0xFFFF];
    }
    Channels cs = Split(s, in.depth, in.format);
    Channels cd = Split(d, in.depth, in.format);
    Channels out = cd;
    const bool weighted = Weighted(kernelCase.family);
    for (int i = 0; i < 3; ++i) {
        const int sc = cs.c[i], dc = cd.c[i];
        int r;
        if (!weighted) {
            r = dc + RoundDiv((sc - dc) * k, 63); // R2 / R3
        } else if (in.depth == 15 || in.depth == 16) {
            // k 0 to 63 becomes w 0 to 31, so weight 1 acts like 0 and the source never reaches 32
            // parts of 32. For k 62, source 31 over 4 gives (4 + 31 * 31) >> 5 = 30.
            const int w = k >> 1; // R4
            r = (dc * (32 - w) + sc * w) >> 5;
        } else if (in.depth == 24 && in.withDstAlpha && !kernelCase.solid &&
                   (kernelCase.family == Family::AlphaMap || kernelCase.family == Family::AlphaBlend)) {
            // Needs 24 bits, an image source, a destination alpha and an unkeyed family; other
            // 24-bit cases fall to R5. With k 32 and da 63, 255 over 0 gives 255 * 8192 / 16384,
            // floored to 127.
            r = dc + FloorDiv((sc - dc) * Divide(k, da & 63), 16384); // R6
        } else {
            // Using k + 1 over 64 makes k 63 exact, while k 62 takes 255 over 0 to 255 * 63 / 64,
            // floored to 251.
            r = dc + FloorDiv((sc - dc) * (k + 1), 64); // R5
        }
        out.c[i] = r;
    }
    // A mixed 32-bit pixel loses its extra byte, unlike one stored directly from the source.
    out.extra = 0;
    return Join(out, in.depth, in.format);
}

} // namespace

uint32_t Pack15(const Rgb& c) {
    // Low bits are dropped, not rounded, so several colours share one packed value. Magenta (255,
    // 0, 255) gives 0x7C1F here and 0xF81F in Pack16.
    return uint32_t((c.red >> 3) << 10 | (c.green >> 3) << 5 | (c.blue >> 3));
}
uint32_t Pack16(const Rgb& c) {
    return uint32_t((c.red >> 3) << 11 | (c.green >> 2) << 5 | (c.blue >> 3));
}

uint32_t Model::Load(const uint8_t* p) const {
    // The bytes above the pixel's size stay zero, so values can be compared with a packed key, and
    // a 3-byte pixel at the end of a buffer isn't read past its end.
    uint32_t v = 0;
    std::memcpy(&v, p, size_t(BytesPerPixel(depth)));
    return v;
}

void Model::Store(uint8_t* p, uint32_t v) const {
    // Copies only the pixel's own bytes; a full 4-byte write would damage the next pixel or the
    // guard.
    std::memcpy(p, &v, size_t(BytesPerPixel(depth)));
}

Buffer::Buffer(int width, int height, int bytesPerPixel, int pad, bool bottomUp, std::mt19937& rng, int shift)
    : width(width), height(height), bpp(bytesPerPixel) {
    guard = 16 + shift;
    rowBytes = width * bpp + pad;
    stride = bottomUp ? -rowBytes : rowBytes;
    // A bottom-up buffer starts at its last stored row and steps back: with 3 rows of 10 bytes,
    // firstRow is 20 and stride -10. It is an offset, not a pointer, so a copied Buffer addresses
    // its own bytes. The height must be at least 1.
    firstRow = bottomUp ? (height - 1) * rowBytes : 0;
    data.resize(size_t(rowBytes * height + 2 * guard));
    // Guards and row padding get random bytes too, so a stray write is unlikely to match what was
    // there.
    for (auto& b : data) {
        b = uint8_t(rng());
    }
    original = data;
}

bool Buffer::GuardsIntact() const {
    for (int i = 0; i < guard; ++i) {
        if (data[size_t(i)] != original[size_t(i)] ||
            data[data.size() - 1 - size_t(i)] != original[data.size() - 1 - size_t(i)]) {
            return false;
        }
    }
    // Row padding is outside the rectangle too.
    for (int y = 0; y < height; ++y) {
        // Converts a drawing row into its place in memory. In a bottom-up buffer of 3 rows, y 0
        // lies in stored row 2.
        const size_t rowStart = size_t(guard + (stride > 0 ? y : height - 1 - y) * rowBytes);
        for (int x = width * bpp; x < rowBytes; ++x) {
            if (data[rowStart + size_t(x)] != original[rowStart + size_t(x)]) {
                return false;
            }
        }
    }
    return true;
}

// Each pixel depends only on its own old value in dst, which is read before it is written. The
// alpha and dstAlpha buffers must cover the rectangle even for families that ignore them, because
// both are read for every pixel; mask is read only by CopyMasked and MaskBlend.
void ReferenceDraw(const KernelSpec& kernelCase, const Inputs& in, const Buffer& src, Buffer& dst,
                   const Buffer& alpha, const Buffer& dstAlpha, const Buffer& mask) {
    const Model m{in.depth, in.format};
    const DrawMode& mode = in.mode;
    const int L = mode.level;
    // The two masked families index this table, so they need in.maskImage to be set.
    const uint8_t* maskTable = in.maskImage ? in.maskImage->Table(0) : nullptr;
    const uint32_t key = (in.depth == 8) ? mode.keyIndex : KeyColorValue(in);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            const uint32_t s = kernelCase.solid ? SolidValue(in) : m.Load(src.At(x, y));
            uint8_t* dp = dst.At(x, y);
            const uint32_t d = m.Load(dp);
            // Only the low six bits count: an alpha of 64 acts as 0 and 200 as 8.
            const int a = *alpha.At(x, y) & 63;
            const int da = *dstAlpha.At(x, y);
            switch (kernelCase.family) {
            case Family::CopyRow:
            case Family::Fill:
                m.Store(dp, s);
                continue;
            case Family::CopyKeyIndex:
                if (s != mode.keyIndex) {
                    m.Store(dp, s);
                }
                continue;
            case Family::CopyKeyColor:
                if (in.depth == 32) {
                    // The key test ignores the extra byte, and the copy keeps the destination's,
                    // so 0xAA102030 over 0x55000000 gives 0x55102030 in Xrgb32.
                    const uint32_t channels =
                        (in.format == Bgrx32 || in.format == Rgbx32) ? 0xFFFFFF00u : 0xFFFFFFu;
                    if ((s & channels) != (key & channels)) {
                        m.Store(dp, (s & channels) | (d & ~channels));
                    }
                } else if (s != key) {
                    m.Store(dp, s);
                }
                continue;
            case Family::CopyMasked:
                // A zero table entry lets the pixel through; a nonzero one keeps the destination.
                if (maskTable[*mask.At(x, y)] == 0) {
                    m.Store(dp, s);
                }
                continue;
            default:
                break;
            }
            if (KeyIndexTest(kernelCase.family) && s == mode.keyIndex) {
                continue;
            }
            // The whole value is compared here, unlike in CopyKeyColor: a 32-bit source with the
            // key's channels but a different extra byte is still mixed.
            if (KeyColorTest(kernelCase.family) && s != key) {
                // not keyed
            } else if (KeyColorTest(kernelCase.family)) {
                continue;
            }
            if (kernelCase.family == Family::MaskBlend && maskTable[*mask.At(x, y)] != 0) {
                continue;
            }
            int k = L;
            if (Weighted(kernelCase.family)) {
                // Alpha 32 at level 32 gives 1024 / 63, rounded to 16.
                k = AlphaBlended(kernelCase.family) ? RoundDiv(a * L, 63) : a;
            }
            if (HasShortcut(kernelCase) && k == 0) {
                continue;
            }
            // Storing s as it is keeps a 32-bit source's extra byte, which Mix would clear.
            if (HasShortcut(kernelCase) && k == 63) {
                m.Store(dp, s);
                continue;
            }
            m.Store(dp, Mix(kernelCase, in, s, d, k, da));
        }
    }
}

void KernelDraw(PixelKernel kernel, const Inputs& in, const Buffer* src, Buffer& dst, const Buffer* alpha,
                Buffer* dstAlpha, const Buffer* mask) {
    // A missing buffer becomes a null pointer with stride 0, which is how a solid source or an
    // absent destination alpha is passed on. The size comes from in, so the buffers must be at
    // least that large.
    kernel(src ? src->First() : nullptr, src ? src->stride : 0, dst.First(), dst.stride,
           alpha ? alpha->First() : nullptr, alpha ? alpha->stride : 0,
           dstAlpha ? dstAlpha->First() : nullptr, dstAlpha ? dstAlpha->stride : 0, in.width, in.height,
           BytesPerPixel(in.depth), in.depth, in.format, &in.mode, &in.color, in.palette,
           mask ? mask->First() : nullptr, mask ? mask->stride : 0);
}

std::vector<KernelSpec> AllKernels() {
    std::vector<KernelSpec> all;
    auto add = [&](const char* name, PixelKernel k, int depth, Family f, bool solid) {
        all.push_back({name, k, depth, f, solid});
    };
// The macro builds both the name and the function from one token, so the name equals the kernel's
// identifier. The selection tests look kernels up by these names.
#define FIVE(fam, family, solid)                                                                             \
    add(#fam "8", fam##8, 8, family, solid);                                                                 \
    add(#fam "15", fam##15, 15, family, solid);                                                              \
    add(#fam "16", fam##16, 16, family, solid);                                                              \
    add(#fam "24", fam##24, 24, family, solid);                                                              \
    add(#fam "32", fam##32, 32, family, solid)
#define FOUR(fam, family)                                                                                    \
    add(#fam "15", fam##15, 15, family, false);                                                              \
    add(#fam "16", fam##16, 16, family, false);                                                              \
    add(#fam "24", fam##24, 24, family, false);                                                              \
    add(#fam "32", fam##32, 32, family, false)
    for (int depth : {8, 15, 16, 24, 32}) {
        add("CopyRow", CopyRow, depth, Family::CopyRow, false);
    }
    add("FillIndex8", FillIndex8, 8, Family::Fill, true);
    // A slash in the name marks a further entry for a function listed elsewhere under its plain
    // name, here the 16-bit fill run on 15-bit pixels.
    add("Fill16/15", Fill16, 15, Family::Fill, true);
    add("Fill16", Fill16, 16, Family::Fill, true);
    add("Fill24", Fill24, 24, Family::Fill, true);
    add("Fill32", Fill32, 32, Family::Fill, true);
    add("CopyKeyIndex8", CopyKeyIndex8, 8, Family::CopyKeyIndex, false);
    add("CopyKeyColor16/15", CopyKeyColor16, 15, Family::CopyKeyColor, false);
    add("CopyKeyColor16", CopyKeyColor16, 16, Family::CopyKeyColor, false);
    add("CopyKeyColor24", CopyKeyColor24, 24, Family::CopyKeyColor, false);
    add("CopyKeyColor32", CopyKeyColor32, 32, Family::CopyKeyColor, false);
    add("CopyMasked8", CopyMasked8, 8, Family::CopyMasked, false);
    add("CopyMasked16/15", CopyMasked16, 15, Family::CopyMasked, false);
    add("CopyMasked16", CopyMasked16, 16, Family::CopyMasked, false);
    add("CopyMasked24", CopyMasked24, 24, Family::CopyMasked, false);
    add("CopyMasked32", CopyMasked32, 32, Family::CopyMasked, false);
    add("CopyMasked16/solid", CopyMasked16, 16, Family::CopyMasked, true);
    FIVE(Blend, Family::Blend, false);
    FIVE(BlendSolid, Family::Blend, true);
    add("BlendKeyIndex8", BlendKeyIndex8, 8, Family::BlendKeyIndex, false);
    FOUR(BlendKeyColor, Family::BlendKeyColor);
    FIVE(AlphaMap, Family::AlphaMap, false);
    FIVE(AlphaMapSolid, Family::AlphaMap, true);
    add("AlphaMapKeyIndex8", AlphaMapKeyIndex8, 8, Family::AlphaMapKeyIndex, false);
    FOUR(AlphaMapKeyColor, Family::AlphaMapKeyColor);
    FIVE(AlphaBlend, Family::AlphaBlend, false);
    FIVE(AlphaBlendSolid, Family::AlphaBlend, true);
    add("AlphaBlendKeyIndex8", AlphaBlendKeyIndex8, 8, Family::AlphaBlendKeyIndex, false);
    FOUR(AlphaBlendKeyColor, Family::AlphaBlendKeyColor);
    FIVE(MaskBlend, Family::MaskBlend, false);
    FIVE(MaskBlendSolid, Family::MaskBlend, true);
#undef FIVE
#undef FOUR
    return all;
}

} // namespace kernelref
