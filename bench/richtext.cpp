// Rich text: laying out and drawing a 10 KB HTML text (a ten-row score table and a help text of many
// paragraphs) into a 600-pixel-wide 15-bit view, and the board screen's running-time view, set and
// drawn on every tick. Each run reports `vs_tick_budget`: its time over the 0.1 ms a tick may spend.
#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/String.h"
#include "graphics/Surface.h"
#include "scene/TextView.h"
#include "stage/DrawPort.h"
#include "stage/Font.h"
#include "stage/StageStartup.h"
#include "writers/FontWriter.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr double kTickBudgetSeconds = 0.1e-3;

uint8_t Solid(int c) {
    return c == ' ' ? 0 : 63;
}

// A proportional 15-pixel coverage font, like the game's.
Font* TheFont() {
    static Font* font = [] {
        StartStage();
        FontWriter::Widths widths{};
        for (int c = 32; c < 256; ++c) {
            widths[static_cast<size_t>(c)] = static_cast<int16_t>(4 + c % 7);
        }
        MsfWriter msf;
        msf.Add(3000, TypeCode("RAX "),
                PictureWriter::Rax(FontWriter::StripWidth(widths), 15, FontWriter::Strip(widths, 15, Solid)));
        msf.Add(3000, TypeCode("FONT"), FontWriter::Font(12, 3, widths, "Bench", 0));
        const std::string path = "/tmp/tessra-bench-richtext-" + std::to_string(getpid()) + ".msf";
        if (!msf.WriteTo(path) || !theMsfFile->Open(FileSpec(String(path.c_str())))) {
            return static_cast<Font*>(nullptr);
        }
        unlink(path.c_str());
        return static_cast<Font*>(Font::FromResource(3000, 0));
    }();
    return font;
}

std::string TenKilobytes() {
    std::string html = "<html><body><table>";
    for (int i = 1; i <= 10; ++i) {
        html += "<tr><td width=34 height=32 align=right>" + std::to_string(i) +
                ".</td><td width=18 height=32><br></td><td width=382 height=32>Player number " +
                std::to_string(i) + "</td><td height=32 align=right>0" + std::to_string(i % 10) +
                ":15.004</td></tr>";
    }
    html += "</table>";
    while (html.size() < 10 * 1024) {
        html +=
            "<p>In the main screen you can choose the number of pieces by clicking on \"4x3\", \"4x4\" or "
            "\"5x5\". Clicking on the pieces with the right mouse button mirrors them.<br>When you click "
            "on \"Videos\" you will return to the screen where you can choose a video.</p>";
    }
    return html + "</body></html>";
}

// Time per iteration over the budget.
void ReportBudget(benchmark::State& state) {
    state.counters["vs_tick_budget"] = benchmark::Counter(
        kTickBudgetSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LayoutTenKilobytes(benchmark::State& state) {
    const std::string text = TenKilobytes();
    HtmlView view(1, 0, 0, 0, 600, 400, new String(text.c_str()), TheFont(), nullptr, TextAlign::Left, 0,
                  false, 0, nullptr);
    for (auto _ : state) {
        view.Layout(false, nullptr);
        benchmark::DoNotOptimize(view.contentHeight);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    ReportBudget(state);
}
BENCHMARK(BM_LayoutTenKilobytes)->Unit(benchmark::kMicrosecond);

void BM_RedrawTenKilobytes(benchmark::State& state) {
    const std::string text = TenKilobytes();
    HtmlView view(1, 0, 0, 0, 600, 400, new String(text.c_str()), TheFont(), nullptr, TextAlign::Left, 0,
                  false, 0, nullptr);
    view.transparent = true;
    Surface target(Rect::FromXywh(0, 0, 640, 480), 15, nullptr, SurfaceKind::Memory);
    for (auto _ : state) {
        DrawPort port(&target);
        view.Draw(&port, nullptr);
    }
    ReportBudget(state);
}
BENCHMARK(BM_RedrawTenKilobytes)->Unit(benchmark::kMicrosecond);

// Ticks of the board screen's running-time view: each sets the time (ms advancing by `step`) as
// markup, which lays it out when it changed, and draws the view.
void Ticks(benchmark::State& state, int step) {
    HtmlView view(14399, 0, 0, 7, 120, 30, nullptr, TheFont(), nullptr, TextAlign::Left, 0, false, 0,
                  nullptr);
    view.transparent = true;
    Surface target(Rect::FromXywh(0, 0, 120, 30), 15, nullptr, SurfaceKind::Memory);
    int ms = 75004;
    for (auto _ : state) {
        char time[32];
        ms += step;
        std::snprintf(time, sizeof time, "%02d:%02d.%03d", ms / 60000, ms % 60000 / 1000, ms % 1000);
        view.SetHtmlText(new String(time), false);
        DrawPort port(&target);
        view.Draw(&port, nullptr);
    }
    ReportBudget(state);
}

void BM_RunningTimeTick(benchmark::State& state) {
    Ticks(state, 17);
}
BENCHMARK(BM_RunningTimeTick)->Unit(benchmark::kMicrosecond);

// The time shown did not change: no layout.
void BM_UnchangedTimeTick(benchmark::State& state) {
    Ticks(state, 0);
}
BENCHMARK(BM_UnchangedTimeTick)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
