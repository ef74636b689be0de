#pragma once

#include "framework/RefCounted.h"
#include "framework/Rgb.h"

#include <cstdint>

// The built-in palettes; only Default is used by the program itself.
enum class PalettePreset : int {
    Default = 0,
    DefaultAlso = 1,
    Cube = 2, // white at 0, black at 255
    GreyAndRamps = 3,
    CubeOnly = 4, // 216 entries
    GreyRamp = 5, // any value above 4
};

// The 256-entry palette, shared by counted references, with an inverse table (RGB565 to nearest index)
// and a level table (every entry at 64 brightness levels), both made on first use or handed in by a
// reader.
class Palette : public RefCounted {
public:
    static constexpr int kInverseSize = 65536;
    static constexpr int kLevelCount = 64;

    // No entries.
    Palette();
    explicit Palette(PalettePreset preset);
    // `count` entries from `colours`, each 3 bytes followed by `stride` bytes that are skipped; the
    // entries past the count are black.
    Palette(const Rgb* colours, int count, int stride = 0);
    // The 'RCX ' container entry of that id; empty when it cannot be read.
    explicit Palette(int entryId);
    ~Palette() override;

    // The identity fix-up (black to 0, white to 255) and the palette's handle.
    void BuildHandle();
    // The selection copy; null without entries.
    const void* Handle();

    // Copies entries from `first` (clamped into 0..count and to the last entry); at least one entry is
    // copied even for a count of 0, so the buffer must hold one. Answers the number copied.
    int GetEntries(Rgb* buffer, int first, int count) const;
    // For 1 to 256: sets the count and returns the entries to fill; else null.
    Rgb* SetCount(int n);
    int Count() const { return entryCount; }
    const Rgb* Entries() const { return entries; }
    const Rgb& Entry(int index) const { return entries[index & 255]; }

    // Approximate: through the inverse table when there is one, else by least squares over all 256
    // entries (lowest index on ties). Exact: the lowest index of that very colour, else -1.
    int NearestIndex(const Rgb& colour, bool approximate) const;
    // The runner-up of the least-squares search: the best entry other than `exclude` (by default the
    // search's own nearest). Key carry-over uses it so a non-key pixel never lands on the key index.
    int SecondNearestIndex(const Rgb& colour, int exclude = -1) const;
    // The least-squares search alone, ignoring any table.
    int SearchNearest(const Rgb& colour) const;

    // Built on first use; null when the memory cannot be had.
    const uint8_t* InverseTable();
    const uint8_t* InverseTableIfBuilt() const { return inverseTable; }
    // 64 rows of 256 RGB565 values; built on first use.
    const uint16_t* LevelTable();
    const uint16_t* LevelTableIfBuilt() const { return levelTable; }
    // Readers hand over tables they loaded (AllocateMemory blocks; the palette frees them).
    void AdoptInverseTable(uint8_t* table);
    void AdoptLevelTable(uint16_t* table);

    // This palette's first entries equal every entry of `other`.
    bool Equals(const Palette* other) const;

    // Gives this palette to every stage window's current offscreen buffer and clears the
    // palette-changed flag.
    void ApplyToWindows();

    bool IdentityFixed() const { return identityFixed; }
    int BlackSlot() const { return blackSlot; }
    int WhiteSlot() const { return whiteSlot; }

private:
    void FixIdentity();
    void RemapTablesForFix();

    int entryCount = 0;
    Rgb entries[256]{};
    uint8_t* inverseTable = nullptr;
    uint16_t* levelTable = nullptr;
    bool identityFixed = false;
    int blackSlot = 0;
    int whiteSlot = 0;
    bool hasHandle = false;
};

// Fills `entries` (256) with a preset and answers its entry count.
int PresetEntries(PalettePreset preset, Rgb* entries);

// A scoped holder of one palette reference.
using PaletteRef = RefPtr<Palette>;

// The screen's current palette and whether it changed since the windows last took it.
extern Palette* theCurrentPalette;
extern bool thePaletteChanged;
// The identity fix-up switch (on at start).
extern bool theIdentityPaletteFix;

// Counted; null when there is none.
Palette* CurrentPalette();
void SetCurrentPalette(Palette* palette);

// Stage windows register how to give their buffers a palette (the window layer sets it).
extern void (*theApplyPaletteToWindows)(Palette* palette);

// The system palette (static colours and the 25 system colours).
void SetSystemPaletteMode(bool keepStatic, bool blackAndWhite);
void RestoreSystemPalette();
void ActivateSystemPalette(bool active);
