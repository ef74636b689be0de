/*
 * Synthesises a loop by adding notes into a circular stereo buffer. For each bar, Render places a
 * sustained chord, two bass notes and a run of plucked eighths, then scales the sum by its peak to
 * 16 bits. One Random passes through the plucks in turn, so adding, dropping or reordering plucks
 * changes the noise of those that follow.
 */
#include "tools/media-tool/MusicSynth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Mix {
    std::vector<float> left, right;
    size_t frames;
    explicit Mix(size_t n) : left(n, 0.0f), right(n, 0.0f), frames(n) {}
    // Positions past the end wrap to the start, which folds ringing tails into the loop; frames
    // must not be 0. Pan runs from 0, left, to 1, right.
    void Add(size_t at, float value, float pan) {
        const size_t i = at % frames;
        left[i] += value * (1.0f - pan);
        right[i] += value * pan;
    }
};

double Frequency(int midiNote) {
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

// A deterministic generator, so that two builds give the same music.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return state >> 8;
    }
    float Unit() { return float(Next() & 0xFFFF) / 32768.0f - 1.0f; }
};

// Plucked string (Karplus-Strong): a noise burst through a damped delay line.
void Pluck(Mix& mix, size_t start, double frequency, double seconds, float level, float pan,
           double brightness, Random& random, int rate) {
    // The delay is a whole number of samples, so pitch is slightly rounded: 44100 / 440 = 100.2
    // becomes 100.
    const size_t period = std::max<size_t>(2, size_t(std::lround(rate / frequency)));
    std::vector<float> line(period);
    for (float& v : line) {
        v = random.Unit();
    }
    const float damping = float(0.4 + 0.1 * brightness);
    const size_t length = size_t(seconds * rate);
    float previous = 0;
    for (size_t n = 0; n < length; ++n) {
        const size_t i = n % period;
        const float out = line[i];
        // The two weights sum to 1, so the factor 0.996 makes the string lose energy on each pass.
        line[i] = 0.996f * (damping * out + (1 - damping) * previous);
        previous = out;
        // The last 2000 samples fade out to avoid a click. Adding to n, not subtracting from
        // length, keeps the unsigned arithmetic from wrapping on short notes.
        const float fade = n + 2000 > length ? float(length - n) / 2000.0f : 1.0f;
        mix.Add(start + n, out * level * fade, pan);
    }
}

// Adds a sine or triangle note with a linear attack, an exponential decay and a 1000-sample fade
// at the end.
void Tone(Mix& mix, size_t start, double frequency, double seconds, double attack, float level, float pan,
          int rate, bool triangle) {
    const size_t length = size_t(seconds * rate);
    const size_t rise = std::max<size_t>(1, size_t(attack * rate));
    for (size_t n = 0; n < length; ++n) {
        double envelope = n < rise ? double(n) / rise : std::exp(-3.0 * double(n - rise) / double(length));
        if (n + 1000 > length) {
            envelope *= double(length - n) / 1000.0;
        }
        const double phase = 2 * kPi * frequency * double(n) / rate;
        // asin(sin(phase)) folds the phase into a triangle between -pi / 2 and pi / 2, which 2 /
        // pi scales to -1..1.
        const double wave = triangle ? 2 / kPi * std::asin(std::sin(phase)) : std::sin(phase);
        mix.Add(start + n, float(wave * envelope) * level, pan);
    }
}

} // namespace

std::vector<int16_t> MusicSynth::Render() const {
    const size_t frames = size_t(seconds * rate);
    Mix mix(frames);
    Random random{seed * 2654435761u + 1};
    // Scale degrees of the progressions (0-based), one chord a bar.
    static const int kMajor[4][4] = {{0, 5, 3, 4}, {0, 3, 4, 0}, {0, 4, 5, 3}, {5, 3, 0, 4}};
    static const int kMinor[4][4] = {{0, 5, 2, 6}, {0, 3, 6, 4}, {0, 6, 5, 4}, {0, 3, 4, 0}};
    static const int kMajorScale[7] = {0, 2, 4, 5, 7, 9, 11};
    static const int kMinorScale[7] = {0, 2, 3, 5, 7, 8, 10};
    const int* scale = minor ? kMinorScale : kMajorScale;
    const int(*progression)[4] = minor ? kMinor : kMajor;
    // The seed picks the chords as well as the noise: seeds 1 and 5 share a progression but pluck
    // differently.
    const int* chords = progression[seed % 4];
    const double bar = seconds / bars;
    const double beat = bar / 4;
    // Degrees outside 0..6 carry into other octaves. In C major, degree 8 at octave 1 gives d = 1
    // and 48 + 12 * 2 + 2 = 74.
    auto note = [&](int degree, int octave) {
        const int d = ((degree % 7) + 7) % 7;
        return 48 + key + 12 * (octave + (degree - d) / 7) + scale[d];
    };
    static const int kPatterns[4][8] = {{0, 1, 2, 3, 2, 1, 0, 1},
                                        {0, 2, 1, 3, 0, 2, 1, 3},
                                        {0, 1, 2, 1, 3, 2, 1, 2},
                                        {3, 2, 1, 0, 1, 2, 3, 2}};
    for (int b = 0; b < bars; ++b) {
        const int root = chords[b % 4];
        // Computed from the bar number, not accumulated, so rounding does not drift over the loop.
        const size_t barStart = size_t(b * bar * rate);
        // Root, third, fifth and octave in scale steps; the chord uses the first three, the plucks
        // all four.
        const int triad[4] = {root, root + 2, root + 4, root + 7};
        for (int v = 0; v < 3; ++v) {
            // Lasting 1.1 bars, each chord overlaps the next, and the last bar's overlaps the
            // first through the wrap.
            Tone(mix, barStart, Frequency(note(triad[v], 1)), bar * 1.1, bar * 0.3, 0.05f, 0.3f + 0.2f * v,
                 rate, false);
        }
        for (int beatIndex = 0; beatIndex < 4; beatIndex += 2) {
            Tone(mix, barStart + size_t(beatIndex * beat * rate), Frequency(note(root, 0) - 12), beat * 1.8,
                 0.01, 0.22f, 0.5f, rate, true);
        }
        for (int step = 0; step < 8; ++step) {
            if ((b % 4 == 3) && step == 7) {
                continue; // a breath before the progression turns over
            }
            const int tone = kPatterns[pattern % 4][step];
            // The second half of each odd-numbered bar plays an octave higher.
            const int pitch = note(triad[tone], 2) + ((b & 1) && step >= 4 ? 12 : 0);
            const float pan = 0.25f + 0.5f * float(step % 4) / 3.0f;
            Pluck(mix, barStart + size_t(step * beat / 2 * rate), Frequency(pitch), beat * 2.5, 0.22f, pan,
                  brightness, random, rate);
        }
    }
    // Starting above zero avoids a division by zero if the mix is silent.
    float peak = 1e-6f;
    for (size_t i = 0; i < frames; ++i) {
        peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    }
    // The loudest sample lands near 23199, so the casts to int16_t below cannot overflow.
    const float gain = 0.708f * 32767.0f / peak; // -3 dBFS
    std::vector<int16_t> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = int16_t(std::lround(mix.left[i] * gain));
        out[2 * i + 1] = int16_t(std::lround(mix.right[i] * gain));
    }
    return out;
}
