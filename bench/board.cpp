// One frame of the tile board: every tile drawn from a 320x240 15-bit frame buffer into the 640x480
// window buffer, half of them mirrored, then the grid overlay, at 4x3 and 5x5. Reported in
// microseconds per frame, and as a ratio to decoding and converting one 320x240 picture (the cost
// that every shown frame already pays), which it should stay well below.
#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "game/TileBoard.h"
#include "graphics/PictureResource.h"
#include "movie/video/DisplayOrderDecode.h"
#include "movie/video/YuvPicture.h"
#include "tests/movie/MovieFixture.h"
#include "tests/support/MpegVideoWriter.h"
#include "writers/PictureWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

using namespace movietest;

constexpr int FrameWidth = 320;
constexpr int FrameHeight = 240;

// A grid overlay of thin lines on a keyed background, as the game's are.
PictureWriter::Layer Overlay(int cols, int rows) {
    PictureWriter::Layer l;
    l.width = FrameWidth;
    l.height = FrameHeight;
    l.depth = 24;
    l.format = Bgr24;
    for (int y = 0; y < FrameHeight; ++y) {
        for (int x = 0; x < FrameWidth; ++x) {
            const bool line = x % (FrameWidth / cols) == 0 || y % (FrameHeight / rows) == 0;
            const uint8_t v = line ? 0xFF : 0x00;
            l.pixels.insert(l.pixels.end(), {v, v, v});
        }
    }
    return l;
}

MsfWriter BoardPictures() {
    MsfWriter msf;
    msf.Add(1010, TypeCode("RIX "), PictureWriter::Rix({Overlay(4, 3)}));
    msf.Add(1030, TypeCode("RIX "), PictureWriter::Rix({Overlay(5, 5)}));
    for (int id : {1012, 1032}) {
        msf.Add(uint16_t(id), TypeCode("RIX "), PictureWriter::Rix({Overlay(1, 1)}));
    }
    return msf;
}

std::string DecodeStreamPath() {
    mkdir("bench-work", 0755);
    const std::string path = "bench-work/board-sif.m1v";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const std::string cmd = "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 100 "
                                "-c:v mpeg1video -b:v 1150k -bf 2 -g 12 -f mpeg1video -y " +
                                path;
        if (std::system(cmd.c_str()) != 0) {
            return "";
        }
    }
    return path;
}

// Microseconds to decode and convert one 320x240 picture to 15 bits, the best of three passes.
double DecodeMicrosecondsPerFrame() {
    static double cached = -1;
    if (cached >= 0) {
        return cached;
    }
    const std::string path = DecodeStreamPath();
    cached = 0;
    if (path.empty()) {
        return cached;
    }
    Surface surface(Rect::FromXywh(0, 0, FrameWidth, FrameHeight), 15, nullptr, SurfaceKind::Memory, Rgb555);
    const auto convert = [](const DisplayPicture& p, const VideoStreamInfo& info, void* target) {
        const_cast<DisplayPicture&>(p).Convert(static_cast<Surface*>(target),
                                               Rect::FromXywh(0, 0, info.width, info.height));
        return true;
    };
    double best = 1e18;
    for (int pass = 0; pass < 3; ++pass) {
        VideoStreamInfo info;
        const char* message = "";
        const auto start = std::chrono::steady_clock::now();
        if (DecodeVideoInDisplayOrder(path.c_str(), &info, convert, &surface, &message) != 0 ||
            info.frames == 0) {
            return cached;
        }
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, us / info.frames);
    }
    return cached = best;
}

void BoardFrame(benchmark::State& state, int cols, int rows) {
    MovieScene scene(BoardPictures());
    auto* board = new TileBoard(8300, 78, 0, 160, 120, 1, FrameWidth, FrameHeight, scene.listener);
    board->SetGridSize(cols, rows);
    board->Reset();
    board->SetPeek(false);
    for (int i = 0; i < board->Cells(); ++i) {
        board->tileAt[i] = (i * 7 + 3) % board->Cells();
        board->mirrored[i] = uint8_t(i % 2);
    }
    board->tileAt[board->Cells() - 1] = -1;
    board->hole = board->Cells() - 1;
    board->frameBuffer = new PictureResource(Rect::FromXywh(0, 0, FrameWidth, FrameHeight), 15, nullptr);
    Surface* frame = board->FrameSurface();
    for (int y = 0; y < FrameHeight; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(frame->Row(y));
        for (int x = 0; x < FrameWidth; ++x) {
            row[x] = uint16_t((x * 31 + y * 7) & 0x7FFF);
        }
    }
    DrawPort port(scene.host.buffer.get());
    for (auto _ : state) {
        board->Draw(&port, nullptr);
        board->overlay->Draw(&port, nullptr);
        benchmark::DoNotOptimize(scene.host.buffer->Row(200)[400]);
    }
    const double decode = DecodeMicrosecondsPerFrame();
    state.counters["decode_us_per_frame"] = decode;
    // The board's time over the decode's: well below 1.
    state.counters["ratio_vs_decode"] = benchmark::Counter(
        decode / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_CAPTURE(BoardFrame, grid_4x3, 4, 3)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BoardFrame, grid_5x5, 5, 5)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

BENCHMARK_MAIN();
