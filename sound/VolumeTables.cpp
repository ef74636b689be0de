/*
 * Precomputes 8-bit samples scaled to each volume level, so that applying a volume is a table
 * lookup. Each level has 256 bytes in a signed and in an unsigned block, and the lookups return
 * the start of a level's part. Pointers from them become invalid when the tables are rebuilt or
 * freed.
 */
#include "sound/VolumeTables.h"

#include "framework/Memory.h"

namespace {

int theLevelCount = 0;
uint8_t* theSignedTables = nullptr;
uint8_t* theUnsignedTables = nullptr;

void FillSignedTable(uint8_t* table, double scale) {
    for (int j = -128; j <= 127; ++j) {
        // The table is indexed by the sample's byte, so negative values sit from 128 up.
        table[static_cast<uint8_t>(j)] = static_cast<uint8_t>(static_cast<int>(scale * j));
    }
}

void FillUnsignedTable(uint8_t* table, double scale) {
    for (int j = 0; j < 256; ++j) {
        // Scales the distance from the midpoint 128: at 0.5, sample 228 becomes 178, and at 0
        // every entry is 128.
        table[j] = static_cast<uint8_t>(static_cast<int>(scale * (j - 128) + 128));
    }
}

} // namespace

void BuildVolumeTables(int levels) {
    // The old tables go first, so a rejected level count leaves none and the lookups return null.
    FreeVolumeTables();
    if (levels <= 0 || levels > 4096) {
        return;
    }
    theSignedTables = static_cast<uint8_t*>(AllocateMemory(levels * 256));
    theUnsignedTables = static_cast<uint8_t*>(AllocateMemory(levels * 256));
    if (!theSignedTables || !theUnsignedTables) {
        FreeVolumeTables();
        return;
    }
    for (int i = 0; i < levels; ++i) {
        // Level 0 is silent and the top level stays just below full volume: 15/16 with 16 levels.
        const double scale = static_cast<double>(i) / levels;
        FillSignedTable(theSignedTables + i * 256, scale);
        FillUnsignedTable(theUnsignedTables + i * 256, scale);
    }
    // Set once both blocks are filled; until then the lookups reject every level.
    theLevelCount = levels;
}

void FreeVolumeTables() {
    FreeMemory(theSignedTables);
    FreeMemory(theUnsignedTables);
    theSignedTables = nullptr;
    theUnsignedTables = nullptr;
    theLevelCount = 0;
}

int VolumeLevelCount() {
    return theLevelCount;
}

const uint8_t* SignedVolumeTable(int level) {
    if (level < 0 || level >= theLevelCount || !theSignedTables) {
        return nullptr;
    }
    return theSignedTables + level * 256;
}

const uint8_t* UnsignedVolumeTable(int level) {
    if (level < 0 || level >= theLevelCount || !theUnsignedTables) {
        return nullptr;
    }
    return theUnsignedTables + level * 256;
}
