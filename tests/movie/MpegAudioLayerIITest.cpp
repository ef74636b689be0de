#include "movie/audio/LayerIIDecoder.h"
#include "movie/audio/LayerIIKernels.h"
#include "movie/audio/MemorySoundSource.h"
#include "movie/audio/MpegAudioBitReader.h"
#include "movie/audio/MpegAudioHeader.h"
#include "movie/audio/MpegAudioTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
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
};

MpegAudioHeader HeaderOf(uint8_t b2, uint8_t b3) {
    std::vector<uint8_t> bytes = {0xFF, 0xFD, b2, b3};
    bytes.resize(64);
    auto* source = new MemorySoundSource(bytes.data(), bytes.size());
    MpegAudioBitReader reader(source);
    source->Release();
    MpegAudioHeader h;
    EXPECT_EQ(h.Parse(&reader), 0);
    return h;
}

// One coded subband of a hand-made frame: its allocation, one scale factor (scfsi 2) and the same
// codeword (or three codes) in every granule, or those of each granule in turn.
struct Coded {
    int allocation;
    int scalefactor;
    std::vector<uint32_t> codes; // one codeword when grouped, else three codes; or 12 times that
};
using Plan = std::map<std::pair<int, int>, Coded>; // (channel, subband)

// Writes the frame in the order the decoder reads it, with the row tables the set-up gives.
std::vector<uint8_t> LayerIIFrame(uint8_t b2, uint8_t b3, const Plan& plan) {
    MpegAudioHeader h = HeaderOf(b2, b3);
    LayerIIDecoder d(&h);
    EXPECT_EQ(d.SetUp(), 0);
    int channels = h.mode == 3 ? 1 : 2;
    auto find = [&](int ch, int sb) -> const Coded* {
        auto it = plan.find({ch, sb});
        if (it == plan.end() && sb >= d.Bound()) {
            it = plan.find({0, sb});
        }
        return it == plan.end() ? nullptr : &it->second;
    };
    BitWriter w;
    for (uint8_t b : {uint8_t(0xFF), uint8_t(0xFD), b2, b3}) {
        w.Put(b, 8);
    }
    for (int sb = 0; sb < d.Sblimit(); ++sb) {
        for (int ch = 0; ch < (sb < d.Bound() ? channels : 1); ++ch) {
            const Coded* c = find(ch, sb);
            w.Put(c ? c->allocation : 0, d.Subband(ch, sb).nbal);
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int sb = 0; sb < d.Sblimit(); ++sb) {
            for (int ch = 0; ch < channels; ++ch) {
                auto it = plan.find({ch, sb});
                if (it != plan.end()) {
                    pass == 0 ? w.Put(2, 2) : w.Put(uint32_t(it->second.scalefactor), 6);
                }
            }
        }
    }
    for (int granule = 0; granule < 12; ++granule) {
        for (int sb = 0; sb < d.Sblimit(); ++sb) {
            for (int ch = 0; ch < (sb < d.Bound() ? channels : 1); ++ch) {
                const Coded* c = find(ch, sb);
                if (!c) {
                    continue;
                }
                const auto& q = MpegAudioTables::kQuantClasses[d.Subband(ch, sb).classes[c->allocation]];
                size_t n = q.grouped ? 1 : 3;
                size_t first = c->codes.size() > 3 ? granule * n : 0;
                for (size_t i = first; i < first + n; ++i) {
                    w.Put(c->codes[i], q.bits);
                }
            }
        }
    }
    w.bytes.resize(size_t(h.frameLength));
    return w.bytes;
}

struct Decoding {
    MpegAudioHeader header;
    std::unique_ptr<LayerIIDecoder> decoder;
    // Parses and decodes each frame in turn with one decoder; the result of the last.
    int Run(const std::vector<std::vector<uint8_t>>& frames) {
        int result = 0;
        for (const auto& frame : frames) {
            std::vector<uint8_t> bytes = frame;
            bytes.resize(bytes.size() + 64);
            auto* source = new MemorySoundSource(bytes.data(), bytes.size());
            MpegAudioBitReader reader(source);
            source->Release();
            EXPECT_EQ(header.Parse(&reader), 0);
            if (!decoder) {
                decoder = std::make_unique<LayerIIDecoder>(&header);
            }
            result = decoder->Decode(&reader);
        }
        return result;
    }
};

TEST(MpegAudioLayerII, SetUpFollowsRateAndMode) {
    const struct {
        int bitrate, mode, extension, rate;
        int result, table, sblimit, bound;
    } cases[] = {
        {1, 3, 0, 0, 0, 1, 8, 8},     // single channel 32 kbit/s, 44.1 kHz
        {4, 0, 0, 0, 0, 1, 8, 8},     // stereo 64 kbit/s: 32 per channel
        {4, 0, 0, 1, 0, 1, 8, 8},     // ... at 48 kHz
        {4, 0, 0, 2, 0, 1, 12, 12},   // ... at 32 kHz
        {8, 0, 0, 0, 0, 4, 27, 27},   // stereo 128 kbit/s
        {10, 0, 0, 0, 0, 6, 30, 30},  // stereo 192 kbit/s
        {10, 0, 0, 1, 0, 6, 27, 27},  // ... at 48 kHz
        {6, 3, 0, 0, 0, 6, 30, 30},   // single channel 96 kbit/s
        {8, 1, 1, 0, 0, 4, 27, 8},    // joint stereo, mode_extension 1
        {4, 1, 3, 0, 0, 1, 8, 8},     // bound cut to sblimit
        {2, 0, 0, 0, -1006, 0, 0, 0}, // stereo 48 kbit/s
        {5, 2, 0, 0, -1006, 0, 0, 0}, // dual channel 80 kbit/s
        {11, 3, 0, 0, -1006, 0, 0, 0} // single channel 224 kbit/s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bitrate " << c.bitrate << " mode " << c.mode);
        MpegAudioHeader h;
        h.layer = 2;
        h.bitrate_index = c.bitrate;
        h.mode = c.mode;
        h.mode_extension = c.extension;
        h.sampling_frequency = c.rate;
        LayerIIDecoder d(&h);
        ASSERT_EQ(d.SetUp(), c.result);
        if (c.result == 0) {
            EXPECT_EQ(d.TableIndex(), c.table);
            EXPECT_EQ(d.Sblimit(), c.sblimit);
            EXPECT_EQ(d.Bound(), c.bound);
        }
    }
    MpegAudioHeader h;
    h.layer = 3;
    LayerIIDecoder d(&h);
    EXPECT_EQ(d.SetUp(), -1005);
}

TEST(MpegAudioLayerII, AllocationWidthsByRow) {
    MpegAudioHeader low;
    low.layer = 2;
    low.bitrate_index = 1;
    low.mode = 3;
    LayerIIDecoder a(&low);
    for (int sb = 0; sb < 8; ++sb) {
        EXPECT_EQ(a.Subband(0, sb).nbal, sb < 2 ? 4 : 3) << sb;
    }
    MpegAudioHeader high = low;
    high.bitrate_index = 10;
    LayerIIDecoder b(&high);
    for (int sb = 0; sb < 30; ++sb) {
        EXPECT_EQ(b.Subband(0, sb).nbal, sb < 11 ? 4 : sb < 23 ? 3 : 2) << sb;
    }
}

TEST(MpegAudioLayerII, GroupedCodesDequantiseWithTheTableConstants) {
    // Single channel, 32 kbit/s: subband 0, allocation 1 (three levels), codeword 26 = codes 2, 2, 2.
    Decoding run;
    ASSERT_EQ(run.Run({LayerIIFrame(0x10, 0xC0, {{{0, 0}, {1, 0, {26}}}})}), 0);
    const double* out = run.decoder->Output(0);
    for (int r = 0; r < 36; ++r) {
        EXPECT_DOUBLE_EQ(out[r * 32], 2.0 * (1.33333333333 * 0.5)) << r;
        for (int sb = 1; sb < 32; ++sb) {
            ASSERT_EQ(out[r * 32 + sb], 0.0);
        }
    }
}

TEST(MpegAudioLayerII, JointStereoSharesCodesAboveTheBoundButNotScaleFactors) {
    // Joint stereo 128 kbit/s, mode_extension 1 (bound 8): subband 9, five levels, codeword
    // 1 + 2 x 5 + 3 x 25 gives the codes 1, 2, 3.
    Plan plan = {{{0, 9}, {2, 3, {86}}}, {{1, 9}, {2, 6, {86}}}, {{1, 2}, {4, 10, {3, 9, 15}}}};
    Decoding run;
    ASSERT_EQ(run.Run({LayerIIFrame(0x80, 0x50, plan)}), 0);
    const double* sf = MpegAudioTables::LayerIIScaleFactors();
    const double fives[3] = {1.6 * (0.5 - 0.75), 1.6 * (0.5 - 0.5), 1.6 * (0.5 - 0.25)};
    // Allocation 4 in subband 2 is 31 levels: f = -1 + d / 16 below 16, (d - 16) / 16 above.
    const double thirtyOnes[3] = {1.03225806452 * (0.0625 + (-1 + 3 / 16.0)),
                                  1.03225806452 * (0.0625 + (-1 + 9 / 16.0)),
                                  1.03225806452 * (0.0625 + (15 / 16.0 - 1))};
    for (int r = 0; r < 36; ++r) {
        EXPECT_DOUBLE_EQ(run.decoder->Output(0)[r * 32 + 9], sf[3] * fives[r % 3]) << r;
        EXPECT_DOUBLE_EQ(run.decoder->Output(1)[r * 32 + 9], sf[6] * fives[r % 3]) << r;
        EXPECT_DOUBLE_EQ(run.decoder->Output(1)[r * 32 + 2], sf[10] * thirtyOnes[r % 3]) << r;
        EXPECT_EQ(run.decoder->Output(0)[r * 32 + 2], 0.0);
    }
}

TEST(MpegAudioLayerII, EveryGranulesCodesArriveWholeOrUpToWhereTheDataEnds) {
    // 192 kbit/s stereo: both channels' subbands 0-10 with grouped and plain classes mixed, different
    // codes in every granule (grouped codewords beyond levels^3 included).
    std::mt19937 random(5);
    Plan plan;
    MpegAudioHeader h = HeaderOf(0xA0, 0x00);
    LayerIIDecoder layout(&h);
    ASSERT_EQ(layout.SetUp(), 0);
    std::map<std::pair<int, int>, std::vector<int32_t>> expected;
    int before = 32, granuleBits = 0; // bits ahead of the samples, and of one granule
    for (int sb = 0; sb < layout.Sblimit(); ++sb) {
        before += 2 * layout.Subband(0, sb).nbal;
    }
    for (int ch = 0; ch < 2; ++ch) {
        for (int sb = 0; sb <= 10; ++sb) {
            int allocation = 1 + (3 * sb + ch) % 6;
            const auto& q = MpegAudioTables::kQuantClasses[layout.Subband(ch, sb).classes[allocation]];
            before += 2 + 6;
            granuleBits += q.grouped ? q.bits : 3 * q.bits;
            Coded c{allocation, 20, {}};
            std::vector<int32_t>& codes = expected[{ch, sb}];
            for (int g = 0; g < 12; ++g) {
                if (q.grouped) {
                    uint32_t word = random() % (1u << q.bits);
                    c.codes.push_back(word);
                    for (uint32_t k = 0, v = word; k < 3; ++k, v /= uint32_t(q.levels)) {
                        codes.push_back(int32_t(v % uint32_t(q.levels)));
                    }
                } else {
                    for (int k = 0; k < 3; ++k) {
                        c.codes.push_back(random() % (1u << q.bits));
                        codes.push_back(int32_t(c.codes.back()));
                    }
                }
            }
            plan[{ch, sb}] = c;
        }
    }
    std::vector<uint8_t> frame = LayerIIFrame(0xA0, 0x00, plan);
    // The whole frame, then cut inside the samples: the granules before the cut arrive whole.
    for (size_t size : {frame.size(), size_t(300), size_t(170), size_t(90)}) {
        int whole = std::min(12, (int(size) * 8 - before) / granuleBits);
        std::vector<uint8_t> bytes(frame.begin(), frame.begin() + long(size));
        auto* source = new MemorySoundSource(bytes.data(), bytes.size());
        MpegAudioBitReader reader(source);
        source->Release();
        MpegAudioHeader header;
        ASSERT_EQ(header.Parse(&reader), 0);
        LayerIIDecoder decoder(&header);
        ASSERT_EQ(decoder.Decode(&reader), 0);
        int errors = 0;
        for (const auto& [key, codes] : expected) {
            const LayerIISubband& s = decoder.Subband(key.first, key.second);
            for (int k = 0; k < 3 * whole; ++k) {
                ASSERT_EQ(s.codes[k], codes[size_t(k)]) << size << " " << key.first << " " << key.second;
            }
            errors += s.error;
        }
        EXPECT_EQ(errors > 0, whole < 12) << size;
    }
}

TEST(MpegAudioLayerII, HighSubbandsFallSilentWhenSblimitShrinks) {
    // 192 kbit/s stereo (sblimit 30) with subband 28 coded, then 64 kbit/s (sblimit 8) in one decoder.
    Plan high = {{{0, 28}, {1, 0, {26}}}, {{1, 28}, {1, 0, {26}}}};
    Decoding run;
    ASSERT_EQ(run.Run({LayerIIFrame(0xA0, 0x00, high)}), 0);
    ASSERT_NE(run.decoder->Output(0)[28], 0.0);
    ASSERT_EQ(run.Run({LayerIIFrame(0x40, 0x00, {})}), 0);
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 1152; ++i) {
            ASSERT_EQ(run.decoder->Output(ch)[i], 0.0) << ch << " " << i;
        }
    }
    // And back up: the records cover every subband whatever the first frame had.
    ASSERT_EQ(run.Run({LayerIIFrame(0xA0, 0x00, high)}), 0);
    EXPECT_NE(run.decoder->Output(1)[35 * 32 + 28], 0.0);
}

TEST(MpegAudioLayerII, ARefusedFrameIsSilentNotARepeat) {
    Decoding run;
    ASSERT_EQ(run.Run({LayerIIFrame(0xA0, 0x00, {{{0, 3}, {3, 1, {5, 6, 7}}}})}), 0);
    ASSERT_NE(run.decoder->Output(0)[3], 0.0);
    std::vector<uint8_t> refused = LayerIIFrame(0xA0, 0x00, {});
    refused[2] = 0x20; // stereo at 48 kbit/s
    EXPECT_EQ(run.Run({refused}), -1006);
    for (int i = 0; i < 1152; ++i) {
        ASSERT_EQ(run.decoder->Output(0)[i], 0.0) << i;
    }
}

TEST(MpegAudioLayerII, AFrameCutShortReadsZerosPastItsEndAndFlagsTheSubband) {
    std::vector<uint8_t> frame = LayerIIFrame(0xA0, 0x00, {{{0, 3}, {3, 1, {5, 6, 7}}}});
    frame.resize(36); // the header, allocations, scale factors and the first granules only
    auto* source = new MemorySoundSource(frame.data(), frame.size());
    MpegAudioBitReader reader(source);
    source->Release();
    MpegAudioHeader header;
    ASSERT_EQ(header.Parse(&reader), 0);
    LayerIIDecoder decoder(&header);
    EXPECT_EQ(decoder.Decode(&reader), 0);
    const LayerIISubband& s = decoder.Subband(0, 3);
    EXPECT_EQ(s.error, 1);
    EXPECT_EQ(s.codes[0], 5);
    EXPECT_EQ(s.codes[2], 7);
    EXPECT_EQ(s.codes[35], 0);
    EXPECT_EQ(decoder.Subband(0, 2).error, 0);
}

// The vector dequantisation does the plain form's operations in the same order: equal bit for bit, for
// every class and the codes at both ends of each and between.
TEST(MpegAudioLayerII, VectorDequantisationIsThePlainFormBitForBit) {
    std::mt19937 random(9);
    const double* table = MpegAudioTables::LayerIIScaleFactors();
    for (const MpegAudioTables::QuantClass& q : MpegAudioTables::kQuantClasses) {
        int32_t codes[36];
        for (int r = 0; r < 36; ++r) {
            codes[r] = r == 0 ? 0 : r == 1 ? q.levels - 1 : int32_t(random() % uint32_t(q.levels));
        }
        const double factors[3] = {table[random() % 64], table[0], table[63]};
        double plain[36 * 32] = {}, vector[36 * 32] = {};
        LayerIIKernels::DequantiseColumnScalar(codes, q.nb, q.c, q.d, factors, plain);
        LayerIIKernels::DequantiseColumn(codes, q.nb, q.c, q.d, factors, vector);
        ASSERT_EQ(std::memcmp(plain, vector, sizeof plain), 0) << q.levels;
    }
}

} // namespace
