// The vector forms of the JPEG kernels give exactly what the scalar forms give.
#include "imagefiles/JpegKernels.h"

#include "imagefiles/JpegReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A set of kernels to hold against the scalar one. The pointer is null when the build does not
// carry the form; available tells whether this processor can run it.
struct Form {
    const char* name;
    const JpegKernels* kernels;
    bool available;
};

std::vector<Form> VectorForms() {
    const platform::CpuFeatures cpu = platform::DetectCpuFeatures();
    return {{"SSE2", JpegSse2Kernels(), cpu.sse2}, {"AVX2", JpegAvx2Kernels(), cpu.avx2}};
}

// Blocks as the decoder meets them: mostly zeros, a few large terms, rows with only a DC term, the
// extremes of dequantised values.
void RandomBlock(std::mt19937& rng, int32_t* c) {
    // Terms are added at random places and may land on the same one, so even 64 draws rarely fill
    // the block. Kind 1 uses only positions 0, 8, 16 and so on, the first of each row; kind 3
    // takes values up to 2047 * 255 = 521985 either way. With zero terms the block stays empty,
    // which is also worth running.
    std::memset(c, 0, 64 * sizeof(int32_t));
    const int kind = int(rng() % 4);
    const int terms = kind == 0 ? 64 : int(rng() % 12);
    for (int i = 0; i < terms; ++i) {
        const int at = kind == 1 ? int(rng() % 8) * 8 : int(rng() % 64);
        const int range = kind == 3 ? 2047 * 255 : 1024;
        // The remainder is 0 to 2 * range, so the result covers -range to range with both ends:
        // for 1024 that is -1024 to 1024.
        c[at] = int32_t(rng() % uint32_t(2 * range + 1)) - range;
    }
}

TEST(JpegKernelsTest, InverseDctMatchesScalar) {
    const JpegKernels& scalar = JpegScalarKernels();
    // The seed is fixed, so the round number in a failure message leads back to the same block.
    std::mt19937 rng(7);
    for (const Form& form : VectorForms()) {
        // Running instructions the processor lacks would end the whole test program. A form
        // skipped here is simply not compared on this machine.
        if (!form.kernels || !form.available) {
            continue;
        }
        for (int round = 0; round < 20000; ++round) {
            int32_t c[64];
            RandomBlock(rng, c);
            float want[64], got[64];
            scalar.idct(c, want);
            form.kernels->idct(c, got);
            for (int i = 0; i < 64; ++i) {
                // Equal as numbers (a zero's sign may differ, which no sample sees).
                ASSERT_EQ(want[i], got[i]) << form.name << " round " << round << " at " << i;
            }
        }
    }
}

TEST(JpegKernelsTest, ScalarTransformIsTheReadersOwn) {
    int32_t c[64]{};
    c[0] = 80;
    c[1] = -31;
    c[9] = 12;
    float a[64], b[64];
    JpegReader::Idct(c, a);
    JpegScalarKernels().idct(c, b);
    // Compared as bytes, so even the sign of a zero must agree, which is stricter than the
    // comparison of the vector forms.
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    // A lone DC term spreads evenly: 80 / 8.
    c[1] = c[9] = 0;
    JpegReader::Idct(c, a);
    for (float v : a) {
        ASSERT_EQ(v, 10.0f);
    }
}

TEST(JpegKernelsTest, ColourMatrixMatchesScalar) {
    const JpegKernels& scalar = JpegScalarKernels();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> luma(-40.0f, 300.0f), chroma(-140.0f, 140.0f);
    for (const Form& form : VectorForms()) {
        if (!form.kernels || !form.available) {
            continue;
        }
        // Lengths around the vector widths, so that every tail is run.
        for (int n = 0; n <= 37; ++n) {
            for (bool blueFirst : {false, true}) {
                std::vector<float> y(static_cast<size_t>(n)), cb(static_cast<size_t>(n)),
                    cr(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) {
                    y[size_t(i)] = luma(rng);
                    cb[size_t(i)] = chroma(rng);
                    cr[size_t(i)] = chroma(rng);
                }
                // Values whose products land next to a whole number.
                if (n > 3) {
                    y[0] = 127.5f, cb[0] = 0.0f, cr[0] = -0.0f;
                    // The first of these pushes red and blue far above 255 and the next pushes
                    // them below 0, so both ends of the clamp are reached.
                    y[1] = 255.0f, cb[1] = 127.0f, cr[1] = 127.0f;
                    y[2] = 0.0f, cb[2] = -128.0f, cr[2] = -128.0f;
                }
                // One extra byte with a known pattern follows the 3 * n bytes of output. As whole
                // vectors are compared, a form that writes past its end is caught.
                std::vector<uint8_t> want(size_t(3 * n) + 1, 0xA5), got(size_t(3 * n) + 1, 0xA5);
                scalar.yccToRgb(y.data(), cb.data(), cr.data(), want.data(), n, blueFirst);
                form.kernels->yccToRgb(y.data(), cb.data(), cr.data(), got.data(), n, blueFirst);
                ASSERT_EQ(want, got) << form.name << " n " << n << " blueFirst " << blueFirst;
            }
        }
    }
}

TEST(JpegKernelsTest, BlockClampAndSmoothingMatchScalar) {
    const JpegKernels& scalar = JpegScalarKernels();
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> sample(-400.0f, 400.0f);
    for (const Form& form : VectorForms()) {
        if (!form.kernels || !form.available) {
            continue;
        }
        for (int round = 0; round < 200; ++round) {
            float want[64], got[64];
            for (float& v : want) {
                v = sample(rng);
            }
            // The kernel works in place, so the second form needs its own copy of the input from
            // before the first call.
            std::memcpy(got, want, sizeof want);
            // Even rounds use the luma settings, odd ones the chroma settings. A sample of 200
            // becomes 328 and is cut to 255 as luma, but stays unshifted and is cut to 127 as
            // chroma.
            const bool luma = round % 2 == 0;
            scalar.shiftAndClamp(want, luma ? 128.0f : 0.0f, luma ? 0.0f : -128.0f, luma ? 255.0f : 127.0f);
            form.kernels->shiftAndClamp(got, luma ? 128.0f : 0.0f, luma ? 0.0f : -128.0f,
                                        luma ? 255.0f : 127.0f);
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(want[i], got[i]) << form.name << " round " << round << " at " << i;
            }
        }
        for (int n = 1; n <= 37; ++n) {
            std::vector<float> row, above;
            for (int i = 0; i < n; ++i) {
                row.push_back(sample(rng));
                above.push_back(sample(rng));
            }
            // The first sample stays as it was; one past the end is not written.
            std::vector<float> want(size_t(n) + 1, 7.0f), got(size_t(n) + 1, 7.0f);
            scalar.smoothDiagonal(want.data(), row.data(), above.data(), n);
            form.kernels->smoothDiagonal(got.data(), row.data(), above.data(), n);
            ASSERT_EQ(want, got) << form.name << " n " << n;
            // The comparison above would miss both forms making the same stray write, so the two
            // untouched places are also checked against their filling.
            ASSERT_EQ(got[0], 7.0f);
            ASSERT_EQ(got[size_t(n)], 7.0f);
        }
    }
}

TEST(JpegKernelsTest, DitheredWordsMatchScalar) {
    const JpegKernels& scalar = JpegScalarKernels();
    std::mt19937 rng(17);
    // Level tables reaching below 0 and past the top, as the clamp tables do, with arbitrary contents.
    std::vector<int32_t> five(96), six(192);
    // Entries stay within 5 bits here and 6 bits below. The kernels get pointers 32 and 64 entries
    // into the tables, so indices from -32 to 63 and from -64 to 127 are valid.
    for (int32_t& v : five) {
        v = int32_t(rng() % 32);
    }
    for (int32_t& v : six) {
        v = int32_t(rng() % 64);
    }
    const int dither[4] = {-8, 7, -3, 2};
    std::uniform_real_distribution<float> luma(-40.0f, 300.0f), chroma(-140.0f, 140.0f);
    for (const Form& form : VectorForms()) {
        if (!form.kernels || !form.available) {
            continue;
        }
        for (int round = 0; round < 300; ++round) {
            const int n = 1 + int(rng() % 40);
            // The start is always inside the row, but end can lie before it or beyond n: with n =
            // 10, x0 may be 9 and end 49. The forms have to agree in those cases too.
            const int x0 = int(rng() % uint32_t(n)), end = int(rng() % 50);
            const bool sixteen = round % 2 == 1;
            std::vector<float> y, cb, cr;
            for (int i = 0; i < n; ++i) {
                y.push_back(luma(rng));
                cb.push_back(chroma(rng));
                cr.push_back(chroma(rng));
            }
            // Two bytes per pixel plus one spare word, whose pattern shows a write past the end.
            // Bytes a form leaves alone keep the pattern too, so the forms must also agree on
            // which pixels they skip.
            std::vector<uint8_t> want(size_t(2 * n) + 2, 0xA5), got(size_t(2 * n) + 2, 0xA5);
            scalar.yccToDithered(y.data(), cb.data(), cr.data(), want.data(), x0, n, end, dither,
                                 five.data() + 32, six.data() + 64, sixteen);
            form.kernels->yccToDithered(y.data(), cb.data(), cr.data(), got.data(), x0, n, end, dither,
                                        five.data() + 32, six.data() + 64, sixteen);
            ASSERT_EQ(want, got) << form.name << " round " << round;
        }
    }
}

// The widest form the processor has is chosen; an x86 build carries both vector forms.
TEST(JpegKernelsTest, ChoiceFollowsTheFeatures) {
#if defined(__x86_64__)
    // The cases below tell the forms apart by address alone, which works only if the two pointers
    // are set and differ.
    ASSERT_NE(JpegSse2Kernels(), nullptr);
    ASSERT_NE(JpegAvx2Kernels(), nullptr);
    ASSERT_NE(JpegSse2Kernels(), JpegAvx2Kernels());
    struct Case {
        bool sse2, avx2;
        const JpegKernels* chosen;
    };
    const Case cases[] = {{false, false, &JpegScalarKernels()},
                          {true, false, JpegSse2Kernels()},
                          {true, true, JpegAvx2Kernels()}};
    for (const Case& c : cases) {
        // The features are filled in by hand, and the kernels are only chosen, not run, so the
        // result does not depend on the machine running the test.
        platform::CpuFeatures features;
        features.sse2 = c.sse2;
        features.avx2 = c.avx2;
        EXPECT_EQ(&JpegKernelsFor(features), c.chosen) << c.sse2 << c.avx2;
    }
#else
    // Other processors have no vector form to choose, so default features must lead to the scalar
    // kernels.
    EXPECT_EQ(&JpegKernelsFor(platform::CpuFeatures{}), &JpegScalarKernels());
#endif
}

} // namespace
