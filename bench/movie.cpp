// A 320x240 MPEG-1 system stream with 44.1 kHz stereo MP2 played through the movie object into a
// 15-bit frame buffer on the test clock, its sound mixed to 22050 Hz, 8-bit mono: processor time per
// displayed frame (video decode, audio decode, conversion, presentation and mixing), against
// `ffmpeg -threads 1` decoding the same file's video to 15-bit frames and its audio to 22050 Hz,
// 8-bit mono in the same run. The counter ratio_vs_ffmpeg is our time over ffmpeg's (below 1:
// faster).
#include "movie/Movie.h"
#include "sound/SampleConversion.h"
#include "sound/SampleDecoder.h"
#include "sound/SoundMixer.h"
#include "tests/movie/MovieFixture.h"
#include "tests/sound/FakeSoundDevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr int Seconds = 10;
constexpr int Frames = 25 * Seconds;
constexpr int TickMs = 10;

std::string StreamPath(const char* name, double seconds) {
    mkdir("bench-work", 0755);
    const std::string path = std::string("bench-work/") + name + ".mpg";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const std::string cmd =
            "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100 -t " +
            std::to_string(seconds) +
            " -ac 2 -c:v mpeg1video -b:v 1150k -bf 2 -g 12 -c:a mp2 -b:a 224k -f mpeg -y " + path;
        if (std::system(cmd.c_str()) != 0) {
            return "";
        }
    }
    return path;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Processor seconds of the best of three ffmpeg runs over the file.
double FfmpegRunSeconds(const std::string& path) {
    const std::string cmd = "ffmpeg -v error -threads 1 -c:a mp2float -i " + path +
                            " -map 0:v -pix_fmt rgb555le -f rawvideo -y /dev/null -map 0:a -ar 22050 -ac 1 "
                            "-c:a pcm_u8 -f u8 -y /dev/null 2>/dev/null";
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        rusage before, after;
        getrusage(RUSAGE_CHILDREN, &before);
        if (std::system(cmd.c_str()) != 0) {
            return 0;
        }
        getrusage(RUSAGE_CHILDREN, &after);
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        best = std::min(best, seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                                  seconds(before.ru_stime));
    }
    return best;
}

// ffmpeg's seconds per frame, its start-up (a run over a 0.2 s file) left out.
double FfmpegSecondsPerFrame() {
    static double cached = -1;
    if (cached < 0) {
        const double all = FfmpegRunSeconds(StreamPath("movie-320x240", Seconds));
        const double startUp = FfmpegRunSeconds(StreamPath("movie-startup", 0.2));
        cached = all > startUp ? (all - startUp) / (Frames - 5) : 0;
    }
    return cached;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void MovieFrames(benchmark::State& state) {
    const std::string path = StreamPath("movie-320x240", Seconds);
    if (path.empty()) {
        state.SkipWithError("ffmpeg is needed to make the benchmark stream");
        return;
    }
    MsfWriter msf;
    msf.Add(5000, TypeCode("MPG "), ReadFile(path));
    RegisterSampleDecoder(new PcmDecoder);
    const PcmFormat output(22050, 8, false, SampleEncoding::Unsigned);
    FakeSoundDevice device(output);
    SoundMixer mixer(&device, 16);
    int64_t shown = 0;
    double cpu = 0;
    for (auto _ : state) {
        movietest::MovieScene scene(msf);
        auto* movie = new Movie(7, 77, 5000, 160, 120, 0, 0, 1, 0, 0, nullptr, scene.listener);
        movie->SetBuffered(true);
        movie->SetDecodeAllPictures(true);
        const double start = ThreadSeconds();
        movie->Play();
        for (int tick = 0; tick < 100 * Seconds * 2 && movie->task.active; ++tick) {
            scene.Run(1, TickMs);
            // The device takes a tick's worth of sound, as the output would.
            benchmark::DoNotOptimize(mixer.Fill(nullptr, output, 22050 * TickMs / 1000, false));
        }
        cpu += ThreadSeconds() - start;
        shown += int64_t(scene.host.copies.size());
    }
    ClearSampleDecoders();
    const double ours = shown > 0 ? cpu / double(shown) : 0;
    const double ffmpeg = FfmpegSecondsPerFrame();
    state.counters["frames_shown"] = double(shown) / double(state.iterations());
    state.counters["cpu_us_per_frame"] = ours * 1e6;
    state.counters["ffmpeg_us_per_frame"] = ffmpeg * 1e6;
    state.counters["ratio_vs_ffmpeg"] = ffmpeg > 0 ? ours / ffmpeg : 0;
}

} // namespace

BENCHMARK(MovieFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
