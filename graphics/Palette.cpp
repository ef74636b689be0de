/*
 * Keeps 256 colours with two derived tables, finds nearest colours in them, and drives the shared
 * current palette and the system colours. The constructors that fill entries then call
 * BuildHandle, which may move two entries and remaps loaded tables to match. Tables are otherwise
 * built on first request and dropped by SetCount. Colour searches cover all 256 slots whatever the
 * count. The system half saves the 25 system colours while the static mode is on, so that they can
 * be written back on deactivation.
 */
#include "graphics/Palette.h"

#include "framework/Memory.h"
#include "framework/MsfFile.h"
#include "framework/Stream.h"
#include "graphics/NamedColors.h"
#include "graphics/PaletteReader.h"
#include "platform/Display.h"

#include <algorithm>
#include <cstring>
#include <vector>

Palette* theCurrentPalette = nullptr;
bool thePaletteChanged = false;
bool theIdentityPaletteFix = true;
void (*theApplyPaletteToWindows)(Palette* palette) = nullptr;

namespace {

int Distance(const Rgb& a, int r, int g, int b) {
    const int dr = a.red - r, dg = a.green - g, db = a.blue - b;
    return dr * dr + dg * dg + db * db;
}

// Packs the top 5, 6 and 5 bits into a 16-bit cell number: (255, 128, 0) gives 31 << 11 | 32 << 5
// | 0 = 64512.
int InverseIndex(const Rgb& c) {
    return (c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3;
}

} // namespace

Palette::Palette() = default;

Palette::Palette(PalettePreset preset) {
    entryCount = PresetEntries(preset, entries);
    BuildHandle();
}

Palette::Palette(const Rgb* colours, int count, int stride) {
    entryCount = std::clamp(count, 0, 256);
    if (colours) {
        // Only the entries the caller has: a short table must not be read past its end.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(colours);
        const int step = 3 + std::max(0, stride);
        for (int i = 0; i < entryCount; ++i, p += step) {
            entries[i] = Rgb{p[0], p[1], p[2]};
        }
    } else {
        entryCount = 0;
    }
    BuildHandle();
}

Palette::Palette(int entryId) {
    Stream stream;
    TypeCode type("RCX ");
    PaletteReader* reader = nullptr;
    // The range test comes before the cast to 16 bits, where 65537 would otherwise wrap to entry
    // 1.
    if (theMsfFile && entryId > 0 && entryId <= 0xFFFF &&
        theMsfFile->OpenEntry(uint16_t(entryId), stream, &type)) {
        reader = CreatePaletteReader(&stream, type);
    }
    const int flags = PaletteFlag::Entries | PaletteFlag::InverseTable | PaletteFlag::LevelTable;
    if (!reader || reader->Load(*this, flags) != 0) {
        // A palette that cannot be read stays empty, tables and all.
        entryCount = 0;
        std::fill(std::begin(entries), std::end(entries), Rgb{});
        AdoptInverseTable(nullptr);
        AdoptLevelTable(nullptr);
    }
    delete reader;
    BuildHandle();
}

Palette::~Palette() {
    FreeMemory(inverseTable);
    FreeMemory(levelTable);
    if (theCurrentPalette == this) {
        theCurrentPalette = nullptr;
    }
}

void Palette::BuildHandle() {
    if (theIdentityPaletteFix && entryCount > 0 &&
        (!(entries[0] == theNamedColors.black) || !(entries[255] == theNamedColors.white))) {
        FixIdentity();
    }
    hasHandle = entryCount > 0;
}

// Both searches run over the entries as they stand: a table loaded for the stored order is stale
// until it is remapped below, and trusting it can lose white.
void Palette::FixIdentity() {
    identityFixed = true;
    // White is settled first, and black is searched in the changed entries. With the Cube preset,
    // white at 0 and black at 255, the first step turns slot 0 black, so the second finds k = 0
    // and leaves it there.
    const int w = SearchNearest(theNamedColors.white);
    const Rgb old255 = entries[255];
    entries[255] = theNamedColors.white;
    entries[w] = old255;
    whiteSlot = w;
    const int k = SearchNearest(theNamedColors.black);
    const Rgb old0 = entries[0];
    entries[0] = theNamedColors.black;
    entries[k] = old0;
    blackSlot = k;
    RemapTablesForFix();
}

void Palette::RemapTablesForFix() {
    const int w = whiteSlot, k = blackSlot;
    // Follows an old index through both swaps in the order the entries took them. With w = 10 and
    // k = 20, 255 and 10 trade places, then 0 and 20; with w = k = 0, index 0 goes to 255 and 255
    // goes to 0.
    auto remap = [w, k](int v) {
        v = v == 255 ? w : v == w ? 255 : v;
        return v == 0 ? k : v == k ? 0 : v;
    };
    if (inverseTable) {
        uint8_t map[256];
        for (int v = 0; v < 256; ++v) {
            map[v] = uint8_t(remap(v));
        }
        for (int i = 0; i < kInverseSize; ++i) {
            inverseTable[i] = map[inverseTable[i]];
        }
    }
    if (levelTable) {
        for (int row = 0; row < kLevelCount; ++row) {
            uint16_t* r = levelTable + row * 256;
            // Columns move with their entries and are not recomputed, so column 255 keeps the
            // levels of the stored near-white colour. White is swapped before black, as in
            // FixIdentity.
            std::swap(r[w], r[255]);
            std::swap(r[k], r[0]);
        }
    }
}

const void* Palette::Handle() {
    return hasHandle && entryCount > 0 ? this : nullptr;
}

int Palette::GetEntries(Rgb* buffer, int first, int count) const {
    if (!buffer) {
        return 0;
    }
    // The range stays inside the 256 slots: with 256 entries, first = 300 becomes 255 and one
    // entry is copied; with 216 entries it becomes 216, and the one entry copied lies just past
    // the count.
    first = std::clamp(first, 0, std::min(entryCount, 255));
    const int remaining = entryCount - first;
    const int n = std::max(1, std::min(count, remaining));
    std::copy(entries + first, entries + first + n, buffer);
    return n;
}

// The handle and the identity fix are not redone here, so a caller that fills the returned entries
// has to call BuildHandle afterwards to get them. Slots from n on keep their old colours.
Rgb* Palette::SetCount(int n) {
    if (n < 1 || n > 256) {
        return nullptr;
    }
    entryCount = n;
    // The tables follow the entries; new entries make them stale.
    FreeMemory(inverseTable);
    inverseTable = nullptr;
    FreeMemory(levelTable);
    levelTable = nullptr;
    return entries;
}

int Palette::SearchNearest(const Rgb& colour) const {
    int best = 0;
    int bestDistance = Distance(entries[0], colour.red, colour.green, colour.blue);
    for (int i = 1; i < 256 && bestDistance > 0; ++i) {
        const int d = Distance(entries[i], colour.red, colour.green, colour.blue);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int Palette::NearestIndex(const Rgb& colour, bool approximate) const {
    if (approximate) {
        // The table answers for the centre of the colour's cell, so its index can differ from that
        // of SearchNearest.
        return inverseTable ? inverseTable[InverseIndex(colour)] : SearchNearest(colour);
    }
    for (int i = 0; i < 256; ++i) {
        if (entries[i] == colour) {
            return i;
        }
    }
    return -1;
}

int Palette::SecondNearestIndex(const Rgb& colour, int exclude) const {
    if (exclude < 0) {
        exclude = SearchNearest(colour);
    }
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < 256; ++i) {
        if (i == exclude) {
            continue;
        }
        const int d = Distance(entries[i], colour.red, colour.green, colour.blue);
        // The test for best < 0 lets the first candidate in whatever its distance; at least 255
        // slots are tried, so -1 never comes back.
        if (best < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

const uint8_t* Palette::InverseTable() {
    if (inverseTable) {
        return inverseTable;
    }
    uint8_t* table = static_cast<uint8_t*>(AllocateMemory(kInverseSize));
    if (!table) {
        return nullptr;
    }
    // Squared differences per channel and cell, summed per cell: the search runs over plain adds.
    std::vector<int32_t> red(32 * 256), green(64 * 256), blue(32 * 256);
    for (int e = 0; e < 256; ++e) {
        for (int c = 0; c < 32; ++c) {
            // Cells are measured from their centre: c = 31 covers 248 to 255 and counts as 252,
            // while a green cell is only 4 wide, so 63 counts as 254.
            const int dr = 8 * c + 4 - entries[e].red;
            const int db = 8 * c + 4 - entries[e].blue;
            red[c * 256 + e] = dr * dr;
            blue[c * 256 + e] = db * db;
        }
        for (int c = 0; c < 64; ++c) {
            const int dg = 4 * c + 2 - entries[e].green;
            green[c * 256 + e] = dg * dg;
        }
    }
    int32_t redGreen[256];
    for (int r = 0; r < 32; ++r) {
        for (int g = 0; g < 64; ++g) {
            for (int e = 0; e < 256; ++e) {
                redGreen[e] = red[r * 256 + e] + green[g * 256 + e];
            }
            // Blue fills the low 5 bits of the cell number, so 32 neighbouring cells share one red
            // and green sum.
            uint8_t* out = table + (r << 11 | g << 5);
            for (int b = 0; b < 32; ++b) {
                const int32_t* db = &blue[b * 256];
                int best = 0, bestDistance = redGreen[0] + db[0];
                for (int e = 1; e < 256; ++e) {
                    const int d = redGreen[e] + db[e];
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = e;
                    }
                }
                out[b] = uint8_t(best);
            }
        }
    }
    inverseTable = table;
    return inverseTable;
}

const uint16_t* Palette::LevelTable() {
    if (levelTable) {
        return levelTable;
    }
    uint16_t* table = static_cast<uint16_t*>(AllocateMemory(kLevelCount * 256 * 2));
    if (!table) {
        return nullptr;
    }
    // Row 0 is black and row 63 the full colour: a channel of 255 gives (255 x 32 + 30) / 63 = 130
    // in row 32 and 255 in row 63.
    for (int k = 0; k < kLevelCount; ++k) {
        for (int e = 0; e < 256; ++e) {
            // c * k / 63 + 0.49, truncated, in integers.
            const int r = (entries[e].red * k + 30) / 63;
            const int g = (entries[e].green * k + 30) / 63;
            const int b = (entries[e].blue * k + 30) / 63;
            table[k * 256 + e] = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
        }
    }
    levelTable = table;
    return levelTable;
}

void Palette::AdoptInverseTable(uint8_t* table) {
    // Handing in the table already held must not free it; null just drops the old one.
    if (table != inverseTable) {
        FreeMemory(inverseTable);
        inverseTable = table;
    }
}

void Palette::AdoptLevelTable(uint16_t* table) {
    if (table != levelTable) {
        FreeMemory(levelTable);
        levelTable = table;
    }
}

bool Palette::Equals(const Palette* other) const {
    if (other == this) {
        return true;
    }
    // The test is one-sided: a palette of 256 entries can equal one of 16, but not the reverse,
    // and an empty `other` equals every palette.
    if (!other || entryCount < other->entryCount) {
        return false;
    }
    return std::equal(other->entries, other->entries + other->entryCount, entries);
}

void Palette::ApplyToWindows() {
    if (theApplyPaletteToWindows) {
        theApplyPaletteToWindows(this);
    }
    thePaletteChanged = false;
}

// ---- the current palette ----

Palette* CurrentPalette() {
    // The reference added here belongs to the caller, who must release it.
    if (theCurrentPalette) {
        theCurrentPalette->AddRef();
    }
    return theCurrentPalette;
}

void SetCurrentPalette(Palette* palette) {
    if (palette == theCurrentPalette) {
        thePaletteChanged = false;
        return;
    }
    if (palette) {
        palette->AddRef();
    }
    // The new palette is counted and stored before the old one is released, since that release may
    // run the destructor, which clears theCurrentPalette if it still points there.
    Palette* old = theCurrentPalette;
    theCurrentPalette = palette;
    thePaletteChanged = true;
    if (old) {
        old->Release();
    }
}

// ---- the system palette ----

namespace {

// The 25 system-colour elements, in the order they are saved and set, with their black-and-white
// colours (true = white).
constexpr int kColorCount = 25;
// Elements, black-and-white flags and saved colours match by position, so they must be reordered
// together: index 16 is element 5, white, and index 18 is element 8, black.
constexpr int kColorElements[kColorCount] = {10, 2, 12, 1, 15, 16, 18, 9,  17, 13, 14, 11, 3,
                                             4,  7, 0,  5, 6,  8,  19, 20, 21, 22, 23, 24};
constexpr bool kColorWhite[kColorCount] = {false, true,  true,  true,  true, false, false, false, false,
                                           false, true,  true,  true,  true, false, true,  true,  false,
                                           false, false, false, false, true, false, true};

struct SystemPaletteState {
    bool keepStatic = true;
    bool blackAndWhite = false;
    bool saved = false;
    uint32_t savedColours[kColorCount] = {};
};
SystemPaletteState theSystemPalette;

void SaveSystemColours() {
    // Outside the static mode the colours in use may already be the black-and-white set, which
    // must not replace the saved ones.
    if (platform::GetSystemPaletteUse() != platform::SYSPAL_STATIC) {
        return;
    }
    for (int i = 0; i < kColorCount; ++i) {
        theSystemPalette.savedColours[i] = platform::GetSysColor(kColorElements[i]);
    }
    theSystemPalette.saved = true;
}

void RealizeCurrentOnScreen() {
    PaletteRef current(CurrentPalette());
    if (!current || current->Count() == 0) {
        return;
    }
    uint32_t colours[256];
    for (int i = 0; i < current->Count(); ++i) {
        const Rgb& c = current->Entry(i);
        // Red goes in the low byte: (255, 128, 0) packs to 0x0080FF.
        colours[i] = uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16;
    }
    platform::RealizeScreenPalette(colours, current->Count());
}

void SetUse(bool keepStatic) {
    const int wanted = keepStatic ? platform::SYSPAL_STATIC : platform::SYSPAL_NOSTATIC;
    if (platform::GetSystemPaletteUse() != wanted) {
        platform::SetSystemPaletteUse(wanted);
        RealizeCurrentOnScreen();
    }
}

void SetColours(bool blackAndWhite) {
    // Without saved colours nothing is written, not even black and white, as there would be no way
    // back.
    if (!theSystemPalette.saved) {
        return;
    }
    uint32_t colours[kColorCount];
    for (int i = 0; i < kColorCount; ++i) {
        colours[i] = blackAndWhite ? (kColorWhite[i] ? 0xFFFFFFu : 0u) : theSystemPalette.savedColours[i];
    }
    platform::SetSysColors(kColorCount, kColorElements, colours);
}

} // namespace

void SetSystemPaletteMode(bool keepStatic, bool blackAndWhite) {
    // Saving must come first, as SetUse may leave the static mode and SaveSystemColours then does
    // nothing.
    SaveSystemColours();
    theSystemPalette.keepStatic = keepStatic;
    theSystemPalette.blackAndWhite = blackAndWhite;
    SetUse(keepStatic);
    if (!keepStatic && blackAndWhite) {
        SetColours(true);
    }
}

void RestoreSystemPalette() {
    // The wanted mode stays in theSystemPalette, so that a later ActivateSystemPalette(true) can
    // bring it back.
    SetUse(true);
    SetColours(false);
}

void ActivateSystemPalette(bool active) {
    if (!active) {
        RestoreSystemPalette();
        return;
    }
    // After RestoreSystemPalette the mode is static, so colours changed meanwhile are picked up
    // before it is left again.
    SaveSystemColours();
    SetUse(theSystemPalette.keepStatic);
    SetColours(!theSystemPalette.keepStatic && theSystemPalette.blackAndWhite);
}
