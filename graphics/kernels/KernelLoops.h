#pragma once

// The building blocks of the scalar pixel kernels: the row walk, pixel access per depth, the weight
// sources, the skip tests and the combination rules. Every kernel is one instantiation of BlendLoop or
// CopyLoop, so no kernel branches per pixel on mode, depth or format.

#include <cstdint>
#include <cstring>

namespace kernels {

// The PixelKernel parameters that address memory.
struct Rows {
    const uint8_t* src = nullptr;
    int srcStride = 0;
    uint8_t* dst = nullptr;
    int dstStride = 0;
    const uint8_t* alpha = nullptr;
    int alphaStride = 0;
    uint8_t* dstAlpha = nullptr;
    int dstAlphaStride = 0;
    const uint8_t* mask = nullptr;
    int maskStride = 0;
    int width = 0;
    int height = 0;
};

// Pointers step only between rows that exist, so no pointer is ever formed outside its buffer.
template <class RowOp> inline void ForEachRow(const Rows& r, RowOp&& op) {
    const uint8_t* s = r.src;
    uint8_t* d = r.dst;
    const uint8_t* a = r.alpha;
    uint8_t* da = r.dstAlpha;
    const uint8_t* m = r.mask;
    if (r.width < 1 || r.height < 1 || !d) {
        return;
    }
    for (int y = 0;; ++y) {
        op(s, d, a, da, m);
        if (y + 1 >= r.height) {
            break;
        }
        if (s) {
            s += r.srcStride;
        }
        d += r.dstStride;
        if (a) {
            a += r.alphaStride;
        }
        if (da) {
            da += r.dstAlphaStride;
        }
        if (m) {
            m += r.maskStride;
        }
    }
}

// ---- pixel access -------------------------------------------------------------------------------

// 8 bits: one byte.
struct Px8 {
    using Value = uint32_t;
    static constexpr int bytes = 1;
    static Value Load(const uint8_t* p) { return *p; }
    static void Store(uint8_t* p, Value v) { *p = static_cast<uint8_t>(v); }
};

// 15 and 16 bits: one little-endian word, read through memcpy at any alignment.
struct Px16 {
    using Value = uint32_t;
    static constexpr int bytes = 2;
    static Value Load(const uint8_t* p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static void Store(uint8_t* p, Value v) {
        uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(p, &w, 2);
    }
};

// 24 bits: three bytes held as b0 | b1 << 8 | b2 << 16 (memory order, whatever the format).
struct Px24 {
    using Value = uint32_t;
    static constexpr int bytes = 3;
    static Value Load(const uint8_t* p) { return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16; }
    static void Store(uint8_t* p, Value v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
    }
};

// 32 bits: one word in memory order.
struct Px32 {
    using Value = uint32_t;
    static constexpr int bytes = 4;
    static Value Load(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void Store(uint8_t* p, Value v) { std::memcpy(p, &v, 4); }
};

// ---- sources ------------------------------------------------------------------------------------

template <class P> struct ImageSource {
    static constexpr bool solid = false;
    typename P::Value Get(const uint8_t* s, int x) const { return P::Load(s + x * P::bytes); }
};

template <class P> struct SolidSource {
    static constexpr bool solid = true;
    typename P::Value value;
    typename P::Value Get(const uint8_t*, int) const { return value; }
};

// ---- weights (0 to 63) --------------------------------------------------------------------------

struct ConstantWeight {
    static constexpr bool perPixel = false;
    int level;
    int Get(const uint8_t*, int) const { return level; }
};

struct AlphaWeight {
    static constexpr bool perPixel = true;
    int Get(const uint8_t* a, int x) const { return a[x] & 63; }
};

// round(a x L / 63) from a shared scale table over 0..63.
struct AlphaBlendWeight {
    static constexpr bool perPixel = true;
    const int32_t* scale;
    int Get(const uint8_t* a, int x) const { return scale[a[x] & 63] & 63; }
};

// ---- skip tests ---------------------------------------------------------------------------------

struct NoTest {
    bool Skip(uint32_t, const uint8_t*, int) const { return false; }
};

struct KeyTest {
    uint32_t key;
    bool Skip(uint32_t s, const uint8_t*, int) const { return s == key; }
};

struct MaskTest {
    const uint8_t* table; // the mask image's first 256-entry table
    bool Skip(uint32_t, const uint8_t* m, int x) const { return table[m[x]] != 0; }
};

// ---- combination rules: d' from s, d, weight k and the destination alpha ------------------------

// R1: 8 bits through the palette's level and inverse tables. The mask keeps a crafted level table
// from indexing past the inverse table.
struct Rule1 {
    const uint16_t* level;  // 64 x 256
    const uint8_t* inverse; // 65536
    uint32_t Mix(uint32_t s, uint32_t d, int k, const uint8_t*, int) const {
        return inverse[(level[k * 256 + s] + level[(63 - k) * 256 + d]) & 0xFFFF];
    }
};

// R1 for a solid source whose level row is looked up once per call.
struct Rule1Solid {
    uint32_t sourceLevel; // Level[L][index of the colour]
    const uint16_t* level;
    const uint8_t* inverse;
    int inverseLevel; // 63 - L
    uint32_t Mix(uint32_t, uint32_t d, int, const uint8_t*, int) const {
        return inverse[(sourceLevel + level[inverseLevel * 256 + d]) & 0xFFFF];
    }
};

// Channel layout of a 15- or 16-bit word.
template <bool Is15> struct Fields16 {
    static constexpr int redShift = Is15 ? 10 : 11;
    static constexpr uint32_t greenMask = Is15 ? 31 : 63;
    static uint32_t Red(uint32_t p) { return (p >> redShift) & 31; }
    static uint32_t Green(uint32_t p) { return (p >> 5) & greenMask; }
    static uint32_t Blue(uint32_t p) { return p & 31; }
    static uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return r << redShift | g << 5 | b; }
};

// R2, image source: d + round((s - d) L / 63) from a scale table over -255..255.
template <bool Is15> struct Rule2 {
    using F = Fields16<Is15>;
    const int32_t* scale;
    uint32_t Channel(uint32_t s, uint32_t d) const {
        return static_cast<uint32_t>(static_cast<int32_t>(d) + scale[static_cast<int32_t>(s - d)]);
    }
    uint32_t Mix(uint32_t s, uint32_t d, int, const uint8_t*, int) const {
        return F::Pack(Channel(F::Red(s), F::Red(d)), Channel(F::Green(s), F::Green(d)),
                       Channel(F::Blue(s), F::Blue(d)));
    }
};

// R2, solid source: round((d (63 - L) + s L) / 63) from one scale-offset table per channel.
template <bool Is15> struct Rule2Solid {
    using F = Fields16<Is15>;
    const int32_t* red;
    const int32_t* green;
    const int32_t* blue;
    uint32_t Mix(uint32_t, uint32_t d, int, const uint8_t*, int) const {
        return F::Pack(static_cast<uint32_t>(red[F::Red(d)]), static_cast<uint32_t>(green[F::Green(d)]),
                       static_cast<uint32_t>(blue[F::Blue(d)]));
    }
};

// Per-byte rules for 24 and 32 bits: every byte of the pixel goes through the rule and the byte that
// holds no channel (32 bits) is cleared by `keep`.
template <int Bytes> struct ByteRule {
    uint32_t keep; // 0xFFFFFF for 24 bits, the channel mask for 32
};

// R3, image source.
template <int Bytes> struct Rule3 : ByteRule<Bytes> {
    const int32_t* scale;
    uint32_t Mix(uint32_t s, uint32_t d, int, const uint8_t*, int) const {
        uint32_t out = 0;
        for (int i = 0; i < Bytes; ++i) {
            int32_t sc = (s >> (8 * i)) & 0xFF;
            int32_t dc = (d >> (8 * i)) & 0xFF;
            out |= static_cast<uint32_t>(dc + scale[sc - dc]) << (8 * i);
        }
        return out & this->keep;
    }
};

// R3, solid source: one scale-offset table per byte position.
template <int Bytes> struct Rule3Solid : ByteRule<Bytes> {
    const int32_t* table[4];
    uint32_t Mix(uint32_t, uint32_t d, int, const uint8_t*, int) const {
        uint32_t out = 0;
        for (int i = 0; i < Bytes; ++i) {
            out |= static_cast<uint32_t>(table[i][(d >> (8 * i)) & 0xFF]) << (8 * i);
        }
        return out & this->keep;
    }
};

// R4: 15 and 16 bits, all three fields at once with green moved 16 bits up.
template <bool Is15> struct Rule4 {
    static constexpr uint32_t lowMask = Is15 ? 0x7C1F : 0xF81F;
    static constexpr uint32_t greenMask = Is15 ? 0x3E0 : 0x7E0;
    static uint32_t Spread(uint32_t p) { return (p & greenMask) << 16 | (p & lowMask); }
    static uint32_t Gather(uint32_t x) { return ((x >> 21) & greenMask) | ((x >> 5) & lowMask); }
    uint32_t Mix(uint32_t s, uint32_t d, int k, const uint8_t*, int) const {
        uint32_t w = static_cast<uint32_t>(k) >> 1;
        return Gather(Spread(d) * (32 - w) + Spread(s) * w);
    }
};

// R5: d + floor((s - d)(k + 1) / 64) per byte.
template <int Bytes> struct Rule5 : ByteRule<Bytes> {
    uint32_t Mix(uint32_t s, uint32_t d, int k, const uint8_t*, int) const {
        uint32_t out = 0;
        for (int i = 0; i < Bytes; ++i) {
            int32_t sc = (s >> (8 * i)) & 0xFF;
            int32_t dc = (d >> (8 * i)) & 0xFF;
            out |= static_cast<uint32_t>(dc + (((sc - dc) * (k + 1)) >> 6)) << (8 * i);
        }
        return out & this->keep;
    }
};

// R6: 24 bits over a destination alpha map, through the alpha divide table.
struct Rule6 {
    const uint16_t* divide; // 64 x 64
    uint32_t Mix(uint32_t s, uint32_t d, int k, const uint8_t* da, int x) const {
        int32_t t = divide[k * 64 + (da[x] & 63)];
        uint32_t out = 0;
        for (int i = 0; i < 3; ++i) {
            int32_t sc = (s >> (8 * i)) & 0xFF;
            int32_t dc = (d >> (8 * i)) & 0xFF;
            out |= static_cast<uint32_t>(dc + (((sc - dc) * t) >> 14)) << (8 * i);
        }
        return out;
    }
};

// ---- the loop -----------------------------------------------------------------------------------

// One mixing kernel: skip test, then (with Shortcut) k = 0 skips and k = 63 copies, then the rule.
template <class P, class Source, class Weight, class Test, class Rule, bool Shortcut>
void BlendLoop(const Rows& rows, const Source& source, const Weight& weight, const Test& test,
               const Rule& rule) {
    ForEachRow(rows, [&](const uint8_t* s, uint8_t* d, const uint8_t* a, uint8_t* da, const uint8_t* m) {
        for (int x = 0; x < rows.width; ++x) {
            uint32_t sv = source.Get(s, x);
            if (test.Skip(sv, m, x)) {
                continue;
            }
            int k = weight.Get(a, x);
            uint8_t* dp = d + x * P::bytes;
            if constexpr (Shortcut) {
                if (k == 0) {
                    continue;
                }
                if (k == 63) {
                    P::Store(dp, sv);
                    continue;
                }
            }
            P::Store(dp, rule.Mix(sv, P::Load(dp), k, da, x));
        }
    });
}

// A replacing kernel: every pixel that the test does not skip becomes the source value.
template <class P, class Source, class Test>
void CopyLoop(const Rows& rows, const Source& source, const Test& test) {
    ForEachRow(rows, [&](const uint8_t* s, uint8_t* d, const uint8_t*, uint8_t*, const uint8_t* m) {
        for (int x = 0; x < rows.width; ++x) {
            uint32_t sv = source.Get(s, x);
            if (!test.Skip(sv, m, x)) {
                P::Store(d + x * P::bytes, sv);
            }
        }
    });
}

} // namespace kernels
