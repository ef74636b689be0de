// Per-pixel cost of the kernels the game spends its frames in (15-bit copy, colour-key copy, alpha map,
// solid alpha map for text, level blend) over a 640 x 480 frame, the reference kernels beside the fast
// forms this processor runs; ns_per_pixel of a Fast run against its Scalar run is the gain.
#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "graphics/kernels/PixelKernel.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Frame {
    Frame() {
        std::mt19937 rng(7);
        for (auto& v : src) {
            v = uint16_t(rng() & 0x7FFF);
        }
        for (auto& v : dst) {
            v = uint16_t(rng() & 0x7FFF);
        }
        // Text and sprites: runs of transparent, edge and opaque pixels.
        for (size_t i = 0; i < alpha.size(); ++i) {
            const int phase = int(i / 7 % 4);
            alpha[i] = uint8_t(phase == 0 ? 0 : phase == 1 ? 63 : rng() % 64);
            if (phase == 0) {
                src[i] = 0x7C1F; // the key colour
            }
        }
    }
    std::vector<uint16_t> src = std::vector<uint16_t>(kWidth * kHeight);
    std::vector<uint16_t> dst = std::vector<uint16_t>(kWidth * kHeight);
    std::vector<uint8_t> alpha = std::vector<uint8_t>(kWidth * kHeight);
};

void Run(benchmark::State& state, uint32_t flags, bool solid, bool fast) {
    static Frame frame;
    DrawMode mode;
    mode.flags = flags;
    mode.level = 40;
    mode.keyColor = Rgb{255, 0, 255};
    const Rgb color{200, 180, 20};
    const PixelKernel kernel =
        fast ? SelectPixelKernel(mode, 15, Rgb555, solid) : SelectScalarPixelKernel(mode, 15, Rgb555, solid);
    if (!kernel) {
        state.SkipWithError("no kernel");
        return;
    }
    for (auto _ : state) {
        kernel(reinterpret_cast<const uint8_t*>(frame.src.data()), kWidth * 2,
               reinterpret_cast<uint8_t*>(frame.dst.data()), kWidth * 2, frame.alpha.data(), kWidth, nullptr,
               0, kWidth, kHeight, 2, 15, Rgb555, &mode, &color, nullptr, nullptr, 0);
        benchmark::ClobberMemory();
    }
    const double pixels = double(state.iterations()) * kWidth * kHeight;
    state.SetItemsProcessed(int64_t(pixels));
    // Nanoseconds per pixel: elapsed time over pixels drawn.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Register(const char* name, uint32_t flags, bool solid) {
    for (bool fast : {false, true}) {
        const std::string full = std::string(name) + (fast ? "/Fast" : "/Scalar");
        benchmark::RegisterBenchmark(full.c_str(), [=](benchmark::State& s) {
            Run(s, flags, solid, fast);
        })->Unit(benchmark::kMicrosecond);
    }
}

const int registered = [] {
    Register("CopyRow15", 0, false);
    Register("CopyKeyColor15", DrawModeFlag::KeyColor, false);
    Register("AlphaMap15", DrawModeFlag::AlphaMap, false);
    Register("AlphaMapSolid15", DrawModeFlag::AlphaMap, true);
    Register("AlphaMapKeyColor15", DrawModeFlag::AlphaMap | DrawModeFlag::KeyColor, false);
    Register("AlphaBlend15", DrawModeFlag::AlphaMap | DrawModeFlag::Blend, false);
    Register("Blend15", DrawModeFlag::Blend, false);
    Register("BlendSolid15", DrawModeFlag::Blend, true);
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
