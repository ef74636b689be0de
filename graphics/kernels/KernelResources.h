#pragma once

// The shared objects a kernel takes for one call and gives back before it returns: the palette and
// its tables, shared lookup tables, the alpha divide table and the mask image's table. Each holder
// is empty when what it stands for cannot be had; the kernel then draws nothing.

#include <cstdint>

class AlphaDivideTable;
class DrawMode;
class LookupTable;
class MaskImage;
class Palette;
struct Rgb;

namespace kernels {

// The kernel's palette (the current one when none is given) with its count raised.
class PaletteAccess {
public:
    // `tables` asks for the level and inverse tables as well (made on first use).
    PaletteAccess(Palette* given, bool tables);
    PaletteAccess(const PaletteAccess&) = delete;
    PaletteAccess& operator=(const PaletteAccess&) = delete;
    ~PaletteAccess();

    explicit operator bool() const { return palette != nullptr && (!wantTables || (level && inverse)); }
    // The approximate nearest index of the colour (0 when the palette has none).
    uint32_t Nearest(const Rgb& color) const;

    const uint16_t* level = nullptr;  // 64 x 256
    const uint8_t* inverse = nullptr; // 65536

private:
    Palette* palette = nullptr;
    bool wantTables = false;
};

// A shared table of round(k x factor) or round(k x factor + offset) over [start, end).
class SharedTable {
public:
    SharedTable(double factor, int start, int end);
    SharedTable(double factor, double offset, int start, int end);
    SharedTable(const SharedTable&) = delete;
    SharedTable& operator=(const SharedTable&) = delete;
    ~SharedTable();

    explicit operator bool() const { return table != nullptr; }
    const int32_t* Base() const;

private:
    LookupTable* table = nullptr;
};

// The process-wide alpha divide table, 64 x 64.
class DivideTable {
public:
    DivideTable();
    DivideTable(const DivideTable&) = delete;
    DivideTable& operator=(const DivideTable&) = delete;
    ~DivideTable();

    explicit operator bool() const { return table != nullptr; }
    const uint16_t* table = nullptr;

private:
    AlphaDivideTable* holder = nullptr;
};

// The draw mode's mask image with its count raised, and its first table.
class MaskAccess {
public:
    explicit MaskAccess(const DrawMode* mode);
    MaskAccess(const MaskAccess&) = delete;
    MaskAccess& operator=(const MaskAccess&) = delete;
    ~MaskAccess();

    explicit operator bool() const { return table != nullptr; }
    const uint8_t* table = nullptr;

private:
    MaskImage* image = nullptr;
};

} // namespace kernels
