// Our decoded planes against ffmpeg's decode of the same streams, frame by frame. The decoder's
// inverse DCT and rounding are not those of a conformant decoder, so frames are held to PSNR and
// largest-difference bounds measured once and locked just below; a parsing or prediction fault
// shows as far worse.
#include "movie/video/DisplayOrderDecode.h"
#include "movie/video/YuvPicture.h"
#include "tests/support/MpegVideoWriter.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One folder per test process: ctest runs tests side by side.
std::string WorkDir() {
    // Built on the first call and kept until the process exits, so every path handed out stays
    // usable for the whole run. Files in it are told apart by case name alone, so a name used in
    // both case tables would make two tests write the same path.
    static TempFolder folder;
    return folder.Path();
}

// The answer is kept in a static: -1 means not asked yet, then 0 or 1, so the shell is started for
// this once per process. A missing program makes the shell return a non-zero status, which counts
// as no.
bool HaveFfmpeg() {
    static int have = -1;
    if (have < 0) {
        have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    }
    return have == 1;
}

// A file that cannot be opened gives an empty vector, not an error: the stream iterator then
// equals the end iterator at once. Compare catches that case through its size check.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// True only for exit status zero. The text goes to the shell as it stands, and both output streams
// are dropped, so a failing command leaves only the message of the calling assertion.
bool RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What one decode yields: CollectFrame appends one entry per picture, and Compare lays these
// entries against ffmpeg's raw output byte by byte, so both must use the same tight planar layout.
struct Frames {
    VideoStreamInfo info;
    std::vector<std::vector<uint8_t>> frames; // cropped planes, back to back
};

// Callback for DecodeVideoInDisplayOrder; `context` must be the Frames object that Compare passes
// along. It copies the samples out, so nothing kept here points into the decoder's planes.
bool CollectFrame(const DisplayPicture& p, const VideoStreamInfo& info, void* context) {
    auto* out = static_cast<Frames*>(context);
    std::vector<uint8_t> f;
    // Odd sizes round up, as in ffmpeg's planar formats: a 75x45 picture in 4:2:0 has chroma
    // planes of 38x23. Only chroma format 1 halves the height. Compare derives the same sizes
    // again, and the two must agree.
    int cw = (info.width + 1) / 2;
    int ch = p.chromaFormat == 1 ? (info.height + 1) / 2 : info.height;
    // Row by row, because the stride may be wider than the visible picture; the padding must not
    // get into the comparison.
    for (int y = 0; y < info.height; ++y) {
        f.insert(f.end(), p.planes[0] + y * p.lumaStride, p.planes[0] + y * p.lumaStride + info.width);
    }
    // The chroma planes follow in index order, which has to match the U, V order of the raw
    // reference for the bytes to line up.
    for (int c = 1; c < 3; ++c) {
        for (int y = 0; y < ch; ++y) {
            f.insert(f.end(), p.planes[c] + y * p.chromaStride, p.planes[c] + y * p.chromaStride + cw);
        }
    }
    out->frames.push_back(std::move(f));
    return true;
}

// The two limits catch different faults: PSNR averages over a whole frame and can hide a single
// bad block, while the largest difference reacts to one wrong sample.
struct Bounds {
    double minLumaPsnr; // worst frame
    int maxDifference;  // any sample of any plane
};

// Decodes `stream` both ways and checks every frame against the bounds.
void Compare(const std::string& stream, const Bounds& bounds) {
    Frames ours;
    const char* message = "";
    // A failed ASSERT returns from Compare only, not from the test that called it. Both tests call
    // it as their last step, so nothing runs on after a failure.
    ASSERT_EQ(DecodeVideoInDisplayOrder(stream.c_str(), &ours.info, CollectFrame, &ours, &message), 0)
        << message;
    // The reference is asked for in the stream's own chroma format; a conversion inside ffmpeg
    // would add differences that have nothing to do with decoding.
    const char* pixFmt = ours.info.chromaFormat == 2 ? "yuv422p" : "yuv420p";
    std::string ref = stream + ".ref";
    // The options before -i apply to the decoder and fix its inverse DCT, so the reference does
    // not depend on which one ffmpeg would pick for the machine. Passthrough keeps ffmpeg from
    // repeating or dropping frames to even out the timing, which would upset the frame count.
    ASSERT_TRUE(RunQuietly("ffmpeg -v error -flags +bitexact -idct simple -i " + stream +
                           " -fps_mode passthrough -f rawvideo -pix_fmt " + pixFmt + " -y " + ref));
    std::vector<uint8_t> reference = ReadFile(ref);
    int w = ours.info.width, h = ours.info.height;
    int cw = (w + 1) / 2, ch = ours.info.chromaFormat == 2 ? h : (h + 1) / 2;
    // For 176x144 in 4:2:0 this is 25,344 luma plus 2 * 88 * 72 chroma samples, 38,016 bytes.
    size_t frameSize = size_t(w * h + 2 * cw * ch);
    // Without this check, no frames on our side and an empty reference would agree in size, and
    // the test would pass having compared nothing.
    ASSERT_GT(ours.frames.size(), 0u);
    // Also guards the loop below, which steps through the reference by frame size without further
    // range checks.
    ASSERT_EQ(reference.size(), frameSize * ours.frames.size()) << "frame count differs";
    double worst = 1e9;
    int largest = 0;
    for (size_t f = 0; f < ours.frames.size(); ++f) {
        const uint8_t* r = reference.data() + f * frameSize;
        const std::vector<uint8_t>& o = ours.frames[f];
        double se = 0;
        for (size_t i = 0; i < frameSize; ++i) {
            int d = std::abs(int(o[i]) - int(r[i]));
            largest = std::max(largest, d);
            // Luma comes first in the frame, so the index alone separates it: chroma counts
            // towards the largest difference but not towards the PSNR.
            if (i < size_t(w * h)) {
                se += double(d) * d;
            }
        }
        // Identical frames would divide by zero and are given 99 dB instead. A mean squared error
        // of 1 gives 10 * log10(65,025), about 48.1 dB, so a bound of 48 allows an average error
        // of roughly one level.
        double psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * w * h / se);
        worst = std::min(worst, psnr);
        // EXPECT rather than ASSERT, so that every bad frame is named and the summary line is
        // still printed.
        EXPECT_GE(psnr, bounds.minLumaPsnr) << "frame " << f;
    }
    EXPECT_LE(largest, bounds.maxDifference);
    // Printed on passing runs too: these are the measured values the bounds in the tables are set
    // against.
    std::printf("    %s: %zu frames, worst luma PSNR %.2f dB, largest difference %d\n", stream.c_str(),
                ours.frames.size(), worst, largest);
}

struct EncodedCase {
    const char* name;
    const char* source; // lavfi source
    // Empty when `source` already carries its size, as in the cellauto case.
    const char* size;
    const char* pixFmt;
    // Must name the codec, since the test also picks the output format from this text.
    const char* args; // encoder and its options
    Bounds bounds;
};

// Bounds are locked a little below what was measured.
const EncodedCase kEncoded[] = {
    {"m1-intra", "testsrc2", "176x144", "yuv420p", "-c:v mpeg1video -g 1", {52.5, 8}},
    {"m1-ip", "testsrc2", "176x144", "yuv420p", "-c:v mpeg1video -bf 0 -g 6", {48, 11}},
    {"m1-ipb", "testsrc2", "176x144", "yuv420p", "-c:v mpeg1video -bf 2 -g 6", {50, 9}},
    {"m1-odd-size", "testsrc2", "170x130", "yuv420p", "-c:v mpeg1video -bf 2 -g 6", {49.5, 10}},
    {"m1-sif-mandelbrot",
     "mandelbrot",
     "352x240",
     "yuv420p",
     "-c:v mpeg1video -bf 2 -g 12 -b:v 1150k",
     {48, 11}},
    {"m2-intra", "testsrc2", "176x144", "yuv420p", "-c:v mpeg2video -g 1", {56.5, 4}},
    {"m2-ip", "testsrc2", "176x144", "yuv420p", "-c:v mpeg2video -bf 0 -g 6", {50.5, 7}},
    {"m2-ipb", "testsrc2", "176x144", "yuv420p", "-c:v mpeg2video -bf 2 -g 6", {53.5, 5}},
    {"m2-422-intra", "testsrc2", "176x144", "yuv422p", "-c:v mpeg2video -g 1", {56, 5}},
    {"m2-422-ipb", "testsrc2", "176x144", "yuv422p", "-c:v mpeg2video -bf 2 -g 6", {53.5, 5}},
    {"m2-interlaced-top",
     "testsrc2",
     "176x144",
     "yuv420p",
     "-c:v mpeg2video -bf 2 -g 6 -flags +ildct+ilme -top 1",
     {53.5, 5}},
    {"m2-interlaced-bottom",
     "testsrc2",
     "176x144",
     "yuv420p",
     "-c:v mpeg2video -bf 2 -g 6 -flags +ildct+ilme -top 0",
     {53.5, 5}},
    {"m2-422-interlaced",
     "testsrc2",
     "176x144",
     "yuv422p",
     "-c:v mpeg2video -bf 2 -g 6 -flags +ildct+ilme -top 0",
     {53.5, 5}},
    {"m2-interlaced-intra",
     "testsrc2",
     "176x144",
     "yuv420p",
     "-c:v mpeg2video -g 1 -flags +ildct+ilme",
     {56, 5}},
    {"m2-interlaced-odd",
     "testsrc2",
     "170x130",
     "yuv422p",
     "-c:v mpeg2video -bf 2 -g 6 -flags +ildct+ilme",
     {53.5, 6}},
    {"m2-alternate-scan",
     "testsrc2",
     "176x144",
     "yuv420p",
     "-c:v mpeg2video -bf 2 -g 6 -alternate_scan 1",
     {53.5, 5}},
    {"m2-intra-vlc", "testsrc2", "176x144", "yuv420p", "-c:v mpeg2video -bf 2 -g 6 -intra_vlc 1", {53.5, 5}},
    {"m2-non-linear-quant",
     "testsrc2",
     "176x144",
     "yuv420p",
     "-c:v mpeg2video -bf 2 -g 6 -non_linear_quant 1 -qmax 28",
     {52.5, 8}},
    {"m2-dc8", "testsrc2", "176x144", "yuv420p", "-c:v mpeg2video -bf 2 -g 6 -dc 8", {53.5, 5}},
    {"m2-dc9", "testsrc2", "176x144", "yuv420p", "-c:v mpeg2video -bf 2 -g 6 -dc 9", {54, 5}},
    {"m2-dc10", "testsrc2", "176x144", "yuv420p", "-c:v mpeg2video -bf 2 -g 6 -dc 10", {54, 5}},
    {"m2-dc11", "testsrc2", "176x144", "yuv420p", "-c:v mpeg2video -bf 2 -g 6 -dc 11", {54, 6}},
    {"m2-matrices",
     "testsrc2",
     "176x144",
     "yuv420p",
     "-c:v mpeg2video -bf 2 -g 6 -intra_matrix "
     "8,16,19,22,26,27,29,34,16,16,22,24,27,29,34,37,19,22,26,27,29,34,34,38,22,22,26,27,29,34,37,40,22,26,"
     "27,29,"
     "32,35,40,48,26,27,29,32,35,40,48,58,26,27,29,34,38,46,56,69,27,29,35,38,46,56,69,83 -inter_matrix "
     "16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,26,27,20,21,"
     "22,23,"
     "25,26,27,28,21,22,23,24,26,27,28,30,22,23,24,26,27,28,30,31,23,24,25,27,28,30,31,33",
     {53, 7}},
    {"m1-matrices",
     "testsrc2",
     "176x144",
     "yuv420p",
     "-c:v mpeg1video -bf 2 -g 6 -inter_matrix "
     "16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,26,27,20,21,"
     "22,23,"
     "25,26,27,28,21,22,23,24,26,27,28,30,22,23,24,26,27,28,30,31,23,24,25,27,28,30,31,33",
     {50, 9}},
    {"m2-coarse",
     "testsrc2",
     "352x240",
     "yuv420p",
     "-c:v mpeg2video -q:v 31 -bf 2 -g 12 -flags +ildct+ilme",
     {59.5, 5}},
    {"m2-cellauto", "cellauto=s=352x240", "", "yuv420p", "-c:v mpeg2video -bf 2 -g 12", {52, 6}},
};

class EncodedStreamTest : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedStreamTest, MatchesTheReferenceDecoder) {
    ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg is needed for the video conformance tests";
    const EncodedCase& c = GetParam();
    std::string out = WorkDir() + "/" + c.name + ".mpv";
    // Gives for example "testsrc2=size=176x144:rate=25", or "cellauto=s=352x240:rate=25" where the
    // size is empty.
    std::string source =
        std::string(c.source) + (c.size[0] ? std::string("=size=") + c.size : "") + ":rate=25";
    std::string format =
        std::string(c.args).find("mpeg1video") != std::string::npos ? "mpeg1video" : "mpeg2video";
    // Ten frames take the "-g 6" cases past their first group of pictures, while those with "-g
    // 12" may stay within one.
    ASSERT_TRUE(RunQuietly("ffmpeg -v error -f lavfi -i " + source + " -frames:v 10 -pix_fmt " + c.pixFmt +
                           " " + c.args + " -f " + format + " -y " + out))
        << "ffmpeg could not encode " << c.name;
    Compare(out, c.bounds);
}

// GoogleTest allows only letters, digits and underscores in these names, so "m1-odd-size" is
// listed as "m1_odd_size". The files keep the dashes.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, EncodedStreamTest, ::testing::ValuesIn(kEncoded), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n) {
        ch = ch == '-' ? '_' : ch;
    }
    return n;
});

// Forms no encoder here writes, from the synthetic writer.
struct SyntheticCase {
    const char* name;
    MpegVideoWriterOptions options;
    // Must stay false for MPEG-1 cases, as that standard has no field pictures.
    bool fieldPictures;
    int motions;
    Bounds bounds;
};

MpegVideoWriterOptions Options(int w, int h, bool mpeg1, int chroma, bool tff, uint32_t seed) {
    MpegVideoWriterOptions o;
    o.width = w;
    o.height = h;
    o.mpeg1 = mpeg1;
    o.chromaFormat = chroma;
    o.topFieldFirst = tff;
    // Field pictures are not allowed in a progressive MPEG-2 sequence, so every MPEG-2 case is
    // marked interlaced, those with frame pictures included.
    o.progressiveSequence = mpeg1;
    o.seed = seed;
    return o;
}

// Works on a copy, so it can wrap an Options call directly in the table.
MpegVideoWriterOptions Concealing(MpegVideoWriterOptions o) {
    o.concealment = true;
    return o;
}

const SyntheticCase kSynthetic[] = {
    {"fields-top-first", Options(80, 64, false, 1, true, 5), true, MpegVideoWriter::AnyMotion, {51.5, 5}},
    {"fields-bottom-first", Options(80, 64, false, 1, false, 6), true, MpegVideoWriter::AnyMotion, {51.5, 5}},
    {"fields-16x8", Options(80, 64, false, 1, true, 7), true, MpegVideoWriter::Motion16x8, {51.5, 5}},
    {"fields-dual-prime", Options(80, 64, false, 1, true, 8), true, MpegVideoWriter::DualPrime, {51.5, 5}},
    {"fields-422", Options(80, 64, false, 2, true, 9), true, MpegVideoWriter::AnyMotion, {51.5, 5}},
    {"fields-odd-size", Options(75, 45, false, 1, true, 10), true, MpegVideoWriter::AnyMotion, {51.5, 5}},
    {"frames-dual-prime", Options(80, 64, false, 1, true, 11), false, MpegVideoWriter::DualPrime, {51.5, 5}},
    {"frames-dual-prime-bottom-first",
     Options(80, 64, false, 1, false, 12),
     false,
     MpegVideoWriter::DualPrime,
     {51.5, 5}},
    {"frames-field-motion",
     Options(80, 64, false, 2, true, 13),
     false,
     MpegVideoWriter::FieldMotion,
     {51.5, 5}},
    {"fields-concealment",
     Concealing(Options(80, 64, false, 1, true, 15)),
     true,
     MpegVideoWriter::AnyMotion,
     {51.5, 5}},
    {"frames-concealment",
     Concealing(Options(80, 64, false, 2, false, 16)),
     false,
     MpegVideoWriter::AnyMotion,
     {51.5, 5}},
    {"mpeg1-slices-across-rows",
     Options(80, 64, true, 1, true, 14),
     false,
     MpegVideoWriter::AnyMotion,
     {51.5, 5}},
};

class SyntheticStreamTest : public ::testing::TestWithParam<SyntheticCase> {};

TEST_P(SyntheticStreamTest, MatchesTheReferenceDecoder) {
    ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg is needed for the video conformance tests";
    const SyntheticCase& c = GetParam();
    using W = MpegVideoWriter;
    W w(c.options);
    w.BeginSequence();
    w.Gop(true);
    // Coded order of I P B B P B, each frame as two fields or as one frame picture.
    const struct {
        W::Type type;
        // Display position. An anchor is coded before the B pictures shown ahead of it: P 3 comes
        // before B 1 and B 2, and the coded order 0 3 1 2 6 4 5 is shown as 0 to 6.
        int temporal;
    } pictures[] = {{W::I, 0}, {W::P, 3}, {W::B, 1}, {W::B, 2}, {W::P, 6}, {W::B, 4}, {W::B, 5}};
    bool first = true;
    for (const auto& p : pictures) {
        if (c.fieldPictures) {
            // The field shown first is also coded first, and both fields of a frame carry the same
            // temporal number.
            W::Structure f1 = c.options.topFieldFirst ? W::TopField : W::BottomField;
            W::Structure f2 = c.options.topFieldFirst ? W::BottomField : W::TopField;
            w.Picture(p.type, f1, p.temporal, c.motions);
            // The first frame's second field predicts from its first.
            w.Picture(first ? W::P : p.type, f2, p.temporal, c.motions);
        } else {
            w.Picture(p.type, W::Frame, p.temporal, c.motions);
        }
        first = false;
    }
    std::vector<uint8_t> bytes = w.Finish();
    std::string path = WorkDir() + "/" + c.name + ".mpv";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, which must be in the file before Compare has both
    // decoders open it.
    std::fclose(f);
    Compare(path, c.bounds);
}

INSTANTIATE_TEST_SUITE_P(Writer, SyntheticStreamTest, ::testing::ValuesIn(kSynthetic), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n) {
        ch = ch == '-' ? '_' : ch;
    }
    return n;
});

} // namespace
