/*
 * Scales a rectangle between two surfaces of equal depth and format along one axis per call,
 * leaving the other axis at one to one. Pass picks a kernel from the ratio, the three global scale
 * modes and the depth, clips both rectangles, locks the surfaces and runs the kernel. A kernel is
 * one sampling routine combined with one pixel model, and the same routines serve rows and columns
 * by exchanging the pixel step with the line step. Positions along a line are 16.16 fixed point.
 * The modes are read when a kernel is selected, so changing one does not affect a kernel already
 * held.
 */
#include "graphics/Scaling.h"

#include "graphics/LookupTables.h"
#include "graphics/Palette.h"
#include "graphics/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Consulted for every ratio up to and including 1, so an unscaled pass uses it too.
int theShrinkScaleMode = ScaleMode::BoxAverage;
// Consulted only when the destination is exactly twice the source.
int theDoubleScaleMode = ScaleMode::DoubleSmooth;
int theEnlargeScaleMode = ScaleMode::Linear;

// Returns the previous mode so that the caller can restore it. Any mode not listed leaves the
// setting alone; BoxAverage, for one, would give no kernel at this ratio.
int SetDoubleScaleMode(int mode) {
    const int old = theDoubleScaleMode;
    if (mode == ScaleMode::Nearest || mode == ScaleMode::Linear || mode == ScaleMode::Double ||
        mode == ScaleMode::DoubleSmooth) {
        theDoubleScaleMode = mode;
    }
    return old;
}

namespace {

// Halves away from zero, in single precision like the factors themselves.
int32_t Round(float v) {
    return static_cast<int32_t>(std::lround(v));
}

// ---- pixel models: how a kernel reads, writes, averages and mixes one pixel ----

// The byte-channel models share their mixing.
template <class M> struct ByteChannels {
    // The weight is the upper eight bits of the position's fraction, 0 to 255, so the second pixel
    // is approached but never fully reached. Halfway between 100 and 200 the weight is 128 and the
    // result 100 + (100 * 128 >> 8) = 150. Both pixels are unpacked before anything is written.
    void Lerp(const uint8_t* a, const uint8_t* c, int64_t pos, uint8_t* d) const {
        constexpr int kChannels = M::kChannels;
        const M& m = static_cast<const M&>(*this);
        int32_t ca[kChannels];
        int32_t cc[kChannels];
        m.Get(a, ca);
        m.Get(c, cc);
        const int32_t w = static_cast<int32_t>(pos >> 8) & 255;
        for (int i = 0; i < kChannels; ++i) {
            ca[i] += ((cc[i] - ca[i]) * w) >> 8;
        }
        m.Put(ca, d);
    }
};

inline uint8_t AverageUp(uint8_t x, uint8_t y) {
    // Halving before adding keeps the sum within a byte, and the last term restores the lost half,
    // rounding up: 3 and 4 give 1 + 2 + 1 = 4, and 255 with 255 stays 255.
    return uint8_t((x >> 1) + (y >> 1) + ((x | y) & 1));
}

// Treats the byte as a plain quantity. Also serves the copying families on indexed pixels, where
// no value is ever mixed.
struct Gray8 : ByteChannels<Gray8> {
    static constexpr int kBytes = 1;
    static constexpr int kChannels = 1;
    bool Init(uint16_t, Palette*) { return true; }
    void Get(const uint8_t* p, int32_t* c) const { c[0] = p[0]; }
    void Put(const int32_t* c, uint8_t* d) const { d[0] = uint8_t(c[0]); }
    void Copy(const uint8_t* s, uint8_t* d) const { d[0] = s[0]; }
    void CopyPixel(const uint8_t* s, uint8_t* d) const { d[0] = s[0]; }
    void Average(const uint8_t* a, const uint8_t* b, uint8_t* d) const { d[0] = AverageUp(a[0], b[0]); }
};

// Indices mixed through the palette's colours and written back through its inverse table.
struct Palette8 : ByteChannels<Palette8> {
    static constexpr int kBytes = 1;
    static constexpr int kChannels = 3;
    bool Init(uint16_t, Palette* palette) {
        // The table is only looked for, not built: Pass builds it before the kernel runs, and a
        // kernel called without one reports failure.
        if (!palette || !palette->InverseTableIfBuilt()) {
            return false;
        }
        palette->GetEntries(entries, 0, 256);
        inverse = palette->InverseTableIfBuilt();
        return true;
    }
    void Get(const uint8_t* p, int32_t* c) const {
        const Rgb& e = entries[p[0]];
        c[0] = e.red;
        c[1] = e.green;
        c[2] = e.blue;
    }
    void Put(const int32_t* c, uint8_t* d) const {
        // The inverse table is indexed by colour in 5-6-5 bits: red 255, green 128, blue 0 gives
        // 31 << 11 | 32 << 5 = 64512. Channels must lie within 0 to 255 to stay inside its 65536
        // positions.
        d[0] = inverse[(c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3];
    }
    // Unmixed pixels keep their index, which avoids a trip through the inverse table that could
    // end on another entry.
    void Copy(const uint8_t* s, uint8_t* d) const { d[0] = s[0]; }
    void CopyPixel(const uint8_t* s, uint8_t* d) const { d[0] = s[0]; }
    void Average(const uint8_t* a, const uint8_t* b, uint8_t* d) const {
        const Rgb& x = entries[a[0]];
        const Rgb& y = entries[b[0]];
        const int32_t c[3] = {AverageUp(x.red, y.red), AverageUp(x.green, y.green),
                              AverageUp(x.blue, y.blue)};
        Put(c, d);
    }
    Rgb entries[256];
    const uint8_t* inverse = nullptr;
};

// 15 and 16-bit words: channel fields, the smoothing masks and the packed linear mix.
template <int RedShift, int GreenMax, uint16_t Half, uint16_t Low, uint16_t GreenTop, uint32_t Rounding,
          uint32_t Keep>
struct PackedWord {
    static constexpr int kBytes = 2;
    static constexpr int kChannels = 3;
    static constexpr uint16_t kRedBlue = uint16_t(31 << RedShift | 31);
    // Copied through memcpy because a byte pointer carries no promise of 16-bit alignment.
    static uint16_t Load(const uint8_t* p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static void Store(uint16_t v, uint8_t* d) { std::memcpy(d, &v, 2); }
    bool Init(uint16_t, Palette*) { return true; }
    void Get(const uint8_t* p, int32_t* c) const {
        const uint16_t v = Load(p);
        c[0] = (v >> RedShift) & 31;
        c[1] = (v >> 5) & GreenMax;
        c[2] = v & 31;
    }
    void Put(const int32_t* c, uint8_t* d) const {
        Store(uint16_t((c[0] & 31) << RedShift | (c[1] & GreenMax) << 5 | (c[2] & 31)), d);
    }
    void Copy(const uint8_t* s, uint8_t* d) const { std::memcpy(d, s, 2); }
    void CopyPixel(const uint8_t* s, uint8_t* d) const { std::memcpy(d, s, 2); }
    // Averages all channels at once, rounding up. Half clears the bits that the shift pushes into
    // the neighbouring channel, and Low holds the lowest bit of each channel. In 15 bits, green 1
    // (0x0020) shifted right would appear as blue 16 without the mask.
    void Average(const uint8_t* a, const uint8_t* b, uint8_t* d) const {
        const uint16_t x = Load(a);
        const uint16_t y = Load(b);
        Store(uint16_t(((x >> 1) & Half) + ((y >> 1) & Half) + ((x | y) & Low)), d);
    }
    // Green is spread into the upper half so that all three channels are weighted in one product.
    // Only its upper five bits take part: a full 6-bit green would run out of the word.
    static uint32_t Spread(uint16_t v) { return (v & kRedBlue) | (uint32_t(v & GreenTop) << 16); }
    // The weight is cut to five bits so that each product fits the gap above its channel. Rounding
    // adds half a unit to each channel, and Keep drops the fractions before the fields are folded
    // back into one word. For blue 10 and 20 at the halfway point, 10 * 16 + 20 * 16 + 16 = 496,
    // which shifted right by 5 gives 15.
    void Lerp(const uint8_t* a, const uint8_t* c, int64_t pos, uint8_t* d) const {
        const uint32_t w5 = static_cast<uint32_t>(pos >> 11) & 31;
        const uint32_t mix = (Spread(Load(a)) * (32 - w5) + Spread(Load(c)) * w5 + Rounding) & Keep;
        Store(uint16_t((mix >> 5 | mix >> 21) & (kRedBlue | GreenTop)), d);
    }
};

using Word555 = PackedWord<10, 31, 0x3DEF, 0x0421, 0x03E0, 0x02004010, 0x7C0F83E0>;
using Word565 = PackedWord<11, 63, 0x7BEF, 0x0821, 0x07C0, 0x04008010, 0xF81F03E0>;

struct Bytes3 : ByteChannels<Bytes3> {
    static constexpr int kBytes = 3;
    static constexpr int kChannels = 3;
    bool Init(uint16_t, Palette*) { return true; }
    // Channels are taken in memory order, so one model serves both byte orders: each channel is
    // only ever combined with itself.
    void Get(const uint8_t* p, int32_t* c) const {
        c[0] = p[0];
        c[1] = p[1];
        c[2] = p[2];
    }
    void Put(const int32_t* c, uint8_t* d) const {
        d[0] = uint8_t(c[0]);
        d[1] = uint8_t(c[1]);
        d[2] = uint8_t(c[2]);
    }
    void Copy(const uint8_t* s, uint8_t* d) const { std::memcpy(d, s, 3); }
    void CopyPixel(const uint8_t* s, uint8_t* d) const { std::memcpy(d, s, 3); }
    void Average(const uint8_t* a, const uint8_t* b, uint8_t* d) const {
        for (int i = 0; i < 3; ++i) {
            d[i] = AverageUp(a[i], b[i]);
        }
    }
};

// Three colour bytes (the upper three for the formats that keep the spare byte low); the spare
// byte of a destination pixel is left as it was, except by the doubling kernels.
struct Bytes4 : ByteChannels<Bytes4> {
    static constexpr int kBytes = 4;
    static constexpr int kChannels = 3;
    bool Init(uint16_t format, Palette*) {
        // Gives the offset of the first colour byte: 1 where the spare byte comes first in memory,
        // 0 where it comes last.
        colour = (format == Bgrx32 || format == Rgbx32) ? 1 : 0;
        return true;
    }
    void Get(const uint8_t* p, int32_t* c) const {
        c[0] = p[colour];
        c[1] = p[colour + 1];
        c[2] = p[colour + 2];
    }
    void Put(const int32_t* c, uint8_t* d) const {
        d[colour] = uint8_t(c[0]);
        d[colour + 1] = uint8_t(c[1]);
        d[colour + 2] = uint8_t(c[2]);
    }
    // Copies the colour bytes only, whereas CopyPixel takes the spare byte along as well.
    void Copy(const uint8_t* s, uint8_t* d) const { std::memcpy(d + colour, s + colour, 3); }
    void CopyPixel(const uint8_t* s, uint8_t* d) const { std::memcpy(d, s, 4); }
    void Average(const uint8_t* a, const uint8_t* b, uint8_t* d) const {
        uint32_t x;
        uint32_t y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        // The byte-wise average rounding up, done on four bytes together. The mask removes the bit
        // that each byte would otherwise pass down to its neighbour, and the spare byte is
        // averaged too.
        const uint32_t v = ((x >> 1) & 0x7F7F7F7F) + ((y >> 1) & 0x7F7F7F7F) + ((x | y) & 0x01010101);
        std::memcpy(d, &v, 4);
    }
    int colour = 0;
};

// ---- the kernel families ----

enum Family { NearestShrink, NearestEnlarge, BoxAverage, Linear, Double, DoubleSmooth };

// One call's lines: pixel steps along a line and line steps between lines, in bytes.
struct Lines {
    const uint8_t* src;
    int64_t srcPixel;
    int64_t srcLine;
    int srcCount;
    uint8_t* dst;
    int64_t dstPixel;
    int64_t dstLine;
    int dstCount;
    int lines;

    // Offsets are computed in 64 bits with signed steps, so rows may also run backwards through
    // memory.
    const uint8_t* Source(int line, int k) const { return src + line * srcLine + k * srcPixel; }
    uint8_t* Destination(int line, int j) const { return dst + line * dstLine + j * dstPixel; }
};

// Takes one source pixel for each destination pixel. Going from 10 to 4, the step is 2.5 and the
// positions are 1.25, 3.75, 6.25 and 8.75; less the start's whole part, that picks pixels 0, 2, 5
// and 7.
template <class M, bool Column> bool RunNearestShrink(const M& m, const Lines& l) {
    const float r = float(l.srcCount) / float(l.dstCount);
    const int32_t step = Round(r * 65536.0f);
    const int64_t pos0 = step / 2;
    // Columns move by whole strides: a table of k x stride for the jumps one step can make.
    LookupTable* offsets = nullptr;
    if constexpr (Column) {
        if (l.srcPixel < INT32_MIN || l.srcPixel > INT32_MAX) {
            return false;
        }
        // Positions one step apart differ by the step's whole part or by one more, hence the two
        // extra entries: a step of 2.5 makes jumps of 2 or 3 and needs entries 0 to 3.
        offsets = GetScaleTable(double(l.srcPixel), 0, (step >> 16) + 2);
        if (!offsets) {
            return false;
        }
    }
    for (int line = 0; line < l.lines; ++line) {
        const uint8_t* s = l.Source(line, 0);
        int index = 0;
        for (int j = 0; j < l.dstCount; ++j) {
            const int64_t wanted = ((pos0 + int64_t(j) * step) >> 16) - (pos0 >> 16);
            // Holds the target on the last source pixel, should the rounded step run past it.
            const int target = int(std::min<int64_t>(wanted, l.srcCount - 1));
            const int jump = target - index;
            if constexpr (Column) {
                s += offsets->base[std::min(jump, offsets->end - 1)];
            } else {
                s += jump * l.srcPixel;
            }
            index = target;
            m.Copy(s, l.Destination(line, j));
        }
    }
    if (offsets) {
        // Gives back the reference obtained from GetScaleTable; the failing exits above hold none.
        offsets->Release();
    }
    return true;
}

// The nearest enlargement and the linear one walk alike: the pointer moves one pixel on when the
// position's integer part grows while it lies inside the line.
template <class M, bool Column, bool Mix> bool RunEnlarge(const M& m, const Lines& l) {
    const float r = float(l.srcCount) / float(l.dstCount);
    const int32_t step = Round(r * 65536.0f);
    // Centred positions line up the middles of source and destination pixels and may start below
    // zero. The others start half a step in.
    const bool centred = Mix || (M::kBytes == 4 && !Column);
    const int64_t pos0 = centred ? Round((r / 2.0f - 0.5f) * 65536.0f) : Round(r * 32768.0f);
    // From this position on there is no right-hand neighbour to mix with. A source of one pixel
    // has a limit of 0, so that pixel is copied throughout.
    const int64_t limit = int64_t(l.srcCount - 1) << 16;
    for (int line = 0; line < l.lines; ++line) {
        const uint8_t* s = l.Source(line, 0);
        int index = 0;
        int64_t pos = pos0;
        for (int j = 0; j < l.dstCount; ++j) {
            const bool inside = pos >= 0 && pos < limit;
            uint8_t* d = l.Destination(line, j);
            // Mixing reads the next pixel, which exists only inside the line. Doubling 2 pixels
            // gives positions -0.25, 0.25, 0.75 and 1.25: the first is copied from pixel 0, the
            // next two are mixed, and the last is copied from pixel 1.
            if (Mix && inside) {
                m.Lerp(s, s + l.srcPixel, pos, d);
            } else {
                m.Copy(s, d);
            }
            const int64_t next = pos + step;
            // The test for inside matters at the start: going from -0.25 to 0.25 raises the whole
            // part from -1 to 0, yet the pointer already stands on pixel 0 and must stay there.
            if (inside && (next >> 16) > (pos >> 16) && index < l.srcCount - 1) {
                ++index;
                s += l.srcPixel;
            }
            pos = next;
        }
    }
    return true;
}

// Averages a power-of-two number of evenly spaced samples per destination pixel, so that the
// division becomes a shift. From 10 to 4 the ratio is 2.5, which gives 4 samples 0.625 apart. The
// first four fall on pixels 0, 0, 1 and 2, and values 10, 20 and 30 there give (10 + 10 + 20 + 30
// + 2) >> 2 = 18.
template <class M, bool Column> bool RunBoxAverage(const M& m, const Lines& l) {
    const float r = float(l.srcCount) / float(l.dstCount);
    const int64_t whole = int64_t(r);
    int shift = 0;
    // Finds the smallest power of two above the ratio. Being larger than the ratio, it keeps the
    // distance between samples below one pixel, which the single-step move further down depends
    // on.
    while ((int64_t(1) << shift) < whole + 1) {
        ++shift;
    }
    // Beyond 16 the distance between samples could no longer be expressed in 16.16 fixed point.
    if (shift > 16 || (65536 >> shift) == 0) {
        return false;
    }
    const int taps = 1 << shift;
    const int32_t sub = Round(r * float(65536 >> shift));
    const int32_t half = shift > 0 ? 1 << (shift - 1) : 0;
    const int last = l.srcCount - 1;
    for (int line = 0; line < l.lines; ++line) {
        const uint8_t* s = l.Source(line, 0);
        int index = 0;
        // Starts half a sub-step in and is carried on from one destination pixel to the next, so
        // the samples stay evenly spaced over the whole line.
        int64_t pos = sub / 2;
        for (int j = 0; j < l.dstCount; ++j) {
            int32_t sum[M::kChannels] = {}; // at most 65,536 taps of 8-bit channels
            for (int t = 0; t < taps; ++t) {
                int32_t c[M::kChannels];
                m.Get(s, c);
                for (int i = 0; i < M::kChannels; ++i) {
                    sum[i] += c[i];
                }
                // A sub-step is below one pixel: the pointer moves on by one at most.
                const int64_t next = pos + sub;
                // On the last source pixel the move becomes 0, so surplus samples repeat it
                // instead of reading past the line.
                const int move = int((next >> 16) - (pos >> 16)) & int(index < last);
                index += move;
                s += move * l.srcPixel;
                pos = next;
            }
            int32_t mean[M::kChannels];
            for (int i = 0; i < M::kChannels; ++i) {
                mean[i] = (sum[i] + half) >> shift;
            }
            m.Put(mean, l.Destination(line, j));
        }
    }
    return true;
}

template <class M, bool Column, bool Smooth> bool RunDouble(const M& m, const Lines& l) {
    // Clipping can leave counts that are not exactly one to two, so the number of pairs is bounded
    // by both sides. A destination of a single pixel has room for no pair and fails.
    const int n = std::min(l.srcCount, l.dstCount / 2);
    if (n <= 0) {
        return false;
    }
    // An odd destination gets one pixel after the last pair. Anything beyond that is left
    // untouched.
    const int used = std::min(l.dstCount, 2 * n + 1);
    for (int line = 0; line < l.lines; ++line) {
        const auto p = [&](int k) { return l.Source(line, k); };
        const auto out = [&](int j) { return l.Destination(line, j); };
        if constexpr (!Smooth) {
            for (int k = 0; k < n; ++k) {
                m.CopyPixel(p(k), out(2 * k));
                m.CopyPixel(p(k), out(2 * k + 1));
            }
        } else {
            // The first source pixel has no predecessor to be averaged with, so it fills both
            // places of its pair.
            m.CopyPixel(p(0), out(0));
            m.CopyPixel(p(0), out(1));
            for (int k = 1; k < n; ++k) {
                // Rows and columns place the average differently within a pair. Pixels 10, 20, 30
                // become 10, 10, 10, 15, 20, 25 along a row and 10, 10, 15, 20, 25, 30 down a
                // column.
                if constexpr (Column) {
                    m.Average(p(k - 1), p(k), out(2 * k));
                    m.CopyPixel(p(k), out(2 * k + 1));
                } else {
                    m.CopyPixel(p(k - 1), out(2 * k));
                    m.Average(p(k - 1), p(k), out(2 * k + 1));
                }
            }
        }
        if (used % 2 == 1) {
            // Pixel n exists only if the source is longer than the pairs used, so when n equals
            // the source count the last pair's pixel is repeated whatever the model.
            const bool previous =
                Smooth ? (Column || n == l.srcCount) : ((!Column && M::kBytes != 2) || n == l.srcCount);
            m.CopyPixel(p(previous ? n - 1 : n), out(2 * n));
        }
    }
    return true;
}

// The common entry behind every ScaleKernel pointer. Returns false, with nothing drawn, for null
// pointers, for counts of zero or less, or when the pixel model cannot be set up.
template <Family F, class M, bool Column>
bool Kernel(const uint8_t* source, int sourceStride, int sourceCount, uint8_t* destination,
            int destinationStride, int destinationCount, int lines, uint16_t format, Palette* palette) {
    if (!source || !destination || sourceCount <= 0 || destinationCount <= 0 || lines <= 0) {
        return false;
    }
    M m;
    if (!m.Init(format, palette)) {
        return false;
    }
    // A column pass steps by the stride along a line and by one pixel between lines; a row pass
    // does the reverse. The Run functions therefore never need to know how the image is laid out.
    const Lines l =
        Column ? Lines{source,    sourceStride,     M::kBytes, sourceCount, destination, destinationStride,
                       M::kBytes, destinationCount, lines}
               : Lines{source,    M::kBytes,         sourceStride,     sourceCount, destination,
                       M::kBytes, destinationStride, destinationCount, lines};
    if constexpr (F == NearestShrink) {
        return RunNearestShrink<M, Column>(m, l);
    } else if constexpr (F == NearestEnlarge) {
        return RunEnlarge<M, Column, false>(m, l);
    } else if constexpr (F == Linear) {
        return RunEnlarge<M, Column, true>(m, l);
    } else if constexpr (F == BoxAverage) {
        return RunBoxAverage<M, Column>(m, l);
    } else if constexpr (F == Double) {
        return RunDouble<M, Column, false>(m, l);
    } else {
        return RunDouble<M, Column, true>(m, l);
    }
}

// The kernel of one family for a depth and format.
template <Family F, bool Column> ScaleKernel ByDepth(int depth, int format) {
    // Index copies need no palette: the nearest and doubling kernels move bytes whatever the code.
    const bool copies = F == NearestShrink || F == NearestEnlarge || F == Double;
    switch (depth) {
    case 8:
        // Averaging index numbers would give unrelated colours, so the mixing families go through
        // the palette here. Other 8-bit codes are mixed as plain values.
        if (format == Indexed8 && !copies) {
            return Kernel<F, Palette8, Column>;
        }
        return Kernel<F, Gray8, Column>;
    case 15:
        return Kernel<F, Word555, Column>;
    case 16:
        return Kernel<F, Word565, Column>;
    case 24:
        return Kernel<F, Bytes3, Column>;
    case 32:
        return Kernel<F, Bytes4, Column>;
    default:
        return nullptr;
    }
}

// The family the mode settings give for the ratio; -1 for none.
int FamilyFor(int sourceCount, int destinationCount) {
    if (sourceCount <= 0 || destinationCount <= 0) {
        return -1;
    }
    const float ratio = float(destinationCount) / float(sourceCount);
    // Only an exact doubling takes the second mode: 5 to 10 does, while 5 to 11 falls to the
    // enlarging mode.
    const int mode = ratio <= 1.0f   ? theShrinkScaleMode
                     : ratio == 2.0f ? theDoubleScaleMode
                                     : theEnlargeScaleMode;
    switch (mode) {
    case ScaleMode::Nearest:
        return ratio <= 1.0f ? NearestShrink : NearestEnlarge;
    case ScaleMode::BoxAverage:
        return ratio <= 1.0f ? BoxAverage : -1;
    case ScaleMode::Linear:
        return ratio >= 1.0f ? Linear : -1;
    case ScaleMode::Double:
        return Double;
    case ScaleMode::DoubleSmooth:
        return DoubleSmooth;
    default:
        return -1;
    }
}

// Turns the family known at run time into a template argument, so the choice is made once per
// kernel and not once per pixel.
template <bool Column> ScaleKernel Select(int sourceCount, int destinationCount, int depth, int format) {
    switch (FamilyFor(sourceCount, destinationCount)) {
    case NearestShrink:
        return ByDepth<NearestShrink, Column>(depth, format);
    case NearestEnlarge:
        return ByDepth<NearestEnlarge, Column>(depth, format);
    case BoxAverage:
        return ByDepth<BoxAverage, Column>(depth, format);
    case Linear:
        return ByDepth<Linear, Column>(depth, format);
    case Double:
        return ByDepth<Double, Column>(depth, format);
    case DoubleSmooth:
        return ByDepth<DoubleSmooth, Column>(depth, format);
    default:
        return nullptr;
    }
}

// Both rectangles are copies that the clipping below adjusts. Returns false when the surfaces do
// not match, a rectangle is empty on entry, no kernel fits or pixels are missing.
bool Pass(bool vertical, Surface* source, Surface* destination, Rect s, Rect d) {
    if (!source || !destination || source->Format() != destination->Format() ||
        source->Depth() != destination->Depth()) {
        return false;
    }
    const int depth = source->Depth();
    // Copied indices are not translated, so they keep their meaning only if both surfaces use the
    // same palette object.
    if (depth == 8 && source->PaletteAttachment() != destination->PaletteAttachment()) {
        return false;
    }
    if (s.IsEmpty() || d.IsEmpty()) {
        return false;
    }
    const int format = source->Format();
    const int sourceCount = vertical ? s.Height() : s.Width();
    const int destinationCount = vertical ? d.Height() : d.Width();
    // Factor and kernel come from the rectangles before clipping, so a partly visible picture is
    // trimmed at the scale, and drawn with the family, of the whole.
    const float factor = float(destinationCount) / float(sourceCount);
    const float inverse = 1.0f / factor;
    const ScaleKernel kernel = vertical ? SelectColumnScaler(sourceCount, destinationCount, depth, format)
                                        : SelectRowScaler(sourceCount, destinationCount, depth, format);
    if (!kernel) {
        return false;
    }
    // Along the pass's axis distances scale; across it they carry over one to one.
    const bool h = !vertical;
    const Rect& sb = source->Bounds();
    const Rect& db = destination->Bounds();
    const auto scaled = [](int64_t v, float by) { return Round(float(v) * by); };
    // Every trim on one side is matched on the other. Widening 100 pixels to 200, a source left of
    // -10 moves the destination's left edge by 20, and a destination then still 30 outside moves
    // the source's by 15.
    if (s.left < 0) {
        d.left += h ? scaled(-int64_t(s.left), factor) : -s.left;
        s.left = 0;
    }
    if (s.top < 0) {
        d.top += h ? -s.top : scaled(-int64_t(s.top), factor);
        s.top = 0;
    }
    if (d.left < db.left) {
        s.left += h ? scaled(int64_t(db.left) - d.left, inverse) : db.left - d.left;
        d.left = db.left;
    }
    if (d.top < db.top) {
        s.top += h ? db.top - d.top : scaled(int64_t(db.top) - d.top, inverse);
        d.top = db.top;
    }
    // The far edges come after the near ones and shrink both rectangles in the same paired way.
    if (s.right > sb.right) {
        d.right -= h ? scaled(int64_t(s.right) - sb.right, factor) : s.right - sb.right;
        s.right = sb.right;
    }
    if (s.bottom > sb.bottom) {
        d.bottom -= h ? s.bottom - sb.bottom : scaled(int64_t(s.bottom) - sb.bottom, factor);
        s.bottom = sb.bottom;
    }
    if (d.right > db.right) {
        s.right -= h ? scaled(int64_t(d.right) - db.right, inverse) : d.right - db.right;
        d.right = db.right;
    }
    if (d.bottom > db.bottom) {
        s.bottom -= h ? d.bottom - db.bottom : scaled(int64_t(d.bottom) - db.bottom, inverse);
        d.bottom = db.bottom;
    }
    // Nothing left after clipping counts as success, unlike a rectangle that was empty on entry.
    if (s.IsEmpty() || d.IsEmpty() || s.left < 0 || s.top < 0 || d.left < 0 || d.top < 0) {
        return true;
    }
    // Both locks last until the function returns, so the row pointers taken below are used while
    // they are held.
    SurfaceLock sourceLock(source);
    SurfaceLock destinationLock(destination);
    if (!sourceLock.HasPixels() || !destinationLock.HasPixels()) {
        return false;
    }
    // GetPalette hands out a reference, which is given back after the kernel has run. No return
    // may be placed in between without releasing it.
    Palette* palette = source->GetPalette();
    if (format == Indexed8 && palette) {
        // The indexed mixing kernels write through the inverse table; it is made here, once per palette.
        palette->InverseTable();
    }
    const int bytes = BytesPerPixel(depth);
    const int64_t sourceStride = source->RowStep();
    const int64_t destinationStride = destination->RowStep();
    // The first row's address plus a signed 64-bit step reaches the clipped corner.
    const uint8_t* from = source->Row(0) + s.top * sourceStride + int64_t(s.left) * bytes;
    uint8_t* to = destination->Row(0) + d.top * destinationStride + int64_t(d.left) * bytes;
    // A destination shorter (or narrower) across the pass than the source takes only its own lines.
    const bool drew = vertical
                          ? kernel(from, int(sourceStride), s.Height(), to, int(destinationStride),
                                   d.Height(), std::min(s.Width(), d.Width()), uint16_t(format), palette)
                          : kernel(from, int(sourceStride), s.Width(), to, int(destinationStride), d.Width(),
                                   std::min(s.Height(), d.Height()), uint16_t(format), palette);
    if (palette) {
        palette->Release();
    }
    return drew;
}

} // namespace

// Returns null when the mode does not suit the ratio or the depth is unknown, so callers must test
// the result before calling it.
ScaleKernel SelectRowScaler(int sourceCount, int destinationCount, int depth, int pixelFormat) {
    return Select<false>(sourceCount, destinationCount, depth, pixelFormat);
}

ScaleKernel SelectColumnScaler(int sourceCount, int destinationCount, int depth, int pixelFormat) {
    return Select<true>(sourceCount, destinationCount, depth, pixelFormat);
}

// Only widths are scaled: rows correspond one to one, and the smaller of the two clipped heights
// is drawn.
bool ScaleHorizontal(Surface* source, Surface* destination, Rect sourceRect, Rect destinationRect) {
    return Pass(false, source, destination, sourceRect, destinationRect);
}

// The counterpart for heights: columns correspond one to one, and the smaller clipped width is
// drawn.
bool ScaleVertical(Surface* source, Surface* destination, Rect sourceRect, Rect destinationRect) {
    return Pass(true, source, destination, sourceRect, destinationRect);
}
