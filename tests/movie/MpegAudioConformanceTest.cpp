// Our decoder against mpg123 on streams that lame, twolame and ffmpeg encode at test time, and a table
// of damaged streams that must decode without harm and recover.
#include "movie/audio/Filterbank.h"
#include "movie/audio/MpegAudioFileDecoder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFrame = MpegAudioFileDecoder::FrameSamples;

bool RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string MissingTools() {
    static const char* const probes[][2] = {{"sox", "sox --version"},
                                             {"lame", "lame --version"},
                                             {"twolame", "command -v twolame"},
                                             {"ffmpeg", "ffmpeg -version"},
                                             {"mpg123", "mpg123 --version"}};
    std::string missing;
    for (const auto& p : probes) {
        if (!RunTool(p[1])) {
            missing += std::string(" ") + p[0];
        }
    }
    return missing;
}

std::string Replace(std::string text, const std::string& token, const std::string& value) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
    return text;
}

std::vector<float> ReadFloats(const std::vector<uint8_t>& bytes) {
    std::vector<float> v(bytes.size() / 4);
    if (!v.empty()) {
        std::memcpy(v.data(), bytes.data(), v.size() * 4);
    }
    return v;
}

struct Decoded {
    std::vector<int16_t> pcm;
    std::vector<float> sums;
    int channels = 0;
    int rate = 0;
    bool ok = false;
};

Decoded DecodeBytes(const std::vector<uint8_t>& bytes) {
    Decoded d;
    d.ok = DecodeMpegAudio(bytes.data(), bytes.size(), &d.pcm, &d.sums, &d.channels, &d.rate);
    return d;
}

class MpegAudioConformance : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        missing = new std::string(MissingTools());
        folder = new TempFolder;
        if (!missing->empty()) {
            return;
        }
        // Noise exercises every code table; the tone and the silence give the encoders block switches.
        std::string s44 = folder->PathOf("s44.wav");
        RunTool("sox -n -r 44100 -c 2 " + folder->PathOf("noise.wav") + " synth 1.2 pinknoise gain -8");
        RunTool("sox -n -r 44100 -c 2 " + folder->PathOf("tone.wav") + " synth 0.4 sine 300 sine 3000 gain -4");
        RunTool("sox -n -r 44100 -c 2 " + folder->PathOf("gap.wav") + " trim 0 0.1");
        RunTool("sox " + folder->PathOf("noise.wav") + " " + folder->PathOf("gap.wav") + " " +
            folder->PathOf("tone.wav") + " " + s44);
        RunTool("sox " + s44 + " -c 1 " + folder->PathOf("m44.wav"));
        RunTool("sox " + s44 + " -r 32000 " + folder->PathOf("s32.wav"));
        RunTool("sox " + s44 + " -r 48000 " + folder->PathOf("s48.wav"));
    }
    static void TearDownTestSuite() {
        delete folder;
        delete missing;
    }
    void SetUp() override {
        ASSERT_TRUE(missing->empty()) << "reference tools missing:" << *missing
                                      << " (install them with scripts/setup.sh)";
    }

    // Encodes with a command in which S44, M44, S32, S48 name the sources and OUT the result.
    static std::vector<uint8_t> Encode(const std::string& command, const std::string& name) {
        std::string c = command;
        for (const char* s : {"S44", "M44", "S32", "S48"}) {
            c = Replace(c, s, folder->PathOf(std::string(s) == "S44" ? "s44.wav"
                                              : std::string(s) == "M44" ? "m44.wav"
                                              : std::string(s) == "S32" ? "s32.wav"
                                                                        : "s48.wav"));
        }
        c = Replace(c, "OUT", folder->PathOf(name));
        EXPECT_TRUE(RunTool(c)) << c;
        return folder->ReadBytes(name);
    }

    static std::vector<float> Reference(const std::vector<uint8_t>& bytes, const std::string& name) {
        folder->WriteBytes(name, bytes);
        std::string out = folder->PathOf(name + ".f32");
        EXPECT_TRUE(RunTool("mpg123 -q -e f32 --no-gapless -O " + out + " " + folder->PathOf(name)));
        return ReadFloats(folder->ReadBytes(name + ".f32"));
    }

    static std::string* missing;
    static TempFolder* folder;
};

std::string* MpegAudioConformance::missing = nullptr;
TempFolder* MpegAudioConformance::folder = nullptr;

struct Accuracy {
    double maxLsb = 0;
    double rmsLsb = 0;
    double maxPcm = 0;
    double exact = 1;
    size_t compared = 0;
};

// From the third frame on, our sums against mpg123's floats, and our PCM against mpg123's floats put
// through the same rounding rule.
Accuracy Compare(const Decoded& ours, const std::vector<float>& ref) {
    Accuracy a;
    size_t n = std::min(ours.sums.size(), ref.size());
    size_t from = size_t(2 * kFrame * std::max(ours.channels, 1));
    double squares = 0;
    size_t exact = 0;
    for (size_t i = from; i < n; ++i) {
        double d = std::fabs(double(ours.sums[i]) - ref[i]) * 32768.0;
        a.maxLsb = std::max(a.maxLsb, d);
        squares += d * d;
        int p = std::abs(ours.pcm[i] - SynthesisFilterbank::ToPcm(ref[i]));
        a.maxPcm = std::max(a.maxPcm, double(p));
        exact += p == 0;
    }
    a.compared = n > from ? n - from : 0;
    if (a.compared) {
        a.rmsLsb = std::sqrt(squares / double(a.compared));
        a.exact = double(exact) / double(a.compared);
    }
    return a;
}

struct EncoderCase {
    const char* name;
    const char* command;
    int channels;
    int rate;
};

const EncoderCase kEncoderCases[] = {
    {"lame_joint_128", "lame -t --quiet -m j -b 128 S44 OUT", 2, 44100},
    {"lame_stereo_192", "lame -t --quiet -m s -b 192 S44 OUT", 2, 44100},
    {"lame_mono_64", "lame -t --quiet -m m -b 64 M44 OUT", 1, 44100},
    {"lame_dual_160", "lame -t --quiet -m d -b 160 S44 OUT", 2, 44100},
    {"lame_forced_ms_128", "lame -t --quiet -m f -b 128 S44 OUT", 2, 44100},
    {"lame_crc_112", "lame -t --quiet -p -m j -b 112 S44 OUT", 2, 44100},
    {"lame_vbr", "lame -t --quiet -V 2 S44 OUT", 2, 44100},
    {"lame_32k", "lame -t --quiet -m j -b 96 S32 OUT", 2, 32000},
    {"lame_48k_320", "lame -t --quiet -m s -b 320 S48 OUT", 2, 48000},
    {"twolame_stereo_192", "twolame --quiet -m s -b 192 S44 OUT", 2, 44100},
    {"twolame_joint_160", "twolame --quiet -m j -b 160 S44 OUT", 2, 44100},
    {"twolame_dual_256", "twolame --quiet -m d -b 256 S44 OUT", 2, 44100},
    {"twolame_mono_96", "twolame --quiet -m m -b 96 M44 OUT", 1, 44100},
    {"twolame_mono_32", "twolame --quiet -m m -b 32 M44 OUT", 1, 44100},
    {"twolame_crc_224", "twolame --quiet -p -m s -b 224 S44 OUT", 2, 44100},
    {"twolame_ancillary", "twolame --quiet -E -m s -b 160 S44 OUT", 2, 44100},
    {"twolame_64_sblimit8", "twolame --quiet -m s -b 64 S44 OUT", 2, 44100},
    {"twolame_64_32k_sblimit12", "twolame --quiet -m s -b 64 S32 OUT", 2, 32000},
    {"twolame_48k_384", "twolame --quiet -m j -b 384 S48 OUT", 2, 48000},
    {"ffmpeg_mp2_stereo", "ffmpeg -loglevel error -y -i S44 -c:a mp2 -b:a 192k -f mp2 OUT", 2, 44100},
    {"ffmpeg_mp2_mono", "ffmpeg -loglevel error -y -i M44 -c:a mp2 -b:a 96k -f mp2 OUT", 1, 44100},
    {"ffmpeg_mp3", "ffmpeg -loglevel error -y -i S44 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 OUT",
     2, 44100},
};

void ExpectAccurate(const Decoded& ours, const std::vector<float>& ref, const char* name) {
    ASSERT_TRUE(ours.ok) << name;
    EXPECT_EQ(ours.sums.size(), ref.size()) << name;
    Accuracy a = Compare(ours, ref);
    EXPECT_GT(a.compared, size_t(10 * kFrame)) << name;
    EXPECT_LE(a.maxLsb, 0.5) << name;
    EXPECT_LE(a.rmsLsb, 0.05) << name;
    EXPECT_LE(a.maxPcm, 1.0) << name;
    // mpg123 computes in single precision (RMS 0.004 LSB from our double sums on Layer III), so the
    // samples whose value lies that close to a rounding boundary may round the other way.
    EXPECT_GE(a.exact, 0.998) << name;
}

TEST_F(MpegAudioConformance, EncodedStreamsMatchTheReferenceDecoder) {
    for (const EncoderCase& c : kEncoderCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = Encode(c.command, std::string(c.name) + ".mpa");
        ASSERT_FALSE(bytes.empty());
        Decoded ours = DecodeBytes(bytes);
        EXPECT_EQ(ours.channels, c.channels);
        EXPECT_EQ(ours.rate, c.rate);
        ExpectAccurate(ours, Reference(bytes, c.name), c.name);
    }
}

// A rise of sblimit from 8 to 30 within one mode, and a change of sampling rate within one mode (the
// Layer III bands follow the rate).
TEST_F(MpegAudioConformance, SplicedStreamsDecodeAcrossTheJoin) {
    std::vector<uint8_t> low = Encode("twolame --quiet -m s -b 64 S44 OUT", "low.mp2");
    std::vector<uint8_t> high = Encode("twolame --quiet -m s -b 192 S44 OUT", "high.mp2");
    std::vector<uint8_t> spliced = low;
    spliced.insert(spliced.end(), high.begin(), high.end());
    ExpectAccurate(DecodeBytes(spliced), Reference(spliced, "spliced.mp2"), "layer II 64k + 192k");

    // mpg123 stops at a change of rate, so the second half is held to our own decode of its file: equal
    // once the join's overlap and synthesis history have passed.
    std::vector<uint8_t> a = Encode("lame -t --quiet -m s -b 128 S44 OUT", "a.mp3");
    std::vector<uint8_t> b = Encode("lame -t --quiet -m s -b 128 S48 OUT", "b.mp3");
    std::vector<uint8_t> rates = a;
    rates.insert(rates.end(), b.begin(), b.end());
    Decoded first = DecodeBytes(a), second = DecodeBytes(b), both = DecodeBytes(rates);
    ASSERT_EQ(both.pcm.size(), first.pcm.size() + second.pcm.size());
    size_t settle = 2 * kFrame * 2;
    ASSERT_GT(second.pcm.size(), settle);
    EXPECT_TRUE(std::equal(second.pcm.begin() + settle, second.pcm.end(),
                           both.pcm.begin() + first.pcm.size() + settle));
}

} // namespace
