/*
 * Gives a kernel counted references to its shared objects for one call. Each constructor takes a
 * reference and each destructor releases it, so pointers taken from a holder are for use only
 * while it lives. A failed acquisition leaves the holder false, which the kernel has to test
 * before it calls Nearest or Base, as both dereference without a check.
 */
#include "graphics/kernels/KernelResources.h"

#include "graphics/LookupTables.h"
#include "graphics/MaskImage.h"
#include "graphics/Palette.h"
#include "graphics/Surface.h"

namespace kernels {

PaletteAccess::PaletteAccess(Palette* given, bool tables) : wantTables(tables) {
    // Only a given palette is AddRef'd here; CurrentPalette has to return one already counted,
    // because the destructor releases either.
    if (given) {
        given->AddRef();
        palette = given;
    } else {
        palette = CurrentPalette();
    }
    if (palette && tables) {
        level = palette->LevelTable();
        inverse = palette->InverseTable();
    }
}

PaletteAccess::~PaletteAccess() {
    if (palette) {
        palette->Release();
    }
}

uint32_t PaletteAccess::Nearest(const Rgb& color) const {
    // Approximate, so a colour the palette lacks still gets an index.
    const int index = palette->NearestIndex(color, true);
    // No match becomes index 0, and the mask keeps the result in one byte.
    return index < 0 ? 0 : uint32_t(index) & 255;
}

SharedTable::SharedTable(double factor, int start, int end) : table(GetScaleTable(factor, start, end)) {}

SharedTable::SharedTable(double factor, double offset, int start, int end)
    : table(GetScaleOffsetTable(factor, offset, start, end)) {}

SharedTable::~SharedTable() {
    if (table) {
        table->Release();
    }
}

const int32_t* SharedTable::Base() const {
    return table->base;
}

DivideTable::DivideTable() {
    if (AlphaDivideTable* shared = AlphaDivideTable::Acquire()) {
        holder = shared;
        table = &shared->value[0][0];
    }
}

DivideTable::~DivideTable() {
    if (holder) {
        holder->Release();
    }
}

MaskAccess::MaskAccess(const DrawMode* mode) {
    image = mode ? mode->GetMaskImage() : nullptr;
    if (image) {
        table = image->Table(0);
    }
}

MaskAccess::~MaskAccess() {
    if (image) {
        image->Release();
    }
}

} // namespace kernels
