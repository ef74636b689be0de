// A movie's whole playback path against ffmpeg -threads 1 on the same file in the same run: a 320x240
// MPEG-1 system stream with 44.1 kHz stereo MP2, taken apart by the demultiplexer, its pictures
// decoded and converted into a 15-bit frame buffer as they are presented, its sound decoded and
// mixed to the game's 22050 Hz 8-bit mono, all on the test clock. CPU time per displayed frame; the
// counter ratio_vs_ffmpeg is ours over ffmpeg's decode of the same video and audio to raw output.
#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "graphics/Surface.h"
#include "movie/BitReader.h"
#include "movie/system/SystemStreamDemux.h"
#include "platform/Clock.h"
#include "sound/SoundDevice.h"
#include "sound/SoundMixer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr int kSeconds = 10;

std::string MoviePath(const std::string& seconds) {
    std::string dir = "bench-work";
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/movie" + seconds + ".mpg";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::string cmd =
            "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100 -t " +
            seconds + " -ac 2 -c:v mpeg1video -b:v 1150k -bf 2 -g 12 -c:a mp2 -b:a 192k -f mpeg -y " + path;
        if (std::system(cmd.c_str()) != 0) {
            return "";
        }
    }
    return path;
}

double ChildSeconds(const std::string& cmd) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        rusage before, after;
        getrusage(RUSAGE_CHILDREN, &before);
        if (std::system(cmd.c_str()) != 0) {
            return 0;
        }
        getrusage(RUSAGE_CHILDREN, &after);
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        best = std::min(best, seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                                  seconds(before.ru_stime));
    }
    return best;
}

// ffmpeg's seconds for the movie's video (to RGB555) and audio (to 16-bit PCM), less its start-up on a
// movie of a tenth of a second.
double FfmpegSeconds() {
    static double cached = -1;
    if (cached < 0) {
        auto run = [](const std::string& path) {
            return ChildSeconds("ffmpeg -v error -threads 1 -i " + path +
                                " -map 0:v -pix_fmt rgb555le -f rawvideo -y /dev/null -map 0:a -f s16le -y "
                                "/dev/null 2>/dev/null");
        };
        double all = run(MoviePath(std::to_string(kSeconds)));
        double startUp = run(MoviePath("0.1"));
        cached = all > startUp ? all - startUp : all;
    }
    return cached;
}

class NullDevice : public SoundDevice {
public:
    explicit NullDevice(const PcmFormat& f) : SoundDevice(f) { format = f; }
    int AttachProvider(SampleProvider*) override { return 1; }
    void DetachProvider(int) override {}
    void Restart(int) override {}
    void Idle(int) override {}
    void Close() override {}
    bool Open() override { return true; }
    bool SetFormat(const PcmFormat& f) override {
        format = f;
        return true;
    }
};

double ProcessSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Play(benchmark::State& state) {
    std::string path = MoviePath(std::to_string(kSeconds));
    if (path.empty()) {
        state.SkipWithError("ffmpeg is needed to make the benchmark movie");
        return;
    }
    platform::ScopedTestClock clock;
    const PcmFormat output(22050, 8, false, SampleEncoding::Unsigned);
    NullDevice device(output);
    SoundMixer mixer(&device, 16);
    Surface frameBuffer(Rect::FromXywh(0, 0, 320, 240), 15, nullptr, SurfaceKind::Memory, Rgb555);
    int shown = 0;
    double used = 0;
    for (auto _ : state) {
        Stream stream(FileSpec(String(path.c_str())), TypeCode::Unknown, TypeCode::Unknown);
        stream.File()->Open(FileAccessRead);
        const double start = ProcessSeconds();
        SystemStreamDemux demux(0, new StreamBitReader(&stream, 0, 4096));
        demux.Prepare();
        demux.SetTime(demux.CurrentTime());
        demux.SetRunning(true);
        Rect rect = Rect::FromXywh(0, 0, 320, 240);
        shown = 0;
        for (int tick = 0; tick < (kSeconds + 5) * 100; ++tick) {
            platform::TestClock::Advance(10);
            mixer.Fill(nullptr, output, 221, false);
            bool more = demux.Tick(platform::PerformanceCounter(), &frameBuffer, &rect);
            shown += demux.TakeNewFrame();
            if (!more) {
                break;
            }
        }
        used += ProcessSeconds() - start;
    }
    const double iterations = double(state.iterations());
    const double ffmpeg = FfmpegSeconds();
    state.counters["frames_shown"] = shown;
    state.counters["cpu_ms_per_frame"] = shown ? used / iterations / shown * 1000 : 0;
    state.counters["ffmpeg_ms_per_frame"] = shown ? ffmpeg / shown * 1000 : 0;
    state.counters["ratio_vs_ffmpeg"] = ffmpeg > 0 ? used / iterations / ffmpeg : 0;
}

} // namespace

BENCHMARK(Play)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

BENCHMARK_MAIN();
