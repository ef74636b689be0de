/*
 * Checks the line scaling kernels against a slow model that works channel by channel, then the
 * horizontal and vertical passes between whole surfaces. For the kernels, a random case picks a
 * kernel through the global mode settings, runs it on blocks of raw lines with guard bytes around
 * them, and compares each line with the model's line. The passes are checked by fixed examples, by
 * comparing bottom-up with top-down surfaces, and by random rects that must change nothing outside
 * the destination. The random generators have fixed seeds, so a failing case comes back on the
 * next run.
 */
#include "graphics/Scaling.h"

#include "graphics/Palette.h"
#include "graphics/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Keeps the process-wide mode settings as they were.
class ScalingTest : public ::testing::Test {
protected:
    // Stored as shrink, double, enlarge; TearDown() reads them back by these positions, so both
    // have to change together. The tests and KernelFor() overwrite the settings freely because of
    // this.
    void SetUp() override { saved = {theShrinkScaleMode, theDoubleScaleMode, theEnlargeScaleMode}; }
    void TearDown() override {
        theShrinkScaleMode = saved[0];
        theDoubleScaleMode = saved[1];
        theEnlargeScaleMode = saved[2];
    }
    std::vector<int> saved;
};

// The order matters: Name() indexes its table with it, and the main test casts 0 to 5 to this
// type.
enum class Family { NearestShrink, NearestEnlarge, BoxAverage, Linear, Double, DoubleSmooth };

const char* Name(Family f) {
    static const char* names[] = {"NearestShrink", "NearestEnlarge", "BoxAverage",
                                  "Linear",        "Double",         "DoubleSmooth"};
    return names[int(f)];
}

// The depth alone does not settle the layout: 8 and 32 bits each appear with two codes, which
// differ in what is mixed or where the colour bytes lie.
struct Format {
    int depth;
    PixelFormat code;
};

// Indexed8 has to stay first: tests take kFormats[0] as the indexed format, and the random rect
// test starts at 1 to leave it out.
const Format kFormats[] = {{8, Indexed8}, {8, Alpha8},  {15, Rgb555}, {16, Rgb565},
                           {24, Bgr24},   {32, Xrgb32}, {32, Rgbx32}};

// Rounds up to whole bytes, so 15 bits give (15 + 7) / 8 = 2.
int Bytes(int depth) {
    return (depth + 7) / 8;
}

// Copies 1 to 4 bytes into a zeroed value, which works at any alignment, as 24-bit pixels and odd
// strides need. Pixels are taken as little-endian, so a short pixel ends up in the low bits.
uint32_t Load(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, size_t(bytes));
    return v;
}

void Store(uint8_t* p, int bytes, uint32_t v) {
    std::memcpy(p, &v, size_t(bytes));
}

// ---- the per-channel model of every kernel ----

// How the model sees a pixel: its channels, and how they go back into a pixel.
struct Channels {
    // A reference, so the format must outlive this object.
    const Format& f;
    const Palette* palette; // for the indexed mixing kernels
    bool allFour;           // the 32-bit smoothing works on the spare byte too

    bool Indexed() const { return palette != nullptr; }
    // Shift of the three colour bytes in a 32-bit pixel: 8 where the spare byte is the lowest, 0
    // where it is the highest.
    int Colour32() const { return (f.code == Bgrx32 || f.code == Rgbx32) ? 8 : 0; }

    // Returns the channels in a fixed order that Join() takes back. At 16 bits the second one is
    // the 6-bit green, which the linear mixing in Model() picks out by its position.
    std::vector<int> Split(uint32_t v) const {
        if (Indexed()) {
            const Rgb& e = palette->Entry(int(v));
            return {e.red, e.green, e.blue};
        }
        switch (f.depth) {
        case 8:
            return {int(v)};
        case 15:
            return {int(v >> 10 & 31), int(v >> 5 & 31), int(v & 31)};
        case 16:
            return {int(v >> 11 & 31), int(v >> 5 & 63), int(v & 31)};
        case 24:
            return {int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255)};
        default:
            if (allFour) {
                return {int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24)};
            }
            return {int(v >> Colour32() & 255), int(v >> (Colour32() + 8) & 255),
                    int(v >> (Colour32() + 16) & 255)};
        }
    }
    // `old` is the destination pixel before the kernel ran (its spare byte stays).
    uint32_t Join(const std::vector<int>& c, uint32_t old) const {
        // Brings the mixed colour down to 5:6:5 and looks up the nearest index. Colour (200, 100,
        // 50) becomes 25, 25, 6 and so entry 25 << 11 | 25 << 5 | 6 = 52006. The table has to be
        // built beforehand, since this call does not build it.
        if (Indexed()) {
            return palette->InverseTableIfBuilt()[(c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3];
        }
        switch (f.depth) {
        case 8:
            return uint32_t(c[0]);
        case 15:
            return uint32_t(c[0] << 10 | c[1] << 5 | c[2]);
        case 16:
            return uint32_t(c[0] << 11 | c[1] << 5 | c[2]);
        case 24:
            return uint32_t(c[0] | c[1] << 8 | c[2] << 16);
        default:
            if (allFour) {
                return uint32_t(c[0] | c[1] << 8 | c[2] << 16) | uint32_t(c[3]) << 24;
            }
            // Mask of the spare byte: 0x000000FF when the colours are shifted by 8, 0xFF000000
            // when they are not.
            const uint32_t keep = ~(0xFFFFFFu << Colour32());
            return (old & keep) | uint32_t(c[0] | c[1] << 8 | c[2] << 16) << Colour32();
        }
    }
};

// Halves round away from zero, which matters for the negative start positions of the centred
// enlargements.
int32_t RoundF(float v) {
    return int32_t(std::lround(v));
}

// Average rounded up, without forming the full sum: 3 and 4 give 1 + 2 + 1 = 4, while 2 and 4 give
// 1 + 2 + 0 = 3.
int AverageUp(int x, int y) {
    return (x >> 1) + (y >> 1) + ((x | y) & 1);
}

// The expected line, from the rules written out per channel.
std::vector<uint32_t> Model(Family family, const Format& f, const Palette* palette, bool column,
                            const std::vector<uint32_t>& p, int dstCount, const std::vector<uint32_t>& old) {
    const int srcCount = int(p.size());
    // Only these families create new colours. The others move whole pixels, so an index passes
    // through them as a plain number and the palette is not used.
    const bool mixes =
        family == Family::BoxAverage || family == Family::Linear || family == Family::DoubleSmooth;
    const Channels ch{f, (f.code == Indexed8 && mixes) ? palette : nullptr,
                      family == Family::DoubleSmooth && f.depth == 32};
    // Starts from the old destination, so pixels a kernel is not meant to write are expected to
    // keep their value.
    std::vector<uint32_t> out = old;
    const float r = float(srcCount) / float(dstCount);
    // Positions are 16.16 fixed point. The whole part is the source index, limited to the line, so
    // positions before the start or past the end repeat the edge pixel.
    const auto at = [&](int64_t pos) { return p[size_t(std::clamp<int64_t>(pos >> 16, 0, srcCount - 1))]; };
    // Copies keep a 32-bit destination's spare byte, except the doubling ones.
    const auto copy = [&](uint32_t v, uint32_t o) {
        if (f.depth != 32 || family == Family::Double || family == Family::DoubleSmooth) {
            return v;
        }
        // Built without a palette and without the fourth byte, so only the three colour bytes are
        // replaced and the destination's spare byte stays.
        const Channels colour{f, nullptr, false};
        return colour.Join(colour.Split(v), o);
    };
    switch (family) {
    case Family::NearestShrink: {
        const int32_t step = RoundF(r * 65536.0f);
        // The pointer starts at P(0) and moves by the growth of the integer part.
        const int64_t pos0 = step / 2;
        for (int j = 0; j < dstCount; ++j) {
            // Only the fraction of the start position counts for the first pixel. For 10 to 2 the
            // step is 5 and the start 2.5, from which the whole 2 is taken off: the positions are
            // 0.5 and 5.5, so pixels 0 and 5 are read and not 2 and 7.
            out[j] = copy(at(pos0 + int64_t(j) * step - ((pos0 >> 16) << 16)), old[j]);
        }
        break;
    }
    case Family::NearestEnlarge:
    case Family::Linear: {
        const int32_t step = RoundF(r * 65536.0f);
        // Linear kernels and the 32-bit row kernel line up pixel centres; the other nearest
        // kernels start half a step in. For 2 to 8 the step is 0.25: centred positions start at
        // -0.375 and read pixel 0 six times and pixel 1 twice, the others start at 0.125 and read
        // each four times.
        const bool centred = family == Family::Linear || (f.depth == 32 && !column);
        const int64_t pos0 = centred ? RoundF((r / 2 - 0.5f) * 65536.0f) : RoundF(r * 32768.0f);
        // Position of the last source pixel. From there on no right neighbour exists to mix with,
        // so the pixel is copied. With a single source pixel the limit is 0 and the whole line is
        // copies.
        const int64_t limit = int64_t(srcCount - 1) << 16;
        for (int j = 0; j < dstCount; ++j) {
            const int64_t pos = pos0 + int64_t(j) * step;
            if (family == Family::NearestEnlarge || pos < 0 || pos >= limit) {
                out[j] = copy(pos < 0 ? p[0] : at(pos), old[j]);
                continue;
            }
            std::vector<int> a = ch.Split(at(pos));
            const std::vector<int> c = ch.Split(at(pos + 65536));
            const int w = int(pos >> 8) & 255;
            const int w5 = int(pos >> 11) & 31;
            for (size_t i = 0; i < a.size(); ++i) {
                // These depths mix with 32 weight steps and rounding, and green gives up its
                // lowest bit first: full green 63 goes in as 31 and comes back as 62, even between
                // two equal pixels.
                if (f.depth == 15 || f.depth == 16) {
                    const bool green6 = f.depth == 16 && i == 1;
                    const int ai = green6 ? a[i] >> 1 : a[i];
                    const int ci = green6 ? c[i] >> 1 : c[i];
                    const int mixed = (ai * (32 - w5) + ci * w5 + 16) >> 5;
                    a[i] = green6 ? mixed << 1 : mixed;
                } else {
                    // Rounds down for negative differences too, unlike an integer division: from
                    // 10 to 9 at weight 128 the change is -0.5, which becomes -1 and gives 9.
                    a[i] += int(std::floor((c[i] - a[i]) * w / 256.0));
                }
            }
            out[j] = ch.Join(a, old[j]);
        }
        break;
    }
    case Family::BoxAverage: {
        int s = 0;
        // Finds the smallest power of two above the whole part of the ratio, so the samples lie
        // less than one source pixel apart and none is skipped. Ratio 1 takes 2 samples, ratio 2
        // takes 4 and ratio 3 also 4.
        while ((1 << s) < int(r) + 1) {
            ++s;
        }
        const int taps = 1 << s;
        // Distance between samples, the ratio divided by their number. At ratio 2 it is half a
        // pixel, with samples at 0.25, 0.75, 1.25 and 1.75.
        const int32_t d = RoundF(r * float(65536 >> s));
        for (int j = 0; j < dstCount; ++j) {
            std::vector<int> sum(ch.Split(p[0]).size(), 0);
            for (int t = 0; t < taps; ++t) {
                // Each position is computed from the start of the line and not from the previous
                // pixel, with the samples of all destination pixels evenly spaced on one scale.
                const std::vector<int> c = ch.Split(at(d / 2 + (int64_t(j) * taps + t) * d));
                for (size_t i = 0; i < c.size(); ++i) {
                    sum[i] += c[i];
                }
            }
            for (int& v : sum) {
                // Adds half the divisor before the shift, so the average rounds to nearest: a sum
                // of 46 over four samples gives 48 >> 2 = 12.
                v = (v + (s > 0 ? 1 << (s - 1) : 0)) >> s;
            }
            out[j] = ch.Join(sum, old[j]);
        }
        break;
    }
    case Family::Double:
    case Family::DoubleSmooth: {
        // Number of full pairs, limited by whichever line is shorter. At most one more pixel is
        // written after them: 4 to 10 gives 4 pairs and 9 written pixels, and the tenth keeps its
        // old value.
        const int n = std::min(srcCount, dstCount / 2);
        const int used = std::min(dstCount, 2 * n + 1);
        const auto mix = [&](uint32_t x, uint32_t y) {
            const std::vector<int> a = ch.Split(x);
            const std::vector<int> b = ch.Split(y);
            std::vector<int> m(a.size());
            for (size_t i = 0; i < a.size(); ++i) {
                m[i] = AverageUp(a[i], b[i]);
            }
            // Old value 0 is enough: at 32 bits the smoothing mixes all four bytes, so nothing of
            // the destination has to be kept.
            return ch.Join(m, 0);
        };
        const bool smooth = family == Family::DoubleSmooth;
        for (int k = 0; k < n; ++k) {
            // The first pixel has no predecessor to mix with, so it fills its pair unmixed. After
            // it, rows write the previous pixel and then the mix, columns the mix and then the
            // current pixel, which puts rows one pixel behind columns.
            if (!smooth || k == 0) {
                out[2 * k] = out[2 * k + 1] = p[k];
            } else if (column) {
                out[2 * k] = mix(p[k - 1], p[k]);
                out[2 * k + 1] = p[k];
            } else {
                out[2 * k] = p[k - 1];
                out[2 * k + 1] = mix(p[k - 1], p[k]);
            }
        }
        if (used % 2 == 1) {
            // Chooses the source of the odd last pixel. Once the source is used up it can only be
            // the last pixel of the line, since p[n] would be past the end. Otherwise smooth
            // columns, and plain rows outside 15 and 16 bits, repeat the pixel before, and the
            // rest take the next one. This needs at least one pair, so the caller skips
            // destinations below 2 pixels.
            bool previous = n == srcCount;
            if (smooth && column) {
                previous = true;
            } else if (!smooth && !column && f.depth != 15 && f.depth != 16) {
                previous = true;
            }
            out[2 * n] = p[previous ? n - 1 : n];
        }
        break;
    }
    }
    return out;
}

// ---- running one kernel on raw lines with guard bytes ----

ScaleKernel KernelFor(Family family, bool column, const Format& f, int srcCount, int dstCount) {
    // The selectors read the global modes, so these are set on every call, including those that do
    // not matter for the wanted family.
    theShrinkScaleMode = family == Family::NearestShrink ? ScaleMode::Nearest : ScaleMode::BoxAverage;
    theEnlargeScaleMode = family == Family::NearestEnlarge ? ScaleMode::Nearest : ScaleMode::Linear;
    theDoubleScaleMode = family == Family::Double ? ScaleMode::Double : ScaleMode::DoubleSmooth;
    // The doubling kernels are reached at exactly 2x, then run on any counts.
    const bool doubling = family == Family::Double || family == Family::DoubleSmooth;
    // Fixed at 4 to 8 for the doubling families, since the selectors look at the ratio only to
    // choose. Other families pass the real counts.
    const int s = doubling ? 4 : srcCount;
    const int d = doubling ? 8 : dstCount;
    return column ? SelectColumnScaler(s, d, f.depth, f.code) : SelectRowScaler(s, d, f.depth, f.code);
}

// Counts that reach the family: shrinking, or enlarging by anything but 2.
void PickCounts(Family family, std::mt19937& rng, int& srcCount, int& dstCount) {
    // Draws both counts again until they suit the family, which keeps the spread of accepted pairs
    // even.
    const auto count = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (;;) {
        srcCount = count(1, 40);
        dstCount = count(1, 90);
        // Equal counts belong to the shrinking side, so 1:1 runs the shrink kernels.
        const bool shrinking = dstCount <= srcCount;
        switch (family) {
        case Family::NearestShrink:
        case Family::BoxAverage:
            if (shrinking) {
                return;
            }
            break;
        case Family::NearestEnlarge:
        case Family::Linear:
            if (!shrinking && dstCount != 2 * srcCount) {
                return;
            }
            break;
        // The doubling kernels must cope with any pair of counts, a destination of one pixel
        // included.
        default:
            return;
        }
    }
}

// The caller owns the palette and releases it. The inverse table is built at once because
// Channels::Join() only reads it. The same generator state gives the same colours, which is how a
// later test gets two equal palettes.
Palette* TestPalette(std::mt19937& rng) {
    std::vector<Rgb> colours(256);
    for (Rgb& c : colours) {
        c = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    }
    auto* palette = new Palette(colours.data(), 256);
    palette->InverseTable();
    return palette;
}

// One combination of the main test; it selects the kernel and names the case in failure messages.
struct KernelRun {
    Family family;
    Format format;
    bool column;
    bool upsideDown; // negative strides, as over bottom-up rows
};

// Lays `lines` lines of `count` pixels into a block with guard bytes around it; answers the pointer
// to the first pixel of the first line and the stride.
struct Block {
    static constexpr int kGuard = 64;
    Block(int count, int lines, int bytes, bool column, bool upsideDown, std::mt19937& rng)
        : count(count), lines(lines), bytes(bytes), column(column) {
        // Rows of the block: lines for row kernels, pixels for column kernels; padded rows.
        rows = column ? count : lines;
        // Three bytes of padding make the rows end off pixel boundaries, so a kernel that assumes
        // tight or aligned rows is caught: 5 pixels of 2 bytes take 13 bytes.
        rowBytes = (column ? lines : count) * bytes + 3;
        data.resize(size_t(rows * rowBytes + 2 * kGuard));
        // Random filler, so a stray write is unlikely to put back the value that was there, as it
        // might with a constant.
        for (uint8_t& b : data) {
            b = uint8_t(rng());
        }
        // With negative strides the first row lies last in memory, so walking on from it stays
        // inside the block.
        base = data.data() + kGuard + (upsideDown ? (rows - 1) * rowBytes : 0);
        stride = upsideDown ? -rowBytes : rowBytes;
        // The copy that GuardsIntact() compares with. Sanitise() takes it again after changing
        // pixels.
        original = data;
    }
    // Row kernels step along a line by pixel size and between lines by stride; column kernels do
    // the reverse. The main test also uses the result for (0, 0) as the kernel's start pointer.
    uint8_t* Pixel(int line, int k) {
        return column ? base + int64_t(k) * stride + int64_t(line) * bytes
                      : base + int64_t(line) * stride + int64_t(k) * bytes;
    }
    std::vector<uint32_t> Line(int line) {
        std::vector<uint32_t> v;
        for (int k = 0; k < count; ++k) {
            v.push_back(Load(Pixel(line, k), bytes));
        }
        return v;
    }
    // Nothing outside the pixels was touched, row padding included.
    bool GuardsIntact() const {
        const uint8_t* first = data.data() + kGuard;
        for (size_t i = 0; i < data.size(); ++i) {
            const int64_t at = int64_t(i) - kGuard;
            // Pixels are the part between the guards less the last 3 bytes of each row. The test
            // for a negative position comes first, so the remainder is only taken of positions
            // inside the block.
            const bool inside = at >= 0 && at < int64_t(rows) * rowBytes && (at % rowBytes) < rowBytes - 3;
            if (!inside && data[i] != original[i]) {
                return false;
            }
        }
        (void)first;
        return true;
    }
    int count, lines, bytes;
    bool column;
    int rows = 0, rowBytes = 0, stride = 0;
    // Points into data, so data must keep its size after construction, and a copied Block would
    // still refer to the buffer of the one it was copied from.
    uint8_t* base = nullptr;
    std::vector<uint8_t> data, original;
};

// Random pixel values that are valid for the format (no stray bits above 15 bits).
void Sanitise(Block& b, const Format& f) {
    for (int line = 0; line < b.lines; ++line) {
        for (int k = 0; k < b.count; ++k) {
            uint8_t* p = b.Pixel(line, k);
            // Only this format has an unused bit. The model splits pixels into three channels and
            // would lose bit 15, so it is cleared beforehand.
            if (f.depth == 15) {
                Store(p, 2, Load(p, 2) & 0x7FFF);
            }
        }
    }
    // Taken again after the masking, or the check that the source is unchanged would fail on these
    // edits.
    b.original = b.data;
}

TEST_F(ScalingTest, EveryKernelMatchesTheChannelModelInBothOrders) {
    std::mt19937 rng(12);
    Palette* palette = TestPalette(rng);
    for (int family = 0; family < 6; ++family) {
        for (const Format& f : kFormats) {
            for (bool column : {false, true}) {
                for (bool upsideDown : {false, true}) {
                    // Twelve random cases for each mix of 6 families, 7 formats, 2 directions and
                    // 2 row orders make 2016 kernel runs.
                    for (int trial = 0; trial < 12; ++trial) {
                        const KernelRun run{Family(family), f, column, upsideDown};
                        int srcCount = 0;
                        int dstCount = 0;
                        PickCounts(run.family, rng, srcCount, dstCount);
                        const int lines = std::uniform_int_distribution<int>(1, 4)(rng);
                        const ScaleKernel kernel = KernelFor(run.family, column, f, srcCount, dstCount);
                        const std::string what = std::string(Name(run.family)) + " depth " +
                                                 std::to_string(f.depth) + " code " + std::to_string(f.code) +
                                                 (column ? " column" : " row") + (upsideDown ? " up" : "") +
                                                 " " + std::to_string(srcCount) + "->" +
                                                 std::to_string(dstCount);
                        ASSERT_NE(kernel, nullptr) << what;
                        const int bytes = Bytes(f.depth);
                        Block src(srcCount, lines, bytes, column, upsideDown, rng);
                        Block dst(dstCount, lines, bytes, column, upsideDown, rng);
                        Sanitise(src, f);
                        Sanitise(dst, f);
                        // The old destination has to be read before the kernel runs, because the
                        // model needs it for pixels left alone and for spare bytes.
                        std::vector<std::vector<uint32_t>> before;
                        for (int l = 0; l < lines; ++l) {
                            before.push_back(dst.Line(l));
                        }
                        const bool drew = kernel(src.Pixel(0, 0), src.stride, srcCount, dst.Pixel(0, 0),
                                                 dst.stride, dstCount, lines, f.code, palette);
                        const bool doubling =
                            run.family == Family::Double || run.family == Family::DoubleSmooth;
                        // One destination pixel does not hold a pair, so the doubling kernels
                        // refuse it. The model is not asked either, since it would read before the
                        // start of the line.
                        if (doubling && dstCount < 2) {
                            EXPECT_FALSE(drew) << what;
                            continue;
                        }
                        EXPECT_TRUE(drew) << what;
                        for (int l = 0; l < lines; ++l) {
                            // Every line is compared by itself, so a kernel that drifts in its
                            // stride or handles only the first line fails here.
                            const auto expected = Model(run.family, f, palette, column, src.Line(l), dstCount,
                                                        before[size_t(l)]);
                            ASSERT_EQ(dst.Line(l), expected) << what << " line " << l;
                        }
                        EXPECT_TRUE(src.GuardsIntact()) << what;
                        EXPECT_TRUE(dst.GuardsIntact()) << what;
                        // The guards do not cover the source's pixels, so the whole block is
                        // compared to show that the source is only read.
                        EXPECT_EQ(src.data, src.original) << what;
                    }
                }
            }
        }
    }
    palette->Release();
}

// ---- passes between surfaces ----

Surface* MakeSurface(int width, int height, const Format& f, Palette* palette = nullptr,
                     SurfaceKind kind = SurfaceKind::Memory) {
    // The caller owns the surface; the tests hold it in a unique_ptr. A DIB section may end up
    // with another format than the one asked for, so callers that need it check Format().
    return new Surface(Rect::FromXywh(0, 0, width, height), f.depth, palette, kind, f.code);
}

void Fill(Surface& s, std::mt19937& rng) {
    for (int y = 0; y < s.Height(); ++y) {
        uint8_t* row = s.Row(y);
        // Fills only the visible width and leaves any row padding alone.
        for (int i = 0; i < s.Width() * Bytes(s.Depth()); ++i) {
            row[i] = uint8_t(rng());
        }
        if (s.Depth() == 15) {
            for (int x = 0; x < s.Width(); ++x) {
                Store(row + 2 * x, 2, Load(row + 2 * x, 2) & 0x7FFF);
            }
        }
    }
}

// The raw value with its spare byte, so comparisons see a change in that byte too.
uint32_t PixelAt(const Surface& s, int x, int y) {
    return Load(s.Row(y) + x * Bytes(s.Depth()), Bytes(s.Depth()));
}

std::vector<uint32_t> RowOf(const Surface& s, int y) {
    std::vector<uint32_t> v;
    for (int x = 0; x < s.Width(); ++x) {
        v.push_back(PixelAt(s, x, y));
    }
    return v;
}

std::vector<uint32_t> ColumnOf(const Surface& s, int x) {
    std::vector<uint32_t> v;
    for (int y = 0; y < s.Height(); ++y) {
        v.push_back(PixelAt(s, x, y));
    }
    return v;
}

// A single channel without a palette, so the expected values are plain arithmetic on bytes.
const Format kGray{8, Alpha8};
const Format k555{15, Rgb555};

TEST_F(ScalingTest, TheRulesCases) {
    std::mt19937 rng(3);
    // A 100-pixel row to 50: four taps half a pixel apart, so pairs averaged and rounded.
    {
        std::unique_ptr<Surface> src(MakeSurface(100, 1, kGray));
        std::unique_ptr<Surface> dst(MakeSurface(50, 1, kGray));
        Fill(*src, rng);
        // No mode is set here, so the case also depends on the box average being the setting for
        // shrinking at the start.
        ASSERT_TRUE(ScaleHorizontal(src.get(), dst.get(), src->Bounds(), dst->Bounds()));
        for (int j = 0; j < 50; ++j) {
            const uint32_t a = PixelAt(*src, 2 * j, 0);
            const uint32_t b = PixelAt(*src, 2 * j + 1, 0);
            ASSERT_EQ(PixelAt(*dst, j, 0), (2 * a + 2 * b + 2) >> 2) << j;
        }
    }
    // 1:1 reproduces the source at every depth, both ways.
    for (const Format& f : kFormats) {
        Palette* palette = f.code == Indexed8 ? TestPalette(rng) : nullptr;
        std::unique_ptr<Surface> src(MakeSurface(17, 9, f, palette));
        std::unique_ptr<Surface> dst(MakeSurface(17, 9, f, palette));
        Fill(*src, rng);
        if (f.code == Indexed8) {
            // Only indices the inverse table maps back to themselves can survive a box average.
            for (int y = 0; y < 9; ++y) {
                for (int x = 0; x < 17; ++x) {
                    // A ratio of 1 still takes two samples of the same pixel and looks the average
                    // up in the inverse table, so an index whose colour belongs to another index
                    // as well could come back changed.
                    src->Row(y)[x] = uint8_t(palette->NearestIndex(palette->Entry(src->Row(y)[x]), true));
                }
            }
        }
        // At 32 bits the colour bytes come over and the destination keeps its spare byte.
        const uint32_t colour = f.code == Rgbx32 ? 0xFFFFFF00u : f.depth == 32 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        const auto expected = [&](int y) {
            std::vector<uint32_t> v = RowOf(*src, y);
            for (uint32_t& p : v) {
                p &= colour;
            }
            return v;
        };
        // Sets the spare bytes to 0, which lets the expected row be the source with its spare byte
        // masked out.
        dst->Clear();
        ASSERT_TRUE(ScaleHorizontal(src.get(), dst.get(), src->Bounds(), dst->Bounds()));
        for (int y = 0; y < 9; ++y) {
            EXPECT_EQ(RowOf(*dst, y), expected(y)) << f.depth << " " << f.code;
        }
        // Wipes the result of the horizontal pass, or a vertical pass that drew nothing would
        // still match.
        dst->Clear();
        ASSERT_TRUE(ScaleVertical(src.get(), dst.get(), src->Bounds(), dst->Bounds()));
        for (int y = 0; y < 9; ++y) {
            EXPECT_EQ(RowOf(*dst, y), expected(y)) << f.depth << " " << f.code;
        }
        if (palette) {
            palette->Release();
        }
    }
    // 10 to 20 doubles smoothly, differently along rows and down columns.
    {
        std::unique_ptr<Surface> src(MakeSurface(10, 10, kGray));
        Fill(*src, rng);
        std::unique_ptr<Surface> wide(MakeSurface(20, 10, kGray));
        ASSERT_TRUE(ScaleHorizontal(src.get(), wide.get(), src->Bounds(), wide->Bounds()));
        const auto p = RowOf(*src, 0);
        const auto a01 = uint32_t(AverageUp(int(p[0]), int(p[1])));
        const auto row = RowOf(*wide, 0);
        // Rows lag by a pixel: the first source pixel appears three times before the first mix.
        // Down a column the mix already comes third.
        EXPECT_EQ(std::vector<uint32_t>(row.begin(), row.begin() + 5),
                  (std::vector<uint32_t>{p[0], p[0], p[0], a01, p[1]}));
        std::unique_ptr<Surface> tall(MakeSurface(10, 20, kGray));
        ASSERT_TRUE(ScaleVertical(src.get(), tall.get(), src->Bounds(), tall->Bounds()));
        const auto q = ColumnOf(*src, 0);
        const auto b01 = uint32_t(AverageUp(int(q[0]), int(q[1])));
        const auto column = ColumnOf(*tall, 0);
        EXPECT_EQ(std::vector<uint32_t>(column.begin(), column.begin() + 4),
                  (std::vector<uint32_t>{q[0], q[0], b01, q[1]}));
    }
    // The doubling setting takes 1, 3, 9 and 10 only.
    EXPECT_EQ(SetDoubleScaleMode(2), ScaleMode::DoubleSmooth);
    EXPECT_EQ(theDoubleScaleMode, ScaleMode::DoubleSmooth);
    EXPECT_EQ(SetDoubleScaleMode(ScaleMode::Linear), ScaleMode::DoubleSmooth);
    EXPECT_EQ(SetDoubleScaleMode(ScaleMode::DoubleSmooth), ScaleMode::Linear);
    // A source rect 10 pixels left of the surface, scaled by 2: drawing starts 20 pixels in.
    {
        std::unique_ptr<Surface> src(MakeSurface(20, 1, kGray));
        std::unique_ptr<Surface> dst(MakeSurface(60, 1, kGray));
        Fill(*src, rng);
        dst->Clear();
        ASSERT_TRUE(ScaleHorizontal(src.get(), dst.get(), Rect::FromXywh(-10, 0, 30, 1),
                                    Rect::FromXywh(0, 0, 60, 1)));
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(PixelAt(*dst, x, 0), 0u) << x;
        }
        // Source and destination are clipped together, so the surface's first pixel lands at (0 +
        // 10) * 2 = 20 and not at the left edge.
        EXPECT_EQ(PixelAt(*dst, 20, 0), PixelAt(*src, 0, 0));
    }
    // Equal colours in two palette objects are refused.
    {
        // Seeding both runs alike gives two separate objects with the same colours, so the refusal
        // can only come from comparing the objects and not their contents.
        std::mt19937 same(5);
        Palette* one = TestPalette(same);
        same.seed(5);
        Palette* two = TestPalette(same);
        ASSERT_TRUE(one->Equals(two));
        std::unique_ptr<Surface> src(MakeSurface(8, 8, kFormats[0], one));
        std::unique_ptr<Surface> dst(MakeSurface(8, 8, kFormats[0], two));
        EXPECT_FALSE(ScaleHorizontal(src.get(), dst.get(), src->Bounds(), dst->Bounds()));
        one->Release();
        two->Release();
    }
    // Other refusals: formats that differ, an empty rect, no kernel for the ratio.
    {
        std::unique_ptr<Surface> a(MakeSurface(8, 8, k555));
        std::unique_ptr<Surface> b(MakeSurface(8, 8, Format{16, Rgb565}));
        // Both formats take two bytes per pixel, so the size alone would not tell them apart.
        EXPECT_FALSE(ScaleHorizontal(a.get(), b.get(), a->Bounds(), b->Bounds()));
        std::unique_ptr<Surface> c(MakeSurface(8, 8, k555));
        EXPECT_FALSE(ScaleHorizontal(a.get(), c.get(), Rect::FromXywh(2, 0, 0, 8), c->Bounds()));
        // Linear serves only for enlarging, so no kernel is found for 8 to 4. The setting stays
        // until TearDown(); the next case goes from 8 to 16 and does not use it.
        theShrinkScaleMode = ScaleMode::Linear;
        EXPECT_FALSE(ScaleHorizontal(a.get(), c.get(), a->Bounds(), Rect::FromXywh(0, 0, 4, 8)));
    }
    // A destination rect wholly outside its surface: true, nothing drawn.
    {
        std::unique_ptr<Surface> src(MakeSurface(8, 8, k555));
        std::unique_ptr<Surface> dst(MakeSurface(8, 8, k555));
        Fill(*src, rng);
        dst->Clear();
        // Clipping everything away counts as success; false is kept for passes that cannot be
        // carried out.
        EXPECT_TRUE(ScaleVertical(src.get(), dst.get(), src->Bounds(), Rect::FromXywh(20, 20, 8, 16)));
        for (int y = 0; y < 8; ++y) {
            EXPECT_EQ(RowOf(*dst, y), std::vector<uint32_t>(8, 0));
        }
    }
}

TEST_F(ScalingTest, IndexedSourcesMixThroughThePalette) {
    std::mt19937 rng(8);
    std::vector<Rgb> colours(256);
    for (int i = 0; i < 256; ++i) {
        // Index and grey level are the same number, so resulting indices can be read as
        // brightness.
        colours[size_t(i)] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    auto* grey = new Palette(colours.data(), 256);
    // The inverse table is not built yet: the pass makes it rather than draw nothing.
    ASSERT_EQ(grey->InverseTableIfBuilt(), nullptr);
    std::unique_ptr<Surface> src(MakeSurface(4, 1, kFormats[0], grey));
    std::unique_ptr<Surface> dst(MakeSurface(8, 1, kFormats[0], grey));
    const uint8_t values[4] = {0, 64, 128, 200};
    std::memcpy(src->Row(0), values, 4);
    // At exactly 2x the smoothing averages the colours.
    ASSERT_TRUE(ScaleHorizontal(src.get(), dst.get(), src->Bounds(), dst->Bounds()));
    EXPECT_NE(grey->InverseTableIfBuilt(), nullptr);
    // Pixel 3 is the first mix, of 0 and 64, so 32. The lookup goes through 5:6:5 and drops low
    // bits, hence the tolerance. Pixel 4 is a copy of the second source pixel and must be exact.
    const int between = PixelAt(*dst, 3, 0);
    EXPECT_NEAR(between, 32, 4);
    EXPECT_EQ(PixelAt(*dst, 4, 0), 64u);
    grey->Release();
}

TEST_F(ScalingTest, LinearAt16BitsKeepsFullGreen) {
    const Format f{16, Rgb565};
    std::unique_ptr<Surface> src(MakeSurface(3, 1, f));
    std::unique_ptr<Surface> dst(MakeSurface(7, 1, f));
    const uint16_t row[3] = {0xFFFF, 0xFFFF, 0x07E0};
    std::memcpy(src->Row(0), row, 6);
    // The step is 3/7 and the start about -0.286, so pixel 1 lies at 0.143 between the two whites
    // and pixel 4 at 1.429 between white and green. In both, green mixes 31 with 31 and returns as
    // 62.
    ASSERT_TRUE(ScaleHorizontal(src.get(), dst.get(), src->Bounds(), dst->Bounds()));
    // White between two whites stays white but for green's lowest bit; never magenta.
    EXPECT_EQ(PixelAt(*dst, 1, 0), 0xFFDFu);
    // Green stays full between white and green.
    EXPECT_EQ((PixelAt(*dst, 4, 0) >> 5) & 63, 62u);
}

TEST_F(ScalingTest, ShortDestinationTakesOnlyItsOwnLines) {
    std::mt19937 rng(4);
    std::unique_ptr<Surface> src(MakeSurface(10, 10, k555));
    std::unique_ptr<Surface> dst(MakeSurface(20, 10, k555));
    Fill(*src, rng);
    dst->Clear();
    // The horizontal pass does not scale vertically: a destination of 3 lines takes 3 lines from
    // the source, though the source rect has 10.
    ASSERT_TRUE(ScaleHorizontal(src.get(), dst.get(), src->Bounds(), Rect::FromXywh(0, 2, 20, 3)));
    for (int y = 0; y < 10; ++y) {
        const bool inside = y >= 2 && y < 5;
        EXPECT_EQ(RowOf(*dst, y) != std::vector<uint32_t>(20, 0), inside) << y;
    }
    // Down columns the same across the width.
    std::unique_ptr<Surface> tall(MakeSurface(10, 20, k555));
    tall->Clear();
    ASSERT_TRUE(ScaleVertical(src.get(), tall.get(), src->Bounds(), Rect::FromXywh(3, 0, 2, 20)));
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(ColumnOf(*tall, x) != std::vector<uint32_t>(20, 0), x >= 3 && x < 5) << x;
    }
}

TEST_F(ScalingTest, ShrinkingBeyondTheBoxAverageIsRefused) {
    std::unique_ptr<Surface> src(MakeSurface(70000, 1, kGray));
    std::unique_ptr<Surface> dst(MakeSurface(1, 1, kGray));
    // The number of samples is a power of two above the ratio. At 70000 that is 2 to the 17th, and
    // dividing 65536 by it for the sample distance leaves 0.
    EXPECT_FALSE(ScaleHorizontal(src.get(), dst.get(), src->Bounds(), dst->Bounds()));
    // One below the limit still draws.
    std::unique_ptr<Surface> wide(MakeSurface(65535, 1, kGray));
    std::memset(wide->Row(0), 9, 65535);
    // 65535 needs 2 to the 16th samples, for which the divided value is still 1. A line of equal
    // values must average to that value, which also shows that the sum does not overflow.
    EXPECT_TRUE(ScaleHorizontal(wide.get(), dst.get(), wide->Bounds(), dst->Bounds()));
    EXPECT_EQ(PixelAt(*dst, 0, 0), 9u);
}

TEST_F(ScalingTest, BottomUpSurfacesScaleAsTopDownOnes) {
    std::mt19937 rng(6);
    for (const Format& f : kFormats) {
        Palette* palette = f.code == Indexed8 ? TestPalette(rng) : nullptr;
        std::unique_ptr<Surface> topDown(MakeSurface(13, 11, f, palette));
        std::unique_ptr<Surface> bottomUp(MakeSurface(13, 11, f, palette, SurfaceKind::DibSection));
        ASSERT_TRUE(bottomUp->BottomUp());
        if (bottomUp->Format() != f.code) {
            continue; // sections hold no 5:6:5 and no 8-bit format but indices
        }
        Fill(*topDown, rng);
        for (int y = 0; y < 11; ++y) {
            // Copied through Row(), which counts in picture order, since the two surfaces store
            // their rows in opposite order.
            std::memcpy(bottomUp->Row(y), topDown->Row(y), size_t(13 * Bytes(f.depth)));
        }
        for (bool vertical : {false, true}) {
            std::unique_ptr<Surface> a(MakeSurface(29, 23, f, palette));
            std::unique_ptr<Surface> b(MakeSurface(29, 23, f, palette, SurfaceKind::DibSection));
            // Both start blank, so the rows outside the destination rect can be compared as well.
            a->Clear();
            b->Clear();
            const Rect from = Rect::FromLtrb(2, 1, 12, 10);
            // Each pass stretches along its own direction only: 9 rows to 21 at an unchanged width
            // of 10, or 10 columns to 27 at an unchanged height of 9.
            const Rect to = vertical ? Rect::FromLtrb(3, 0, 13, 21) : Rect::FromLtrb(0, 4, 27, 13);
            const auto pass = vertical ? ScaleVertical : ScaleHorizontal;
            // Without equal formats and the same palette object, a difference in the pixels would
            // say nothing about the row order.
            ASSERT_EQ(a->Format(), b->Format()) << f.depth << " " << f.code;
            ASSERT_EQ(a->PaletteAttachment(), b->PaletteAttachment()) << f.depth << " " << f.code;
            ASSERT_TRUE(pass(topDown.get(), a.get(), from, to));
            ASSERT_TRUE(pass(bottomUp.get(), b.get(), from, to));
            for (int y = 0; y < 23; ++y) {
                ASSERT_EQ(RowOf(*a, y), RowOf(*b, y)) << f.depth << " " << vertical << " row " << y;
            }
        }
        if (palette) {
            palette->Release();
        }
    }
}

// Any rects at all: the passes clip, and nothing outside the destination rect changes.
TEST_F(ScalingTest, AnyRectsStayInsideBothSurfaces) {
    std::mt19937 rng(99);
    const auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 600; ++trial) {
        // Starts at 1 to skip Indexed8, because these surfaces are made without a palette.
        const Format& f = kFormats[size_t(any(1, int(std::size(kFormats)) - 1))];
        const bool vertical = any(0, 1) == 1;
        // The four values the setter accepts, written directly to the variable.
        theDoubleScaleMode = std::vector<int>{1, 3, 9, 10}[size_t(any(0, 3))];
        theShrinkScaleMode = any(0, 3) == 0 ? ScaleMode::Nearest : ScaleMode::BoxAverage;
        theEnlargeScaleMode = any(0, 3) == 0 ? ScaleMode::Nearest : ScaleMode::Linear;
        std::unique_ptr<Surface> src(MakeSurface(any(1, 40), any(1, 40), f, nullptr,
                                                 any(0, 1) ? SurfaceKind::DibSection : SurfaceKind::Memory));
        std::unique_ptr<Surface> dst(MakeSurface(any(1, 40), any(1, 40), f, nullptr,
                                                 any(0, 1) ? SurfaceKind::DibSection : SurfaceKind::Memory));
        Fill(*src, rng);
        Fill(*dst, rng);
        std::vector<std::vector<uint32_t>> before;
        for (int y = 0; y < dst->Height(); ++y) {
            before.push_back(RowOf(*dst, y));
        }
        const auto rect = [&] {
            // Positions reach well past surfaces of at most 40 pixels, and sizes from -5 give
            // empty and inverted rects too.
            return Rect::FromXywh(any(-50, 50), any(-50, 50), any(-5, 120), any(-5, 120));
        };
        const Rect s = rect();
        const Rect d = rect();
        (vertical ? ScaleVertical : ScaleHorizontal)(src.get(), dst.get(), s, d);
        for (int y = 0; y < dst->Height(); ++y) {
            for (int x = 0; x < dst->Width(); ++x) {
                // For an empty or inverted rect no pixel counts as inside, so the whole surface
                // must be unchanged. What is drawn inside is not checked, and a refused pass is
                // acceptable, so the result of the call is not used.
                const bool inD = x >= d.left && x < d.right && y >= d.top && y < d.bottom;
                if (!inD) {
                    ASSERT_EQ(PixelAt(*dst, x, y), before[size_t(y)][size_t(x)])
                        << trial << " at " << x << "," << y;
                }
            }
        }
    }
}

} // namespace
