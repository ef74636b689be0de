// Damaged multiplexes: every case plays to its end within a bounded number of ticks, without harm
// (the sanitizer builds run this table too), and keeps what the damage did not touch.
#include "platform/Clock.h"
#include "tests/movie/DemuxPlayback.h"
#include "tests/support/SystemStreamWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

// Plays multiplexes with one kind of damage each and checks that playback ends in time and still
// shows enough pictures. The cases start from the same generated movie, and most damage is placed
// relative to pack start codes found by scanning the bytes. The test loop builds a case's bytes,
// writes them to a file, plays it on a fresh test clock and compares the pictures shown with the
// case's least share.
constexpr int kPictures = 75; // 3 s
constexpr int kAudioFrames = 110;
constexpr int kMaxTicks = 1000; // 10 s

std::vector<AccessUnit> Units() {
    return TestMovieUnits(kPictures, kAudioFrames, 90000);
}

Bytes Mux(const MultiplexOptions& o = MultiplexOptions()) {
    return Multiplex(Units(), o);
}

// Offsets of the pack start codes.
std::vector<size_t> Packs(const Bytes& b) {
    std::vector<size_t> at;
    // Written as an addition because size() - 3 would wrap around for fewer than four bytes.
    for (size_t i = 0; i + 3 < b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xBA) {
            at.push_back(i);
        }
    }
    return at;
}

// Works on its own copy, so the shared clean multiplex stays intact. The filler 0x5A is neither 0
// nor 1 and so cannot form part of a start code prefix.
Bytes Inserted(Bytes b, size_t at, size_t n) {
    b.insert(b.begin() + long(at), n, 0x5A);
    return b;
}

// The units again, with one packet of each listed stream replaced by a damaged one.
Bytes WithPacket(const std::function<void(SystemStreamWriter&)>& damage) {
    // The damage goes in directly before the middle pack and no clean byte is removed. Anything
    // lost beyond the added packets is therefore the parser's doing, which is why these cases
    // expect all pictures.
    Bytes clean = Mux();
    std::vector<size_t> packs = Packs(clean);
    size_t middle = packs[packs.size() / 2];
    SystemStreamWriter w;
    w.Raw(Bytes(clean.begin(), clean.begin() + long(middle)));
    damage(w);
    w.Raw(Bytes(clean.begin() + long(middle), clean.end()));
    return w.bytes;
}

struct Case {
    const char* name;
    // Builds the bytes when the case is played, not when the table is set up.
    std::function<Bytes()> make;
    // The least share of the pictures that must still be shown.
    double shownShare;
};

TEST(SystemStreamCorruption, DamagedMultiplexesEndWithinBoundedTicks) {
    const Bytes clean = Mux();
    const std::vector<size_t> packs = Packs(clean);
    // A third of the way in, so that good data lies both before and after the damage.
    const size_t third = packs[packs.size() / 3];
    const Case cases[] = {
        {"clean", [&] { return clean; }, 1.0},
        {"1 byte before a pack", [&] { return Inserted(clean, third, 1); }, 1.0},
        {"2 bytes before a pack", [&] { return Inserted(clean, third, 2); }, 1.0},
        {"3 bytes before a pack", [&] { return Inserted(clean, third, 3); }, 1.0},
        {"1 byte inside a packet", [&] { return Inserted(clean, third + 40, 1); }, 0.3},
        {"3 bytes inside a packet", [&] { return Inserted(clean, third + 40, 3); }, 0.3},
        {"4 KB of noise",
         [&] {
             Bytes b = clean;
             Bytes noise(4096);
             for (size_t i = 0; i < noise.size(); ++i) {
                 // Computed from the index, so the noise is the same in every run and a failure
                 // can be repeated.
                 noise[i] = uint8_t((i * 2654435761u) >> 13);
             }
             b.insert(b.begin() + long(third), noise.begin(), noise.end());
             return b;
         },
         0.3},
        {"truncated inside a packet", [&] { return Bytes(clean.begin(), clean.begin() + long(third + 40)); },
         0.2},
        {"truncated inside the first pack", [&] { return Bytes(clean.begin(), clean.begin() + 30); }, 0.0},
        {"packet_length below its header",
         [] {
             return WithPacket([](SystemStreamWriter& w) {
                 // A time stamp header of 5 bytes and 30 bytes of payload make 35; taking off 33
                 // leaves a packet_length of 2, which ends inside the header.
                 w.Packet(0xE0, Bytes(30, 0), {false, 5, -1, 0, -33});
             });
         },
         1.0},
        {"100 stuffing bytes",
         [] {
             return WithPacket([](SystemStreamWriter& w) {
                 // MPEG-1 allows at most 16 stuffing bytes in a packet header.
                 w.Packet(0xC0, Bytes(30, 0), {false, -1, -1, 100, 0});
             });
         },
         1.0},
        {"unlisted streams",
         [] {
             return WithPacket([](SystemStreamWriter& w) {
                 w.Packet(0xE1, Bytes(500, 0x47), {});
                 w.Packet(0xBD, Bytes(500, 0x47), {});
                 w.Packet(0xBF, Bytes(500, 0x47), {});
             });
         },
         1.0},
        {"mux rate 0",
         [] {
             MultiplexOptions o;
             o.muxRate = 0;
             return Mux(o);
         },
         0.9},
        {"a system header in every pack",
         [] {
             MultiplexOptions o;
             o.systemHeaderEveryPack = true;
             return Mux(o);
         },
         1.0},
        {"a damaged first sequence header",
         [] {
             // Width 0: the decoder's start fails, and the next sequence header starts it again.
             Bytes b = Multiplex(TestMovieUnits(kPictures, kAudioFrames, 90000, true), MultiplexOptions());
             // Damages the first sequence header and stops, leaving later ones to recover from.
             for (size_t i = 0; i + 5 < b.size(); ++i) {
                 if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB3) {
                     b[i + 4] = 0;
                     // The 12-bit width ends in the upper half of this byte. The lower half holds
                     // the top bits of the height and is kept: 14 00 F0, which is 320x240, becomes
                     // 00 00 F0.
                     b[i + 5] &= 0x0F;
                     break;
                 }
             }
             return b;
         },
         0.8},
        {"no end code",
         [] {
             MultiplexOptions o;
             o.endCode = false;
             return Mux(o);
         },
         1.0},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScopedTestClock clock;
        folder.WriteBytes("m.mpg", c.make());
        Playback r = PlayMultiplex(folder.PathOf("m.mpg"), kMaxTicks);
        EXPECT_TRUE(r.ended) << "after " << r.ticks << " ticks";
        // The conversion rounds down: a share of 0.3 asks for 22 of the 75 pictures, 0.9 for 67. A
        // share of 0 checks nothing but that playback ends.
        EXPECT_GE(r.shown, int(c.shownShare * kPictures));
    }
}

} // namespace
