/*
 * Converts YCbCr to RGB in 16.16 fixed point through small lookup tables shared by the
 * lookup-table cache, and bakes the results into 64 K cell tables of palette indices, RGB555 or
 * RGB565 words. The constructor takes the small tables for one matrix, then sets the palette,
 * which also computes the YCbCr of its entries. A big table is allocated on its first build and
 * reused by later ones; setting a palette drops only the palette-index one. ToRgb is the
 * arithmetic behind all the big tables and reads the small ones unchecked, so IsValid has to hold
 * before it is called.
 */
#include "graphics/ColorConverter.h"

#include "framework/Memory.h"
#include "graphics/ColorMatrices.h"
#include "graphics/LookupTables.h"
#include "graphics/Palette.h"

namespace {

void ReleaseTable(LookupTable*& table) {
    if (table) {
        table->Release();
        table = nullptr;
    }
}

// Coefficient x (v - 128) over 0..255.
LookupTable* ChromaTable(int coefficient) {
    // Entry 128 is 0, so neutral chroma adds nothing; with 117504 entry 255 is 117504 x 127 =
    // 14923008.
    return GetScaleOffsetTable(coefficient, -128.0 * coefficient, 0, 256);
}

// Cuts toward zero, so -3.7 gives -3 and 3.7 gives 3.
int Truncated(double v) {
    return int(v);
}

} // namespace

ColorConverter::ColorConverter(int index, Palette* newPalette)
    : matrixIndex(index >= 0 && index < 8 ? index : 5) {
    const InverseMatrix& m = kInverseMatrices[matrixIndex];
    // The input range must hold whatever ToRgb has left after its shift. For byte inputs the
    // extremes are the blue of matrix 0: (-1220944 - 138453 x 128) >> 16 = -290 and, at the other
    // end, 546.
    clamp = GetClampTable(0, 256, -1024, 1024);
    crToR = ChromaTable(m.crToR);
    cbToB = ChromaTable(m.cbToB);
    cbToG = ChromaTable(m.cbToG);
    crToG = ChromaTable(m.crToG);
    luma = GetScaleOffsetTable(kLumaScale, kLumaOffset, 0, 256);
    SetPalette(newPalette);
}

ColorConverter::~ColorConverter() {
    ReleaseTable(clamp);
    ReleaseTable(crToR);
    ReleaseTable(cbToB);
    ReleaseTable(cbToG);
    ReleaseTable(crToG);
    ReleaseTable(luma);
    FreeMemory(paletteTable);
    FreeMemory(rgb15Table);
    FreeMemory(rgb16Table);
    if (palette) {
        palette->Release();
    }
}

int ColorConverter::CrToR() const {
    return kInverseMatrices[matrixIndex].crToR;
}
int ColorConverter::CbToB() const {
    return kInverseMatrices[matrixIndex].cbToB;
}
int ColorConverter::CbToG() const {
    return kInverseMatrices[matrixIndex].cbToG;
}
int ColorConverter::CrToG() const {
    return kInverseMatrices[matrixIndex].crToG;
}

void ColorConverter::SetPalette(Palette* newPalette) {
    Palette* held = newPalette;
    if (held) {
        // Counted before the old palette is released, so setting the palette already attached
        // cannot drop its last count.
        held->AddRef();
    } else {
        held = CurrentPalette();
    }
    if (palette) {
        palette->Release();
    }
    palette = held;
    // Indices of the old palette would show wrong colours under the new one.
    FreeMemory(paletteTable);
    // Pointers handed out by PaletteTable end here, including those CubeDiffusion and CubeDither
    // keep. The word tables do not depend on the palette and stay.
    paletteTable = nullptr;
    ComputePaletteYCbCr();
}

// Fills all 256 slots; those past the palette's count take an empty Rgb. White under matrix 5
// gives Y = 16 + int(255 x 219 / 256) = 234, with Cb and Cr at 128.
void ColorConverter::ComputePaletteYCbCr() {
    const ForwardMatrix& w = *kForwardMatrices[matrixIndex];
    auto clamped = [this](int v) {
        // The constructor gets here even when the clamp table could not be had, hence the direct
        // form beside it.
        return uint8_t(clamp ? clamp->base[v] : (v < 0 ? 0 : v > 255 ? 255 : v));
    };
    for (int i = 0; i < 256; ++i) {
        const Rgb c = palette && i < palette->Count() ? palette->Entry(i) : Rgb{};
        const double g = c.green, b = c.blue, r = c.red;
        const double y = w.y.green * g + w.y.blue * b + w.y.red * r;
        const double cb = w.cb.green * g + w.cb.blue * b + w.cb.red * r;
        const double cr = w.cr.green * g + w.cr.blue * b + w.cr.red * r;
        paletteYCbCr[i * 3] = clamped(16 + Truncated(y * 219 / 256));
        paletteYCbCr[i * 3 + 1] = clamped(128 + Truncated(cb * 224 / 256));
        paletteYCbCr[i * 3 + 2] = clamped(128 + Truncated(cr * 224 / 256));
    }
}

// Inputs must be 0 to 255, as the tables are indexed unchecked. With matrix 5, Y 126, Cb 128, Cr
// 200: l is 76309 x 110 = 8393990, red (l + 104597 x 72) >> 16 = 242, green (l - 53279 x 72) >> 16
// = 69, blue l >> 16 = 128.
void ColorConverter::ToRgb(int y, int cb, int cr, int& r, int& g, int& b) const {
    const int l = luma->base[y];
    const int32_t* c = clamp->base;
    r = c[(l + crToR->base[cr]) >> 16];
    g = c[(l - cbToG->base[cb] - crToG->base[cr]) >> 16];
    b = c[(l + cbToB->base[cb]) >> 16];
}

bool ColorConverter::TableCellTerms(CellTerms* out) const {
    if (!IsValid()) {
        return false;
    }
    for (int k = 0; k < 64; ++k) {
        // Y6 k stands for 4k to 4k + 3 and a 5-bit chroma j for 8j to 8j + 7, so the centres are
        // 4k + 2 and 8j + 4. They must stay those of ForEachCell.
        out->luma[k] = luma->base[4 * k + 2];
    }
    for (int j = 0; j < 32; ++j) {
        out->crToR[j] = crToR->base[8 * j + 4];
        out->cbToB[j] = cbToB->base[8 * j + 4];
        out->cbToG[j] = cbToG->base[8 * j + 4];
        out->crToG[j] = crToG->base[8 * j + 4];
    }
    return true;
}

namespace {

// Visits the 64 K cells at their centres.
template <class F> void ForEachCell(F&& f) {
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            for (int k = 0; k < 64; ++k) {
                // Passes cell, Y, Cb, Cr: i = 16, j = 16, k = 32 gives cell 33824 with Y 130 and
                // both chromas 132.
                f((i << 11) | (j << 6) | k, 4 * k + 2, 8 * i + 4, 8 * j + 4);
            }
        }
    }
}

} // namespace

// The slot is the member itself, so a rebuild overwrites the same block and pointers given out
// earlier stay good.
template <class Word> Word* ColorConverter::BuildWordTable(Word*& slot, bool sixBitGreen) {
    if (!IsValid()) {
        return nullptr;
    }
    if (!slot) {
        slot = static_cast<Word*>(AllocateMemory(kTableSize * int(sizeof(Word))));
        if (!slot) {
            return nullptr;
        }
    }
    Word* table = slot;
    ForEachCell([&](int cell, int y, int cb, int cr) {
        int r, g, b;
        ToRgb(y, cb, cr, r, g, b);
        // Red 255, green 128, blue 8 pack to 63488 + 1024 + 1 = 64513 with six green bits and to
        // 31744 + 512 + 1 = 32257 with five.
        table[cell] = sixBitGreen ? Word((r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
                                  : Word((r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3);
    });
    return table;
}

const uint16_t* ColorConverter::BuildRgb15Table() {
    return BuildWordTable(rgb15Table, false);
}

const uint16_t* ColorConverter::BuildRgb16Table() {
    return BuildWordTable(rgb16Table, true);
}

const uint8_t* ColorConverter::BuildPaletteTable() {
    // The palette builds its inverse table on demand: one stored without it still converts.
    const uint8_t* inverse = palette ? palette->InverseTable() : nullptr;
    if (!inverse || !IsValid()) {
        return nullptr;
    }
    if (!paletteTable) {
        paletteTable = static_cast<uint8_t*>(AllocateMemory(kTableSize));
        if (!paletteTable) {
            return nullptr;
        }
    }
    uint8_t* table = paletteTable;
    ForEachCell([&](int cell, int y, int cb, int cr) {
        int r, g, b;
        ToRgb(y, cb, cr, r, g, b);
        // The inverse table is indexed by an RGB565 word, the same one BuildRgb16Table would store
        // for this cell.
        table[cell] = inverse[(r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3];
    });
    return table;
}

const uint8_t* ColorConverter::PaletteTable(bool build) {
    return paletteTable ? paletteTable : build ? BuildPaletteTable() : nullptr;
}

const uint16_t* ColorConverter::Rgb15Table(bool build) {
    return rgb15Table ? rgb15Table : build ? BuildRgb15Table() : nullptr;
}

const uint16_t* ColorConverter::Rgb16Table(bool build) {
    return rgb16Table ? rgb16Table : build ? BuildRgb16Table() : nullptr;
}
