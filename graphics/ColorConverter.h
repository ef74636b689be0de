#pragma once

#include "framework/RefCounted.h"

#include <cstdint>

class LookupTable;
class Palette;

// Turns YCbCr colours (movies, JPEG pictures) into palette indices, RGB555 or RGB565 words through
// 64 K tables indexed (Cb5 << 11) | (Cr5 << 6) | Y6, and palette colours into YCbCr.
class ColorConverter : public RefCounted {
public:
    static constexpr int kTableSize = 65536;

    // matrixIndex is a matrix_coefficients value (0 to 7; others are taken as 5). Palette null: the
    // current palette.
    explicit ColorConverter(int matrixIndex = 5, Palette* palette = nullptr);
    ~ColorConverter() override;

    // Replaces the palette and recomputes its YCbCr; the palette-index table is dropped with it.
    void SetPalette(Palette* palette);
    Palette* PaletteAttachment() const { return palette; }

    // Rebuilt on each call; null when memory or the palette is missing.
    const uint8_t* BuildPaletteTable();
    const uint16_t* BuildRgb15Table();
    const uint16_t* BuildRgb16Table();
    // The table; when absent and `build` is set it is built first, else null.
    const uint8_t* PaletteTable(bool build);
    const uint16_t* Rgb15Table(bool build);
    const uint16_t* Rgb16Table(bool build);

    // Y, Cb, Cr of each of the 256 palette entries.
    const uint8_t* PaletteYCbCr() const { return paletteYCbCr; }

    // 16.16 coefficients of the matrix.
    int CrToR() const;
    int CbToB() const;
    int CbToG() const;
    int CrToG() const;
    int LumaScale() const { return 76309; }
    int MatrixIndex() const { return matrixIndex; }
    // The converter's tables were all had.
    bool IsValid() const { return clamp && crToR && cbToB && cbToG && crToG && luma; }

    // The RGB of a YCbCr triple by the table arithmetic (the cell centres of the big tables use it).
    void ToRgb(int y, int cb, int cr, int& r, int& g, int& b) const;

    // The 16.16 terms ToRgb adds at the big tables' cell centres: luma[k] for Y6 k, the chroma terms
    // for Cb5 or Cr5 j. For faster forms of the word tables, which must give the same words.
    struct CellTerms {
        int32_t luma[64];
        int32_t crToR[32];
        int32_t cbToB[32];
        int32_t cbToG[32];
        int32_t crToG[32];
    };
    // False when the converter's tables are missing.
    bool TableCellTerms(CellTerms* out) const;

private:
    void ComputePaletteYCbCr();
    template <class Word> Word* BuildWordTable(Word*& slot, bool sixBitGreen);

    Palette* palette = nullptr;
    int matrixIndex = 5;
    uint8_t paletteYCbCr[256 * 3] = {};
    uint8_t* paletteTable = nullptr;
    uint16_t* rgb15Table = nullptr;
    uint16_t* rgb16Table = nullptr;
    LookupTable* clamp = nullptr;
    LookupTable* crToR = nullptr;
    LookupTable* cbToB = nullptr;
    LookupTable* cbToG = nullptr;
    LookupTable* crToG = nullptr;
    LookupTable* luma = nullptr;
};
