#pragma once

#include "framework/Rgb.h"
#include "graphics/LookupTables.h"

#include <algorithm>
#include <cstdint>

class ColorConverter;
class Palette;

enum class DitherMode : int {
    Nearest = 0,   // the nearest level, through the palette's inverse table for indices
    Diffusion = 1, // Floyd-Steinberg error diffusion
    Ordered = 2,   // the 4 x 4 matrix
    Noise = 3,     // a random offset per pixel
};

// Every conversion to 8 bits.
extern DitherMode theDitherMode;
// The conversions from 24 and 32 bits to 15 and 16 bits.
extern DitherMode theDirectDitherMode;

// The 4 x 4 Bayer matrix minus 8, row by row.
extern const int theOrderedDither[16];

// The random source of the noise dither: rand() seeded once. Tests may put their own in.
extern int (*theDitherRandom)();
int DefaultDitherRandom();

// The error state of one channel for one conversion: two rows of width + 2 sixteenths, walked by
// `current` (this image row) and `next` (the row below). Entry p + 1 belongs to the p-th pixel in
// processing order; entries 0 and width + 1 are margins that are never read.
class ErrorRow {
public:
    explicit ErrorRow(int width);
    ~ErrorRow();
    ErrorRow(const ErrorRow&) = delete;
    ErrorRow& operator=(const ErrorRow&) = delete;

    // The rows and tables were all had.
    bool IsValid() const;
    void Reset();
    // Even rows use the first row as `current`, odd rows the second; both pointers go to the start.
    void SelectRow(int row);
    // Steps to the next pixel, adds its diffused error to `value` and answers the 5-bit level of it.
    int AddError(int& value) {
        ++current;
        ++next;
        value += *current >> 4;
        return level5->base[std::clamp(value >> 3, -32, 63)];
    }
    // Adds the pixel's error without quantising (for palette targets).
    int TakeError(int value) {
        ++current;
        ++next;
        return value + (*current >> 4);
    }
    // Sends the error (clamped to -32..31) on: 7 to the next pixel, 3, 5, 1 to the row below.
    void Diffuse(int error) {
        const int e = this->error->base[std::clamp(error, -512, 511)];
        current[0] = 0;
        current[1] += 7 * e;
        next[-1] += 3 * e;
        next[0] += 5 * e;
        next[1] += e;
    }
    int Quantize5(int& value) {
        const int q = AddError(value);
        Diffuse(value - 8 * q);
        return q;
    }
    int Quantize6(int& value) {
        ++current;
        ++next;
        value += *current >> 4;
        const int q = level6->base[std::clamp(value >> 2, -64, 127)];
        Diffuse(value - 4 * q);
        return q;
    }
    const int32_t* Level5() const;
    const int32_t* Level6() const;
    int Width() const { return width; }
    int SelectedRow() const { return selected; }
    // Entry i of row 0 or 1, for tests.
    int32_t Entry(int row, int i) const { return rows[row & 1][i]; }

    int32_t* current = nullptr;
    int32_t* next = nullptr;

private:
    int width;
    int selected = -1;
    int32_t* rows[2] = {nullptr, nullptr};
    LookupTable* level5;
    LookupTable* level6;
    LookupTable* error;
};

// Clamp tables of the levels 3, 5, 6 and 8 bits.
class DitherTables {
public:
    DitherTables();
    virtual ~DitherTables();
    DitherTables(const DitherTables&) = delete;
    DitherTables& operator=(const DitherTables&) = delete;
    bool IsValid() const { return level3 && level5 && level6 && level8; }

    LookupTable* level3;
    LookupTable* level5;
    LookupTable* level6;
    LookupTable* level8;
};

// Clamp tables of the levels 3, 5 and 6 bits.
class ConverterTables {
public:
    ConverterTables();
    virtual ~ConverterTables();
    ConverterTables(const ConverterTables&) = delete;
    ConverterTables& operator=(const ConverterTables&) = delete;
    bool IsValid() const { return level3 && level5 && level6; }

    LookupTable* level3;
    LookupTable* level5;
    LookupTable* level6;
};

// A palette held for one conversion: its count raised, a copy of its 256 colours taken now, and its
// inverse table (the palette's own, built when missing).
struct PaletteSnapshot {
    explicit PaletteSnapshot(Palette* palette);
    ~PaletteSnapshot();
    PaletteSnapshot(const PaletteSnapshot&) = delete;
    PaletteSnapshot& operator=(const PaletteSnapshot&) = delete;

    Palette* palette;
    Rgb colours[256];
    const uint8_t* inverse;
};

// The noise dither's state.
class ConverterPaletteDither : public ConverterTables {
public:
    explicit ConverterPaletteDither(Palette* palette);
    bool IsValid() const { return ConverterTables::IsValid() && snapshot.inverse; }
    PaletteSnapshot snapshot;
};

// The diffusion state of a conversion to a palette or to 5/6-bit channels.
class RgbDiffusion {
public:
    RgbDiffusion(int width, Palette* palette);
    virtual ~RgbDiffusion();
    bool IsValid() const { return red.IsValid() && green.IsValid() && blue.IsValid(); }
    void SelectRow(int row);

    PaletteSnapshot snapshot;
    ErrorRow red;
    ErrorRow green;
    ErrorRow blue;
};

// The ordered dither's state; also the JPEG reader's 15- and 16-bit output.
class PaletteDither : public DitherTables {
public:
    explicit PaletteDither(Palette* palette);
    bool IsValid() const { return DitherTables::IsValid(); }
    PaletteSnapshot snapshot;
};

// The JPEG reader's 8-bit output: diffusion in YCbCr through a converter's palette table.
class CubeDiffusion {
public:
    // Converter null: a new one for matrix 5 on the current palette.
    CubeDiffusion(int width, ColorConverter* converter);
    virtual ~CubeDiffusion();
    bool IsValid() const { return red.IsValid() && green.IsValid() && blue.IsValid() && paletteTable; }
    void SelectRow(int row);

    // The rows in the places of RgbDiffusion's: Y, Cb, Cr.
    ErrorRow red;
    ErrorRow green;
    ErrorRow blue;
    ColorConverter* converter;
    const uint8_t* paletteTable;
    const uint8_t* paletteYCbCr;
};

// The YUV display conversion's 8-bit output: ordered dither in YCbCr through the palette table.
class CubeDither : public DitherTables {
public:
    explicit CubeDither(ColorConverter* converter);
    ~CubeDither() override;
    bool IsValid() const { return DitherTables::IsValid() && paletteTable; }

    // 4 x the matrix value at (x, row).
    static int DitherValue(int x, int row) { return 4 * theOrderedDither[(row & 3) * 4 + (x & 3)]; }
    int Chroma5(int c, int d) const { return level5->base[(c + d) >> 3]; }
    int Luma6(int y, int d) const { return level6->base[(y + d / 2) >> 2]; }
    uint8_t PaletteIndex(int y, int cb, int cr, int x, int row) const {
        const int d = DitherValue(x, row);
        return paletteTable[Chroma5(cb, d) << 11 | Chroma5(cr, d) << 6 | Luma6(y, d)];
    }

    ColorConverter* converter;
    const uint8_t* paletteTable;
    const uint8_t* paletteYCbCr;
};
