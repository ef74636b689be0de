#pragma once

#include "framework/TypeCode.h"

class Palette;
class Stream;

// What a palette reader loads.
namespace PaletteFlag {
enum : int {
    Entries = 4,
    InverseTable = 8,
    LevelTable = 0x20,
};
}

// A reader of one palette entry; it lives for one Load.
class PaletteReader {
public:
    explicit PaletteReader(Stream* stream) : stream(stream) {}
    PaletteReader(const PaletteReader&) = delete;
    PaletteReader& operator=(const PaletteReader&) = delete;
    virtual ~PaletteReader() = default;
    virtual int Prepare(Palette& palette, int flags);
    virtual int Read(Palette& palette, int flags) = 0;
    // Prepare, then Read when it gave 0.
    int Load(Palette& palette, int flags);

    Stream* stream; // not owned
};

// 'RCX ': a count, the colours and optional inverse and level tables.
class RcxPaletteReader : public PaletteReader {
public:
    using PaletteReader::PaletteReader;
    int Read(Palette& palette, int flags) override;
};

// An RcxPaletteReader for 'RCX ', else null.
PaletteReader* CreatePaletteReader(Stream* stream, TypeCode type);
