/*
 * Checks sample conversion, silence filling and volume scaling byte for byte on small buffers.
 * ConvertSamples and FillSilence write at an offset the caller passes in and move it past what
 * they wrote; ConvertSamples also carries a resampling phase from one block to the next.
 * ApplyVolume works in place and, for 8-bit samples, depends on global tables that
 * BuildVolumeTables must have made before. Most buffers hold marker bytes around or after the
 * data, so a read or write outside the given frames shows up as a wrong byte.
 */
#include "sound/SampleConversion.h"
#include "sound/VolumeTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto S = SampleEncoding::Signed;
constexpr auto U = SampleEncoding::Unsigned;
constexpr int32_t LE = PcmFormat::LittleEndian;
constexpr int32_t BE = PcmFormat::BigEndian;

// One conversion with its expected result. `step` is the distance in the source per output frame,
// in 1/1024 of a frame: 1024 keeps the rate, 512 repeats each frame, 2048 skips every second one.
// 0 asks for a frame-by-frame conversion without resampling. The phases are the fraction of a
// source frame, in the same unit, before and after the block.
struct ConvertCase {
    const char* name;
    PcmFormat from;
    Bytes in;
    PcmFormat to;
    int dstFrames;
    int step;
    int phaseIn;
    Bytes out;
    int phaseOut;
};

class ConvertSamplesTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertSamplesTest, WritesTheExpectedBytes) {
    const ConvertCase& c = GetParam();
    const int srcFrames = c.from.BytesToFrames(static_cast<int>(c.in.size()));
    // Guard bytes around the output catch writes past the frames asked for.
    Bytes dst(c.out.size() + 8, 0xEE);
    // Starts past the four leading guard bytes, which also proves that the offset is honoured and
    // not taken as 0.
    int offset = 4;
    int phase = c.phaseIn;
    const int written = ConvertSamples(c.in.data(), c.from, srcFrames, dst.data(), c.to, c.dstFrames, &offset,
                                       c.step, &phase);
    // The result counts bytes, not frames. It has to match before the iterators below are built
    // from it.
    ASSERT_EQ(written, static_cast<int>(c.out.size()));
    EXPECT_EQ(offset, 4 + written);
    EXPECT_EQ(Bytes(dst.begin() + 4, dst.begin() + 4 + written), c.out);
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 4), Bytes(4, 0xEE));
    EXPECT_EQ(Bytes(dst.end() - 4, dst.end()), Bytes(4, 0xEE));
    // Without resampling the phase must come back untouched, which is why "Copy" passes in 7 and
    // expects 7.
    EXPECT_EQ(phase, c.phaseOut);
}

const PcmFormat m8(22050, 8, false, U);
const PcmFormat m8s(22050, 8, false, S);
const PcmFormat m16(22050, 16, false, S);
const PcmFormat m16u(22050, 16, false, U);
const PcmFormat m16be(22050, 16, false, S, BE);
const PcmFormat st16(22050, 16, true, S);
const PcmFormat st8(22050, 8, true, U);
// Half and double the common rate, so converting them to m8 takes steps of 512 and 2048.
const PcmFormat m8at11k(11025, 8, false, U);
const PcmFormat m8at44k(44100, 8, false, U);

// Source frame i is read at (phase + i * step) >> 10. "CarriedPhaseMovesEarlier" starts at 512
// with step 512, so the indexes are 0, 1, 1, 2, 2, 3 and the bytes 1, 2, 2, 3, 3, 4; the end, 512
// + 6 * 512 = 3584, leaves a phase of 3584 & 1023 = 512. Sign changes flip the top bit: 0x1234
// gives the high byte 0x12, which becomes 0x92 as unsigned 8-bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertSamplesTest,
    testing::Values(
        ConvertCase{"Copy", m8, {1, 2, 3}, m8, 3, 0, 7, {1, 2, 3}, 7},
        ConvertCase{"HighByteWithSignInverted",
                    m16,
                    {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x34, 0x12},
                    m8,
                    4,
                    0,
                    0,
                    {0xFF, 0x80, 0x00, 0x92},
                    0},
        ConvertCase{"EightToSixteenRepeatsTheByte",
                    m8,
                    {0x80, 0xFF, 0x00},
                    m16u,
                    3,
                    0,
                    0,
                    {0x80, 0x80, 0xFF, 0xFF, 0x00, 0x00},
                    0},
        // Unsigned silence becomes 0x0080 after the sign flip: the literal offset is kept.
        ConvertCase{
            "EightUnsignedToSixteenSigned", m8, {0x80, 0xFF}, m16, 2, 0, 0, {0x80, 0x00, 0xFF, 0x7F}, 0},
        ConvertCase{
            "ByteOrderExchanged", m16, {0x01, 0x02, 0x03, 0x04}, m16be, 2, 0, 0, {0x02, 0x01, 0x04, 0x03}, 0},
        // The sign bit is the high byte in the data's own order.
        ConvertCase{"BigEndianSignFlip",
                    PcmFormat(22050, 16, false, U, BE),
                    {0x80, 0x01},
                    m16be,
                    1,
                    0,
                    0,
                    {0x00, 0x01},
                    0},
        ConvertCase{"BigEndianToEightBits", m16be, {0x12, 0x34, 0xFF, 0x00}, m8s, 2, 0, 0, {0x12, 0xFF}, 0},
        ConvertCase{"MonoToStereo", m8, {0x10, 0x20}, st8, 2, 0, 0, {0x10, 0x10, 0x20, 0x20}, 0},
        ConvertCase{"StereoToMonoKeepsLeft", st16, {1, 0, 2, 0, 3, 0, 4, 0}, m16, 2, 0, 0, {1, 0, 3, 0}, 0},
        ConvertCase{"StereoSixteenToMonoEight", st16, {0, 0x10, 0, 0x20}, m8, 1, 0, 0, {0x90}, 0},
        ConvertCase{"HalfRateTakesEverySecond", m8at44k, {1, 2, 3, 4, 5, 6}, m8, 3, 2048, 0, {1, 3, 5}, 0},
        ConvertCase{"DoubleRateRepeatsEach", m8at11k, {1, 2, 3}, m8, 6, 512, 0, {1, 1, 2, 2, 3, 3}, 0},
        ConvertCase{
            "CarriedPhaseMovesEarlier", m8at11k, {1, 2, 3, 4}, m8, 6, 512, 512, {1, 2, 2, 3, 3, 4}, 512},
        // The last step lands on the frame after the block: the last one given stands in for it.
        ConvertCase{"NoReadPastTheSource", m8at11k, {1, 2, 3}, m8, 6, 512, 512, {1, 2, 2, 3, 3, 3}, 512},
        ConvertCase{"EqualRatesDifferentCountsStep", m8, {1, 2, 3, 4}, m8, 2, 1536, 0, {1, 2}, 0}),
    [](const testing::TestParamInfo<ConvertCase>& info) { return std::string(info.param.name); });

TEST(ConvertSamplesRefusals, WriteNothing) {
    const Bytes in{1, 2, 3, 4};
    Bytes out(8, 0xEE);
    const Bytes untouched = out;
    int offset = 0;
    int phase = 0;
    const PcmFormat adpcm(22050, 16, false, SampleEncoding::MsAdpcm, LE, 8);
    const PcmFormat zeroRate(0, 8, false, U);
    const PcmFormat other(22050, 8, false, SampleEncoding::Other);
    const PcmFormat bits24(22050, 24, false, S);
    // `src` is a bare pointer so that the first row can pass the output buffer itself. Step 0 is
    // refused when counts or rates differ, because frames then no longer pair up one to one.
    struct Refusal {
        const char* why;
        const void* src;
        PcmFormat from;
        int srcFrames;
        PcmFormat to;
        int dstFrames;
        int step;
    } refusals[] = {
        {"same buffer", out.data(), m8, 4, m8, 4, 0},
        {"no source frames", in.data(), m8, 0, m8, 4, 1024},
        {"no output frames", in.data(), m8, 4, m8, 0, 1024},
        {"step 0 with unequal counts", in.data(), m8, 4, m8, 2, 0},
        {"step 0 with unequal rates", in.data(), m8at44k, 4, m8, 4, 0},
        {"rate 0", in.data(), zeroRate, 4, m8, 4, 1024},
        {"compressed to signed", in.data(), adpcm, 2, m16, 2, 0},
        {"other to unsigned", in.data(), other, 4, m8, 4, 0},
        {"24 bits", in.data(), bits24, 1, m16, 1, 0},
        {"negative step", in.data(), m8at11k, 4, m8, 8, -512},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(ConvertSamples(r.src, r.from, r.srcFrames, out.data(), r.to, r.dstFrames, &offset, r.step,
                                 &phase),
                  0);
        EXPECT_EQ(offset, 0);
        // The rows share one output buffer and one offset, so both are checked after each call to
        // pin a stray write on the row that made it.
        EXPECT_EQ(out, untouched);
    }
}

// Reads are checked against the frames the caller hands over, for every carried phase, step and
// block size: the output never holds a byte from outside the source.
TEST(ConvertSamplesBounds, NeverReadsPastTheFramesGiven) {
    for (int step : {300, 512, 777, 1024, 1500, 2048, 4096}) {
        for (int phase0 : {0, 1, 511, 512, 1023}) {
            for (int need : {1, 7, 100, 1024}) {
                // The whole source frames the block advances over. With step 777, phase 512 and
                // need 7 that is 5951 >> 10 = 5, yet the last output frame reads at (512 + 6 *
                // 777) >> 10 = 5, one past the last index 4, so the converter has to hold the last
                // frame.
                const int ask = static_cast<int>((int64_t{need} * step + phase0) >> 10);
                // A small step can stay within the first frame, as 300 >> 10 = 0 does, and a call
                // without source frames is refused.
                if (ask == 0) {
                    continue;
                }
                // The source rate follows the step, so that rate and step agree: 512 gives 11025.
                const PcmFormat from(22050 * step / 1024, 8, false, U);
                Bytes in(ask, 0x11);
                // The marker is inside the vector but outside the count passed on, so reading it
                // is a visible wrong value and not an access beyond the allocation.
                in.push_back(0xBB); // one frame past: must never appear
                Bytes out(need);
                int phase = phase0;
                int offset = 0;
                ASSERT_EQ(ConvertSamples(in.data(), from, ask, out.data(), m8, need, &offset, step, &phase),
                          need);
                for (uint8_t b : out) {
                    ASSERT_EQ(b, 0x11) << "step " << step << " phase " << phase0 << " need " << need;
                }
                EXPECT_EQ(phase, (phase0 + need * step) & 1023);
            }
        }
    }
}

// Silence is the middle of the range: 0 for signed samples, the top bit alone for unsigned ones.
// For 16 bits that is 0x8000, stored as 00 80 or 80 00 by byte order. Stereo doubles the bytes per
// frame.
TEST(FillSilenceTest, WritesTheFormatsSilence) {
    struct Case {
        PcmFormat format;
        int frames;
        Bytes out;
    } cases[] = {
        {m16u, 3, {0x00, 0x80, 0x00, 0x80, 0x00, 0x80}},
        {PcmFormat(22050, 16, false, U, BE), 2, {0x80, 0x00, 0x80, 0x00}},
        {m16, 2, {0, 0, 0, 0}},
        {m8, 3, {0x80, 0x80, 0x80}},
        {st8, 2, {0x80, 0x80, 0x80, 0x80}},
        {m8s, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        Bytes buffer(c.out.size() + 2, 0xEE);
        int offset = 1;
        ASSERT_TRUE(FillSilence(buffer.data(), c.format, c.frames, &offset));
        EXPECT_EQ(offset, 1 + static_cast<int>(c.out.size()));
        EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.end() - 1), c.out);
        EXPECT_EQ(buffer.front(), 0xEE);
        EXPECT_EQ(buffer.back(), 0xEE);
    }
    // A size without a known silence fails and leaves both buffer and offset as they were.
    Bytes buffer(8, 0xEE);
    int offset = 0;
    EXPECT_FALSE(FillSilence(buffer.data(), PcmFormat(22050, 24, false, S), 2, &offset));
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(buffer, Bytes(8, 0xEE));
}

// The tables are global, so each test builds 16 levels and frees them again. Freeing must be
// harmless when repeated, since one test already does it in its body.
class VolumeTest : public testing::Test {
protected:
    void SetUp() override { BuildVolumeTables(16); }
    void TearDown() override { FreeVolumeTables(); }
};

TEST_F(VolumeTest, TablesHoldTheScaledValues) {
    ASSERT_EQ(VolumeLevelCount(), 16);
    const uint8_t* u8 = UnsignedVolumeTable(8);
    const uint8_t* s8 = SignedVolumeTable(8);
    ASSERT_TRUE(u8 && s8);
    // (8/16) * (j - 128) + 128, truncated as a whole.
    EXPECT_EQ(u8[0x80], 0x80);
    EXPECT_EQ(u8[0xFF], 0xBF);
    EXPECT_EQ(u8[0x00], 0x40);
    EXPECT_EQ(u8[1], 64);
    // Signed tables are indexed by the raw byte, so 0x80 stands for -128 and 0xFF for -1. Here 127
    // / 2 = 63.5 truncates to 63.
    EXPECT_EQ(s8[127], 63);
    EXPECT_EQ(s8[0x80], static_cast<uint8_t>(-64));
    EXPECT_EQ(s8[0xFF], 0); // -0.5 truncates toward zero
    EXPECT_EQ(s8[0xFD], static_cast<uint8_t>(-1));
    // Level 0 is silence, level 15 nearly full.
    EXPECT_EQ(UnsignedVolumeTable(0)[0xFF], 0x80);
    EXPECT_EQ(SignedVolumeTable(0)[0x7F], 0);
    EXPECT_EQ(SignedVolumeTable(15)[0x7F], 119);
    // Levels run from 0 to 15; an index outside them gives null, as does any lookup once the
    // tables are freed.
    EXPECT_EQ(UnsignedVolumeTable(16), nullptr);
    EXPECT_EQ(SignedVolumeTable(-1), nullptr);
    FreeVolumeTables();
    EXPECT_EQ(VolumeLevelCount(), 0);
    EXPECT_EQ(UnsignedVolumeTable(8), nullptr);
}

// Volume is a percentage held to 0..100. At 100 the bytes stay exact, which level 15 of the tables
// could not give: 15/16 * 127 + 128 is 247, not 255. Unsigned 16-bit samples scale around 0x8000:
// 0xFFFF is 0x7FFF above it, halves to 0x3FFF and ends as 0xBFFF.
TEST_F(VolumeTest, ApplyVolumeScalesEachSize) {
    struct Case {
        const char* name;
        PcmFormat format;
        int volume;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"8u at 50", m8, 50, {0x80, 0xFF, 0x00}, {0x80, 0xBF, 0x40}},
        {"8s at 50", m8s, 50, {0x7F, 0x80, 0x00}, {63, 0xC0, 0x00}},
        {"8u at 0", m8, 0, {0xFF, 0x00}, {0x80, 0x80}},
        {"8u at 100", m8, 100, {0xFF, 0x00}, {0xFF, 0x00}},
        {"8u above 100", m8, 250, {0xFF, 0x00}, {0xFF, 0x00}},
        {"8u below 0", m8, -3, {0xFF, 0x00}, {0x80, 0x80}},
        // factor 128: 0x7FFF -> 0x3FFF, -32768 -> -16384
        {"16s at 50", m16, 50, {0xFF, 0x7F, 0x00, 0x80}, {0xFF, 0x3F, 0x00, 0xC0}},
        {"16s big-endian at 50", m16be, 50, {0x7F, 0xFF, 0x80, 0x00}, {0x3F, 0xFF, 0xC0, 0x00}},
        {"16u at 50 keeps silence", m16u, 50, {0x00, 0x80, 0xFF, 0xFF}, {0x00, 0x80, 0xFF, 0xBF}},
        {"16s at 0", m16, 0, {0xFF, 0x7F}, {0x00, 0x00}},
        {"16s stereo at 25", st16, 25, {0x00, 0x40, 0x00, 0xC0}, {0x00, 0x10, 0x00, 0xF0}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scaling overwrites its input, so it runs on a copy and the returned pointer must be that
        // same buffer.
        Bytes samples = c.in;
        const int frames = c.format.BytesToFrames(static_cast<int>(samples.size()));
        EXPECT_EQ(ApplyVolume(samples.data(), c.format, frames, c.volume), samples.data());
        EXPECT_EQ(samples, c.out);
    }
    Bytes odd{1, 2, 3};
    // Null is how an unsupported sample size is reported.
    EXPECT_EQ(ApplyVolume(odd.data(), PcmFormat(22050, 24, false, S), 1, 50), nullptr);
}

TEST(VolumeWithoutTables, EightBitSamplesStayUnchanged) {
    // Freed here as well, so the test does not depend on which tests ran before it. Missing tables
    // are not an error: the pointer comes back and the samples keep full volume.
    FreeVolumeTables();
    Bytes samples{0xFF, 0x00};
    EXPECT_EQ(ApplyVolume(samples.data(), m8, 2, 50), samples.data());
    EXPECT_EQ(samples, (Bytes{0xFF, 0x00}));
}

} // namespace
