/*
 * Reads an 'RCX ' stream into a Palette: a 16-bit count, 3-byte colours, a 16-bit word of table
 * flags, then the inverse and level tables as flagged. The caller's flags choose which of these
 * are kept. Each table is read whole before the palette takes it over. A non-zero result means
 * failure, possibly with entries already changed.
 */
#include "graphics/PaletteReader.h"

#include "framework/Memory.h"
#include "framework/Stream.h"
#include "graphics/Palette.h"

namespace {

constexpr int kLevelValues = Palette::kLevelCount * 256;

bool ReadU16(Stream& s, uint16_t* value) {
    uint8_t b[2];
    if (s.Read(b, 2) != 2) {
        return false;
    }
    *value = uint16_t(b[0] | b[1] << 8);
    return true;
}

// The stored inverse table, or -1 when it does not arrive whole.
int ReadInverse(Stream& s, Palette& palette) {
    auto* table = static_cast<uint8_t*>(AllocateMemory(Palette::kInverseSize));
    if (!table) {
        return -1;
    }
    if (s.Read(table, Palette::kInverseSize) != Palette::kInverseSize) {
        FreeMemory(table);
        return -1;
    }
    palette.AdoptInverseTable(table);
    return 0;
}

int ReadLevels(Stream& s, Palette& palette) {
    auto* table = static_cast<uint16_t*>(AllocateMemory(kLevelValues * 2));
    if (!table) {
        return -1;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(table);
    if (s.Read(bytes, kLevelValues * 2) != kLevelValues * 2) {
        FreeMemory(table);
        return -1;
    }
    // Turns low-byte-first pairs into native values in place; each step writes only the two bytes
    // it has just read.
    for (int i = 0; i < kLevelValues; ++i) {
        table[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    palette.AdoptLevelTable(table);
    return 0;
}

} // namespace

int PaletteReader::Prepare(Palette&, int) {
    return 0;
}

int PaletteReader::Load(Palette& palette, int flags) {
    const int prepared = Prepare(palette, flags);
    return prepared == 0 ? Read(palette, flags) : prepared;
}

int RcxPaletteReader::Read(Palette& palette, int flags) {
    if (!stream) {
        return -1;
    }
    Stream& s = *stream;
    uint16_t count = 0;
    if (!ReadU16(s, &count) || count > 256) {
        return -1;
    }
    const int colourBytes = 3 * count;
    if ((flags & PaletteFlag::Entries) && count > 0) {
        // SetCount frees the palette's tables, so the colours have to be read before any table is
        // handed over.
        Rgb* entries = palette.SetCount(count);
        if (!entries || s.Read(entries, colourBytes) != colourBytes) {
            return -1;
        }
    } else {
        s.Seek(colourBytes, false);
    }
    // With 256 colours, 772 bytes hold the count, colours and flag word, so a stream no longer
    // than that has no table.
    if (s.Size() <= colourBytes + 4) {
        return 0;
    }
    uint16_t tables = 0;
    if (!ReadU16(s, &tables)) {
        return -1;
    }
    if (tables & PaletteFlag::InverseTable) {
        if (flags & PaletteFlag::InverseTable) {
            if (ReadInverse(s, palette) != 0) {
                return -1;
            }
        } else {
            // An unwanted inverse table is skipped because the level table follows it.
            s.Seek(Palette::kInverseSize, false);
        }
    }
    if ((tables & PaletteFlag::LevelTable) && (flags & PaletteFlag::LevelTable)) {
        return ReadLevels(s, palette);
    }
    return 0;
}

PaletteReader* CreatePaletteReader(Stream* stream, TypeCode type) {
    // The caller deletes the reader; any other type gives null.
    return type == TypeCode("RCX ") ? new RcxPaletteReader(stream) : nullptr;
}
