// Kernels that mix by a per-pixel alpha map: AlphaMap and AlphaBlend with their solid, key-index and
// key-colour forms.

#include "graphics/kernels/KernelCall.h"
#include "graphics/kernels/KernelResources.h"
#include "graphics/kernels/KernelTypes.h"

#include <algorithm>

using namespace kernels;

namespace {

// Mixes an image or one solid colour into the destination, weighted per pixel by an alpha map and,
// in the AlphaBlend kernels, by the mode's level too. Each kernel at the end fixes depth, source
// and key test as arguments to AlphaMapMix or AlphaBlendMix, which choose the weight. WeightMix
// then checks the inputs and chooses the mixing rule for the depth, and RunFrom starts the loop.
// Tables are obtained per call, and when one is not available nothing is drawn.
enum class From { Image, Solid };

// Runs the loop over the image or over the solid colour's value.
template <class P, bool Shortcut, class Weight, class Test, class Rule>
void RunFrom(const KernelCall& c, From from, uint32_t solidValue, const Weight& weight, const Test& test,
             const Rule& rule) {
    // The source is a type argument of BlendLoop, so the choice falls once per call and not per
    // pixel. An image ignores solidValue.
    if (from == From::Solid) {
        BlendLoop<P, SolidSource<P>, Weight, Test, Rule, Shortcut>(c.rows, {solidValue}, weight, test, rule);
    } else {
        BlendLoop<P, ImageSource<P>, Weight, Test, Rule, Shortcut>(c.rows, {}, weight, test, rule);
    }
}

// One weighted mix: R1 at 8 bits, R4 at 15 and 16, R5 at 24 and 32, or R6 at 24 bits over a
// destination alpha map when `overAlpha` allows it.
template <int Depth, bool Shortcut, class Weight, class Test>
void WeightMix(const KernelCall& c, From from, const Weight& weight, const Test& test,
               bool overAlpha = false) {
    using P = PixelOf<Depth>;
    // No alpha rows means no drawing, not an opaque copy. An image also needs source rows, a solid
    // draw its colour.
    if (!c.rows.alpha || (from == From::Image ? !c.rows.src : !c.color)) {
        return;
    }
    if constexpr (Depth == 8) {
        PaletteAccess pal(c.palette, true);
        if (pal) {
            // The solid colour is matched to the palette once, before the loop. An image brings
            // its own indices and passes an unused 0.
            const uint32_t s = from == From::Solid ? pal.Nearest(*c.color) : 0;
            RunFrom<P, Shortcut>(c, from, s, weight, test, Rule1{pal.level, pal.inverse});
        }
    } else {
        const uint32_t s = from == From::Solid ? DirectValue(*c.color, Depth, c.format) : 0;
        if constexpr (Depth == 15 || Depth == 16) {
            RunFrom<P, Shortcut>(c, from, s, weight, test, Rule4<Depth == 15>{});
        } else {
            // Only the 24-bit form contains this branch, so overAlpha has no effect at any other
            // depth.
            if constexpr (Depth == 24) {
                if (overAlpha && c.rows.dstAlpha) {
                    DivideTable divide;
                    if (divide) {
                        RunFrom<P, Shortcut>(c, from, s, weight, test, Rule6{divide.table});
                    }
                    // Leaves even when the divide table is missing: a destination with its own
                    // alpha map never falls back to Rule5.
                    return;
                }
            }
            Rule5<P::bytes> rule{};
            // The place of the channels in a 32-bit word depends on the format code, so this is
            // worked out per call and not fixed by the depth.
            rule.keep = ChannelBytes<Depth>(c.format);
            RunFrom<P, Shortcut>(c, from, s, weight, test, rule);
        }
    }
}

// The map's value alone is the weight; the mode's level is not read, so a null mode is no obstacle
// here.
template <int Depth, bool Shortcut, class Test>
void AlphaMapMix(const KernelCall& c, From from, const Test& test, bool overAlpha = false) {
    WeightMix<Depth, Shortcut>(c, from, AlphaWeight{}, test, overAlpha);
}

// Weight round(a x L / 63) from a shared scale table.
template <int Depth, bool Shortcut, class Test>
void AlphaBlendMix(const KernelCall& c, From from, const Test& test, bool overAlpha = false) {
    if (!c.mode) {
        return;
    }
    // The map's values and the level share the scale 0..63, so a greater level is held at 63,
    // where the factor is 1 and the map's values pass unchanged.
    const int level = std::min<int>(c.mode->level, 63);
    // The table has 64 entries, one per alpha value. At level 32, alpha 40 gives 40 x 32 / 63 =
    // 20.3, so 20. The weight keeps only the table's base, so `scale` must live until WeightMix
    // returns.
    SharedTable scale(level / 63.0, 0, 64);
    if (scale) {
        WeightMix<Depth, Shortcut>(c, from, AlphaBlendWeight{scale.Base()}, test, overAlpha);
    }
}

// Reads the mode without a null check, so it may be called only inside TESSRA_KEYED. The key is
// put into the target's pixel form once, and the loop compares raw values.
KeyTest KeyColor(const KernelCall& c, int depth) {
    return KeyTest{KeyValue(*c.mode, depth, c.format)};
}

} // namespace

// The body, key test included, is evaluated only when there is a mode. Callers wrap it in
// parentheses so that the commas of its template arguments don't split it into several macro
// arguments.
#define TESSRA_KEYED(body)                                                                                   \
    if (mode) {                                                                                              \
        body;                                                                                                \
    }

// The unkeyed 24-bit image kernels alone pass overAlpha as true; solid and keyed ones use Rule5
// even over a destination alpha map. Shortcut is true except in AlphaBlend8 and the two key-index
// kernels.
TESSRA_KERNEL(AlphaMap8, (AlphaMapMix<8, true>(c, From::Image, NoTest{})))
TESSRA_KERNEL(AlphaMap15, (AlphaMapMix<15, true>(c, From::Image, NoTest{})))
TESSRA_KERNEL(AlphaMap16, (AlphaMapMix<16, true>(c, From::Image, NoTest{})))
TESSRA_KERNEL(AlphaMap24, (AlphaMapMix<24, true>(c, From::Image, NoTest{}, true)))
TESSRA_KERNEL(AlphaMap32, (AlphaMapMix<32, true>(c, From::Image, NoTest{})))

TESSRA_KERNEL(AlphaMapSolid8, (AlphaMapMix<8, true>(c, From::Solid, NoTest{})))
TESSRA_KERNEL(AlphaMapSolid15, (AlphaMapMix<15, true>(c, From::Solid, NoTest{})))
TESSRA_KERNEL(AlphaMapSolid16, (AlphaMapMix<16, true>(c, From::Solid, NoTest{})))
TESSRA_KERNEL(AlphaMapSolid24, (AlphaMapMix<24, true>(c, From::Solid, NoTest{})))
TESSRA_KERNEL(AlphaMapSolid32, (AlphaMapMix<32, true>(c, From::Solid, NoTest{})))

TESSRA_KERNEL(AlphaMapKeyIndex8,
              TESSRA_KEYED((AlphaMapMix<8, false>(c, From::Image, KeyTest{mode->keyIndex}))))

TESSRA_KERNEL(AlphaMapKeyColor15, TESSRA_KEYED((AlphaMapMix<15, true>(c, From::Image, KeyColor(c, 15)))))
TESSRA_KERNEL(AlphaMapKeyColor16, TESSRA_KEYED((AlphaMapMix<16, true>(c, From::Image, KeyColor(c, 16)))))
TESSRA_KERNEL(AlphaMapKeyColor24, TESSRA_KEYED((AlphaMapMix<24, true>(c, From::Image, KeyColor(c, 24)))))
TESSRA_KERNEL(AlphaMapKeyColor32, TESSRA_KEYED((AlphaMapMix<32, true>(c, From::Image, KeyColor(c, 32)))))

TESSRA_KERNEL(AlphaBlend8, (AlphaBlendMix<8, false>(c, From::Image, NoTest{})))
TESSRA_KERNEL(AlphaBlend15, (AlphaBlendMix<15, true>(c, From::Image, NoTest{})))
TESSRA_KERNEL(AlphaBlend16, (AlphaBlendMix<16, true>(c, From::Image, NoTest{})))
TESSRA_KERNEL(AlphaBlend24, (AlphaBlendMix<24, true>(c, From::Image, NoTest{}, true)))
TESSRA_KERNEL(AlphaBlend32, (AlphaBlendMix<32, true>(c, From::Image, NoTest{})))

TESSRA_KERNEL(AlphaBlendSolid8, (AlphaBlendMix<8, true>(c, From::Solid, NoTest{})))
TESSRA_KERNEL(AlphaBlendSolid15, (AlphaBlendMix<15, true>(c, From::Solid, NoTest{})))
TESSRA_KERNEL(AlphaBlendSolid16, (AlphaBlendMix<16, true>(c, From::Solid, NoTest{})))
TESSRA_KERNEL(AlphaBlendSolid24, (AlphaBlendMix<24, true>(c, From::Solid, NoTest{})))
TESSRA_KERNEL(AlphaBlendSolid32, (AlphaBlendMix<32, true>(c, From::Solid, NoTest{})))

TESSRA_KERNEL(AlphaBlendKeyIndex8,
              TESSRA_KEYED((AlphaBlendMix<8, false>(c, From::Image, KeyTest{mode->keyIndex}))))

TESSRA_KERNEL(AlphaBlendKeyColor15, TESSRA_KEYED((AlphaBlendMix<15, true>(c, From::Image, KeyColor(c, 15)))))
TESSRA_KERNEL(AlphaBlendKeyColor16, TESSRA_KEYED((AlphaBlendMix<16, true>(c, From::Image, KeyColor(c, 16)))))
TESSRA_KERNEL(AlphaBlendKeyColor24, TESSRA_KEYED((AlphaBlendMix<24, true>(c, From::Image, KeyColor(c, 24)))))
TESSRA_KERNEL(AlphaBlendKeyColor32, TESSRA_KEYED((AlphaBlendMix<32, true>(c, From::Image, KeyColor(c, 32)))))
