#include "movie/video/MpegVideoDecoder.h"

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/video/MpegVideoTables.h"
#include "tests/support/MpegVideoWriter.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using W = MpegVideoWriter;

std::string TempPath() {
    static int serial = 0;
    static TempFolder folder; // one per test process: ctest runs tests side by side
    return folder.PathOf("video-decoder-" + std::to_string(serial++) + ".mpv");
}

// A decoder over a file holding the bytes.
class Decoding {
public:
    explicit Decoding(const std::vector<uint8_t>& bytes) : path(TempPath()) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty()) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        }
        std::fclose(f);
        stream =
            std::make_unique<Stream>(FileSpec(String(path.c_str())), TypeCode::Unknown, TypeCode::Unknown);
        reader = std::make_unique<StreamBitReader>(stream.get(), 0, 4096);
    }
    ~Decoding() { std::remove(path.c_str()); }

    // Decodes every picture (skipping where `skip` says), the player's way; the pictures completed.
    int Run(const std::vector<bool>& skip = {}) {
        if (decoder.Start(reader.get()) != 0) {
            return -1;
        }
        int shown = 0;
        for (size_t i = 0; i < 10000; ++i) {
            if (!decoder.NextPictureHeader() || decoder.endOfSequence) {
                break;
            }
            decoder.SetSkip(i < skip.size() && skip[i]);
            bool ok = decoder.DecodeOrSkip();
            DisplayPicture* p = decoder.CurrentPicture();
            if (p && p->heldForDisplay && !decoder.secondFieldPending && !decoder.PictureRefused()) {
                ++shown;
                p->heldForDisplay = 0; // shown at once: the pool never runs dry here
            }
            CheckBookkeeping();
            if (!ok || decoder.endOfSequence) {
                break;
            }
        }
        return shown;
    }

    // The references are held, distinct from every free picture, and carry their half-sample copies.
    void CheckBookkeeping() {
        DisplayPicture* free = decoder.FindFreePicture();
        for (DisplayPicture* ref : {decoder.ForwardReference(), decoder.BackwardReference()}) {
            if (ref) {
                EXPECT_TRUE(ref->heldAsReference);
                EXPECT_NE(ref, free);
                EXPECT_NE(ref->halfSampleCopy, nullptr);
            }
        }
    }

    std::string path;
    std::unique_ptr<Stream> stream;
    std::unique_ptr<StreamBitReader> reader;
    MpegVideoDecoder decoder;
};

MpegVideoWriterOptions Opt(bool mpeg1, uint32_t seed = 1) {
    MpegVideoWriterOptions o;
    o.width = 48;
    o.height = 32;
    o.mpeg1 = mpeg1;
    o.progressiveSequence = mpeg1;
    o.seed = seed;
    return o;
}

// I P B B P B B ... in coded order.
std::vector<uint8_t> Ipb(const MpegVideoWriterOptions& o, int groups, bool closed = true) {
    W w(o);
    w.BeginSequence();
    w.Gop(closed);
    w.Picture(W::I, W::Frame, 0);
    for (int g = 0; g < groups; ++g) {
        w.Picture(W::P, W::Frame, 3 * g + 3);
        w.Picture(W::B, W::Frame, 3 * g + 1);
        w.Picture(W::B, W::Frame, 3 * g + 2);
    }
    return w.Finish();
}

TEST(MpegVideoDecoderTest, VersionFollowsTheSequenceExtension) {
    for (bool mpeg1 : {true, false}) {
        Decoding d(Ipb(Opt(mpeg1), 1));
        EXPECT_EQ(d.Run(), 4);
        EXPECT_EQ(d.decoder.mpegVersion, mpeg1 ? 1 : 2);
        EXPECT_EQ(d.decoder.chroma_format, 1);
        EXPECT_EQ(d.decoder.progressive_sequence, mpeg1 ? 1 : 0);
        EXPECT_EQ(d.decoder.Width(), 48);
        EXPECT_TRUE(d.decoder.endOfSequence) << "the end of input ends the sequence";
        EXPECT_EQ(d.decoder.Error(), 0);
    }
}

TEST(MpegVideoDecoderTest, SequenceEndCodeEndsTheStream) {
    MpegVideoWriterOptions o = Opt(false);
    o.sequenceEnd = true;
    Decoding d(Ipb(o, 1));
    EXPECT_EQ(d.Run(), 4);
    EXPECT_TRUE(d.decoder.endOfSequence);
    EXPECT_TRUE(d.decoder.NextPictureHeader());
    EXPECT_TRUE(d.decoder.DecodeOrSkip());
}

TEST(MpegVideoDecoderTest, BPicturesNeverBecomeReferences) {
    Decoding d(Ipb(Opt(false), 2));
    ASSERT_EQ(d.decoder.Start(d.reader.get()), 0);
    DisplayPicture* decoded[7] = {};
    for (auto& p : decoded) {
        ASSERT_TRUE(d.decoder.NextPictureHeader());
        ASSERT_TRUE(d.decoder.DecodeOrSkip());
        p = d.decoder.CurrentPicture(); // still held for display: every picture has its own
    }
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < i; ++j) {
            ASSERT_NE(decoded[i], decoded[j]);
        }
    }
    // Coded I P B B P B B: the references are the two P pictures.
    EXPECT_EQ(d.decoder.ForwardReference(), decoded[1]);
    EXPECT_EQ(d.decoder.BackwardReference(), decoded[4]);
    EXPECT_FALSE(decoded[2]->heldAsReference);
    EXPECT_FALSE(decoded[0]->heldAsReference);
}

TEST(MpegVideoDecoderTest, SkippingAReferenceWaitsForTheNextIntraPicture) {
    MpegVideoWriterOptions o = Opt(false, 3);
    W w(o);
    w.BeginSequence();
    w.Gop(true);
    w.Picture(W::I, W::Frame, 0);
    w.Picture(W::P, W::Frame, 1);
    w.Picture(W::P, W::Frame, 2);
    w.Gop(true);
    w.Picture(W::I, W::Frame, 0);
    w.Picture(W::P, W::Frame, 1);
    Decoding d(w.Finish());
    ASSERT_EQ(d.decoder.Start(d.reader.get()), 0);
    ASSERT_TRUE(d.decoder.NextPictureHeader());
    ASSERT_TRUE(d.decoder.DecodeOrSkip());
    EXPECT_FALSE(d.decoder.referenceMissing);
    ASSERT_TRUE(d.decoder.NextPictureHeader());
    d.decoder.SetSkip(true);
    ASSERT_TRUE(d.decoder.DecodeOrSkip());
    EXPECT_TRUE(d.decoder.referenceMissing);
    d.decoder.SetSkip(false);
    ASSERT_TRUE(d.decoder.NextPictureHeader());
    ASSERT_TRUE(d.decoder.DecodeOrSkip());
    EXPECT_TRUE(d.decoder.PictureRefused()) << "a P picture without its reference is passed over";
    ASSERT_TRUE(d.decoder.NextPictureHeader());
    EXPECT_TRUE(d.decoder.newGop);
    ASSERT_TRUE(d.decoder.DecodeOrSkip());
    EXPECT_FALSE(d.decoder.referenceMissing);
    EXPECT_FALSE(d.decoder.PictureRefused());
}

// Leading B pictures of an open GOP at the start of a cut stream have no forward reference.
TEST(MpegVideoDecoderTest, LeadingBPicturesOfAnOpenGopArePassedOver) {
    W w(Opt(false, 4));
    w.BeginSequence();
    w.Gop(false);
    w.Picture(W::I, W::Frame, 2);
    w.Picture(W::B, W::Frame, 0);
    w.Picture(W::B, W::Frame, 1);
    w.Picture(W::P, W::Frame, 5);
    w.Picture(W::B, W::Frame, 3);
    Decoding d(w.Finish());
    EXPECT_EQ(d.Run(), 3);
}

TEST(MpegVideoDecoderTest, RandomSkipsKeepTheReferencesSound) {
    std::mt19937 rng(5);
    for (int round = 0; round < 6; ++round) {
        Decoding d(Ipb(Opt(round & 1, uint32_t(round + 10)), 5));
        std::vector<bool> skip(40);
        for (size_t i = 0; i < skip.size(); ++i) {
            skip[i] = rng() % 3 == 0;
        }
        EXPECT_GE(d.Run(skip), 1);
    }
}

TEST(MpegVideoDecoderTest, FieldPairsDecodeIntoOnePicture) {
    MpegVideoWriterOptions o = Opt(false, 6);
    W w(o);
    w.BeginSequence();
    w.Gop(true);
    w.Picture(W::I, W::TopField, 0);
    w.Picture(W::P, W::BottomField, 0);
    w.Picture(W::P, W::TopField, 1);
    w.Picture(W::P, W::BottomField, 1);
    Decoding d(w.Finish());
    EXPECT_EQ(d.Run(), 2);
    EXPECT_FALSE(d.decoder.secondFieldPending);
}

// MPEG-1 D pictures carry DC coefficients only: every 8x8 block comes out flat.
TEST(MpegVideoDecoderTest, DPicturesAreDcOnly) {
    W w(Opt(true, 12));
    w.BeginSequence();
    w.Gop(true);
    w.Picture(W::D, W::Frame, 0);
    w.Picture(W::D, W::Frame, 1);
    Decoding d(w.Finish());
    ASSERT_EQ(d.decoder.Start(d.reader.get()), 0);
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(d.decoder.NextPictureHeader());
        ASSERT_TRUE(d.decoder.DecodeOrSkip());
        const DisplayPicture* p = d.decoder.CurrentPicture();
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->heldAsReference);
        for (int by = 0; by < p->LumaHeight(); by += 8) {
            for (int bx = 0; bx < p->lumaStride; bx += 8) {
                uint8_t first = p->planes[0][by * p->lumaStride + bx];
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        ASSERT_EQ(p->planes[0][(by + y) * p->lumaStride + bx + x], first);
                    }
                }
            }
        }
        const_cast<DisplayPicture*>(p)->heldForDisplay = 0;
    }
}

// Byte offsets of start codes with value `code`.
std::vector<size_t> StartCodes(const std::vector<uint8_t>& s, int code) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && (code < 0 || s[i + 3] == code)) {
            at.push_back(i);
        }
    }
    return at;
}

TEST(MpegVideoDecoderTest, ChromaFormat444IsRefused) {
    MpegVideoWriterOptions o = Opt(false);
    o.chromaFormat = 3;
    Decoding d(Ipb(o, 1));
    EXPECT_EQ(d.Run(), -1);
}

TEST(MpegVideoDecoderTest, ReservedPictureTypesStopTheDecoder) {
    for (int type : {0, 4, 5, 7}) {
        std::vector<uint8_t> s = Ipb(Opt(false), 1);
        size_t at = StartCodes(s, 0x00)[1];
        // temporal_reference 10 bits, then the type in bits 5..3 of the second byte after the code.
        s[at + 5] = uint8_t((s[at + 5] & ~0x38) | type << 3);
        Decoding d(s);
        EXPECT_EQ(d.Run(), 1) << type;
        EXPECT_NE(d.decoder.Error(), 0) << type;
    }
}

TEST(MpegVideoDecoderTest, ScalableSequencesAreRefused) {
    std::vector<uint8_t> s = Ipb(Opt(false), 1);
    size_t gop = StartCodes(s, 0xB8)[0];
    const uint8_t scalable[] = {0, 0, 1, 0xB5, 0x51, 0x00, 0x00};
    s.insert(s.begin() + long(gop), scalable, scalable + sizeof scalable);
    Decoding d(s);
    EXPECT_EQ(d.Run(), -1);
}

// An extension this decoder has no parser for is passed over, and the pictures come out the same.
TEST(MpegVideoDecoderTest, UnknownExtensionsArePassedOver) {
    std::vector<uint8_t> plain = Ipb(Opt(false), 1);
    std::vector<uint8_t> s = plain;
    size_t slice = StartCodes(s, 0x01)[0];
    const uint8_t unknown[] = {0, 0, 1, 0xB5, 0xB1, 0x23, 0x45};
    s.insert(s.begin() + long(slice), unknown, unknown + sizeof unknown);
    Decoding a(plain), b(s);
    EXPECT_EQ(a.Run(), 4);
    EXPECT_EQ(b.Run(), 4);
    EXPECT_EQ(b.decoder.Error(), 0);
}

TEST(MpegVideoDecoderTest, ASizeChangeAfterSetUpEndsTheStream) {
    MpegVideoWriterOptions small = Opt(false, 7), large = Opt(false, 7);
    large.width = 96;
    large.height = 64;
    std::vector<uint8_t> s = Ipb(small, 1);
    std::vector<uint8_t> t = Ipb(large, 1);
    s.insert(s.end(), t.begin(), t.end());
    Decoding d(s);
    EXPECT_EQ(d.Run(), 4);
    EXPECT_NE(d.decoder.Error(), 0);
}

TEST(MpegVideoDecoderTest, FrameRateTakesTheExtension) {
    MpegVideoDecoder d;
    d.frame_rate_code = 3;
    d.frame_rate_extension_n = 1;
    d.frame_rate_extension_d = 0;
    EXPECT_DOUBLE_EQ(d.FrameRate(), 50.0);
    d.frame_rate_code = 4;
    d.frame_rate_extension_n = 0;
    EXPECT_NEAR(d.FrameRate(), 29.97, 0.001);
    d.frame_rate_code = 12;
    EXPECT_EQ(d.FrameRate(), 0.0);
}

// Picture start codes in the bytes: no decode can show more pictures than these.
int PictureHeaders(const std::vector<uint8_t>& bytes) {
    int n = 0;
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        n += bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0;
    }
    return n;
}

// Cut anywhere, or with bytes damaged anywhere, a stream ends decoding without touching memory it
// does not own (run under the sanitizers) and without hanging: the decoder stops on an error or at
// the end of the input, and shows no more pictures than the bytes hold.
TEST(MpegVideoDecoderTest, TruncatedAndDamagedStreamsEndCleanly) {
    std::vector<uint8_t> full[] = {Ipb(Opt(true, 8), 2), Ipb(Opt(false, 9), 2)};
    for (const auto& s : full) {
        ASSERT_EQ(PictureHeaders(s), 7);
        int shownBefore = -1; // -1: the sequence header is not whole yet
        for (size_t cut = 0; cut < s.size(); cut += 7) {
            const std::vector<uint8_t> prefix(s.begin(), s.begin() + long(cut));
            Decoding d(prefix);
            const int shown = d.Run();
            EXPECT_TRUE(d.decoder.Error() != 0 || d.decoder.endOfSequence) << cut;
            EXPECT_LE(shown, PictureHeaders(prefix)) << cut;
            EXPECT_GE(shown, shownBefore) << "more of the stream shows no fewer pictures, " << cut;
            shownBefore = std::max(shown, shownBefore);
        }
        std::mt19937 rng(11);
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> damaged = s;
            for (int k = 0; k < 1 + int(rng() % 4); ++k) {
                damaged[rng() % damaged.size()] = uint8_t(rng());
            }
            Decoding d(damaged);
            const int shown = d.Run();
            EXPECT_TRUE(d.decoder.Error() != 0 || d.decoder.endOfSequence) << round;
            EXPECT_LE(shown, PictureHeaders(damaged)) << round;
        }
    }
}

// Block arithmetic.

MpegVideoDecoder::Block DcBlock(int32_t f) {
    MpegVideoDecoder::Block b{};
    b.coefficients[0] = f * 8192;
    b.rows = b.columns = 1;
    b.count = 1;
    return b;
}

TEST(MpegVideoBlockTest, DcOnlyBlocksFill) {
    const struct {
        int32_t f;
        int expected;
    } cases[] = {{0, 128}, {10, 129}, {-10, 127}, {2047, 255}, {-2048, 0}};
    for (const auto& c : cases) {
        MpegVideoDecoder::Block b = DcBlock(c.f);
        MpegVideoDecoder::InverseDct(b);
        uint8_t out[64];
        MpegVideoDecoder::StoreBlock(b.coefficients, out, 8);
        for (uint8_t v : out) {
            ASSERT_EQ(v, c.expected) << c.f;
        }
    }
}

TEST(MpegVideoBlockTest, StoreAndAddClampEveryValue) {
    const int32_t values[] = {-40000, -1025, -129, -128, 0, 127, 255, 1024, 40000};
    for (int32_t v : values) {
        int32_t block[64];
        std::fill(block, block + 64, v);
        uint8_t stored[64], added[64];
        std::fill(added, added + 64, 100);
        MpegVideoDecoder::StoreBlock(block, stored, 8);
        MpegVideoDecoder::AddBlock(block, added, 8);
        EXPECT_EQ(stored[0], std::clamp(v, -128, 127) + 128) << v;
        EXPECT_EQ(added[0], std::clamp(100 + v, 0, 255)) << v;
    }
}

// The fast forms (DC fill, one row, one column) agree with the full two passes, and the transform
// stays within the accuracy it was built for against a double-precision inverse DCT.
TEST(MpegVideoBlockTest, InverseDctAccuracy) {
    std::mt19937 rng(3);
    double se = 0;
    int peak = 0;
    int n = 0;
    for (int round = 0; round < 3000; ++round) {
        int f[64] = {};
        int kind = round % 4;
        for (int i = 0; i < 64; ++i) {
            bool allowed = kind == 0 || (kind == 1 && i % 8 == 0) || (kind == 2 && i < 8) ||
                           (kind == 3 && rng() % 6 == 0);
            if (allowed && (i == 0 || rng() % 3 == 0)) {
                f[i] = int(rng() % 601) - 300;
            }
        }
        MpegVideoDecoder::Block fast{}, full{};
        for (int i = 0; i < 64; ++i) {
            int32_t c = (MpegVideoTables::kPrescale[i] * f[i]) >> 1;
            fast.coefficients[i] = full.coefficients[i] = c;
            if (f[i]) {
                fast.rows |= uint8_t(1 << (i >> 3));
                fast.columns |= uint8_t(1 << (i & 7));
                ++fast.count;
            }
        }
        fast.rows |= 1;
        fast.columns |= 1;
        fast.count = std::max(fast.count, 1) + (f[0] == 0 ? 1 : 0);
        full.rows = full.columns = 0xFF;
        full.count = 64;
        MpegVideoDecoder::InverseDct(fast);
        MpegVideoDecoder::InverseDct(full);
        if (kind == 1 || kind == 2) {
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(fast.coefficients[i], full.coefficients[i]) << round << " " << i;
            }
        }
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int v = 0; v < 8; ++v) {
                    for (int u = 0; u < 8; ++u) {
                        double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                        s += cu * cv * f[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                             std::cos((2 * y + 1) * v * M_PI / 16);
                    }
                }
                int exact = int(std::lround(s / 4));
                int d = std::abs(full.coefficients[y * 8 + x] - exact);
                peak = std::max(peak, d);
                se += double(d) * d;
                ++n;
            }
        }
    }
    EXPECT_LE(peak, 3);
    EXPECT_LT(se / n, 0.35);
}

// Prediction: half samples, the rounded-up diagonal, averaging, and sources kept inside the plane.
TEST(MpegVideoPredictTest, InterpolationAndBounds) {
    uint8_t plane[16 * 4 + 4] = {};
    plane[1] = 1; // row 0: 0 1 0 0 ...
    MpegVideoPlaneView view{plane, 16, 16, 4, true};
    uint8_t dst[16 * 2] = {};
    PredictArea(view, dst, 16, 2, 2, 0, 0, 1, false);
    EXPECT_EQ(dst[0], 1) << "(1,1) over 0 1 / 0 0 rounds up at every step";
    MpegVideoPlaneView vertical{plane, 16, 16, 4, false};
    PredictArea(vertical, dst, 16, 2, 2, 0, 0, 1, false);
    EXPECT_EQ(dst[1], 1);
    uint8_t avg[16 * 2];
    std::fill(avg, avg + 32, 10);
    PredictArea(vertical, avg, 16, 2, 2, 0, 0, 0, true);
    EXPECT_EQ(avg[0], 5);
    EXPECT_EQ(avg[1], 6);
    // Far outside: the source is clamped to the plane (the sanitizers watch the reads).
    PredictArea(view, dst, 16, 16, 2, 1000, -1000, 1, false);
    PredictArea(view, dst, 16, 16, 2, -1000, 1000, 1, true);
}

} // namespace
