// The vector forms of the decoder's kernels give the bytes of the scalar forms.
#include "movie/video/MpegVideoKernels.h"

#include "movie/video/DisplayOrderDecode.h"
#include "movie/video/MpegVideoTables.h"
#include "platform/CpuFeatures.h"
#include "tests/support/MpegVideoWriter.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool Have(bool platform::CpuFeatures::*feature) {
    return HaveVideoKernelsSimd() && platform::DetectCpuFeatures().*feature;
}

TEST(MpegVideoKernelsTest, InverseDctAvx2MatchesScalar) {
    if (!Have(&platform::CpuFeatures::avx2)) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 rng(1);
    for (int round = 0; round < 20000; ++round) {
        MpegVideoDecoder::Block a{};
        a.rows = a.columns = 1;
        a.count = 1;
        int density = 1 + int(rng() % 64);
        bool extreme = round % 10 == 0;
        for (int i = 0; i < 64; ++i) {
            if (i == 0 || int(rng() % 64) < density) {
                int limit = MpegVideoTables::kCoefficientLimit[i];
                if (extreme) {
                    a.coefficients[i] = rng() & 1 ? limit : -limit;
                } else {
                    int32_t v = int32_t(rng() % 4001) - 2000;
                    a.coefficients[i] = (v * MpegVideoTables::kPrescale[i]) >> 1;
                }
                if (i) {
                    a.rows |= uint8_t(1 << (i >> 3));
                    a.columns |= uint8_t(1 << (i & 7));
                    ++a.count;
                }
            }
        }
        MpegVideoDecoder::Block b = a;
        MpegVideoDecoder::InverseDct(a);
        InverseDctAvx2(b);
        ASSERT_EQ(std::memcmp(a.coefficients, b.coefficients, sizeof a.coefficients), 0) << round;
    }
}

TEST(MpegVideoKernelsTest, StoreAndAddSse2MatchScalar) {
    if (!Have(&platform::CpuFeatures::sse2)) {
        GTEST_SKIP() << "no SSE2 on this processor";
    }
    std::mt19937 rng(2);
    std::vector<int32_t> values;
    for (int v = -40000; v <= 40000; ++v) {
        values.push_back(v);
    }
    for (int i = 0; i < 4096; ++i) {
        values.push_back(int32_t(rng()));
    }
    for (size_t start = 0; start + 64 <= values.size(); start += 64) {
        const int32_t* v = values.data() + start;
        uint8_t a[8 * 12], b[8 * 12];
        for (int i = 0; i < 96; ++i) {
            a[i] = b[i] = uint8_t(rng());
        }
        MpegVideoDecoder::StoreBlock(v, a, 12);
        StoreBlockSse2(v, b, 12);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << start;
        MpegVideoDecoder::AddBlock(v, a, 12);
        AddBlockSse2(v, b, 12);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << start;
    }
}

TEST(MpegVideoKernelsTest, PredictAreaSse2MatchesScalar) {
    if (!Have(&platform::CpuFeatures::sse2)) {
        GTEST_SKIP() << "no SSE2 on this processor";
    }
    std::mt19937 rng(3);
    std::vector<uint8_t> plane(48 * 40 + 4);
    for (auto& p : plane) {
        p = uint8_t(rng());
    }
    for (int round = 0; round < 20000; ++round) {
        bool field = rng() & 1;
        MpegVideoPlaneView view{plane.data() + (field ? 48 * int(rng() & 1) : 0), field ? 96 : 48, 48,
                                field ? 20 : 40, bool(rng() & 1)};
        const int widths[] = {16, 8, 4};
        int w = widths[rng() % 3];
        int h = 4 << (rng() % 3);
        int sx = int(rng() % 80) - 20, sy = int(rng() % 80) - 20;
        int halfY = int(rng() & 1);
        bool average = rng() & 1;
        uint8_t a[16 * 16], b[16 * 16];
        for (int i = 0; i < 256; ++i) {
            a[i] = b[i] = uint8_t(rng());
        }
        bool ra = PredictArea(view, a, 16, w, h, sx, sy, halfY, average);
        bool rb = PredictAreaSse2(view, b, 16, w, h, sx, sy, halfY, average);
        ASSERT_EQ(ra, rb);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << round << " w" << w << " h" << h;
    }
}

struct Planes {
    std::vector<uint8_t> bytes;
};

bool Collect(const DisplayPicture& p, const VideoStreamInfo&, void* context) {
    auto* out = static_cast<Planes*>(context);
    for (int c = 0; c < 3; ++c) {
        int n = c == 0 ? p.lumaStride * p.LumaHeight() : p.chromaStride * p.ChromaHeight();
        out->bytes.insert(out->bytes.end(), p.planes[c], p.planes[c] + n);
    }
    return true;
}

// A whole stream decodes to the same bytes with the scalar kernels as with the chosen ones.
TEST(MpegVideoKernelsTest, WholeStreamsMatch) {
    for (int mode = 0; mode < 2; ++mode) {
        using W = MpegVideoWriter;
        MpegVideoWriterOptions o;
        o.width = 64;
        o.height = 48;
        o.mpeg1 = mode == 0;
        o.progressiveSequence = o.mpeg1;
        o.seed = uint32_t(mode + 20);
        W w(o);
        w.BeginSequence();
        w.Gop(true);
        w.Picture(W::I, W::Frame, 0);
        w.Picture(W::P, W::Frame, 3);
        w.Picture(W::B, W::Frame, 1);
        w.Picture(W::P, W::Frame, 5);
        std::vector<uint8_t> s = w.Finish();
        static TempFolder folder; // one per test process: ctest runs tests side by side
        std::string path = folder.PathOf("kernels-" + std::to_string(mode) + ".mpv");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
        Planes chosen, scalar;
        VideoStreamInfo info;
        const char* message;
        ASSERT_EQ(DecodeVideoInDisplayOrder(path.c_str(), &info, Collect, &chosen, &message), 0);
        platform::InjectCpu(platform::CpuClass(), platform::CpuFeatures{});
        ASSERT_EQ(DecodeVideoInDisplayOrder(path.c_str(), &info, Collect, &scalar, &message), 0);
        platform::ClearInjectedCpu();
        EXPECT_EQ(chosen.bytes, scalar.bytes);
        std::remove(path.c_str());
    }
}

} // namespace
