// The mixer's output for sounds that sox made, against sox's own conversion of the same files to
// the game's output format (22050 Hz, 8-bit unsigned, mono, no dither). The mixer truncates where
// sox rounds, takes the left channel where sox is told to, and steps to the nearest sample where
// sox filters, so each case has a tolerance that those differences explain.
#include "PlaybackFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Repeatable mode: the same dither on every run.
bool Sox(const std::string& args) {
    return std::system(("sox -R " + args + " 2>/dev/null").c_str()) == 0;
}

struct Case {
    const char* name;
    uint16_t id;
    const char* reference; // sox effects and options that make the reference from the source
    int tolerance;         // largest difference of one sample
    int edge;              // frames at either end left out (the resampler's filter settles there)
};

class SoundConformanceTest : public SoundOutputFixture, public testing::WithParamInterface<Case> {};

TEST_P(SoundConformanceTest, MixerOutputFollowsSox) {
    ASSERT_EQ(std::system("sox --version > /dev/null 2>&1"), 0) << "sox is needed: install the sox package";
    const Case& c = GetParam();
    TempFolder dir;
    auto path = [&](const char* name) { return "'" + dir.PathOf(name) + "'"; };
    // Half a second of sine each: 16-bit mono at the output rate, 8-bit at half of it, and 16-bit
    // stereo at twice it (larger than the preload limit, so it is read while it plays).
    ASSERT_TRUE(Sox("-n -r 22050 -b 16 -e signed -c 1 " + path("a.wav") + " synth 0.5 sine 300 vol 0.5"));
    ASSERT_TRUE(Sox("-n -r 11025 -b 8 -e unsigned -c 1 " + path("b.wav") + " synth 0.5 sine 200 vol 0.5"));
    ASSERT_TRUE(Sox("-n -r 44100 -b 16 -e signed -c 2 " + path("c.wav") + " synth 0.5 sine 250 vol 0.5"));
    ASSERT_TRUE(Sox(path("b.wav") + " -t raw " + path("b.raw")));
    const Bytes bRaw = ReadFile(dir.PathOf("b.raw"));
    ASSERT_FALSE(bRaw.empty());

    const char* sources[] = {"a.wav", "b.wav", "c.wav", "b.wav"};
    const char* source = sources[c.id - 1];
    ASSERT_TRUE(Sox(path(source) + " -t raw -r 22050 -b 8 -e unsigned -c 1 -D " + path("ref.raw") + " " +
                    c.reference));
    const Bytes reference = ReadFile(dir.PathOf("ref.raw"));
    ASSERT_GT(reference.size(), 10000u);

    StartSound(MsfWriter()
                   .Add(1, TypeCode("WAVE"), ReadFile(dir.PathOf("a.wav")))
                   .Add(2, TypeCode("WAVE"), ReadFile(dir.PathOf("b.wav")))
                   .Add(3, TypeCode("WAVE"), ReadFile(dir.PathOf("c.wav")))
                   .Add(4, TypeCode("RSX "), SoundWriter::Rsx(11025, 8, 1, bRaw)));
    RefPtr<SoundResource> sound(new SoundResource(c.id));
    ASSERT_EQ(sound->loadFailed, 0);
    ASSERT_NE(sound->reader, nullptr) << "sox's file does not parse";
    PlayTogether({sound.Get()});
    PlayBuffers(16);
    ASSERT_TRUE(WaitFor([&] { return mixer->CountChannels() == 0; }));

    const Bytes captured = Headless().Captured();
    const auto firstSound =
        std::find_if(captured.begin(), captured.end(), [](uint8_t b) { return b != 0x80; }) -
        captured.begin();
    // The sound starts on a buffer; a sine starts near silence, so take the buffer it was found in.
    const size_t start = static_cast<size_t>(firstSound) / 1024 * 1024;
    ASSERT_GE(captured.size(), start + reference.size());
    int worst = 0;
    long total = 0;
    for (size_t i = c.edge; i + c.edge < reference.size(); ++i) {
        const int d = std::abs(int(captured[start + i]) - int(reference[i]));
        worst = std::max(worst, d);
        total += d;
    }
    RecordProperty("worst", worst);
    RecordProperty("mean_x1000", static_cast<int>(total * 1000 / long(reference.size())));
    EXPECT_LE(worst, c.tolerance);
    EXPECT_LT(double(total) / double(reference.size()), c.tolerance / 2.0 + 0.5);
    // After the sound, silence.
    for (size_t i = start + reference.size() + 4; i < captured.size(); ++i) {
        ASSERT_EQ(captured[i], 0x80) << i - start;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, SoundConformanceTest,
    testing::Values(
        // Same rate, 16 bits to 8: truncation against rounding.
        Case{"Wave16BitMono", 1, "", 1, 0},
        // A source at half the rate: each sample held for two frames against sox's interpolation; a
        // 200 Hz sine of 64 steps moves up to 7.3 between source samples, half of it plus rounding.
        Case{"Wave8BitHalfRate", 2, "", 6, 16}, Case{"Rsx8BitHalfRate", 4, "", 6, 16},
        // A stereo source at twice the rate: every second frame's left sample against sox's low-pass.
        Case{"Wave16BitStereoTwiceTheRate", 3, "remix 1", 2, 16}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
