// Per-pixel cost of each scaling family at 15 bits, for a 640 x 480 destination: one horizontal pass
// (row kernels) and one vertical pass (column kernels), from a source of the family's ratio.
#include "graphics/Scaling.h"
#include "graphics/Surface.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Family {
    const char* name;
    int shrink, twice, enlarge; // the three mode settings
    double ratio;               // destination over source length along the pass
};

// The two rows of each ratio differ in a single setting: shrink 1 or 2 at 0.5, enlarge 1 or 3 at
// 1.6, twice 9 or 10 at 2.0. Changing another column would let a row reach a different kernel than
// its name says.
const Family kFamilies[] = {
    {"NearestShrink", 1, 10, 3, 0.5}, {"BoxAverage", 2, 10, 3, 0.5}, {"NearestEnlarge", 2, 10, 1, 1.6},
    {"Linear", 2, 10, 3, 1.6},        {"Double", 2, 9, 3, 2.0},      {"DoubleSmooth", 2, 10, 3, 2.0},
};

std::unique_ptr<Surface> Random15(int width, int height) {
    auto s = std::make_unique<Surface>(Rect::FromXywh(0, 0, width, height), 15, nullptr, SurfaceKind::Memory,
                                       Rgb555);
    // The fixed seed repeats the same pixels on each run, so timings stay comparable.
    std::mt19937 rng(5);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(s->Row(y));
        for (int x = 0; x < width; ++x) {
            row[x] = uint16_t(rng() & 0x7FFF);
        }
    }
    return s;
}

void Run(benchmark::State& state, const Family& f, bool vertical) {
    // The modes are globals that outlast a run, so all three are set each time and no run depends
    // on the one before.
    theShrinkScaleMode = f.shrink;
    theDoubleScaleMode = f.twice;
    theEnlargeScaleMode = f.enlarge;
    const int along = vertical ? kHeight : kWidth;
    // A ratio of 1.6 gives 640 / 1.6 = 400 source columns, or 300 rows for a vertical pass. The
    // other dimension matches the destination, so only one direction scales.
    const int from = int(along / f.ratio + 0.5);
    auto source = vertical ? Random15(kWidth, from) : Random15(from, kHeight);
    auto destination = Random15(kWidth, kHeight);
    for (auto _ : state) {
        const bool drew =
            vertical
                ? ScaleVertical(source.get(), destination.get(), source->Bounds(), destination->Bounds())
                : ScaleHorizontal(source.get(), destination.get(), source->Bounds(), destination->Bounds());
        if (!drew) {
            state.SkipWithError("refused");
            return;
        }
        benchmark::ClobberMemory();
    }
    // The inverted rate below is seconds / (pixels * 1e-9): 307200 pixels in 307.2 microseconds
    // give 1 ns.
    const double pixels = double(state.iterations()) * kWidth * kHeight;
    state.SetItemsProcessed(int64_t(pixels));
    // Nanoseconds per destination pixel.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const int registered = [] {
    for (const Family& f : kFamilies) {
        for (bool vertical : {false, true}) {
            const std::string name = std::string(f.name) + (vertical ? "/Columns" : "/Rows");
            // The family may be captured by reference because the table is static, but the loop
            // variable must be copied since the lambda runs later, from main.
            benchmark::RegisterBenchmark(name.c_str(), [&f, vertical](benchmark::State& s) {
                Run(s, f, vertical);
            })->Unit(benchmark::kMicrosecond);
        }
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
