// MPEG-1 video decode against ffmpeg -threads 1 on the same streams in the same run: SIF at
// 1.15 Mbit/s and 640x480 at 4 Mbit/s, decoding to YUV and decoding plus conversion to RGB555.
// The counter ratio_vs_ffmpeg is our time over ffmpeg's (below 1: faster).
#include "graphics/Surface.h"
#include "movie/video/DisplayOrderDecode.h"
#include "movie/video/YuvPicture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

struct StreamSpec {
    const char* name;
    const char* size;
    const char* rate;
    int frames;
};

const StreamSpec kStreams[] = {{"sif", "352x240", "1150k", 250}, {"vga", "640x480", "4000k", 250}};
// One frame of each: ffmpeg's start-up and set-up.
const StreamSpec kStartUp[] = {{"sif1", "352x240", "1150k", 1}, {"vga1", "640x480", "4000k", 1}};

std::string StreamPath(const StreamSpec& s) {
    // Made in the working folder (the build folder when run from there), once.
    std::string dir = "bench-work";
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + s.name + ".m1v";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::string cmd = std::string("ffmpeg -v error -f lavfi -i testsrc2=size=") + s.size +
                          ":rate=25 -frames:v " + std::to_string(s.frames) + " -c:v mpeg1video -b:v " +
                          s.rate + " -bf 2 -g 12 -f mpeg1video -y " + path;
        if (std::system(cmd.c_str()) != 0) {
            return "";
        }
    }
    return path;
}

// Processor seconds (user and system, so that a loaded machine's waiting is not counted) of one ffmpeg
// run over the stream played `passes` times, the best of three runs.
double FfmpegRunSeconds(const std::string& path, bool rgb, int passes) {
    std::string cmd = "ffmpeg -v error -threads 1 -stream_loop " + std::to_string(passes - 1) + " -i " +
                      path + (rgb ? " -pix_fmt rgb555le" : "") + " -f null - 2>/dev/null";
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        rusage before, after;
        getrusage(RUSAGE_CHILDREN, &before);
        if (std::system(cmd.c_str()) != 0) {
            return 0;
        }
        getrusage(RUSAGE_CHILDREN, &after);
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        double used = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                      seconds(before.ru_stime);
        best = std::min(best, used);
    }
    return best;
}

// ffmpeg's seconds for one pass over the stream: several passes in one run, less a run over the
// one-frame stream (start-up and set-up), so that only decoding is compared with our in-process decode.
double FfmpegSeconds(int which, bool rgb) {
    static std::map<std::string, double> cache;
    const int passes = 4;
    std::string path = StreamPath(kStreams[which]);
    std::string key = path + (rgb ? "+rgb" : "");
    if (auto it = cache.find(key); it != cache.end()) {
        return it->second;
    }
    double all = FfmpegRunSeconds(path, rgb, passes);
    double startUp = FfmpegRunSeconds(StreamPath(kStartUp[which]), rgb, 1);
    return cache[key] = all > startUp ? (all - startUp) / passes : 0;
}

struct Sink {
    std::unique_ptr<Surface> surface;
    bool rgb = false;
};

bool Frame(const DisplayPicture& p, const VideoStreamInfo& info, void* context) {
    auto* sink = static_cast<Sink*>(context);
    if (sink->rgb) {
        if (!sink->surface) {
            sink->surface = std::make_unique<Surface>(Rect::FromXywh(0, 0, info.width, info.height), 15,
                                                      nullptr, SurfaceKind::Memory, Rgb555);
        }
        const_cast<DisplayPicture&>(p).Convert(sink->surface.get(),
                                               Rect::FromXywh(0, 0, info.width, info.height));
        benchmark::DoNotOptimize(sink->surface->Pixels()[0]);
    } else {
        benchmark::DoNotOptimize(p.planes[0][0]);
    }
    return true;
}

void Decode(benchmark::State& state, int which, bool rgb) {
    const StreamSpec& stream = kStreams[which];
    std::string path = StreamPath(stream);
    if (path.empty()) {
        state.SkipWithError("ffmpeg is needed to make the benchmark streams");
        return;
    }
    VideoStreamInfo info;
    for (auto _ : state) {
        Sink sink;
        sink.rgb = rgb;
        const char* message = "";
        if (DecodeVideoInDisplayOrder(path.c_str(), &info, Frame, &sink, &message) != 0) {
            state.SkipWithError(message);
            return;
        }
    }
    double ffmpeg = FfmpegSeconds(which, rgb);
    state.counters["frames"] = info.frames;
    state.counters["ffmpeg_decode_s"] = ffmpeg;
    state.counters["ratio_vs_ffmpeg"] = benchmark::Counter(
        ffmpeg, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The decoder's pictures: a pool of 15 and two half-sample copies.
    int columns = (info.width + 15) / 16, rows = (info.height + 15) / 16;
    state.counters["picture_bytes"] = 17.0 * (256 + 128) * columns * rows;
}

} // namespace

BENCHMARK_CAPTURE(Decode, sif_yuv, 0, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Decode, vga_yuv, 1, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Decode, sif_rgb555, 0, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Decode, vga_rgb555, 1, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
