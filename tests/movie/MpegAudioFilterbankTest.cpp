/*
 * Checks the MPEG audio synthesis and hybrid filterbanks by computing the same result along two
 * paths and comparing them: an optimised kernel against a plain loop, or either against the
 * defining cosine sums. Paths meant to do identical arithmetic are compared by bytes or exact
 * equality, while those that sum in another order or at another precision get a tolerance. The
 * banks carry history from one call to the next, so each path owns its own bank and is fed the
 * same rows in time order. The window's fused mode is a setting shared by the tests, so those that
 * switch it keep the previous value and put it back. Inputs come from generators with fixed seeds,
 * which makes a failure repeatable.
 */
#include "movie/audio/Filterbank.h"
#include "movie/audio/FilterbankKernels.h"
#include "movie/audio/LayerIIIDecoder.h"
#include "movie/audio/MpegAudioHeader.h"
#include "movie/audio/MpegAudioTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(MpegAudioSynthesis, PcmRuleTruncatesAfterAddingAHalfAndClampsInDouble) {
    const struct {
        double sum;
        int pcm;
    } cases[] = {
        {0.0, 0},
        {-0.00002, 0},
        {-0.00003, 0},
        {-0.00005, -1},
        {0.00002, 1},
        {1.0, 32767},
        {-1.0, -32767},
        {-1.0001, -32768},
        {1e300, 32767},
        {-1e300, -32768},
        {0.5, 16384},
        {-0.5, -16383},
        {32767.4 / 32768, 32767},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SynthesisFilterbank::ToPcm(c.sum), c.pcm) << c.sum;
    }
    // The row kernel applies the same rule in every lane, one channel or two interleaved.
    double left[32], right[32];
    // The cases repeat through the 32 lanes, so each one lands in at least two different lanes.
    // The right channel starts five cases later, so that swapped channels or a wrong interleave
    // show up as a mismatch.
    int n = int(std::size(cases));
    for (int s = 0; s < 32; ++s) {
        left[s] = cases[s % n].sum;
        right[s] = cases[(s + 5) % n].sum;
    }
    int16_t mono[32], stereo[64];
    FilterbankKernels::ToPcmRow(left, right, 1, mono);
    FilterbankKernels::ToPcmRow(left, right, 2, stereo);
    for (int s = 0; s < 32; ++s) {
        EXPECT_EQ(mono[s], cases[s % n].pcm) << s;
        EXPECT_EQ(stereo[2 * s], cases[s % n].pcm) << s;
        EXPECT_EQ(stereo[2 * s + 1], cases[(s + 5) % n].pcm) << s;
    }
}

// The scalar kernel sets the expected bytes, and two spot checks tie both kernels to a plain float
// cast, so a mistake common to the two would still be noticed.
TEST(MpegAudioSynthesis, FloatRowKernelRoundsAndInterleavesAsThePlainLoop) {
    // Values that round differently to float, beyond its range, and NaN.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-1.5, 1.5);
    alignas(32) double left[32], right[32];
    for (int s = 0; s < 32; ++s) {
        left[s] = value(random);
        right[s] = value(random);
    }
    // The special values sit in different lanes and channels, so a vector path that treats some
    // lanes differently is still caught. 1e300 overflows a float.
    left[3] = 1e300;
    right[7] = -1e300;
    left[9] = std::nan("");
    // 1 + 2^-24 lies halfway between 1 and the next float, 1 + 2^-23; rounding to even gives 1.
    right[11] = 1.0 + 0x1p-24; // a tie between two floats
    left[13] = 1e-310;         // denormal
    for (int channels : {1, 2}) {
        // Both arrays are cleared at full stereo size. For one channel the upper 32 values must
        // then still be zero in both, so the comparison also notices a kernel writing past its
        // row.
        float plain[64] = {}, vector[64] = {};
        FilterbankKernels::ToFloatRowScalar(left, right, channels, plain);
        FilterbankKernels::ToFloatRow(left, right, channels, vector);
        // Bytes are compared because NaN is unequal to itself, and because == would not tell 0.0
        // from -0.0.
        EXPECT_EQ(std::memcmp(plain, vector, sizeof plain), 0) << channels;
        EXPECT_EQ(vector[5 * channels], float(left[5]));
        // With two channels index 11 is 2 * 5 + 1, the right sample of pair 5; with one channel it
        // is simply the left sample 11.
        EXPECT_EQ(vector[11], channels == 2 ? float(right[5]) : float(left[11]));
    }
}

// The pair kernel must not let one channel influence the other: each half of its result has to
// equal what the single-row kernel gives for that channel alone, in either window mode.
TEST(MpegAudioSynthesis, PairedWindowRowsEqualSingleRowsBitForBit) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // The history and window tables hold plain noise instead of real values, because the
    // comparison only needs both kernels to read the same entries. They are static to keep some 20
    // KB off the stack.
    alignas(32) static double left[16][64], right[16][64], window[8][64];
    for (auto* table : {&left, &right}) {
        for (auto& row : *table) {
            for (double& v : row) {
                v = value(random);
            }
        }
    }
    for (auto& row : window) {
        for (double& v : row) {
            v = value(random);
        }
    }
    // The call returns the mode that was in force, which the last line of the test restores for
    // the tests that follow.
    bool fused = FilterbankKernels::UseFusedWindow(true);
    for (bool fuse : {true, false}) {
        FilterbankKernels::UseFusedWindow(fuse);
        // Equal phases (a stereo stream) and different ones (a channel that started later).
        for (auto [lp, rp] : {std::pair{15, 15}, std::pair{0, 9}, std::pair{7, 2}}) {
            alignas(32) double pairL[32], pairR[32], singleL[32], singleR[32];
            FilterbankKernels::WindowRowPair(left, lp, right, rp, window, pairL, pairR);
            FilterbankKernels::WindowRow(left, lp, window, singleL);
            FilterbankKernels::WindowRow(right, rp, window, singleR);
            EXPECT_EQ(std::memcmp(pairL, singleL, sizeof pairL), 0) << fuse << " " << lp;
            EXPECT_EQ(std::memcmp(pairR, singleR, sizeof pairR), 0) << fuse << " " << rp;
        }
    }
    FilterbankKernels::UseFusedWindow(fused);
}

// Fixes the scaling of the transform as well as its shape: out[m] is the bare sum of in[k] * cos(m
// * (2k + 1) * pi / 64), with no factor for m = 0 and no normalisation, so out[0] is the sum of
// the inputs.
TEST(MpegAudioSynthesis, FastDctMatchesTheCosineSum) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    double in[32], out[32];
    for (double& v : in) {
        v = value(random);
    }
    SynthesisFilterbank::Dct32(in, out);
    for (int m = 0; m < 32; ++m) {
        double sum = 0;
        for (int k = 0; k < 32; ++k) {
            sum += in[k] * std::cos(m * (2 * k + 1) * kPi / 64);
        }
        EXPECT_NEAR(out[m], sum, 1e-12) << m;
    }
}

// The batched DCT carries each row through the same butterflies: equal bit for bit.
TEST(MpegAudioSynthesis, FourRowDctIsThePlainDctBitForBit) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (int trial = 0; trial < 50; ++trial) {
        double rows[128];
        for (double& v : rows) {
            // Every fifth trial scales its inputs by 2^-1000, close to the bottom of the double
            // range, so equality is also tested on very small numbers.
            v = trial % 5 == 0 ? std::ldexp(value(random), -1000) : value(random);
        }
        // The kernel's output rows are 36 values apart although a transform has 32 results; only
        // the first 32 of each row are compared.
        alignas(32) double y[4][36];
        FilterbankKernels::Dct32x4(rows, y);
        for (int r = 0; r < 4; ++r) {
            double plain[32];
            SynthesisFilterbank::Dct32(rows + 32 * r, plain);
            ASSERT_EQ(std::memcmp(plain, y[r], sizeof plain), 0) << "trial " << trial << " row " << r;
        }
    }
}

// The printed values spot-check the table against typing errors, and the symmetry loop then ties
// the two halves together, so an error in one half alone is found even at an entry that is not
// listed.
TEST(MpegAudioSynthesis, WindowHoldsThePrintedCoefficients) {
    const double* d = MpegAudioTables::kSynthesisWindow;
    const struct {
        int i;
        double value;
    } printed[] = {
        {0, 0.0},           {1, -0.000015259},   {32, -0.000442505}, {64, 0.003250122},   {96, -0.007003784},
        {128, 0.031082153}, {160, -0.078628540}, {192, 0.100311279}, {224, -0.572036743}, {255, -1.144287109},
        {256, 1.144989014}, {257, 1.144287109},  {320, 0.100311279}, {448, 0.003250122},  {511, 0.000015259}};
    for (const auto& p : printed) {
        EXPECT_DOUBLE_EQ(d[p.i], p.value) << p.i;
    }
    // The halves mirror around 256 with the sign flipped, except at multiples of 64, where the
    // sign is kept: d[257] = -d[255] = 1.144287109, but d[448] = d[64] = 0.003250122. Index 0 has
    // no partner and 256 is its own, so both are left out.
    for (int i = 1; i < 256; ++i) {
        EXPECT_DOUBLE_EQ(d[512 - i], i % 64 == 0 ? d[i] : -d[i]) << i;
    }
}

// The standard's synthesis as written: a 1024-value FIFO of V = N S, U gathered from it, windowed by D
// and summed.
class SlowSynthesis {
public:
    void Row(const double* s, double* out) {
        // Moves the history up by one row of 64 values, from the top down. Going upward would
        // overwrite values before they were copied and spread the newest row through the whole
        // FIFO.
        for (int i = 1023; i >= 64; --i) {
            v[i] = v[i - 64];
        }
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            for (int k = 0; k < 32; ++k) {
                // Turns 32 subband samples into 64 values; the offset of 16 in the phase is what
                // separates this matrix from a plain 32-point cosine transform.
                sum += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * s[k];
            }
            v[i] = sum;
        }
        double u[512];
        // Takes the first and the last quarter of each 128-value block of V. For i = 1, u[64..95]
        // comes from v[128..159] and u[96..127] from v[224..255].
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 32; ++j) {
                u[64 * i + j] = v[128 * i + j];
                u[64 * i + 32 + j] = v[128 * i + 96 + j];
            }
        }
        for (int j = 0; j < 32; ++j) {
            double sum = 0;
            for (int i = 0; i < 16; ++i) {
                // Each output sample sums 16 products spaced 32 apart, so it depends on the
                // current row and the 15 before it.
                sum += u[j + 32 * i] * MpegAudioTables::kSynthesisWindow[j + 32 * i];
            }
            out[j] = sum;
        }
    }

private:
    // Starts at zero, as for a stream with silence before it. The history belongs to one channel,
    // so each channel needs its own object.
    double v[1024] = {};
};

// Forty rows are well over the 16 that the history holds, so old rows are dropped and buffer
// positions reused during the test. The first half feeds single impulses, which make a misplaced
// subband stand out, and the second half feeds noise in all subbands.
TEST(MpegAudioSynthesis, RowsMatchTheStandardsSlowForm) {
    SynthesisFilterbank fast(2), scalar(2);
    SlowSynthesis slow[2];
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-0.3, 0.3);
    for (int row = 0; row < 40; ++row) {
        for (int c = 0; c < 2; ++c) {
            double s[32] = {};
            if (row < 20) {
                s[(row * 7 + c) % 32] = 0.5; // impulses through every subband
            } else {
                for (double& x : s) {
                    x = value(random);
                }
            }
            double a[32], b[32], d[32];
            fast.SynthesiseRow(c, s, a);
            scalar.SynthesiseRowScalar(c, s, d);
            slow[c].Row(s, b);
            for (int j = 0; j < 32; ++j) {
                // The slow form adds its cosine terms in a different order, which needs the wider
                // tolerance. The two row forms of the bank differ at most in the last bits, which
                // a fused window can change.
                ASSERT_NEAR(a[j], b[j], 1e-12) << "row " << row << " channel " << c << " sample " << j;
                ASSERT_NEAR(a[j], d[j], 1e-15) << "row " << row << " channel " << c << " sample " << j;
            }
        }
    }
}

// Drives Run through a Layer III decoder whose outputs the test fills.
struct Layer3Fixture {
    MpegAudioHeader header;
    std::unique_ptr<LayerIIIDecoder> decoder;
    // Mode 3 stands for one channel and the tests use mode 0 for two. The header is filled in
    // before the decoder is built from its address, and being declared first it is also destroyed
    // last.
    explicit Layer3Fixture(int mode) {
        header.layer = 3;
        header.mode = mode;
        decoder = std::make_unique<LayerIIIDecoder>(&header);
    }
};

TEST(MpegAudioSynthesis, SilenceGivesZeroAndChannelsInterleave) {
    for (int mode : {3, 0}) {
        Layer3Fixture f(mode);
        int channels = mode == 3 ? 1 : 2;
        SynthesisFilterbank bank(2);
        // A frame is 36 rows of 32 samples per channel, 1152 in all. The filler 99 makes any
        // sample that Run leaves unwritten fail the check for zero.
        std::vector<int16_t> pcm(1152 * channels, 99);
        bank.Run(f.decoder.get(), pcm.data());
        for (int16_t s : pcm) {
            ASSERT_EQ(s, 0);
        }
        // A constant in subband 0 of the left channel only: the right stays silent.
        for (int r = 0; r < 36; ++r) {
            // Output is laid out as time rows of 32 subbands, so index r * 32 is subband 0 of row
            // r.
            f.decoder->Output(0)[r * 32] = 0.25;
        }
        SynthesisFilterbank second(2);
        std::vector<float> sums(1152 * channels);
        second.SetSumOutput(sums.data());
        second.Run(f.decoder.get(), pcm.data());
        // A further new bank replays the left channel row by row. It has to start from empty
        // history just as the second bank did, or the first 15 rows would not agree.
        SynthesisFilterbank reference(2);
        std::vector<double> left;
        for (int r = 0; r < 36; ++r) {
            double row[32];
            reference.SynthesiseRow(0, f.decoder->Output(0) + r * 32, row);
            left.insert(left.end(), row, row + 32);
        }
        for (int i = 0; i < 1152; ++i) {
            ASSERT_EQ(pcm[i * channels], SynthesisFilterbank::ToPcm(left[i])) << i;
            ASSERT_FLOAT_EQ(sums[i * channels], float(left[i])) << i;
            if (channels == 2) {
                ASSERT_EQ(pcm[i * 2 + 1], 0) << i;
            }
        }
    }
}

// Run (batched DCTs, vector fold, window and PCM) against the plain row form and ToPcm, on frames that
// clip both ways: with the window unfused, the same sums and samples exactly.
TEST(MpegAudioSynthesis, RunMatchesThePlainRowFormExactly) {
    // Fused multiply-add rounds once where the plain form rounds twice, so exact equality can be
    // asked for only with the fused window off.
    bool fused = FilterbankKernels::UseFusedWindow(false);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-0.6, 0.6);
    for (int mode : {0, 3}) {
        Layer3Fixture f(mode);
        int channels = mode == 3 ? 1 : 2;
        SynthesisFilterbank bank(2), plain(2);
        std::vector<int16_t> pcm(1152 * channels);
        std::vector<float> sums(1152 * channels);
        bank.SetSumOutput(sums.data());
        // The banks are kept across the four frames, so the history passed from one Run to the
        // next is tested too. Frame 2 is eight times louder, up to 4.8, and clips; frame 3 then
        // starts with that loud history.
        for (int frame = 0; frame < 4; ++frame) {
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < 1152; ++i) {
                    f.decoder->Output(c)[i] = value(random) * (frame == 2 ? 8.0 : 1.0);
                }
            }
            bank.Run(f.decoder.get(), pcm.data());
            for (int r = 0; r < 36; ++r) {
                for (int c = 0; c < channels; ++c) {
                    double d[32];
                    plain.SynthesiseRowScalar(c, f.decoder->Output(c) + 32 * r, d);
                    for (int s = 0; s < 32; ++s) {
                        // Samples are interleaved by channel: in stereo, row 1, sample 2 of the
                        // right channel is at (32 + 2) * 2 + 1 = 69.
                        int at = (32 * r + s) * channels + c;
                        ASSERT_EQ(pcm[at], SynthesisFilterbank::ToPcm(d[s])) << frame << " " << r << " " << s;
                        ASSERT_EQ(sums[at], float(d[s])) << frame << " " << r << " " << s;
                    }
                }
            }
        }
    }
    FilterbankKernels::UseFusedWindow(fused);
}

// The fused window keeps each product exact until it is added, so its sums differ from the plain form's
// in the last bits: on rows of full-scale samples (sums of a few units), by at most 1e-14 (found 3.6e-15),
// some 3e-10 LSB against the conformance bound of 0.5 LSB. Where the processor has no fused multiply-add this
// compares the unfused form with itself.
TEST(MpegAudioSynthesis, FusedWindowStaysWithinRoundingOfThePlainForm) {
    bool fused = FilterbankKernels::UseFusedWindow(true);
    // One bank per form, since both calls advance the history of the bank they run on.
    SynthesisFilterbank fast(1), plain(1);
    std::mt19937 random(13);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    double worst = 0;
    for (int row = 0; row < 400; ++row) {
        double s[32];
        for (double& x : s) {
            x = value(random);
        }
        double a[32], d[32];
        fast.SynthesiseRow(0, s, a);
        plain.SynthesiseRowScalar(0, s, d);
        for (int j = 0; j < 32; ++j) {
            worst = std::max(worst, std::abs(a[j] - d[j]));
        }
    }
    EXPECT_LE(worst, 1e-14);
    FilterbankKernels::UseFusedWindow(fused);
}

// The 36-value window of the long block types. Type 1 rises as a long sine, holds 1 for 18 to 23,
// falls as a short sine for 24 to 29 and ends in zeros; type 3 is its mirror image, with value i
// equal to type 1's value 35 - i. Type 2 is windowed in DirectImdct and must not be passed here,
// as the default branch would give it the long sine.
double Window(int blockType, int i) {
    auto s36 = [](int n) { return std::sin(kPi / 36 * (n + 0.5)); };
    auto s12 = [](int n) { return std::sin(kPi / 12 * (n + 0.5)); };
    switch (blockType) {
    case 1:
        return i < 18 ? s36(i) : i < 24 ? 1.0 : i < 30 ? s12(i - 18) : 0.0;
    case 3:
        return i < 6 ? 0.0 : i < 12 ? s12(i - 6) : i < 18 ? 1.0 : s36(i);
    default:
        return s36(i);
    }
}

// The IMDCT of the standard, term by term, windowed.
void DirectImdct(const double* x, int blockType, double* out) {
    // Short blocks hold three interleaved transforms of six lines: window w reads lines w, w + 3,
    // up to w + 15. Their 12-value results start at 6, 12 and 18 and overlap by six, so they are
    // added into a cleared buffer. Values 0 to 5 and 30 to 35 stay zero.
    if (blockType == 2) {
        std::fill(out, out + 36, 0.0);
        for (int w = 0; w < 3; ++w) {
            for (int i = 0; i < 12; ++i) {
                double sum = 0;
                for (int k = 0; k < 6; ++k) {
                    sum += x[3 * k + w] * std::cos(kPi / 24 * (2 * i + 1 + 6) * (2 * k + 1));
                }
                out[6 + 6 * w + i] += sum * std::sin(kPi / 12 * (i + 0.5));
            }
        }
        return;
    }
    for (int i = 0; i < 36; ++i) {
        double sum = 0;
        for (int k = 0; k < 18; ++k) {
            sum += x[k] * std::cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
        }
        out[i] = sum * Window(blockType, i);
    }
}

// The comparison goes in two steps: the fast form is held closely to the scalar one, and the
// scalar one more loosely to the formula. A slip in the fast path is thus not hidden by the wider
// tolerance that the window precision needs.
TEST(MpegAudioHybrid, ImdctFormsMatchTheDirectFormulaForEveryBlockType) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int b = 0; b < 4; ++b) {
        double x[18];
        for (double& v : x) {
            v = value(random);
        }
        double fast[36], scalar[36], direct[36];
        HybridFilterbank::Imdct(x, b, fast);
        if (b == 2) {
            HybridFilterbank::ImdctShortScalar(x, scalar);
        } else {
            HybridFilterbank::ImdctLongScalar(x, b, scalar);
        }
        DirectImdct(x, b, direct);
        for (int i = 0; i < 36; ++i) {
            EXPECT_NEAR(fast[i], scalar[i], 1e-12) << "block type " << b << " value " << i;
            // The windows are held in single precision.
            EXPECT_NEAR(scalar[i], direct[i], 1e-6) << "block type " << b << " value " << i;
        }
    }
}

// The factorised long IMDCT sums in another order than the matrix form, and its 1 / (2 cos) factors (up
// to 11.5) scale the rounding: over lines of every scale its results stay within 5e-14 of the largest
// line (found 1.9e-14), some 2e-9 LSB at full scale against the conformance bound of 0.5 LSB.
TEST(MpegAudioHybrid, FactorisedLongImdctStaysWithinRoundingOfTheMatrixForm) {
    std::mt19937 random(12);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    double worst = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        // Scales run from 1 down to 2^-39. Dividing the error by the largest line of the trial
        // makes quiet blocks count as much as loud ones.
        double scale = std::ldexp(1.0, -(trial % 40));
        double x[18], largest = 0;
        for (double& v : x) {
            v = value(random) * scale;
            largest = std::max(largest, std::abs(v));
        }
        // Only long types reach the matrix form, so type 2 is replaced by 0 and the trials go
        // through 0, 1, 0, 3.
        int b = trial % 4 == 2 ? 0 : trial % 4;
        double fast[36], matrix[36];
        HybridFilterbank::Imdct(x, b, fast);
        HybridFilterbank::ImdctLongScalar(x, b, matrix);
        for (int i = 0; i < 36; ++i) {
            worst = std::max(worst, std::abs(fast[i] - matrix[i]) / largest);
        }
    }
    EXPECT_LE(worst, 5e-14);
}

// Run takes four subbands of one long block type at a time through the vector kernel, the others one
// by one: on granules of every block type, mixed or not, with silent subbands between, both give the
// plain per-subband loop's outputs bit for bit.
TEST(MpegAudioHybrid, BatchedSubbandsMatchThePlainLoopBitForBit) {
    std::mt19937 random(8);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Layer3Fixture f(3);
    HybridFilterbank bank(1);
    double overlap[32][18] = {};
    for (int frame = 0; frame < 8; ++frame) {
        std::vector<double> lines[2];
        for (int gr = 0; gr < 2; ++gr) {
            Layer3Channel& c = f.decoder->Channel(gr, 0);
            // Walks through six kinds of granule, two per frame: 0 has no window switching, 1 to 3
            // are block types 1 to 3, 4 is short again and 5 is short with mixed blocks. Overlap
            // thus also passes between granules of different types.
            int kind = (2 * frame + gr) % 6;
            c.window_switching_flag = kind != 0;
            c.block_type = kind == 0 ? 0 : kind <= 3 ? kind : 2;
            c.mixed_block_flag = kind == 5;
            double* s = f.decoder->Spectrum(gr, 0);
            for (int k = 0; k < 576; ++k) {
                // Subbands 3, 8, 13 and so on are silent, which breaks up the groups of four, as
                // are all from 20 + frame upward. That upper limit moves by one subband each
                // frame, so the number of active subbands is not always a multiple of four.
                bool silent = (k / 18) % 5 == 3 || k >= 18 * (20 + frame);
                // Silence holds negative zeros too: they are as silent as positive ones.
                s[k] = silent ? (k % 7 == 2 ? -0.0 : 0.0) : value(random);
            }
            // Keeps a copy of the input before Run, so the expected values do not depend on what
            // Run leaves in the spectrum.
            lines[gr].assign(s, s + 576);
        }
        bank.Run(f.decoder.get(), nullptr);
        const double* out = f.decoder->Output(0);
        for (int gr = 0; gr < 2; ++gr) {
            const Layer3Channel& c = f.decoder->Channel(gr, 0);
            for (int j = 0; j < 32; ++j) {
                // In a mixed granule the two lowest subbands use the normal long window and the
                // rest use the granule's own type.
                int b = c.window_switching_flag && c.mixed_block_flag && j < 2 ? 0 : c.block_type;
                const double* x = lines[gr].data() + 18 * j;
                double work[36] = {};
                // Negative zero compares equal to zero, so it does not count as signal. A silent
                // subband still puts out the overlap of the granule before and leaves zeros for
                // the next one.
                if (std::any_of(x, x + 18, [](double v) { return v != 0.0; })) {
                    HybridFilterbank::Imdct(x, b, work);
                }
                for (int i = 0; i < 18; ++i) {
                    double expected = work[i] + overlap[j][i];
                    // The sign flips only where subband and row are both odd. The overlap saved
                    // next is taken from work before any flip, since the inversion applies to
                    // output samples and not to the stored half.
                    expected = (j & i & 1) ? -expected : expected;
                    overlap[j][i] = work[18 + i];
                    // Spectrum lines are grouped by subband but output by time row: granule 1, row
                    // 2, subband 3 is at 576 + 64 + 3 = 643. Comparing bytes also checks the sign
                    // of zeros.
                    double got = out[576 * gr + i * 32 + j];
                    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                        << "frame " << frame << " granule " << gr << " subband " << j << " row " << i;
                }
            }
        }
    }
}

// Unlike the batched test, this one builds its expected values from the direct formula, so it does
// not rely on the bank's own IMDCT being right.
TEST(MpegAudioHybrid, OverlapAddAndFrequencyInversionPerSubband) {
    for (bool mixed : {false, true}) {
        Layer3Fixture f(3);
        HybridFilterbank bank(1);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<double> lines[2];
        for (int gr = 0; gr < 2; ++gr) {
            Layer3Channel& c = f.decoder->Channel(gr, 0);
            c.window_switching_flag = 1;
            // A short granule followed by type 3 makes the second granule's output depend on the
            // tail of the first, so a lost or misplaced overlap shows there. With mixed set, the
            // tail of subbands 0 and 1 comes from a long block instead.
            c.block_type = gr == 0 ? 2 : 3;
            c.mixed_block_flag = mixed && gr == 0;
            double* s = f.decoder->Spectrum(gr, 0);
            for (int k = 0; k < 576; ++k) {
                s[k] = value(random);
            }
            lines[gr].assign(s, s + 576);
        }
        bank.Run(f.decoder.get(), nullptr);
        const double* out = f.decoder->Output(0);
        // Zero at the start because the bank is new in each pass; the first granule therefore
        // comes out as its own first half alone.
        double overlap[576] = {};
        for (int gr = 0; gr < 2; ++gr) {
            const Layer3Channel& c = f.decoder->Channel(gr, 0);
            for (int j = 0; j < 32; ++j) {
                int b = c.mixed_block_flag && j < 2 ? 0 : c.block_type;
                double work[36];
                DirectImdct(lines[gr].data() + 18 * j, b, work);
                for (int i = 0; i < 18; ++i) {
                    double expected = work[i] + overlap[18 * j + i];
                    if (j % 2 == 1 && i % 2 == 1) {
                        expected = -expected;
                    }
                    overlap[18 * j + i] = work[18 + i];
                    // The tolerance is wider than for a single IMDCT, as each sample here adds two
                    // windowed halves, both made with single-precision windows.
                    ASSERT_NEAR(out[576 * gr + i * 32 + j], expected, 1e-5)
                        << "mixed " << mixed << " granule " << gr << " subband " << j << " row " << i;
                }
            }
        }
    }
}

} // namespace
