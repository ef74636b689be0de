// Cost of the pixel-format conversions over a 640 x 480 picture (the load of a full-screen image, or
// a remap), and of the palette and colour-converter tables, beside a plain copy of the same bytes:
// items (pixels) per second of a conversion against Memcpy's is its cost over moving the data at all.
#include "graphics/ColorConverter.h"
#include "graphics/Dither.h"
#include "graphics/Palette.h"
#include "graphics/PixelConversion.h"
#include "graphics/Surface.h"
#include "movie/video/YuvPicture.h"
#include "platform/CpuFeatures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Times pixel conversions and table builds on data from fixed-seed generators, so each run of the
// program works on the same input. Convert and MovieToRgb555 prepare their surfaces before the
// timed loop. Both also change process-wide settings, the dither modes and the injected processor
// features, and undo that after the loop so the next benchmark is not affected. The registrations
// at the end choose the depths and dither mode of each variant.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The seed is fixed, so each call gives the same 256 colours. Callers hand the new palette
// straight to a PaletteRef.
Palette* RandomPalette() {
    std::mt19937 rng(3);
    Rgb colours[256];
    for (Rgb& c : colours) {
        c = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    }
    return new Palette(colours, 256);
}

// Works by RowBytes rather than by pixels, so one routine serves every depth.
void FillRandom(Surface& s) {
    std::mt19937 rng(5);
    for (int y = 0; y < s.Height(); ++y) {
        for (int i = 0; i < s.RowBytes(); ++i) {
            s.Row(y)[i] = uint8_t(rng());
        }
    }
}

void Convert(benchmark::State& state, int srcDepth, int dstDepth, DitherMode mode) {
    PaletteRef palette(RandomPalette());
    palette->InverseTable();
    PaletteRef other(RandomPalette());
    // Both palettes come from the same seed and would be equal, so entry 0 is changed to make them
    // differ.
    other->SetCount(256)[0] = Rgb{1, 2, 3}; // a different palette, for 8 to 8
    other->InverseTable();
    const Rect size = Rect::FromXywh(0, 0, kWidth, kHeight);
    Surface src(size, srcDepth, palette.Get(), SurfaceKind::Memory);
    Surface dst(size, dstDepth, srcDepth == 8 && dstDepth == 8 ? other.Get() : palette.Get(),
                SurfaceKind::DibSection);
    FillRandom(src);
    const DitherMode saved = theDitherMode, savedDirect = theDirectDitherMode;
    theDitherMode = theDirectDitherMode = mode;
    for (auto _ : state) {
        CopyPixels(src, dst, nullptr, nullptr);
        benchmark::DoNotOptimize(dst.Pixels());
    }
    theDitherMode = saved;
    theDirectDitherMode = savedDirect;
    state.SetItemsProcessed(int64_t(kWidth) * kHeight * state.iterations());
}

void Memcpy(benchmark::State& state) {
    // Three bytes a pixel, 921,600 in all: the baseline is the size of a 24-bit picture, whatever
    // depths a conversion uses.
    std::vector<uint8_t> a(kWidth * kHeight * 3), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetItemsProcessed(int64_t(kWidth) * kHeight * state.iterations());
}

// A fresh palette in each pass keeps a table from an earlier pass from being reused; the time
// therefore includes drawing the 256 colours.
void InverseTable(benchmark::State& state) {
    for (auto _ : state) {
        PaletteRef palette(RandomPalette());
        benchmark::DoNotOptimize(palette->InverseTable());
    }
}

// Each pass builds both tables, so the reported time is their sum.
void ColourConverterTables(benchmark::State& state) {
    PaletteRef palette(RandomPalette());
    palette->InverseTable();
    ColorConverter converter(5, palette.Get());
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.BuildRgb15Table());
        benchmark::DoNotOptimize(converter.BuildPaletteTable());
    }
}

// A 640 x 480 movie picture into a 15-bit surface, by the 64 K-word table alone (vector false) or with
// the vector form of its arithmetic.
void MovieToRgb555(benchmark::State& state, bool vector) {
    // The size is in 16-pixel macroblocks: 640 / 16 = 40 across and 480 / 16 = 30 down.
    DisplayPicture picture(kWidth / 16, kHeight / 16, 1);
    picture.SetColorConverter(nullptr);
    picture.progressiveFrame = 1;
    std::mt19937 rng(7);
    for (int plane = 0; plane < 3; ++plane) {
        int bytes = plane == 0 ? picture.lumaStride * picture.LumaHeight()
                               : picture.chromaStride * picture.ChromaHeight();
        for (int i = 0; i < bytes; ++i) {
            picture.planes[plane][i] = uint8_t(rng());
        }
    }
    const Rect size = Rect::FromXywh(0, 0, kWidth, kHeight);
    Surface dst(size, 15, nullptr, SurfaceKind::Memory, Rgb555);
    platform::CpuFeatures features = platform::DetectCpuFeatures();
    // Checked before InjectCpu, so the early return leaves nothing injected.
    if (vector && !features.avx2) {
        state.SkipWithError("no AVX2 on this machine");
        return;
    }
    // For the table variant this turns AVX2 off even where the processor has it; for the vector
    // variant the flag is already true here.
    features.avx2 = vector;
    platform::InjectCpu(platform::CpuClass586, features);
    for (auto _ : state) {
        picture.Convert(&dst, size);
        benchmark::DoNotOptimize(dst.Pixels());
    }
    platform::ClearInjectedCpu();
    state.SetItemsProcessed(int64_t(kWidth) * kHeight * state.iterations());
}

} // namespace

BENCHMARK(Memcpy);
BENCHMARK_CAPTURE(MovieToRgb555, Table, false);
BENCHMARK_CAPTURE(MovieToRgb555, Vector, true);
BENCHMARK_CAPTURE(Convert, 24To15Ordered, 24, 15, DitherMode::Ordered);
BENCHMARK_CAPTURE(Convert, 24To16Diffusion, 24, 16, DitherMode::Diffusion);
BENCHMARK_CAPTURE(Convert, 24To8Diffusion, 24, 8, DitherMode::Diffusion);
BENCHMARK_CAPTURE(Convert, 24To8Nearest, 24, 8, DitherMode::Nearest);
BENCHMARK_CAPTURE(Convert, 8To15, 8, 15, DitherMode::Diffusion);
BENCHMARK_CAPTURE(Convert, 8To8Diffusion, 8, 8, DitherMode::Diffusion);
BENCHMARK_CAPTURE(Convert, 16To15, 16, 15, DitherMode::Diffusion);
BENCHMARK_CAPTURE(Convert, 15To24, 15, 24, DitherMode::Diffusion);
BENCHMARK_CAPTURE(Convert, 32To24, 32, 24, DitherMode::Diffusion);
BENCHMARK(InverseTable)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourConverterTables)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
