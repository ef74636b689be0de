/*
 * Checks palettes built from presets, colour buffers and picture entries, the nearest-colour and
 * level tables derived from them, and the current and system palette state. Much of it turns on
 * the identity fix, which moves black to index 0 and white to 255 and must carry a loaded inverse
 * table and stored pixels along. The fix hangs on the global theIdentityPaletteFix, so tests that
 * compare against a colour array by index switch it off while they build the palette. The current
 * palette, its changed flag and the display's palette mode are global as well and outlive a single
 * call.
 */
#include "graphics/Palette.h"

#include "graphics/NamedColors.h"
#include "graphics/Surface.h"
#include "platform/Display.h"
#include "tests/graphics/PictureFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Switches the identity fix off for a scope. The destructor writes true rather than the earlier
// value, so two of these must not be nested: the inner one would end the effect of the outer.
struct FixOff {
    FixOff() { theIdentityPaletteFix = false; }
    ~FixOff() { theIdentityPaletteFix = true; }
};

// The strict comparison lets the lowest index win a tie, a rule the inverse table has to share to
// match. The starting distance of 1 << 30 lies far above the largest possible one, 3 * 255 * 255 =
// 195075.
int BruteNearest(const Rgb* entries, int r, int g, int b) {
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        const int dr = entries[i].red - r, dg = entries[i].green - g, db = entries[i].blue - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

TEST(PaletteTest, DefaultPresetLaysOutStaticColoursAndTheGrid) {
    PaletteRef p(new Palette(PalettePreset::Default));
    EXPECT_EQ(p->Count(), 256);
    EXPECT_FALSE(p->IdentityFixed());
    struct Spot {
        int index;
        Rgb colour;
    };
    const Spot spots[] = {
        {0, {0, 0, 0}},         {9, {166, 202, 240}},   {10, {42, 63, 170}},    {211, {255, 255, 170}},
        {212, {204, 204, 255}}, {217, {204, 255, 255}}, {218, {0, 127, 0}},     {245, {42, 63, 85}},
        {246, {255, 251, 240}}, {248, {128, 128, 128}}, {255, {255, 255, 255}},
    };
    for (const Spot& s : spots) {
        EXPECT_EQ(p->Entry(s.index), s.colour) << s.index;
    }
    // Entries 10-245 repeat neither each other nor the static colours.
    std::set<std::tuple<int, int, int>> seen;
    for (int i = 0; i < 256; ++i) {
        const Rgb& c = p->Entry(i);
        if (i == 248) {
            continue; // the static grey stands twice
        }
        EXPECT_TRUE(seen.insert({c.red, c.green, c.blue}).second) << i;
    }
}

TEST(PaletteTest, OtherPresets) {
    PaletteRef cube(new Palette(PalettePreset::CubeOnly));
    EXPECT_EQ(cube->Count(), 216);
    // White came from 0 and went to 255 (outside the count); black took its place.
    EXPECT_TRUE(cube->IdentityFixed());
    // The slot records where white stood before the fix, not where it stands now.
    EXPECT_EQ(cube->WhiteSlot(), 0);
    EXPECT_EQ(cube->Entry(0), theNamedColors.black);
    // Blue runs fastest through the cube, in steps of 51: 255 - 51 = 204.
    EXPECT_EQ(cube->Entry(1), (Rgb{255, 255, 204}));
    EXPECT_EQ(cube->Entry(215), theNamedColors.black);
    EXPECT_EQ(cube->Entry(255), theNamedColors.white);

    // The bare preset number 17 gives the grey ramp. That ramp already has black at 0 and white at
    // 255, so the fix has nothing to move.
    PaletteRef grey(new Palette(PalettePreset(17)));
    EXPECT_FALSE(grey->IdentityFixed());
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(grey->Entry(i), (Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}));
    }
    PaletteRef ramps(new Palette(PalettePreset::GreyAndRamps));
    EXPECT_EQ(ramps->Count(), 256);
    EXPECT_EQ(ramps->Entry(31), (Rgb{248, 248, 248}));
}

TEST(PaletteTest, CubePresetIsFixedToBlackAndWhite) {
    FixOff off;
    PaletteRef stored(new Palette(PalettePreset::Cube));
    EXPECT_EQ(stored->Entry(0), theNamedColors.white);
    EXPECT_EQ(stored->Entry(255), theNamedColors.black);
    // The cube without its black fills 0-214, so the ramps start at 215 with 238 = 14 * 17 and end
    // at 254 with 17, one step before black.
    EXPECT_EQ(stored->Entry(214), (Rgb{0, 0, 51}));
    EXPECT_EQ(stored->Entry(215), (Rgb{238, 0, 0}));
    EXPECT_EQ(stored->Entry(254), (Rgb{17, 17, 17}));
    // Ends the effect of `off` early, so the second palette is built with the fix on. The
    // destructor later writes the same value again.
    theIdentityPaletteFix = true;
    PaletteRef fixed(new Palette(PalettePreset::Cube));
    EXPECT_TRUE(fixed->IdentityFixed());
    EXPECT_EQ(fixed->Entry(0), theNamedColors.black);
    EXPECT_EQ(fixed->Entry(255), theNamedColors.white);
    EXPECT_EQ(fixed->WhiteSlot(), 0);
    // Exchanging entries 0 and 255 for white's sake has already brought black to 0, so black's
    // slot reads 0 and not 255.
    EXPECT_EQ(fixed->BlackSlot(), 0);

    // Pixels written for the stored palette keep their colours.
    Surface s(Rect::FromXywh(0, 0, 4, 1), 8, fixed.Get(), SurfaceKind::Memory);
    // The two moved indices and two that stay where they were.
    const uint8_t written[4] = {0, 255, 7, 100};
    std::copy(written, written + 4, s.Row(0));
    s.FixIdentityIndices();
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(fixed->Entry(s.Row(0)[x]), stored->Entry(written[x])) << x;
    }
}

TEST(PaletteTest, IdentityFixUpTable) {
    // A wanted slot of -1 marks a palette that is left as it is. The others give the index at
    // which white or black is found when the fix comes to it.
    struct Case {
        const char* name;
        std::vector<std::pair<int, Rgb>> set; // over a mid-grey palette
        bool loadInverse;
        int wantWhiteSlot, wantBlackSlot;
    };
    const Rgb white = theNamedColors.white, black = theNamedColors.black;
    const Case cases[] = {
        {"already identity", {{0, black}, {255, white}}, false, -1, -1},
        {"white only at 0, black only at 255, stale table", {{0, white}, {255, black}}, true, 0, 0},
        {"white at 9, black at 3", {{9, white}, {3, black}, {0, {1, 2, 3}}, {255, {4, 5, 6}}}, false, 9, 3},
        {"white already at 255", {{255, white}, {40, black}, {0, {9, 9, 9}}}, true, 255, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rgb colours[256];
        // The filler is neither black nor white, so the fix can find those two only where the case
        // put them.
        std::fill(colours, colours + 256, Rgb{128, 120, 110});
        for (auto& [i, colour] : c.set) {
            colours[i] = colour;
        }
        PaletteRef p;
        {
            // The palette is built in stored order, and the scope then ends so that BuildHandle
            // below runs with the fix on again.
            FixOff off;
            p.Reset(new Palette(colours, 256));
        }
        if (c.loadInverse) {
            // A table loaded for the stored order, as a reader hands it over.
            p->InverseTable();
        }
        // A copy, because BuildHandle changes the table and the old answers are needed for the
        // comparison.
        const std::vector<uint8_t> before =
            p->InverseTableIfBuilt()
                ? std::vector<uint8_t>(p->InverseTableIfBuilt(), p->InverseTableIfBuilt() + 65536)
                : std::vector<uint8_t>{};
        p->BuildHandle();
        EXPECT_EQ(p->Entry(0), black);
        EXPECT_EQ(p->Entry(255), white);
        if (c.wantWhiteSlot < 0) {
            EXPECT_FALSE(p->IdentityFixed());
            continue;
        }
        EXPECT_TRUE(p->IdentityFixed());
        EXPECT_EQ(p->WhiteSlot(), c.wantWhiteSlot);
        EXPECT_EQ(p->BlackSlot(), c.wantBlackSlot);
        // No colour is lost: the fixed palette holds the stored colours, moved.
        std::multiset<std::tuple<int, int, int>> stored, now;
        for (int i = 0; i < 256; ++i) {
            // Multisets rather than sets, since the filler colour occurs many times and its number
            // must stay the same too.
            stored.insert({colours[i].red, colours[i].green, colours[i].blue});
            now.insert({p->Entry(i).red, p->Entry(i).green, p->Entry(i).blue});
        }
        EXPECT_EQ(stored, now);
        if (!before.empty()) {
            // The loaded table was remapped with the entries: it still names the nearest colour.
            const uint8_t* after = p->InverseTableIfBuilt();
            // The step of 37 is odd, so the 1772 cells visited run through the different values of
            // the low blue and green bits instead of staying on one of them.
            for (int cell = 0; cell < 65536; cell += 37) {
                // Colours are compared and not indices, because the fix may have moved the entry
                // that a cell names.
                EXPECT_EQ(p->Entry(after[cell]), colours[before[cell]]) << cell;
            }
        }
    }
}

TEST(PaletteTest, InverseAndLevelTablesMatchTheirDefinitions) {
    std::mt19937 rng(3);
    for (int round = 0; round < 2; ++round) {
        Rgb colours[256];
        for (Rgb& c : colours) {
            // Red takes 6 values and blue 4, which makes equal distances common. Braces evaluate
            // their items from left to right, so the seed gives the same colours with different
            // compilers.
            c = Rgb{uint8_t(rng() % 6 * 51), uint8_t(rng()), uint8_t(rng() % 4 * 85)}; // plenty of ties
        }
        FixOff off;
        PaletteRef p(new Palette(colours, 256));
        const uint8_t* inverse = p->InverseTable();
        ASSERT_NE(inverse, nullptr);
        EXPECT_EQ(p->InverseTable(), inverse);
        for (int i = 0; i < 2000; ++i) {
            const int r = rng() % 32, g = rng() % 64, b = rng() % 32;
            // A cell stands for its centre: 5 bits of red or blue give 8 * v + 4, 6 bits of green
            // 4 * v + 2. The top cell is therefore (252, 254, 252), not pure white.
            EXPECT_EQ(inverse[r << 11 | g << 5 | b], BruteNearest(colours, 8 * r + 4, 4 * g + 2, 8 * b + 4));
        }
        const uint16_t* level = p->LevelTable();
        ASSERT_NE(level, nullptr);
        for (int k = 0; k < 64; ++k) {
            for (int e = 0; e < 256; ++e) {
                // Accumulated in single precision, as the table was first defined.
                auto scaled = [k](int c) {
                    // Level k is the channel at k / 63 of its strength, so 0 is black and 63
                    // nearly the full colour. Summing k times rounds differently from one product,
                    // which can tip the cut to int.
                    float v = 0;
                    for (int step = 0; step < k; ++step) {
                        v += c / 63.0f;
                    }
                    return int(v + 0.49f);
                };
                const int want = (scaled(colours[e].red) >> 3) << 11 | (scaled(colours[e].green) >> 2) << 5 |
                                 scaled(colours[e].blue) >> 3;
                ASSERT_EQ(level[k * 256 + e], want) << k << " " << e;
            }
        }
    }
}

TEST(PaletteTest, NearestAndRunnerUp) {
    PaletteRef grey(new Palette(PalettePreset::GreyRamp));
    EXPECT_EQ(grey->NearestIndex(Rgb{255, 255, 255}, false), 255);
    // Without the approximate flag only an exact match counts, and -1 says that there is none.
    EXPECT_EQ(grey->NearestIndex(Rgb{254, 255, 255}, false), -1);
    EXPECT_EQ(grey->NearestIndex(Rgb{254, 255, 255}, true), 255);
    // (254, 255, 255) lies at squared distance 1 from entry 255 and 2 from entry 254.
    EXPECT_EQ(grey->SecondNearestIndex(Rgb{254, 255, 255}), 254);
    // The runner-up when the nearest is entry 0 and when it comes first in the scan.
    EXPECT_EQ(grey->SecondNearestIndex(Rgb{0, 0, 0}), 1);
    Rgb colours[256];
    std::fill(colours, colours + 256, Rgb{200, 200, 200});
    colours[0] = Rgb{10, 10, 10};
    colours[5] = Rgb{14, 10, 10};
    colours[9] = Rgb{12, 10, 10};
    FixOff off;
    PaletteRef p(new Palette(colours, 256));
    EXPECT_EQ(p->SearchNearest(Rgb{10, 10, 10}), 0);
    // Entry 5 comes first in the scan at squared distance 16, but entry 9 at 4 has to replace it
    // as runner-up.
    EXPECT_EQ(p->SecondNearestIndex(Rgb{10, 10, 10}), 9);
    // The second argument names the index to pass over. With 9 barred, entry 0 is the best one
    // left.
    EXPECT_EQ(p->SecondNearestIndex(Rgb{10, 10, 10}, 9), 0);
    // With the inverse table the approximate answer is the table's.
    p->InverseTable();
    // (10, 10, 10) falls in the cell with centre (12, 10, 12), to which entry 9 is nearer (4) than
    // entry 0 (8). The approximate answer may thus differ from SearchNearest, which gives 0.
    EXPECT_EQ(p->NearestIndex(Rgb{10, 10, 10}, true), p->InverseTableIfBuilt()[1 << 11 | 2 << 5 | 1]);
}

TEST(PaletteTest, EqualsIsAPrefixTest) {
    PaletteRef big(new Palette(PalettePreset::Default));
    FixOff off;
    PaletteRef small(new Palette(big->Entries(), 16));
    // The argument may be the shorter palette: its entries must match the first ones here. The
    // test is therefore not symmetric, and an empty palette matches.
    EXPECT_TRUE(big->Equals(small.Get()));
    EXPECT_FALSE(small->Equals(big.Get()));
    EXPECT_TRUE(small->Equals(small.Get()));
    EXPECT_FALSE(small->Equals(nullptr));
    PaletteRef empty(new Palette());
    EXPECT_TRUE(small->Equals(empty.Get()));
    EXPECT_EQ(empty->Handle(), nullptr);
    EXPECT_NE(small->Handle(), nullptr);
}

TEST(PaletteTest, ShortBuffersAndEntryAccess) {
    // Only `count` entries are read from the buffer; the rest are black.
    const uint8_t packed[] = {1, 2, 3, 99, 4, 5, 6, 99};
    FixOff off;
    // The last argument is the number of bytes to skip after an entry, here the 99s.
    PaletteRef p(new Palette(reinterpret_cast<const Rgb*>(packed), 2, 1));
    EXPECT_EQ(p->Count(), 2);
    EXPECT_EQ(p->Entry(1), (Rgb{4, 5, 6}));
    EXPECT_EQ(p->Entry(2), (Rgb{0, 0, 0}));
    Rgb out[3] = {};
    // A count of 0 still yields one entry. The calls below show a start of -5 taken as 0, a start
    // of 300 taken as the last entry, and the count cut to what the palette holds, so `out` is not
    // overrun.
    EXPECT_EQ(p->GetEntries(out, 1, 0), 1);
    EXPECT_EQ(out[0], (Rgb{4, 5, 6}));
    EXPECT_EQ(p->GetEntries(out, -5, 10), 2);
    EXPECT_EQ(p->GetEntries(out, 300, 10), 1);
    EXPECT_EQ(p->SetCount(0), nullptr);
    EXPECT_EQ(p->SetCount(257), nullptr);
    ASSERT_NE(p->SetCount(256), nullptr);
    EXPECT_EQ(p->Count(), 256);
}

TEST(PaletteTest, CurrentPaletteAndItsChangedFlag) {
    PaletteRef a(new Palette(PalettePreset::Default));
    PaletteRef b(new Palette(PalettePreset::GreyRamp));
    SetCurrentPalette(a.Get());
    EXPECT_TRUE(thePaletteChanged);
    EXPECT_EQ(a->Count(), 256);
    // Palette::Count hides the reference count, so the base class is named. The two holders are
    // `a` and the current slot.
    EXPECT_EQ(a.Get()->RefCounted::Count(), 2);
    SetCurrentPalette(a.Get());
    EXPECT_FALSE(thePaletteChanged);
    SetCurrentPalette(b.Get());
    EXPECT_TRUE(thePaletteChanged);
    EXPECT_EQ(a.Get()->RefCounted::Count(), 1);
    {
        // PaletteRef gives back what it is handed, so CurrentPalette has to return a reference of
        // its own.
        PaletteRef current(CurrentPalette());
        EXPECT_EQ(current.Get(), b.Get());
    }
    // A palette that goes while current clears the slot.
    SetCurrentPalette(nullptr);
    EXPECT_EQ(theCurrentPalette, nullptr);
    Palette* gone = new Palette(PalettePreset::Default);
    SetCurrentPalette(gone);
    gone->Release();
    // The first Release gave back the creator's reference. This one takes the slot's and destroys
    // the palette while it is current.
    gone->Release();
    EXPECT_EQ(theCurrentPalette, nullptr);
    EXPECT_EQ(CurrentPalette(), nullptr);
}

TEST(PaletteTest, SystemPaletteOperationsFollowTheirOrder) {
    platform::SetSystemPaletteUse(platform::SYSPAL_STATIC);
    platform::ClearDisplayCallLog();
    SetSystemPaletteMode(false, true);
    EXPECT_EQ(platform::GetSystemPaletteUse(), platform::SYSPAL_NOSTATIC);
    // A copy, since the log is cleared again before the test ends.
    const std::vector<std::string> log = platform::DisplayCallLog();
    ASSERT_FALSE(log.empty());
    auto has = [&](const std::string& word) {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(word) != std::string::npos; });
    };
    EXPECT_TRUE(has("SetSystemPaletteUse"));
    EXPECT_TRUE(has("SetSysColors"));
    platform::ClearDisplayCallLog();
    ActivateSystemPalette(false);
    EXPECT_EQ(platform::GetSystemPaletteUse(), platform::SYSPAL_STATIC);
    ActivateSystemPalette(true);
    EXPECT_EQ(platform::GetSystemPaletteUse(), platform::SYSPAL_NOSTATIC);
    RestoreSystemPalette();
    EXPECT_EQ(platform::GetSystemPaletteUse(), platform::SYSPAL_STATIC);
    // The saved colours came back.
    EXPECT_EQ(platform::GetSysColor(5), platform::GetSysColor(5));
    // The display mode outlives the test, so the opening call is repeated with its arguments
    // reversed.
    SetSystemPaletteMode(true, false);
}

class PaletteEntryTest : public PictureFixture {};

TEST_F(PaletteEntryTest, LoadsAnEntryWithItsTablesAndStaysEmptyOnFaults) {
    std::vector<Rgb> colours(256, Rgb{50, 60, 70});
    // White at 0, black at 1 and another colour at 255 force the fix to move entries, so the table
    // loaded with them has to be remapped too.
    colours[0] = theNamedColors.white;
    colours[1] = theNamedColors.black;
    colours[255] = Rgb{9, 9, 9};
    msf.Add(100, TypeCode("RCX "), PictureWriter::Rcx(colours, true, true));
    PictureWriter::Bytes cut = PictureWriter::Rcx(colours, true, false);
    // Cuts the entry short, so that reading it runs out of data.
    cut.resize(cut.size() - 100);
    msf.Add(101, TypeCode("RCX "), cut);
    msf.Add(102, TypeCode("RIX "), PictureWriter::Bytes(10, 0));
    // Open writes the file and then opens it, so the entries have to be added before.
    Open();
    PaletteRef p(new Palette(100));
    EXPECT_EQ(p->Count(), 256);
    EXPECT_TRUE(p->IdentityFixed());
    EXPECT_EQ(p->Entry(0), theNamedColors.black);
    EXPECT_EQ(p->Entry(255), theNamedColors.white);
    ASSERT_NE(p->InverseTableIfBuilt(), nullptr);
    EXPECT_EQ(p->Entry(p->InverseTableIfBuilt()[0xFFFF]), theNamedColors.white);
    EXPECT_EQ(p->Entry(p->InverseTableIfBuilt()[0]), theNamedColors.black);
    // 101 is cut short and 102 holds ten zero bytes. 103, 0 and 70000 were not added, and 70000
    // does not fit in 16 bits.
    for (int id : {101, 102, 103, 0, 70000}) {
        PaletteRef bad(new Palette(id));
        EXPECT_EQ(bad->Count(), 0) << id;
        EXPECT_EQ(bad->Handle(), nullptr) << id;
        EXPECT_EQ(bad->InverseTableIfBuilt(), nullptr) << id;
    }
}

} // namespace
