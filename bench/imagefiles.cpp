// Picture file decoding against the reference tools on the same files, made at start by ImageMagick
// and cjpeg: a 2-megapixel photo-like JPEG (4:2:0 and 4:4:4) against djpeg, and GIF and BMP files
// against ImageMagick's convert. Each of our runs reports `vs_reference`: our time over the tool's
// (a tool's time includes starting its process, a few milliseconds).
#include "framework/FileSpec.h"
#include "framework/String.h"
#include "graphics/ImageReader.h"
#include "graphics/PictureResource.h"
#include "imagefiles/ImageFileReaders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Builds a set of test pictures once per process, then times loading each through PictureResource
// and compares that with an external tool run on the same file. TheFiles makes the pictures on
// first use and prepares the image readers; Decode does the timing for all the benchmarks, which
// differ only in file, load depth and tool command. A vs_reference below 1 means our load is
// faster.
struct Files {
    std::string dir;
    bool ready = false;
    std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// Returns the shell's status: 0 for success, non-zero also when the tool is not installed.
int Run(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str());
}

const Files& TheFiles() {
    static Files files = [] {
        Files f;
        // The process id keeps runs at the same time out of each other's files.
        f.dir = "/tmp/tessra-bench-images-" + std::to_string(getpid());
        std::filesystem::create_directories(f.dir);
        const std::string photo = f.Path("photo.ppm");
        // Smooth areas, edges and grain, as a photograph has.
        f.ready =
            Run("convert -size 1920x1080 -seed 3 plasma:fractal -blur 0x2 -attenuate 0.3 +noise Gaussian "
                "-depth 8 " +
                photo) == 0 &&
            Run("cjpeg -quality 85 -outfile " + f.Path("photo420.jpg") + " " + photo) == 0 &&
            Run("cjpeg -quality 85 -sample 1x1 -outfile " + f.Path("photo444.jpg") + " " + photo) == 0 &&
            Run("convert " + photo + " -resize 640x360 -colors 256 " + f.Path("photo.gif")) == 0 &&
            Run("convert " + photo + " -type truecolor BMP3:" + f.Path("photo24.bmp")) == 0 &&
            Run("convert " + photo +
                " -colors 200 -type palette -compress RLE BMP3:" + f.Path("photo8.bmp")) == 0;
        // Done inside the one-time initialiser, so the readers are registered once and before
        // Decode loads its first picture.
        RegisterImageFileReaders();
        theDefaultSurfaceKind = SurfaceKind::Memory;
        return f;
    }();
    return files;
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The tool's mean time over a few runs.
double ReferenceSeconds(const std::string& command) {
    Run(command); // warm the file cache
    const int runs = 5;
    const auto start = std::chrono::steady_clock::now();
    // The five runs are timed as one span, so the mean includes starting the shell and the process
    // each time.
    for (int i = 0; i < runs; ++i) {
        Run(command);
    }
    return Seconds(start) / runs;
}

void Decode(benchmark::State& state, const std::string& name, int depth, const std::string& tool,
            const std::string& toolOutput) {
    const Files& files = TheFiles();
    if (!files.ready) {
        state.SkipWithError("reference tools missing (imagemagick, libjpeg-turbo-progs)");
        return;
    }
    const std::string path = files.Path(name);
    // A global that the previous benchmark left at its own depth, so it is set on each call.
    theImageLoadDepth = depth;
    double ours = 0;
    int64_t pixels = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PictureResource picture(FileSpec(String(path.c_str())));
        // Only the construction is counted here. The library's own time also covers destroying the
        // picture at the end of the pass, so it can exceed the ms counter.
        ours += Seconds(start);
        if (!picture.FirstSurface()) {
            state.SkipWithError("the file did not load");
            return;
        }
        // A JPEG pass adds 1920 x 1080 = 2,073,600 pixels, a GIF pass 640 x 360 = 230,400.
        pixels += int64_t(picture.FirstSurface()->Width()) * picture.FirstSurface()->Height();
    }
    state.SetItemsProcessed(pixels);
    // Runs after the loop, so the tool's time stays out of the library's. The file goes between
    // the two parts because djpeg takes its output option before it and convert names its output
    // after it.
    const double reference = ReferenceSeconds(tool + " " + path + " " + toolOutput);
    state.counters["ms"] = 1000 * ours / double(state.iterations());
    state.counters["reference_ms"] = 1000 * reference;
    // Mean against mean: 6 ms for ours and 12 ms for the tool give 0.5.
    state.counters["vs_reference"] = ours / double(state.iterations()) / reference;
}

void JpegQuarterChroma24(benchmark::State& s) {
    Decode(s, "photo420.jpg", 24, "djpeg -outfile /dev/null", "");
}
// Same file and tool as the 24-bit run, so the gap between the two is the cost or gain of loading
// to 15 bits.
void JpegQuarterChroma15(benchmark::State& s) {
    Decode(s, "photo420.jpg", 15, "djpeg -outfile /dev/null", "");
}
void JpegFullChroma24(benchmark::State& s) {
    Decode(s, "photo444.jpg", 24, "djpeg -outfile /dev/null", "");
}
void Gif8(benchmark::State& s) {
    Decode(s, "photo.gif", -1, "convert", "-coalesce rgb:/dev/null");
}
void Bmp24(benchmark::State& s) {
    Decode(s, "photo24.bmp", 24, "convert", "rgb:/dev/null");
}
void BmpRle8(benchmark::State& s) {
    Decode(s, "photo8.bmp", -1, "convert", "rgb:/dev/null");
}

} // namespace

BENCHMARK(JpegQuarterChroma24)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegQuarterChroma15)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegFullChroma24)->Unit(benchmark::kMillisecond);
BENCHMARK(Gif8)->Unit(benchmark::kMillisecond);
BENCHMARK(Bmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BmpRle8)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
