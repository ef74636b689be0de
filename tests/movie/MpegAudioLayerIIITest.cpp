/*
 * Checks the Layer III decoder stage by stage, then through whole frames. The stage tests set a
 * header by hand, write values or lines into granule 0, run one of requantisation, stereo or alias
 * reduction, and compare the result with numbers worked out in advance. The frame tests start from
 * bits instead: a bit writer lays out a frame, and a runner parses each header before decoding,
 * carrying one header, reader and decoder from frame to frame. The remaining tests check the
 * Huffman and power tables, and hold the vector kernels to their plain forms bit for bit.
 */
#include "movie/audio/LayerIIIDecoder.h"
#include "movie/audio/LayerIIIKernels.h"
#include "movie/audio/MemorySoundSource.h"
#include "movie/audio/MpegAudioBitReader.h"
#include "movie/audio/MpegAudioHeader.h"
#include "movie/audio/MpegAudioHuffmanTables.h"
#include "movie/audio/MpegAudioTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using MpegAudioTables::kLongBands;
using MpegAudioTables::kShortBands;

struct BitWriter {
    std::vector<uint8_t> bytes;
    // The write position in bits, kept apart from the size of bytes so that a test can load a
    // finished frame and move back into it.
    size_t bits = 0;
    // Writes the low n bits of value, highest first. Bits are ORed in, so a 0 written over an
    // existing 1 leaves the 1 standing.
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i, ++bits) {
            if (bits / 8 >= bytes.size()) {
                bytes.push_back(0);
            }
            if ((value >> i) & 1) {
                bytes[bits / 8] |= uint8_t(0x80 >> (bits % 8));
            }
        }
    }
    // The code of (x, y) in big-value table t, then the signs.
    void Pair(int t, int x, int y) {
        // The codes are stored row by row with x as the row, so both magnitudes must be below the
        // table's dimension. No escape bits are written.
        const auto& info = MpegAudioTables::kHuffmanTables[t];
        const auto& code = info.codes[std::abs(x) * info.dimension + std::abs(y)];
        Put(code.code, code.length);
        for (int v : {x, y}) {
            // A zero has no sign bit; a negative value sends 1. Thus (-1, 0) costs its code plus
            // one bit.
            if (v) {
                Put(v < 0, 1);
            }
        }
    }
};

double PowHalf(int n) {
    // Rounded through single precision, so the expected values carry float rounding: PowHalf(3) is
    // the float nearest 2^-1.5, widened again.
    return double(float(std::exp2(-n / 2.0)));
}

// A decoder on a header set by hand, for the stages after the main data.
struct Stages {
    MpegAudioHeader header;
    std::unique_ptr<LayerIIIDecoder> decoder;
    // The header is filled in before the decoder is made on it. Mode 3 is a single channel; mode 1
    // is joint stereo, where the extension chooses intensity (1) or mid/side (2).
    Stages(int mode, int extension) {
        header.layer = 3;
        header.mode = mode;
        header.mode_extension = extension;
        decoder = std::make_unique<LayerIIIDecoder>(&header);
    }
    double* Lines(int ch) { return decoder->Spectrum(0, ch); }
    Layer3Channel& Record(int ch) { return decoder->Channel(0, ch); }
};

TEST(MpegAudioLayerIII, RequantisationOfLongAndShortLines) {
    Stages s(3, 0);
    Layer3Channel& c = s.Record(0);
    // 2^((214 - 210) / 4) = 2, so a gain of 210 means a factor of 1.
    c.global_gain = 214; // A = 2
    c.values[5] = -3;    // long band 1
    c.values[30] = 8206; // the largest escape magnitude
    // With scalefac_scale 0 each step is a factor of 2^-0.5, hence PowHalf(3) below. The preflag
    // adds nothing in band 1.
    c.scalefac_l[1] = 3;
    c.preflag = 1;
    c.decodedLines = 31;
    s.decoder->Requantise(0, 0);
    EXPECT_DOUBLE_EQ(s.Lines(0)[5], -2.0 * 4.326749 * PowHalf(3));
    EXPECT_NEAR(s.Lines(0)[30], 2.0 * std::pow(8206.0, 4.0 / 3.0) * PowHalf(0), 1e-3);

    // A short block: each band's lines arrive window by window and are interleaved.
    Layer3Channel& d = s.Record(0);
    // The same record is used again, so everything left from the long block is cleared first.
    d = Layer3Channel{};
    d.window_switching_flag = 1;
    d.block_type = 2;
    d.global_gain = 210;
    // One step of subblock gain is a factor of 1/4, which is PowHalf(4) on window 1.
    d.subblock_gain[1] = 1;
    // Scale-factor steps are now a factor of 1/2 instead of 2^-0.5, so the single step on window 2
    // gives PowHalf(2).
    d.scalefac_scale = 1;
    d.scalefac_s[1][2] = 1;
    d.values[12] = 1;  // band 1, window 0, line 0
    d.values[13] = 2;  // window 0, line 1
    d.values[16] = 1;  // window 1, line 0
    d.values[20] = 1;  // window 2, line 0
    d.values[408] = 2; // band 12 (no scale factors are sent for it)
    d.decodedLines = 409;
    s.decoder->Requantise(0, 0);
    const double* x = s.Lines(0);
    EXPECT_DOUBLE_EQ(x[12], 1.0);
    // Band 1 starts at 12 and is 4 lines wide per window. Line l of window w moves from 12 + 4w +
    // l to 12 + 3l + w, so value 13 lands at 15, value 16 at 13 and value 20 at 14.
    EXPECT_DOUBLE_EQ(x[15], 2.519842);
    EXPECT_DOUBLE_EQ(x[13], PowHalf(4));
    EXPECT_DOUBLE_EQ(x[14], PowHalf(2));
    EXPECT_DOUBLE_EQ(x[3 * kShortBands[0][12]], 2.519842);
    EXPECT_EQ(x[16], 0.0);
    // One past band 12, which holds the last decoded line.
    EXPECT_EQ(d.firstBandAbove, 13);
}

TEST(MpegAudioLayerIII, MidSideTakesSumAndDifference) {
    Stages s(1, 2);
    s.Lines(0)[0] = 1.0;
    s.Lines(1)[0] = 0.5;
    s.Record(0).decodedLines = 10;
    s.Record(1).decodedLines = 3;
    s.decoder->Stereo(0);
    // 1 / sqrt(2) in single precision, 0.70710677 to eight decimals.
    EXPECT_DOUBLE_EQ(s.Lines(0)[0], 1.5 * double(0.70710677f));
    EXPECT_DOUBLE_EQ(s.Lines(1)[0], 0.5 * double(0.70710677f));
    EXPECT_NEAR(s.Lines(0)[0], 1.5 * 0.70710677, 1e-8);
    // Sum and difference leave values in both channels up to the longer count, so the right
    // channel's 3 becomes 10. Alias reduction is bounded by this count and would otherwise stop
    // too early.
    EXPECT_EQ(s.Record(1).decodedLines, 10);
}

TEST(MpegAudioLayerIII, IntensityFromTheRightChannelsScaleFactors) {
    Stages s(1, 1);
    for (int k = 0; k < 576; ++k) {
        s.Lines(0)[k] = 1.0;
        s.Lines(1)[k] = 0.25;
    }
    Layer3Channel& right = s.Record(1);
    // Intensity starts at this band. Band 1 lies below it and keeps both channels' own lines.
    right.firstBandAbove = 2;
    right.scalefac_l[2] = 6; // nearly all to the left
    right.scalefac_l[3] = 7; // no intensity: unchanged
    right.scalefac_l[4] = 0; // all to the right
    right.scalefac_l[5] = 9; // out of range: taken as none
    right.scalefac_l[20] = 3;
    s.decoder->Stereo(0);
    auto at = [&](int band) { return kLongBands[0][band]; };
    EXPECT_EQ(s.Lines(0)[at(1)], 1.0);
    EXPECT_EQ(s.Lines(1)[at(1)], 0.25);
    // The left to right ratio is tan(position * pi / 12), which has no finite value at position 6,
    // so this split is compared with a tolerance. Position 0 gives exactly 0 and 1.
    EXPECT_NEAR(s.Lines(0)[at(2)], 1.0, 1e-10);
    EXPECT_NEAR(s.Lines(1)[at(2)], 0.0, 1e-10);
    EXPECT_EQ(s.Lines(1)[at(3)], 0.25);
    EXPECT_EQ(s.Lines(0)[at(4)], 0.0);
    // The right line is rebuilt from the left one: its own 0.25 is replaced by the left's 1.0.
    EXPECT_EQ(s.Lines(1)[at(4)], 1.0);
    EXPECT_EQ(s.Lines(1)[at(5)], 0.25);
    // Band 21 has no scale factor: it follows band 20 (ratio 1, an even split).
    EXPECT_DOUBLE_EQ(s.Lines(0)[at(21) + 5], 0.5);
    EXPECT_DOUBLE_EQ(s.Lines(1)[at(21) + 5], 0.5);
}

TEST(MpegAudioLayerIII, IntensityInMixedBlocksUsesLongBandsBelowThreeThenShortBands) {
    Stages s(1, 1);
    for (int k = 0; k < 576; ++k) {
        s.Lines(0)[k] = 1.0;
    }
    Layer3Channel& right = s.Record(1);
    right.window_switching_flag = 1;
    right.block_type = 2;
    right.mixed_block_flag = 1;
    right.firstBandAbove = 1;
    // Position 0 would empty the left channel wherever it applied, so a 1.0 that survives in bands
    // 3 to 7 shows that their positions are ignored.
    for (int b = 0; b < 8; ++b) {
        right.scalefac_l[b] = 0;
    }
    // Stops before band 12, which has no position of its own.
    for (int b = 0; b < 12; ++b) {
        right.scalefac_s[b][0] = 0;
        right.scalefac_s[b][1] = 7;
        right.scalefac_s[b][2] = 3;
    }
    s.decoder->Stereo(0);
    const double* l = s.Lines(0);
    EXPECT_EQ(l[0], 1.0);  // long band 0: below the start band
    EXPECT_EQ(l[4], 0.0);  // long band 1: is_pos 0
    EXPECT_EQ(l[11], 0.0); // long band 2
    EXPECT_EQ(l[12], 1.0); // long bands 3 to 7 never get a position
    EXPECT_EQ(l[35], 1.0);
    EXPECT_EQ(l[36], 0.0);                                // short band 3, window 0
    EXPECT_EQ(l[37], 1.0);                                // window 1: is_pos 7
    EXPECT_DOUBLE_EQ(l[38], 0.5);                         // window 2: is_pos 3
    EXPECT_DOUBLE_EQ(l[3 * kShortBands[0][12] + 2], 0.5); // band 12 copies band 11 window by window
}

TEST(MpegAudioLayerIII, AliasReductionReachesEveryBoundaryWithDecodedLines) {
    for (int count : {20, 29}) {
        Stages s(3, 0);
        double* x = s.Lines(0);
        for (int k = 0; k < 576; ++k) {
            x[k] = k < count ? 1.0 + k : 0.0;
        }
        s.Record(0).decodedLines = count;
        // The reduction works in place, so the inputs are saved. Each boundary touches 8 lines on
        // either side within subbands of 18, so no line belongs to two butterflies and the saved
        // values suffice.
        std::vector<double> before(x, x + 576);
        s.decoder->AliasReduce(0, 0);
        const double* cs = MpegAudioTables::AliasCs();
        const double* ca = MpegAudioTables::AliasCa();
        int boundaries = count == 20 ? 1 : 2;
        // Goes one boundary past the larger expected count, to check that its lines are left
        // alone.
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 8; ++k) {
                double a = before[18 * i + 17 - k], b = before[18 * (i + 1) + k];
                bool done = i < boundaries;
                EXPECT_DOUBLE_EQ(x[18 * i + 17 - k], done ? a * cs[k] - b * ca[k] : a) << count << " " << i;
                EXPECT_DOUBLE_EQ(x[18 * (i + 1) + k], done ? b * cs[k] + a * ca[k] : b) << count << " " << i;
            }
        }
    }
}

// Single channel, 64 kbit/s, 44.1 kHz: 208-byte frames, 187 bytes of main data.
std::vector<uint8_t> MonoFrame(int mainDataBegin, bool withData) {
    // The fields must follow the order and widths the decoder reads. The side information is 9 + 5
    // + 4 bits and then 59 for each of two granules: 136 bits, or 17 bytes.
    BitWriter w;
    for (uint8_t b : {uint8_t(0xFF), uint8_t(0xFB), uint8_t(0x50), uint8_t(0xC0)}) {
        w.Put(b, 8);
    }
    w.Put(uint32_t(mainDataBegin), 9);
    w.Put(0, 5);
    w.Put(0x8, 4); // scfsi: granule 1 reuses bands 0-5
    // Granule 0: 21 scale-factor bits, pairs (-1, 0) and (0, 1) from table 1, a count1 quadruple.
    const int part2_3[2] = {21 + 3 + 4 + 5, 15};
    for (int gr = 0; gr < 2; ++gr) {
        w.Put(uint32_t(withData ? part2_3[gr] : 0), 12);
        w.Put(gr == 0 ? 2 : 0, 9);
        w.Put(210, 8);
        w.Put(5, 4); // slen1 1, slen2 1
        w.Put(0, 1);
        w.Put(1, 5);
        w.Put(1, 5);
        w.Put(1, 5);
        w.Put(3, 4); // region 1 from band 4
        w.Put(0, 3);
        w.Put(0, 3);
    }
    size_t mainData = w.bits;
    if (withData) {
        for (int b = 0; b < 21; ++b) {
            w.Put(b % 2 == 0, 1);
        }
        w.Pair(1, -1, 0);
        w.Pair(1, 0, 1);
        const auto& quad = MpegAudioTables::kHuffmanTables[32].codes[8]; // v = 1
        w.Put(quad.code, quad.length);
        w.Put(0, 1);
        // Bands 0 to 5 are not sent for granule 1, because scfsi makes it take them from granule
        // 0.
        for (int b = 6; b < 21; ++b) {
            w.Put(b % 3 == 0, 1);
        }
    }
    // A field added or widened above would shift the main data and be caught here. gtest's fatal
    // assertions need a void function, so this one is an EXPECT.
    EXPECT_EQ(mainData, size_t(8 * (4 + 17)));
    w.bytes.resize(208);
    return w.bytes;
}

// Feeds a run of frames to one decoder, so that main data and the mute count carry over between
// frames.
struct FrameRun {
    MpegAudioHeader header;
    std::unique_ptr<MpegAudioBitReader> reader;
    std::unique_ptr<LayerIIIDecoder> decoder;
    explicit FrameRun(const std::vector<uint8_t>& frames) {
        std::vector<uint8_t> bytes = frames;
        bytes.resize(bytes.size() + 64);
        auto* source = new MemorySoundSource(bytes.data(), bytes.size());
        reader = std::make_unique<MpegAudioBitReader>(source);
        source->Release();
    }
    int Next() {
        EXPECT_EQ(header.Parse(reader.get()), 0);
        // Made after the first header has been parsed, then kept. Later frames refill the same
        // header object.
        if (!decoder) {
            decoder = std::make_unique<LayerIIIDecoder>(&header);
        }
        return decoder->Decode(reader.get());
    }
};

TEST(MpegAudioLayerIII, HandMadeFrameDecodesScaleFactorsAndCodes) {
    FrameRun run(MonoFrame(0, true));
    ASSERT_EQ(run.Next(), 0);
    const Layer3Channel& g0 = run.decoder->Channel(0, 0);
    const Layer3Channel& g1 = run.decoder->Channel(1, 0);
    EXPECT_EQ(g0.part2_length, 21);
    EXPECT_EQ(g1.part2_length, 15);
    for (int b = 0; b < 21; ++b) {
        EXPECT_EQ(g0.scalefac_l[b], b % 2 == 0 ? 1 : 0) << b;
        EXPECT_EQ(g1.scalefac_l[b], b < 6 ? g0.scalefac_l[b] : b % 3 == 0 ? 1 : 0) << b;
    }
    // The quadruple ends exactly on part2_3_length: it is kept.
    EXPECT_EQ(g0.decodedLines, 8);
    EXPECT_EQ(g1.decodedLines, 0);
    const double* x = run.decoder->Spectrum(0, 0);
    EXPECT_DOUBLE_EQ(x[0], -PowHalf(1));
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(x[2], 0.0);
    EXPECT_DOUBLE_EQ(x[3], PowHalf(1));
    EXPECT_DOUBLE_EQ(x[4], 1.0);
    for (int k = 5; k < 576; ++k) {
        ASSERT_EQ(x[k], 0.0) << k;
        ASSERT_EQ(run.decoder->Spectrum(1, 0)[k], 0.0) << k;
    }
    EXPECT_EQ(run.decoder->MutedFrames(), 0);
}

TEST(MpegAudioLayerIII, MainDataThatWasNeverReceivedIsSilent) {
    // The first frame points 100 bytes back, but nothing came before it. Decoding still returns 0;
    // the frame is silent and counted as muted.
    std::vector<uint8_t> frames = MonoFrame(100, true);
    std::vector<uint8_t> second = MonoFrame(0, true);
    frames.insert(frames.end(), second.begin(), second.end());
    FrameRun run(frames);
    ASSERT_EQ(run.Next(), 0);
    EXPECT_EQ(run.decoder->MutedFrames(), 1);
    for (int k = 0; k < 576; ++k) {
        ASSERT_EQ(run.decoder->Spectrum(0, 0)[k], 0.0);
    }
    ASSERT_EQ(run.Next(), 0);
    // The count is a running total: the second frame needs no earlier data, decodes normally and
    // leaves it at 1.
    EXPECT_EQ(run.decoder->MutedFrames(), 1);
    EXPECT_DOUBLE_EQ(run.decoder->Spectrum(0, 0)[4], 1.0);
}

TEST(MpegAudioLayerIII, TooManyBigValuesMuteTheFrame) {
    std::vector<uint8_t> frame = MonoFrame(0, true);
    // big_values of granule 0 sits after 32 + 18 + 12 bits.
    BitWriter patch;
    patch.bytes = frame;
    patch.bits = 62;
    // ORed over the 2 already in the field, this gives 291 pairs, or 582 lines, where a granule
    // has 576.
    patch.Put(289, 9);
    FrameRun run(patch.bytes);
    ASSERT_EQ(run.Next(), 0);
    EXPECT_EQ(run.decoder->MutedFrames(), 1);
}

TEST(MpegAudioLayerIII, EveryHuffmanTableIsACompletePrefixCode) {
    for (int t = 0; t < MpegAudioTables::kHuffmanTableCount; ++t) {
        const auto& info = MpegAudioTables::kHuffmanTables[t];
        if (!info.codes) {
            continue;
        }
        int n = t >= 32 ? 16 : info.dimension * info.dimension;
        double kraft = 0;
        for (int i = 0; i < n; ++i) {
            // A code of length L takes up 2^-L of the code space. Lengths 1, 2, 3, 3 give 1/2 +
            // 1/4 + 1/8 + 1/8 = 1; less would leave bit patterns that decode to nothing.
            kraft += std::ldexp(1.0, -info.codes[i].length);
            for (int j = 0; j < n; ++j) {
                const auto& a = info.codes[i];
                const auto& b = info.codes[j];
                if (i != j && a.length <= b.length) {
                    // The longer code cut to the shorter one's length must differ from it, or the
                    // shorter would be a prefix. Equal lengths compare whole codes, which catches
                    // duplicates.
                    ASSERT_NE(b.code >> (b.length - a.length), a.code)
                        << "table " << t << " codes " << i << ", " << j;
                }
            }
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "table " << t;
    }
}

// Each code, left-aligned in a window whose other bits are random, gives its value and length through
// the two-level lookup; the tables without codes read nothing.
TEST(MpegAudioLayerIII, EveryCodeDecodesToItsValueAndLength) {
    std::mt19937 random(4);
    for (int t = 0; t < MpegAudioTables::kHuffmanTableCount; ++t) {
        const auto& info = MpegAudioTables::kHuffmanTables[t];
        HuffmanTree tree;
        ASSERT_TRUE(tree.Build(t)) << "table " << t;
        // Starts at -1 so that the 0 expected from a table without codes must have been written by
        // Decode.
        int value = -1;
        if (!info.codes) {
            EXPECT_EQ(tree.Decode(random(), &value), 0) << "table " << t;
            EXPECT_EQ(value, 0);
            continue;
        }
        int n = t >= 32 ? 16 : info.dimension * info.dimension;
        for (int i = 0; i < n; ++i) {
            const auto& code = info.codes[i];
            // Quadruples decode to their index; pairs pack x in the high four bits and y in the
            // low four. With dimension 16, index 18 is (1, 2), or 0x12.
            int expected = t >= 32 ? i : (i / info.dimension) << 4 | (i % info.dimension);
            for (int trial = 0; trial < 4; ++trial) {
                // The shift clears the top bits that the code will occupy, leaving random bits
                // below it.
                uint32_t tail = uint32_t(random()) >> code.length;
                uint32_t window = uint32_t(code.code) << (32 - code.length) | tail;
                ASSERT_EQ(tree.Decode(window, &value), code.length) << "table " << t << " code " << i;
                ASSERT_EQ(value, expected) << "table " << t << " code " << i;
            }
        }
    }
}

// The vector butterflies do the plain form's operations in the same order: equal bit for bit, for
// every boundary count, the lines past the last boundary untouched.
TEST(MpegAudioLayerIII, VectorAliasReductionIsThePlainFormBitForBit) {
    std::mt19937 random(6);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int boundaries = 0; boundaries <= 31; ++boundaries) {
        // The highest line touched is 18 * 31 + 7 = 565. The rest of the 580 values are compared
        // too, so a stray write past the last boundary shows.
        double plain[580], vector[580];
        for (double& v : plain) {
            v = value(random);
        }
        std::memcpy(vector, plain, sizeof plain);
        LayerIIIKernels::AliasReduceScalar(plain, boundaries, MpegAudioTables::AliasCs(),
                                           MpegAudioTables::AliasCa());
        LayerIIIKernels::AliasReduce(vector, boundaries, MpegAudioTables::AliasCs(),
                                     MpegAudioTables::AliasCa());
        ASSERT_EQ(std::memcmp(plain, vector, sizeof plain), 0) << boundaries;
    }
}

// The vector requantisation is the plain form bit for bit for every length (the tail included), with
// signs, zeros and magnitudes beyond the table (clamped to its last entry, the most negative value too).
TEST(MpegAudioLayerIII, VectorRequantisationIsThePlainFormBitForBit) {
    std::mt19937 random(12);
    const double* pow43 = MpegAudioTables::Pow43();
    const int last = MpegAudioTables::kPow43Size - 1;
    // Lengths 0 to 23 cover every remainder for vectors of 2, 4 or 8 values, along with the empty
    // input.
    for (int n = 0; n <= 23; ++n) {
        std::vector<int32_t> x(static_cast<size_t>(n));
        for (int32_t& v : x) {
            switch (random() % 6) {
            case 0:
                v = 0;
                break;
            case 1:
                v = int32_t(random() % 20000) - 10000;
                break;
            case 2:
                v = random() % 2 ? INT32_MIN : INT32_MAX;
                break;
            default:
                v = int32_t(random() % 31) - 15;
                break;
            }
        }
        double plain[24], vector[24];
        // Both outputs start with the same pattern and are compared in full, so a kernel that
        // writes beyond n fails; at least one slot is always spare.
        std::memset(plain, 0x55, sizeof plain);
        std::memcpy(vector, plain, sizeof plain);
        // The factor 1.19 is not a power of two, so the products round and a different order of
        // multiplication can show in the last bits.
        double a = std::ldexp(1.0, int(random() % 40) - 30) * 1.19, scale = MpegAudioTables::PowHalf()[n];
        LayerIIIKernels::RequantiseScalar(x.data(), n, pow43, last, a, scale, plain);
        LayerIIIKernels::Requantise(x.data(), n, pow43, last, a, scale, vector);
        ASSERT_EQ(std::memcmp(plain, vector, sizeof plain), 0) << n;
        for (int k = 0; k < n; ++k) {
            // The most negative value has no positive counterpart in 32 bits, so std::abs on it is
            // undefined; it is mapped to the last entry directly.
            int magnitude = x[size_t(k)] == INT32_MIN ? last : std::min(std::abs(x[size_t(k)]), last);
            // Multiplies in the order a, power, scale, since another order may round differently.
            // A zero input counts as positive, so -0.0 would fail the comparison.
            double expected = std::copysign(a * pow43[magnitude] * scale, x[size_t(k)] < 0 ? -1.0 : 1.0);
            ASSERT_EQ(std::memcmp(&plain[k], &expected, sizeof expected), 0) << n << " " << k;
        }
    }
}

TEST(MpegAudioLayerIII, PowerTableEqualsTheExtendedPowerAtEveryMagnitude) {
    const double* table = MpegAudioTables::Pow43();
    for (int x = 0; x < MpegAudioTables::kPow43Size; ++x) {
        // Recomputes each entry and compares the bytes: a difference in the last bit fails, where
        // EXPECT_DOUBLE_EQ would let it pass.
        double expected = MpegAudioTables::Pow43Reference(x);
        ASSERT_EQ(std::memcmp(&table[x], &expected, sizeof expected), 0) << "x = " << x;
    }
}

} // namespace
