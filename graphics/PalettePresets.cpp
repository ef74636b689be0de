// The built-in palettes.
#include "graphics/Palette.h"

#include <algorithm>

namespace {

constexpr Rgb kStaticLow[10] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128}, {0, 128, 128}, {128, 128, 128}, {192, 220, 192}, {166, 202, 240},
};
constexpr Rgb kStaticHigh[10] = {
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255},
};
constexpr Rgb kDefaultExtras[6] = {
    {204, 204, 255}, {255, 204, 255}, {51, 255, 255}, {102, 255, 255}, {153, 255, 255}, {204, 255, 255},
};
constexpr uint8_t kGridRed[7] = {0, 42, 85, 127, 170, 212, 255};
constexpr uint8_t kGridGreen[9] = {0, 31, 63, 95, 127, 159, 191, 223, 255};
constexpr uint8_t kGridBlue[4] = {0, 85, 170, 255};
constexpr uint8_t kCubeLevels[6] = {255, 204, 153, 102, 51, 0};
constexpr uint8_t kRampLevels[10] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};

// The fixed colours at either end must not turn up again among the grid colours.
bool IsStatic(const Rgb& c) {
    return std::find(std::begin(kStaticLow), std::end(kStaticLow), c) != std::end(kStaticLow) ||
           std::find(std::begin(kStaticHigh), std::end(kStaticHigh), c) != std::end(kStaticHigh);
}

void DefaultPreset(Rgb* e) {
    std::copy(std::begin(kStaticLow), std::end(kStaticLow), e);
    std::copy(std::begin(kStaticHigh), std::end(kStaticHigh), e + 246);
    // The grid in red-major order, taken cyclically from (42, 63, 170).
    constexpr int kGrid = 7 * 9 * 4;
    // This is 46; taken apart in the loop, 46 / 36 = 1, 46 / 4 % 9 = 2 and 46 % 4 = 2 pick red 42,
    // green 63 and blue 170.
    constexpr int kStart = (1 * 9 + 2) * 4 + 2;
    int n = 10;
    for (int step = 0; step < kGrid && n < 246; ++step) {
        const int i = (kStart + step) % kGrid;
        const Rgb c{kGridRed[i / 36], kGridGreen[i / 4 % 9], kGridBlue[i % 4]};
        // The 252 cells lose 16 with no red and green below 127, and 6 more that are static
        // colours. The 230 left and the 6 extras fill the 236 slots from 10 to 245 exactly, so a
        // change to the grid or to this test must keep that sum.
        if (IsStatic(c) || (c.red == 0 && c.green < 127)) {
            continue;
        }
        if (c == Rgb{0, 127, 0}) {
            // The extras land in slots 212 to 217, just before (0, 127, 0) itself.
            for (const Rgb& extra : kDefaultExtras) {
                e[n++] = extra;
            }
        }
        e[n++] = c;
    }
}

// The 6 x 6 x 6 cube from white down to black; `withBlack` false leaves its last entry out.
int Cube(Rgb* e, bool withBlack) {
    int n = 0;
    for (uint8_t r : kCubeLevels) {
        for (uint8_t g : kCubeLevels) {
            for (uint8_t b : kCubeLevels) {
                e[n++] = Rgb{r, g, b};
            }
        }
    }
    // The final black is written either way; when it is left out the count is 215 and the next
    // ramp overwrites that slot.
    return withBlack ? n : n - 1;
}

int Ramp(Rgb* e, bool red, bool green, bool blue) {
    for (int i = 0; i < 10; ++i) {
        const uint8_t v = kRampLevels[i];
        // All three flags on give greys; one flag alone gives a ramp of that primary.
        e[i] = Rgb{uint8_t(red ? v : 0), uint8_t(green ? v : 0), uint8_t(blue ? v : 0)};
    }
    return 10;
}

// The cube without its black, the red, green, blue and grey ramps, and black at 255, so that white
// starts the palette and black ends it.
void CubePreset(Rgb* e) {
    // The 215 cube colours and four ramps of 10 bring n to 255, the last slot.
    int n = Cube(e, false);
    n += Ramp(e + n, true, false, false);
    n += Ramp(e + n, false, true, false);
    n += Ramp(e + n, false, false, true);
    n += Ramp(e + n, true, true, true);
    e[n] = Rgb{0, 0, 0};
}

void GreyAndRampsPreset(Rgb* e) {
    // 32 greys, 30 ramp colours, 125 and 64 cube colours and 5 mixed ones make 256. The greys stop
    // at 248, so pure white comes only from the first cube, at slot 186; the identity fix puts
    // white at 255 and moves (0, 128, 128) to 186.
    int n = 0;
    for (int i = 0; i < 32; ++i) {
        const uint8_t v = uint8_t(i * 8);
        e[n++] = Rgb{v, v, v};
    }
    n += Ramp(e + n, false, false, true);
    n += Ramp(e + n, true, false, false);
    n += Ramp(e + n, false, true, false);
    constexpr uint8_t kFive[5] = {0, 64, 128, 192, 255};
    for (uint8_t r : kFive) {
        for (uint8_t g : kFive) {
            for (uint8_t b : kFive) {
                e[n++] = Rgb{r, g, b};
            }
        }
    }
    constexpr uint8_t kFour[4] = {32, 96, 160, 224};
    for (uint8_t r : kFour) {
        for (uint8_t g : kFour) {
            for (uint8_t b : kFour) {
                e[n++] = Rgb{r, g, b};
            }
        }
    }
    constexpr Rgb kMixed[5] = {{255, 128, 0}, {255, 128, 192}, {128, 64, 0}, {128, 0, 255}, {0, 128, 128}};
    for (const Rgb& c : kMixed) {
        e[n++] = c;
    }
}

} // namespace

int PresetEntries(PalettePreset preset, Rgb* entries) {
    // The caller's array must hold 256 entries. Clearing it first leaves slots 216 to 255 black
    // for CubeOnly.
    std::fill(entries, entries + 256, Rgb{});
    switch (preset) {
    case PalettePreset::Default:
    case PalettePreset::DefaultAlso:
        DefaultPreset(entries);
        return 256;
    case PalettePreset::Cube:
        CubePreset(entries);
        return 256;
    case PalettePreset::GreyAndRamps:
        GreyAndRampsPreset(entries);
        return 256;
    case PalettePreset::CubeOnly:
        return Cube(entries, true);
    default:
        for (int i = 0; i < 256; ++i) {
            entries[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
        }
        return 256;
    }
}
