// SSE2 forms of the 15- and 16-bit kernels the game draws most: colour-key copies, alpha maps,
// alpha blends and level blends (image, solid and keyed). Eight pixels per step, the row's tail by the
// reference loops; each is held to its reference kernel by the differential test.

#include "graphics/kernels/KernelsSse2.h"

#if defined(__SSE2__)

#include "graphics/kernels/KernelCall.h"
#include "graphics/kernels/KernelTypes.h"

#include <emmintrin.h>

#include <algorithm>

using namespace kernels;

namespace {

// The unaligned load and store are needed because a row may start at an address that is not a
// multiple of 16.
inline __m128i Load8(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store8(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// Picks bit by bit, so each mask lane has to be all ones or all zeros, as the compare instructions
// leave it.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Eight alpha bytes widened to 16-bit lanes, low six bits.
inline __m128i LoadAlpha(const uint8_t* a) {
    // Reads exactly eight bytes, one per pixel of the step, so it doesn't run past the alpha row.
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    return _mm_and_si128(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi16(63));
}

// R4 per field: (d (32 - w) + s w) >> 5, w = k >> 1.
template <bool Is15> inline __m128i Mix(__m128i s, __m128i d, __m128i k) {
    // The weight runs from 0 to 31, so even k = 63 leaves 1/32 of the destination in the mix; the
    // caller has to handle a full copy itself.
    const __m128i w = _mm_srli_epi16(k, 1);
    const __m128i v = _mm_sub_epi16(_mm_set1_epi16(32), w);
    // Isolates one field, mixes it and shifts it back. The largest sum is 63 x 32 = 2016, which
    // fits a 16-bit lane. With s = 31, d = 0 and k = 40, w is 20 and the result is 620 >> 5 = 19.
    auto field = [&](int shift, int bits) {
        const __m128i mask = _mm_set1_epi16(short((1 << bits) - 1));
        const __m128i sc = _mm_and_si128(_mm_srli_epi16(s, shift), mask);
        const __m128i dc = _mm_and_si128(_mm_srli_epi16(d, shift), mask);
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(dc, v), _mm_mullo_epi16(sc, w));
        return _mm_slli_epi16(_mm_srli_epi16(sum, 5), shift);
    };
    const __m128i red = field(Is15 ? 10 : 11, 5);
    const __m128i green = field(5, Is15 ? 5 : 6);
    const __m128i blue = field(0, 5);
    return _mm_or_si128(_mm_or_si128(red, green), blue);
}

// A template argument, so the unkeyed vector loops carry no key compare.
enum class Key { None, Color };

// round(a L / 63) for a of 0 to 63: floor((a L + 31) / 63), exact as (y x 33289) >> 21 below 8192.
inline __m128i ScaledWeight(__m128i a, __m128i level) {
    // With both factors at most 63 the sum is at most 3969 + 31 = 4000, inside the range where the
    // multiply is exact. For a = 32 and level = 32, y is 1055 and the weight 16.
    const __m128i y = _mm_add_epi16(_mm_mullo_epi16(a, level), _mm_set1_epi16(31));
    // The constant turns negative as a short, but the unsigned multiply reads the same bits as
    // 33289. The high half is already a shift by 16, and 5 more make 21.
    return _mm_srli_epi16(_mm_mulhi_epu16(y, _mm_set1_epi16(short(33289))), 5);
}

// The alpha-map kernels (and with Scaled the alpha-blend ones, weight round(a L / 63)): key test,
// then weight 0 keeps, 63 copies, the rest mixes.
template <bool Is15, bool Solid, Key K, bool Scaled = false>
void AlphaMapRows(const Rows& rows, uint32_t solidValue, uint32_t key, int level = 63) {
    const __m128i levelVec = _mm_set1_epi16(short(level));
    const __m128i solid = _mm_set1_epi16(short(solidValue));
    const __m128i keyVec = _mm_set1_epi16(short(key));
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(63);
    const Rule4<Is15> rule{};
    ForEachRow(rows, [&](const uint8_t* s, uint8_t* d, const uint8_t* a, uint8_t*, const uint8_t*) {
        int x = 0;
        // Takes whole groups of eight only, so no load or store passes the end of the row.
        for (; x + 8 <= rows.width; x += 8) {
            const __m128i sv = Solid ? solid : Load8(s + 2 * x);
            const __m128i dv = Load8(d + 2 * x);
            const __m128i k = Scaled ? ScaledWeight(LoadAlpha(a + x), levelVec) : LoadAlpha(a + x);
            // All eight lanes are mixed first, then the special weights override the result lane
            // by lane.
            __m128i out = Mix<Is15>(sv, dv, k);
            out = Select(_mm_cmpeq_epi16(k, full), sv, out);
            // Mixing at weight 0 would rebuild the pixel from its fields and lose the unused top
            // bit at depth 15; keeping the loaded value preserves it.
            __m128i keep = _mm_cmpeq_epi16(k, zero);
            if constexpr (K == Key::Color) {
                keep = _mm_or_si128(keep, _mm_cmpeq_epi16(sv, keyVec));
            }
            // The keep mask is applied last, so a keyed pixel stays untouched even at full weight.
            Store8(d + 2 * x, Select(keep, dv, out));
        }
        for (; x < rows.width; ++x) {
            const uint32_t sv = Solid ? solidValue : Px16::Load(s + 2 * x);
            if (K == Key::Color && sv == key) {
                continue;
            }
            // The same rounding as ScaledWeight in plain integers: for a = 32 and level = 32,
            // (2048 + 63) / 126 is 16. The two have to agree, or the last pixels of a row would
            // differ from the rest.
            const int k = Scaled ? ((a[x] & 63) * level * 2 + 63) / 126 : a[x] & 63;
            if (k == 0) {
                continue;
            }
            uint8_t* dp = d + 2 * x;
            Px16::Store(dp, k == 63 ? sv : rule.Mix(sv, Px16::Load(dp), k, nullptr, 0));
        }
    });
}

// R2 per field: d + round((s - d) L / 63). With y = (s - d) L + 31 + 63 x 64, always positive and
// below 8192, floor(y / 63) is exactly (y x 33289) >> 21, so one high multiply divides.
template <bool Is15> inline __m128i LevelMix(__m128i s, __m128i d, __m128i level) {
    // The difference may be negative, so the bias of 63 x 64 keeps y positive for the unsigned
    // multiply. With six-bit fields and levels 1 to 62, y lies between 157 and 7969.
    auto field = [&](int shift, int bits) {
        const __m128i mask = _mm_set1_epi16(short((1 << bits) - 1));
        const __m128i sc = _mm_and_si128(_mm_srli_epi16(s, shift), mask);
        const __m128i dc = _mm_and_si128(_mm_srli_epi16(d, shift), mask);
        const __m128i y =
            _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(sc, dc), level), _mm_set1_epi16(31 + 63 * 64));
        const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(y, _mm_set1_epi16(short(33289))), 5);
        // Takes off the 64 that the bias added to the quotient. For s - d = -4 and level 10, y is
        // 4023, q is 63 and the change is -1. The result lies between d and s, so it needs no mask
        // before the shift.
        const __m128i r = _mm_add_epi16(dc, _mm_sub_epi16(q, _mm_set1_epi16(64)));
        return _mm_slli_epi16(r, shift);
    };
    const __m128i red = field(Is15 ? 10 : 11, 5);
    const __m128i green = field(5, Is15 ? 5 : 6);
    const __m128i blue = field(0, 5);
    return _mm_or_si128(_mm_or_si128(red, green), blue);
}

// Level blends of an image or a solid colour, optionally keyed.
template <bool Is15, bool Solid, Key K>
void LevelRows(const Rows& rows, int level, uint32_t solidValue, uint32_t key) {
    const __m128i solid = _mm_set1_epi16(short(solidValue));
    const __m128i keyVec = _mm_set1_epi16(short(key));
    const __m128i levelVec = _mm_set1_epi16(short(level));
    using F = Fields16<Is15>;
    // The scalar blend for the row's tail, field by field.
    auto one = [&](uint32_t sv, uint32_t dv) {
        auto ch = [&](uint32_t a, uint32_t b) {
            const int x = (int(a) - int(b)) * level;
            // Integer division truncates toward zero, so a negative product is rounded by its
            // magnitude and the sign put back: -40 gives -(143 / 126) = -1, as in LevelMix. No
            // ties arise, because 63 is odd.
            return uint32_t(int(b) + (x >= 0 ? (2 * x + 63) / 126 : -((-2 * x + 63) / 126)));
        };
        return F::Pack(ch(F::Red(sv), F::Red(dv)), ch(F::Green(sv), F::Green(dv)),
                       ch(F::Blue(sv), F::Blue(dv)));
    };
    ForEachRow(rows, [&](const uint8_t* s, uint8_t* d, const uint8_t*, uint8_t*, const uint8_t*) {
        int x = 0;
        for (; x + 8 <= rows.width; x += 8) {
            const __m128i sv = Solid ? solid : Load8(s + 2 * x);
            const __m128i dv = Load8(d + 2 * x);
            __m128i out = LevelMix<Is15>(sv, dv, levelVec);
            if constexpr (K == Key::Color) {
                // Keyed lanes take back the destination value loaded before the blend.
                out = Select(_mm_cmpeq_epi16(sv, keyVec), dv, out);
            }
            Store8(d + 2 * x, out);
        }
        for (; x < rows.width; ++x) {
            const uint32_t sv = Solid ? solidValue : Px16::Load(s + 2 * x);
            if (K == Key::Color && sv == key) {
                continue;
            }
            Px16::Store(d + 2 * x, one(sv, Px16::Load(d + 2 * x)));
        }
    });
}

// Checks the call's inputs, packs the colours for the depth and turns the run-time depth into the
// template argument, so the row loops don't test it for each pixel.
template <bool Solid, Key K> void LevelAt(const KernelCall& c) {
    if (!c.mode || (Solid ? !c.color : !c.rows.src)) {
        return;
    }
    const int level = c.mode->level;
    // Only levels 1 to 62 are blended here; the selector resolves 0 and 63 or more before it picks
    // a level blend.
    if (level <= 0 || level >= 63) {
        return;
    }
    const bool is15 = c.depth == 15;
    // Packed only in the solid form, since the colour may be null for an image source.
    const uint32_t solid = Solid ? Pack16(*c.color, is15) : 0;
    const uint32_t key = K == Key::Color ? Pack16(c.mode->keyColor, is15) : 0;
    if (is15) {
        LevelRows<true, Solid, K>(c.rows, level, solid, key);
    } else {
        LevelRows<false, Solid, K>(c.rows, level, solid, key);
    }
}

// Copies the pixels that differ from the key. Depths 15 and 16 share the loop because whole 16-bit
// values are compared and moved; only the packing of the key depends on the depth.
void KeyCopyRows(const Rows& rows, uint32_t key) {
    const __m128i keyVec = _mm_set1_epi16(short(key));
    ForEachRow(rows, [&](const uint8_t* s, uint8_t* d, const uint8_t*, uint8_t*, const uint8_t*) {
        int x = 0;
        for (; x + 8 <= rows.width; x += 8) {
            const __m128i sv = Load8(s + 2 * x);
            const __m128i keyed = _mm_cmpeq_epi16(sv, keyVec);
            // The mask has one bit per byte, so 0xFFFF means that all eight pixels match and the
            // store can be skipped.
            if (_mm_movemask_epi8(keyed) == 0xFFFF) {
                continue; // all key: the destination stays
            }
            Store8(d + 2 * x, Select(keyed, Load8(d + 2 * x), sv));
        }
        for (; x < rows.width; ++x) {
            const uint32_t sv = Px16::Load(s + 2 * x);
            if (sv != key) {
                Px16::Store(d + 2 * x, sv);
            }
        }
    });
}

// Works like LevelAt for kernels with an alpha plane. The mode is required only by the keyed and
// scaled forms, the ones that read it.
template <bool Solid, Key K, bool Scaled = false> void AlphaMapAt(const KernelCall& c) {
    if (!c.rows.alpha || (Solid ? !c.color : !c.rows.src) || ((K == Key::Color || Scaled) && !c.mode)) {
        return;
    }
    const bool is15 = c.depth == 15;
    const uint32_t solid = Solid ? Pack16(*c.color, is15) : 0;
    const uint32_t key = K == Key::Color ? Pack16(c.mode->keyColor, is15) : 0;
    // Capped at 63, so a scaled weight can't exceed the full weight that AlphaMapRows tests for.
    const int level = Scaled ? std::min<int>(c.mode->level, 63) : 63;
    if (is15) {
        AlphaMapRows<true, Solid, K, Scaled>(c.rows, solid, key, level);
    } else {
        AlphaMapRows<false, Solid, K, Scaled>(c.rows, solid, key, level);
    }
}

// Each kernel below serves both 15 and 16 bits, choosing the field layout from the depth it is
// called with.
TESSRA_KERNEL(CopyKeyColor16Sse2, if (src && mode) KeyCopyRows(c.rows, Pack16(mode->keyColor, depth == 15)))
TESSRA_KERNEL(AlphaMap16Sse2, (AlphaMapAt<false, Key::None>(c)))
TESSRA_KERNEL(AlphaMapSolid16Sse2, (AlphaMapAt<true, Key::None>(c)))
TESSRA_KERNEL(AlphaMapKeyColor16Sse2, (AlphaMapAt<false, Key::Color>(c)))
TESSRA_KERNEL(AlphaBlend16Sse2, (AlphaMapAt<false, Key::None, true>(c)))
TESSRA_KERNEL(AlphaBlendSolid16Sse2, (AlphaMapAt<true, Key::None, true>(c)))
TESSRA_KERNEL(AlphaBlendKeyColor16Sse2, (AlphaMapAt<false, Key::Color, true>(c)))
TESSRA_KERNEL(Blend16Sse2, (LevelAt<false, Key::None>(c)))
TESSRA_KERNEL(BlendSolid16Sse2, (LevelAt<true, Key::None>(c)))
TESSRA_KERNEL(BlendKeyColor16Sse2, (LevelAt<false, Key::Color>(c)))

} // namespace

namespace kernels {

// Finds the kernel by comparing function addresses. The 15- and 16-bit references of a family map
// to the same fast form, while CopyKeyColor16 appears once because it already covers both depths.
// Null tells FastForm to keep the reference.
PixelKernel Sse2Form(PixelKernel reference) {
    struct Pair {
        PixelKernel reference;
        PixelKernel fast;
    };
    static const Pair pairs[] = {
        {CopyKeyColor16, CopyKeyColor16Sse2},
        {AlphaMap15, AlphaMap16Sse2},
        {AlphaMap16, AlphaMap16Sse2},
        {AlphaMapSolid15, AlphaMapSolid16Sse2},
        {AlphaMapSolid16, AlphaMapSolid16Sse2},
        {AlphaMapKeyColor15, AlphaMapKeyColor16Sse2},
        {AlphaMapKeyColor16, AlphaMapKeyColor16Sse2},
        {AlphaBlend15, AlphaBlend16Sse2},
        {AlphaBlend16, AlphaBlend16Sse2},
        {AlphaBlendSolid15, AlphaBlendSolid16Sse2},
        {AlphaBlendSolid16, AlphaBlendSolid16Sse2},
        {AlphaBlendKeyColor15, AlphaBlendKeyColor16Sse2},
        {AlphaBlendKeyColor16, AlphaBlendKeyColor16Sse2},
        {Blend15, Blend16Sse2},
        {Blend16, Blend16Sse2},
        {BlendSolid15, BlendSolid16Sse2},
        {BlendSolid16, BlendSolid16Sse2},
        {BlendKeyColor15, BlendKeyColor16Sse2},
        {BlendKeyColor16, BlendKeyColor16Sse2},
    };
    for (const Pair& p : pairs) {
        if (p.reference == reference) {
            return p.fast;
        }
    }
    return nullptr;
}

} // namespace kernels

#else

namespace kernels {

// Built without SSE2 there are no fast forms, so FastForm always falls back to the reference
// kernel.
PixelKernel Sse2Form(PixelKernel) {
    return nullptr;
}

} // namespace kernels

#endif
