/*
 * Holds the state of dithered conversions to fewer bits: error rows for diffusion, clamp tables
 * for the other modes, and the palette or converter that turns levels into indices. For diffusion,
 * SelectRow starts each image row, and each pixel then takes one step that moves along the row and
 * passes its error on. The holders acquire their tables, palettes and converters when constructed
 * and release them when destroyed. Their users must test IsValid first, because the per-pixel
 * methods read the tables unchecked.
 */
#include "graphics/Dither.h"

#include "framework/Memory.h"
#include "graphics/ColorConverter.h"
#include "graphics/LookupTables.h"
#include "graphics/Palette.h"

#include <cstdlib>
#include <cstring>

DitherMode theDitherMode = DitherMode::Diffusion;
DitherMode theDirectDitherMode = DitherMode::Ordered;

// CubeDither multiplies these by 4, and halves that for luma: -8 shifts chroma by -32 and luma by
// -16, four steps of a 5-bit or a 6-bit level alike.
const int theOrderedDither[16] = {-8, 0, -6, 2, 4, -4, 6, -2, -5, 3, -7, 1, 7, -1, 5, -3};

int DefaultDitherRandom() {
    if (!theRandomSeeded) {
        SeedRandom();
    }
    return std::rand();
}

int (*theDitherRandom)() = DefaultDitherRandom;

namespace {

LookupTable* MakeLevel3() {
    return GetClampTable(0, 8, -8, 16);
}
// Accepts inputs one full range beyond each end, -32 to 63, which are the bounds AddError clamps
// its index to. Narrowing one without the other would read outside the table.
LookupTable* MakeLevel5() {
    return GetClampTable(0, 32, -32, 64);
}
LookupTable* MakeLevel6() {
    return GetClampTable(0, 64, -64, 128);
}
LookupTable* MakeLevel8() {
    return GetClampTable(0, 256, -256, 512);
}
// The input range matches the clamp to -512..511 in ErrorRow::Diffuse.
LookupTable* ErrorClamp() {
    return GetClampTable(-32, 32, -512, 512);
}

void ReleaseTable(LookupTable* table) {
    if (table) {
        table->Release();
    }
}

// Rows wider than any surface are refused.
constexpr int kMaxRowWidth = 1 << 24;

} // namespace

// ---- ErrorRow ----

ErrorRow::ErrorRow(int width)
    : width(width), level5(MakeLevel5()), level6(MakeLevel6()), error(ErrorClamp()) {
    // Leaves the rows null, so IsValid answers false. The upper limit also keeps the byte count
    // below within an int.
    if (width < 1 || width > kMaxRowWidth) {
        return;
    }
    // Two spare entries beyond the margins cover a step past the row's end.
    const int bytes = (width + 4) * 4;
    rows[0] = static_cast<int32_t*>(AllocateMemory(bytes));
    rows[1] = static_cast<int32_t*>(AllocateMemory(bytes));
    current = rows[0];
    next = rows[1];
}

ErrorRow::~ErrorRow() {
    FreeMemory(rows[0]);
    FreeMemory(rows[1]);
    ReleaseTable(level5);
    ReleaseTable(level6);
    ReleaseTable(error);
}

bool ErrorRow::IsValid() const {
    return rows[0] && rows[1] && level5 && level6 && error;
}

const int32_t* ErrorRow::Level5() const {
    return level5->base;
}
const int32_t* ErrorRow::Level6() const {
    return level6->base;
}

// Leaves `current` and `next` where they were, so SelectRow must follow before the next pixel.
void ErrorRow::Reset() {
    if (rows[0]) {
        std::memset(rows[0], 0, size_t(width + 2) * 4);
        std::memset(rows[1], 0, size_t(width + 2) * 4);
    }
    selected = -1;
}

// Rows must be taken in order: the row that gathered errors as `next` becomes `current`, and the
// one just walked, zeroed pixel by pixel in Diffuse, gathers for the row below. With width 3 the
// pixels use entries 1 to 3, and 0 and 4 are margins.
void ErrorRow::SelectRow(int row) {
    current = rows[row & 1];
    next = rows[(row & 1) ^ 1];
    selected = row;
    // The margins are never read; clearing them keeps what falls off the row ends from piling up.
    if (current) {
        current[0] = current[width + 1] = 0;
        next[0] = next[width + 1] = 0;
    }
}

// ---- holders ----

DitherTables::DitherTables()
    : level3(MakeLevel3()), level5(MakeLevel5()), level6(MakeLevel6()), level8(MakeLevel8()) {}

DitherTables::~DitherTables() {
    ReleaseTable(level3);
    ReleaseTable(level5);
    ReleaseTable(level6);
    ReleaseTable(level8);
}

ConverterTables::ConverterTables() : level3(MakeLevel3()), level5(MakeLevel5()), level6(MakeLevel6()) {}

ConverterTables::~ConverterTables() {
    ReleaseTable(level3);
    ReleaseTable(level5);
    ReleaseTable(level6);
}

// Later changes to the palette do not reach the copied colours, but `inverse` still points to the
// palette's own table, which the raised count keeps alive. With no palette the colours are empty
// and `inverse` is null.
PaletteSnapshot::PaletteSnapshot(Palette* palette) : palette(palette), colours{}, inverse(nullptr) {
    if (!palette) {
        return;
    }
    palette->AddRef();
    std::memcpy(colours, palette->Entries(), sizeof colours);
    inverse = palette->InverseTable();
}

PaletteSnapshot::~PaletteSnapshot() {
    if (palette) {
        palette->Release();
    }
}

ConverterPaletteDither::ConverterPaletteDither(Palette* palette) : snapshot(palette) {}

// IsValid here covers the error rows only; a conversion to palette indices has to check
// `snapshot.inverse` itself.
RgbDiffusion::RgbDiffusion(int width, Palette* palette)
    : snapshot(palette), red(width), green(width), blue(width) {}

RgbDiffusion::~RgbDiffusion() = default;

void RgbDiffusion::SelectRow(int row) {
    red.SelectRow(row);
    green.SelectRow(row);
    blue.SelectRow(row);
}

PaletteDither::PaletteDither(Palette* palette) : snapshot(palette) {}

namespace {

// Either way the caller ends up with one count to release: the one added here or the one a new
// converter starts with.
ColorConverter* HoldConverter(ColorConverter* converter) {
    if (converter) {
        converter->AddRef();
        return converter;
    }
    return new ColorConverter(5, nullptr);
}

} // namespace

// `converter` must stay declared before `paletteTable` and `paletteYCbCr` in the class, since
// members are initialised in declaration order and both are fetched through it. Setting another
// palette on the converter meanwhile would free the table held here.
CubeDiffusion::CubeDiffusion(int width, ColorConverter* given)
    : red(width), green(width), blue(width), converter(HoldConverter(given)),
      paletteTable(converter->PaletteTable(true)), paletteYCbCr(converter->PaletteYCbCr()) {}

CubeDiffusion::~CubeDiffusion() {
    converter->Release();
}

void CubeDiffusion::SelectRow(int row) {
    red.SelectRow(row);
    green.SelectRow(row);
    blue.SelectRow(row);
}

CubeDither::CubeDither(ColorConverter* given)
    : converter(HoldConverter(given)), paletteTable(converter->PaletteTable(true)),
      paletteYCbCr(converter->PaletteYCbCr()) {}

CubeDither::~CubeDither() {
    converter->Release();
}
