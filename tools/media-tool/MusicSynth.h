#pragma once

#include <cstdint>
#include <vector>

// A short piece of loop music: a pad, an arpeggio and a bass line over a chord progression. Notes
// that ring past the end are mixed back in at the start, so the loop has no seam.
struct MusicSynth {
    int rate = 44100;
    int key = 0; // semitones above C
    bool minor = false;
    int bars = 8;            // of four beats
    double seconds = 16;     // the loop's length; sets the tempo
    int pattern = 0;         // arpeggio shape, 0..3
    double brightness = 0.5; // 0 soft .. 1 bright plucks
    uint32_t seed = 1;

    // Interleaved stereo, 16-bit, peaks at about -3 dBFS.
    std::vector<int16_t> Render() const;
};
