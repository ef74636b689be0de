// The player on streams ffmpeg makes: every picture it shows must be the frame ffmpeg decodes at
// that display position, on time and when far behind (skipping), and the stream must end although
// ffmpeg writes no sequence end code.
#include "movie/VideoStreamPlayer.h"

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/video/YuvPicture.h"
#include "platform/Clock.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Width = 176;
constexpr int Height = 144;
constexpr int FrameBytes = Width * Height;
constexpr int Yuv420Bytes = FrameBytes * 3 / 2;

bool RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool HaveFfmpeg() {
    static int have = -1;
    if (have < 0) {
        have = RunQuietly("ffmpeg -version");
    }
    return have == 1;
}

struct Encoding {
    const char* name;
    const char* options; // codec and its switches; the stream is raw video, no end code
    int frames;
    bool interlaced;
};

// One encoded stream with ffmpeg's decode of it: luma planes in display order.
struct Reference {
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> luma;
};

bool Encode(const TempFolder& folder, const Encoding& e, Reference* out) {
    std::string stream = folder.PathOf(std::string(e.name) + ".mpv");
    std::string luma = folder.PathOf(std::string(e.name) + ".y");
    if (!RunQuietly("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(Width) + "x" +
                    std::to_string(Height) + ":rate=25 -frames:v " + std::to_string(e.frames) + " " +
                    e.options + " " + stream) ||
        !RunQuietly("ffmpeg -v error -y -i " + stream +
                    " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + luma)) {
        return false;
    }
    out->stream = folder.ReadBytes(std::string(e.name) + ".mpv");
    std::vector<uint8_t> all = folder.ReadBytes(std::string(e.name) + ".y");
    for (size_t at = 0; at + Yuv420Bytes <= all.size(); at += Yuv420Bytes) {
        out->luma.emplace_back(all.begin() + std::ptrdiff_t(at),
                               all.begin() + std::ptrdiff_t(at + FrameBytes));
    }
    return !out->stream.empty() && !out->luma.empty();
}

double Psnr(const DisplayPicture& p, const std::vector<uint8_t>& frame) {
    double sum = 0;
    for (int y = 0; y < Height; ++y) {
        const uint8_t* row = p.planes[0] + y * p.lumaStride;
        for (int x = 0; x < Width; ++x) {
            double d = double(row[x]) - frame[size_t(y * Width + x)];
            sum += d * d;
        }
    }
    double mse = sum / FrameBytes;
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The display position of a shown entry, from its queue time (a frame's first entry half a unit
// before its time, an interlaced frame's second half a unit after; the first due at 10 units).
int DisplayIndex(int64_t time, int64_t unit) {
    return int((time + unit / 2 - 10 * unit) / (2 * unit));
}

struct Shown {
    int index;
    int field;
    double psnr;   // against the frame at that index
    int bestMatch; // the reference frame it resembles most
};

struct PlayRun {
    std::vector<Shown> shown;
    bool ended = false;
};

// Plays the bytes as a movie does, ticking every `stepMs` of the test clock.
PlayRun Play(const std::vector<uint8_t>& bytes, const Reference& ref, int stepMs) {
    PlayRun run;
    TempFolder folder;
    folder.WriteBytes("play.mpv", bytes);
    Stream stream(FileSpec(String(folder.PathOf("play.mpv").c_str())), TypeCode::Unknown, TypeCode::Unknown);
    VideoStreamPlayer player(0, new StreamBitReader(&stream, 0, 4096));
    if (!player.Prepare()) {
        return run;
    }
    player.Start(0);
    player.SetTime(player.CurrentTime());
    for (int tick = 0; tick < 20000; ++tick) {
        bool more = player.Tick(platform::PerformanceCounter(), nullptr, nullptr);
        if (player.TakeNewFrame()) {
            const DisplayPicture& p = *player.CurrentPicture();
            Shown s{DisplayIndex(player.ShownTime(), player.unit), p.shownField, 0, -1};
            double best = -1;
            for (size_t k = 0; k < ref.luma.size(); ++k) {
                double q = Psnr(p, ref.luma[k]);
                if (q > best) {
                    best = q;
                    s.bestMatch = int(k);
                }
                if (int(k) == s.index) {
                    s.psnr = q;
                }
            }
            run.shown.push_back(s);
        }
        if (!more) {
            run.ended = true;
            break;
        }
        platform::TestClock::Advance(uint32_t(stepMs));
    }
    return run;
}

void ExpectShownAsDecoded(const PlayRun& run, size_t leaveOut, const char* name) {
    for (size_t i = 0; i + leaveOut < run.shown.size(); ++i) {
        const Shown& s = run.shown[i];
        EXPECT_EQ(s.bestMatch, s.index) << name << ": shown picture " << i;
        EXPECT_GT(s.psnr, 30.0) << name << ": shown picture " << i << " at " << s.index;
    }
    for (size_t i = 1; i < run.shown.size(); ++i) {
        EXPECT_GE(run.shown[i].index, run.shown[i - 1].index) << name << ": display order at " << i;
    }
}

const Encoding encodings[] = {
    {"mpeg1-open-gop", "-c:v mpeg1video -bf 2 -g 12 -f mpeg1video", 40, false},
    {"mpeg2-closed-gop", "-c:v mpeg2video -bf 2 -g 12 -flags +cgop -sc_threshold 1000000000 -f mpeg2video",
     40, false},
    {"mpeg2-interlaced", "-c:v mpeg2video -bf 2 -g 9 -flags +ilme+ildct -top 1 -f mpeg2video", 30, true},
    {"mpeg2-no-b", "-c:v mpeg2video -bf 0 -g 15 -f mpeg2video", 30, false},
};

class PlayerOnFfmpegStreams : public testing::TestWithParam<Encoding> {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg is needed to make the streams";
        ASSERT_TRUE(Encode(folder, GetParam(), &ref)) << "ffmpeg could not make " << GetParam().name;
    }

    platform::ScopedTestClock clock;
    TempFolder folder;
    Reference ref;
};

// On time every frame shows, once per field, in display order, and the stream ends.
TEST_P(PlayerOnFfmpegStreams, ShowsEveryFrameInOrderAndEnds) {
    const Encoding& e = GetParam();
    PlayRun run = Play(ref.stream, ref, 1);
    EXPECT_TRUE(run.ended) << e.name;
    size_t perFrame = e.interlaced ? 2 : 1;
    ASSERT_EQ(run.shown.size(), ref.luma.size() * perFrame) << e.name;
    for (size_t i = 0; i < run.shown.size(); ++i) {
        EXPECT_EQ(run.shown[i].index, int(i / perFrame)) << e.name << " " << i;
        if (e.interlaced) {
            EXPECT_EQ(run.shown[i].field, int(i % 2)) << "top field first";
        }
    }
    ExpectShownAsDecoded(run, 0, e.name);
}

// Far behind, the player passes over pictures, and what it shows is still the right frame: the
// references stay those the shown pictures were coded against.
TEST_P(PlayerOnFfmpegStreams, SkippingKeepsTheShownPicturesRight) {
    const Encoding& e = GetParam();
    for (int stepMs : {60, 100, 250}) {
        PlayRun run = Play(ref.stream, ref, stepMs);
        EXPECT_TRUE(run.ended) << e.name << " at " << stepMs << " ms";
        ASSERT_FALSE(run.shown.empty()) << e.name;
        EXPECT_LT(run.shown.size(), ref.luma.size() * (e.interlaced ? 2 : 1)) << "something was skipped";
        ExpectShownAsDecoded(run, 0, e.name);
    }
}

// Cut anywhere, the stream still ends, and what decoded whole shows as ffmpeg decodes it.
TEST_P(PlayerOnFfmpegStreams, ACutStreamEnds) {
    const Encoding& e = GetParam();
    for (double fraction : {0.3, 0.55, 0.8}) {
        std::vector<uint8_t> cut(ref.stream.begin(),
                                 ref.stream.begin() + std::ptrdiff_t(double(ref.stream.size()) * fraction));
        PlayRun run = Play(cut, ref, 1);
        EXPECT_TRUE(run.ended) << e.name << " cut at " << fraction;
        EXPECT_FALSE(run.shown.empty());
        // The picture the cut ran through is partly decoded; it shows last or next to last.
        ExpectShownAsDecoded(run, e.interlaced ? 4 : 2, e.name);
    }
}

INSTANTIATE_TEST_SUITE_P(VideoStreamPlayerConformanceTest, PlayerOnFfmpegStreams,
                         testing::ValuesIn(encodings), [](const testing::TestParamInfo<Encoding>& info) {
                             std::string n = info.param.name;
                             for (char& c : n) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return n;
                         });

} // namespace
