// MPEG audio decoding against mpg123 on the same files in the same run: a 2-minute 128 kbit/s joint
// stereo MP3 and a 192 kbit/s stereo MP2, encoded at start-up by lame and twolame. Both decoders write
// 16-bit PCM; vs_mpg123 above 1 means faster than mpg123, realtime is seconds of audio per second.
#include "movie/audio/MpegAudioFileDecoder.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kSeconds = 120.0;

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

struct Input {
    std::string path;
    std::vector<uint8_t> bytes;
    double mpg123Seconds = 0;
    long mpg123MaxRssKb = 0;
};

struct Inputs {
    TempFolder folder;
    Input mp3, mp2;
    std::string problem;

    Inputs() {
        std::string wav = folder.PathOf("music.wav");
        // Noise shaped by a slow tremolo: every code table and block switches, like music.
        if (!Run("sox -n -r 44100 -c 2 " + wav + " synth 120 pinknoise tremolo 0.7 60 gain -8")) {
            problem = "sox is missing";
            return;
        }
        if (!Run("lame -t --quiet -m j -b 128 " + wav + " " + folder.PathOf("music.mp3")) ||
            !Run("twolame --quiet -m s -b 192 " + wav + " " + folder.PathOf("music.mp2"))) {
            problem = "lame or twolame is missing";
            return;
        }
        for (auto [input, name] : {std::pair{&mp3, "music.mp3"}, std::pair{&mp2, "music.mp2"}}) {
            input->path = folder.PathOf(name);
            input->bytes = folder.ReadBytes(name);
            Reference(input);
        }
    }

    // Best of three runs of the whole program, which includes its start-up (a few milliseconds).
    void Reference(Input* input) {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            auto start = std::chrono::steady_clock::now();
            if (!Run("mpg123 -q --no-gapless -O /dev/null " + input->path)) {
                problem = "mpg123 is missing";
                return;
            }
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        input->mpg123Seconds = best;
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        input->mpg123MaxRssKb = usage.ru_maxrss;
    }
};

Inputs& TheInputs() {
    static Inputs inputs;
    return inputs;
}

void Decode(benchmark::State& state, Input Inputs::*which) {
    Inputs& inputs = TheInputs();
    if (!inputs.problem.empty()) {
        state.SkipWithError(inputs.problem.c_str());
        return;
    }
    const Input& input = inputs.*which;
    std::vector<int16_t> pcm(2 * MpegAudioFileDecoder::FrameSamples);
    double total = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        MpegAudioFileDecoder decoder(input.bytes.data(), input.bytes.size());
        while (int n = decoder.DecodeNextFrame(pcm.data())) {
            frames += n;
        }
        benchmark::DoNotOptimize(pcm.data());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    double each = total / double(state.iterations());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["vs_mpg123"] = input.mpg123Seconds / each;
    state.counters["realtime"] = kSeconds / each;
    state.counters["mpg123_ms"] = input.mpg123Seconds * 1e3;
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["maxrss_kb"] = double(usage.ru_maxrss);
    state.counters["mpg123_maxrss_kb"] = double(input.mpg123MaxRssKb);
}

void BM_LayerIII_128k_JointStereo(benchmark::State& state) {
    Decode(state, &Inputs::mp3);
}
void BM_LayerII_192k_Stereo(benchmark::State& state) {
    Decode(state, &Inputs::mp2);
}

BENCHMARK(BM_LayerIII_128k_JointStereo)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LayerII_192k_Stereo)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
