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

// Samples per channel in one frame, so a stereo frame gives 2 * kFrame interleaved values.
constexpr int kFrame = MpegAudioFileDecoder::FrameSamples;

// Success is an exit status of 0. The output of the tool is discarded, so a caller that needs a
// message has to print the command itself.
bool RunTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Gives the names of the tools that did not answer, each after a space, or an empty string when
// all are there.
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
    // The search goes on behind the inserted value, so a value that contains the token is not
    // replaced again. The token must not be empty, as an empty one matches at every position.
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
    return text;
}

std::vector<float> ReadFloats(const std::vector<uint8_t>& bytes) {
    // Whole floats only: 10 bytes give 2 values and the last 2 bytes are dropped.
    std::vector<float> v(bytes.size() / 4);
    // The data pointer of an empty vector may be null, which memcpy must not be given.
    if (!v.empty()) {
        std::memcpy(v.data(), bytes.data(), v.size() * 4);
    }
    return v;
}

// sums holds the samples before rounding, with 1.0 as full scale, and pcm the rounded ones. Both
// use the same index for the same sample.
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

// The tools are probed and the sources made once for the whole suite; each test then encodes from
// those files into the shared folder.
class MpegAudioConformance : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both objects are created before the early return, since SetUp reads missing and the
        // teardown deletes both even when no source was made.
        missing = new std::string(MissingTools());
        folder = new TempFolder;
        if (!missing->empty()) {
            return;
        }
        // Noise exercises every code table; the tone and the silence give the encoders block switches.
        std::string s44 = folder->PathOf("s44.wav");
        RunTool("sox -n -r 44100 -c 2 " + folder->PathOf("noise.wav") + " synth 1.2 pinknoise gain -8");
        RunTool("sox -n -r 44100 -c 2 " + folder->PathOf("tone.wav") +
                " synth 0.4 sine 300 sine 3000 gain -4");
        RunTool("sox -n -r 44100 -c 2 " + folder->PathOf("gap.wav") + " trim 0 0.1");
        // Given several inputs, sox joins them: 1.2 s of noise, 0.1 s of silence and 0.4 s of tone
        // make 1.7 s, about 65 frames at 44100 Hz.
        RunTool("sox " + folder->PathOf("noise.wav") + " " + folder->PathOf("gap.wav") + " " +
                folder->PathOf("tone.wav") + " " + s44);
        // The mono, 32 kHz and 48 kHz sources are derived from the joined file, so this has to
        // come after it and all encoders work on the same sound.
        RunTool("sox " + s44 + " -c 1 " + folder->PathOf("m44.wav"));
        RunTool("sox " + s44 + " -r 32000 " + folder->PathOf("s32.wav"));
        RunTool("sox " + s44 + " -r 48000 " + folder->PathOf("s48.wav"));
    }
    static void TearDownTestSuite() {
        delete folder;
        delete missing;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its sources.
        ASSERT_TRUE(missing->empty())
            << "reference tools missing:" << *missing << " (install them with scripts/setup.sh)";
    }

    // Encodes with a command in which S44, M44, S32, S48 name the sources and OUT the result.
    static std::vector<uint8_t> Encode(const std::string& command, const std::string& name) {
        std::string c = command;
        // The placeholders are upper case and the file names lower case, so an inserted name is
        // not taken for a placeholder in a later round.
        for (const char* s : {"S44", "M44", "S32", "S48"}) {
            c = Replace(c, s,
                        folder->PathOf(std::string(s) == "S44"   ? "s44.wav"
                                       : std::string(s) == "M44" ? "m44.wav"
                                       : std::string(s) == "S32" ? "s32.wav"
                                                                 : "s48.wav"));
        }
        c = Replace(c, "OUT", folder->PathOf(name));
        // ASSERT can only be used in functions that return nothing. A failed encoder is therefore
        // noted here and the caller still gets whatever bytes the file holds.
        EXPECT_TRUE(RunTool(c)) << c;
        return folder->ReadBytes(name);
    }

    // Lets mpg123 decode the same bytes to raw 32-bit floats. With --no-gapless it does not trim
    // the encoder's delay and padding, so its samples stay index for index in step with ours. The
    // name must differ from that of a file still needed, as it is overwritten.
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

// The differences are in steps of 16-bit output. With nothing compared, the defaults describe a
// perfect match, so a caller has to look at compared as well.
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
    // The shorter length bounds the loop. It also indexes pcm, which has to be as long as sums.
    size_t n = std::min(ours.sums.size(), ref.size());
    // Skips two frames, 4 * kFrame values in stereo. The lower bound of 1 covers a failed decode
    // that left channels at 0.
    size_t from = size_t(2 * kFrame * std::max(ours.channels, 1));
    double squares = 0;
    size_t exact = 0;
    for (size_t i = from; i < n; ++i) {
        // Multiplying by 32768 turns full scale 1.0 into 16-bit steps.
        double d = std::fabs(double(ours.sums[i]) - ref[i]) * 32768.0;
        a.maxLsb = std::max(a.maxLsb, d);
        squares += d * d;
        // The reference passes through our own rounding, so a difference here comes from the value
        // and not from another rounding rule.
        int p = std::abs(ours.pcm[i] - SynthesisFilterbank::ToPcm(ref[i]));
        a.maxPcm = std::max(a.maxPcm, double(p));
        exact += p == 0;
    }
    // Both are unsigned: subtracting without this test would wrap to a huge count when the stream
    // is shorter than the two skipped frames.
    a.compared = n > from ? n - from : 0;
    if (a.compared) {
        a.rmsLsb = std::sqrt(squares / double(a.compared));
        a.exact = double(exact) / double(a.compared);
    }
    return a;
}

// The command uses the placeholders that Encode fills in; channels and rate are what the decoder
// must report for the result.
struct EncoderCase {
    const char* name;
    const char* command;
    int channels;
    int rate;
};

// The lame and twolame rows cover Layer III and Layer II, ffmpeg both. The -t of lame, like
// write_xing 0 and id3v2_version 0 for ffmpeg, keeps information frames and tags out, so the
// streams begin with sound.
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
    {"ffmpeg_mp3",
     "ffmpeg -loglevel error -y -i S44 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 OUT",
     2, 44100},
};

void ExpectAccurate(const Decoded& ours, const std::vector<float>& ref, const char* name) {
    // A fatal failure leaves only this helper; the calling test goes on with its next stream.
    ASSERT_TRUE(ours.ok) << name;
    EXPECT_EQ(ours.sums.size(), ref.size()) << name;
    Accuracy a = Compare(ours, ref);
    // Guards against the defaults of Accuracy, which would pass the limits below without a single
    // sample compared.
    EXPECT_GT(a.compared, size_t(10 * kFrame)) << name;
    EXPECT_LE(a.maxLsb, 0.5) << name;
    EXPECT_LE(a.rmsLsb, 0.05) << name;
    // Values at most half a step apart can round to neighbouring integers but no further, so 1 is
    // the limit that follows from the first one.
    EXPECT_LE(a.maxPcm, 1.0) << name;
    // mpg123 computes in single precision (RMS 0.004 LSB from our double sums on Layer III), so the
    // samples whose value lies that close to a rounding boundary may round the other way.
    EXPECT_GE(a.exact, 0.998) << name;
}

TEST_F(MpegAudioConformance, EncodedStreamsMatchTheReferenceDecoder) {
    for (const EncoderCase& c : kEncoderCases) {
        SCOPED_TRACE(c.name);
        // The encoded file carries the suffix .mpa, while Reference writes its copy under the bare
        // name, so the two do not collide.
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
    // One decoder runs over both parts, so whatever it keeps from the 64 kbit/s frames is still in
    // place when the 192 kbit/s frames begin.
    ExpectAccurate(DecodeBytes(spliced), Reference(spliced, "spliced.mp2"), "layer II 64k + 192k");

    // mpg123 stops at a change of rate, so the second half is held to our own decode of its file: equal
    // once the join's overlap and synthesis history have passed.
    std::vector<uint8_t> a = Encode("lame -t --quiet -m s -b 128 S44 OUT", "a.mp3");
    std::vector<uint8_t> b = Encode("lame -t --quiet -m s -b 128 S48 OUT", "b.mp3");
    std::vector<uint8_t> rates = a;
    rates.insert(rates.end(), b.begin(), b.end());
    Decoded first = DecodeBytes(a), second = DecodeBytes(b), both = DecodeBytes(rates);
    // The lengths must add up exactly: no frame is lost or invented at the join.
    ASSERT_EQ(both.pcm.size(), first.pcm.size() + second.pcm.size());
    // Two frames of two channels. The comparison starts this far into the second file, and at the
    // length of the first file plus this in the spliced decode.
    size_t settle = 2 * kFrame * 2;
    // Keeps the iterators below from starting beyond the end.
    ASSERT_GT(second.pcm.size(), settle);
    EXPECT_TRUE(std::equal(second.pcm.begin() + settle, second.pcm.end(),
                           both.pcm.begin() + first.pcm.size() + settle));
}

// Damaged streams: one field of a good stream changed per case. Every case decodes without harm (the
// sanitizer builds run this table too), gives finite samples, and within a few frames (the reservoir
// refills, the overlap settles) plays the rest exactly as the undamaged stream does.

constexpr int kDamaged = 5; // the frame a case damages

// Finds the byte offset of each frame by reading its header and jumping over its length. It is
// meant for the undamaged streams, and its tables hold for MPEG-1 rates only. Index 0, free
// format, gives no length and is not accepted.
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& b) {
    static const int layer2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int layer3[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates[3] = {44100, 48000, 32000};
    std::vector<size_t> starts;
    size_t at = 0;
    while (at + 4 <= b.size()) {
        if (b[at] == 0xFF && (b[at + 1] & 0xF0) == 0xF0) {
            // The layer is stored backwards: bits 01 give 4 - 1 = 3 and bits 10 give 4 - 2 = 2.
            // The other two patterns give 4 and 1, which the test below turns down.
            int layer = 4 - ((b[at + 1] >> 1) & 3);
            int index = b[at + 2] >> 4;
            int rate = (b[at + 2] >> 2) & 3;
            if ((layer == 2 || layer == 3) && index > 0 && index < 15 && rate < 3) {
                int kbits = layer == 2 ? layer2[index] : layer3[index];
                starts.push_back(at);
                // At 128 kbit/s and 44100 Hz this is 144 * 128000 / 44100 = 417 bytes, or 418 with
                // the padding bit. Jumping a whole frame keeps bytes in the data that look like a
                // header from being listed.
                at += size_t(144 * kbits * 1000 / rates[rate] + ((b[at + 2] >> 1) & 1));
                continue;
            }
        }
        // Not a usable header: the search moves on by one byte.
        ++at;
    }
    return starts;
}

// Writes the lowest width bits of value, highest first, as the stream stores them. Bit 12, for
// example, is in byte 1 under the mask 0x80 >> 4 = 0x08. Bits beyond the end of the stream are
// dropped.
void SetBits(std::vector<uint8_t>& b, size_t bit, int width, uint32_t value) {
    for (int i = 0; i < width; ++i) {
        size_t at = bit + size_t(i);
        if (at / 8 >= b.size()) {
            return;
        }
        uint8_t mask = uint8_t(0x80 >> (at % 8));
        bool on = (value >> (width - 1 - i)) & 1;
        b[at / 8] = uint8_t(on ? b[at / 8] | mask : b[at / 8] & ~mask);
    }
}

using Damage = void (*)(std::vector<uint8_t>&, const std::vector<size_t>&);

// Bit offsets in a stereo frame without CRC: header 32, then the side information; each granule and
// channel record takes 59 bits after the 20 of main_data_begin, private bits and scfsi.
size_t Header(const std::vector<size_t>& s, int frame = kDamaged) {
    return 8 * s[size_t(frame)];
}
// Index 0 to 3 runs through the channels of the first granule, then those of the second. Index 2,
// the first channel of the second granule, begins 32 + 20 + 118 = 170 bits into the damaged frame.
size_t Record(const std::vector<size_t>& s, int index) {
    return Header(s) + 32 + 20 + 59 * size_t(index);
}

void Garbage(std::vector<uint8_t>& b, size_t from, size_t to) {
    // A fixed seed gives the same bytes in each run, so a failing case can be repeated. The
    // unsigned product wraps around, which is well defined.
    uint32_t x = 12345;
    for (size_t i = from; i < to && i < b.size(); ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t(x >> 16);
    }
}

// layer3 selects both the clean stream that is damaged and the frame offsets handed to damage, so
// the two fit together.
struct DamageCase {
    const char* name;
    bool layer3;
    bool truncates; // the damage is at the end: the stream's first frames are compared instead
    Damage damage;
};

// Offsets added to a Layer III record: 0 part2_3_length, 12 big_values, 21 global gain, 29 scale
// factor lengths, 33 window switching. In a record without switching, three table numbers follow
// at 34 and the region counts at 49. A big_values of 511 asks for 1022 values where a granule has
// 576.
const DamageCase kDamageCases[] = {
    {"big_values 511", true, false, [](auto& b, auto& s) { SetBits(b, Record(s, 0) + 12, 9, 511); }},
    {"part2_3_length 4095", true, false, [](auto& b, auto& s) { SetBits(b, Record(s, 1), 12, 4095); }},
    {"part2_3_length 0", true, false,
     [](auto& b, auto& s) {
         // All four records, so the frame claims no main data for either granule or channel.
         for (int i = 0; i < 4; ++i) {
             SetBits(b, Record(s, i), 12, 0);
         }
     }},
    {"region counts 15 and 7", true, false,
     [](auto& b, auto& s) {
         // Window switching must be off first: with it on, the bits at 49 are not region counts.
         // Seven ones are then 15 in the four-bit count and 7 in the three-bit one.
         SetBits(b, Record(s, 0) + 33, 1, 0);
         SetBits(b, Record(s, 0) + 49, 7, 0x7F);
     }},
    {"mixed short block up to band 12", true, false,
     [](auto& b, auto& s) {
         // 288 pairs are 576 values, the whole granule, so the short bands are decoded up to the
         // top.
         SetBits(b, Record(s, 2) + 12, 9, 288);
         SetBits(b, Record(s, 2) + 33, 4, 0xD); // window switching, block type 2, mixed
     }},
    {"main_data_begin 511 in the first frame", true, false,
     [](auto& b, auto& s) { SetBits(b, Header(s, 0) + 32, 9, 511); }},
    {"main_data_begin 511", true, false, [](auto& b, auto& s) { SetBits(b, Header(s) + 32, 9, 511); }},
    {"free format", true, false, [](auto& b, auto& s) { SetBits(b, Header(s) + 16, 4, 0); }},
    {"intensity with scale factors up to 15", true, false,
     [](auto& b, auto& s) {
         SetBits(b, Header(s) + 24, 4, 0x7); // joint stereo, intensity and mid/side
         // Records 1 and 3 are the second channel of each granule, whose scale factors carry the
         // intensity positions. Index 15 selects the longest fields, 4 and 3 bits.
         SetBits(b, Record(s, 1) + 29, 4, 15);
         SetBits(b, Record(s, 3) + 29, 4, 15);
     }},
    {"lower sampling rates (ID bit 0)", true, false,
     [](auto& b, auto& s) { SetBits(b, Header(s) + 12, 1, 0); }},
    {"sampling index 3", true, false, [](auto& b, auto& s) { SetBits(b, Header(s) + 20, 2, 3); }},
    {"layer II header on layer III data", true, false,
     [](auto& b, auto& s) { SetBits(b, Header(s) + 13, 2, 2); }},
    {"layer I header", true, false, [](auto& b, auto& s) { SetBits(b, Header(s) + 13, 2, 3); }},
    {"global gain 255 with escape tables", true, false,
     [](auto& b, auto& s) {
         for (int i = 0; i < 4; ++i) {
             SetBits(b, Record(s, i) + 21, 8, 255);
             // Without window switching the next 15 bits are three table numbers of 5 bits; all
             // ones make each of them 31, a table with escape codes.
             SetBits(b, Record(s, i) + 33, 1, 0);
             SetBits(b, Record(s, i) + 34, 15, 0x7FFF);
         }
     }},
    {"garbage side information and data", true, false,
     [](auto& b, auto& s) { Garbage(b, s[kDamaged] + 4, s[kDamaged + 1]); }},
    {"last frame cut short", true, true, [](auto& b, auto& s) { b.resize(s.back() + 100); }},
    {"cut inside a header", true, true, [](auto& b, auto& s) { b.resize(s.back() + 2); }},
    {"stereo at 32 kbit/s", false, false, [](auto& b, auto& s) { SetBits(b, Header(s) + 16, 4, 1); }},
    {"64 kbit/s frame among 192", false, false, [](auto& b, auto& s) { SetBits(b, Header(s) + 16, 4, 4); }},
    {"single channel header", false, false, [](auto& b, auto& s) { SetBits(b, Header(s) + 24, 2, 3); }},
    {"allocations all ones", false, false,
     [](auto& b, auto& s) {
         // Four runs of 30 ones fill the 120 bits behind the header, where a Layer II frame
         // without CRC keeps its allocations.
         for (int i = 0; i < 4; ++i) {
             SetBits(b, Header(s) + 32 + 30 * size_t(i), 30, 0x3FFFFFFF);
         }
     }},
    {"garbage layer II data", false, false,
     [](auto& b, auto& s) { Garbage(b, s[kDamaged] + 4, s[kDamaged + 1]); }},
    {"layer II cut short", false, true, [](auto& b, auto& s) { b.resize(s.back() + 50); }},
};

TEST_F(MpegAudioConformance, DamagedStreamsDecodeSafelyAndRecover) {
    std::vector<uint8_t> mp3 = Encode("lame -t --quiet -m j -b 128 S44 OUT", "clean.mp3");
    std::vector<uint8_t> mp2 = Encode("twolame --quiet -m s -b 192 S44 OUT", "clean.mp2");
    const Decoded clean3 = DecodeBytes(mp3), clean2 = DecodeBytes(mp2);
    const std::vector<size_t> starts3 = FrameStarts(mp3), starts2 = FrameStarts(mp2);
    // At least 16 frames: the garbage cases read the start of the frame after the damaged one, and
    // the comparison needs a tail of clean frames.
    ASSERT_GT(starts3.size(), size_t(kDamaged + 10));
    ASSERT_GT(starts2.size(), size_t(kDamaged + 10));
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        // A copy, so each case starts from the undamaged stream.
        std::vector<uint8_t> bytes = c.layer3 ? mp3 : mp2;
        const Decoded& clean = c.layer3 ? clean3 : clean2;
        c.damage(bytes, c.layer3 ? starts3 : starts2);
        Decoded d = DecodeBytes(bytes);
        ASSERT_TRUE(d.ok);
        // Also holds for the case whose damaged frame claims a single channel: one such frame must
        // not change the layout of the output.
        ASSERT_EQ(d.channels, 2);
        EXPECT_TRUE(std::all_of(d.sums.begin(), d.sums.end(), [](float v) { return std::isfinite(v); }));
        size_t frameValues = size_t(2 * kFrame);
        size_t cleanFrames = clean.pcm.size() / frameValues;
        if (c.truncates) {
            // The end is cut off, so the comparison runs from the beginning and leaves out the
            // last three frames.
            size_t n = (cleanFrames - 3) * frameValues;
            ASSERT_GE(d.pcm.size(), n);
            EXPECT_TRUE(std::equal(clean.pcm.begin(), clean.pcm.begin() + n, d.pcm.begin()));
        } else {
            // Leaves out the 5 frames before the damage, the damaged one and 5 more to recover; of
            // 65 clean frames the last 54 are compared.
            size_t n = (cleanFrames - kDamaged - 6) * frameValues;
            ASSERT_GE(d.pcm.size(), n);
            // Aligned at the end and not at the beginning, because a damaged frame may yield no
            // output and shift everything behind it.
            auto [a, b] = std::mismatch(clean.pcm.end() - n, clean.pcm.end(), d.pcm.end() - n);
            EXPECT_TRUE(a == clean.pcm.end())
                << "frames " << d.pcm.size() / frameValues << " of " << cleanFrames
                << ", first difference in frame " << (a - clean.pcm.begin()) / frameValues;
        }
    }
}

} // namespace
