#pragma once

// Movies in a scene over a stand-in window with a real 15-bit offscreen buffer, on the test clock.

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/String.h"
#include "framework/Task.h"
#include "graphics/Surface.h"
#include "movie/Movie.h"
#include "platform/Clock.h"
#include "stage/DrawPort.h"
#include "stage/PageContainer.h"
#include "stage/SceneObject.h"
#include "stage/StageStartup.h"
#include "tests/support/MpegVideoWriter.h"
#include "tests/support/TempFolder.h"
#include "writers/MsfWriter.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace movietest {

constexpr int WindowWidth = 640;
constexpr int WindowHeight = 480;

// A window stand-in whose buffer is real; copies to the window are recorded.
class BufferHost : public ViewHost {
public:
    explicit BufferHost(bool withBuffer = true, int depth = 15) {
        if (withBuffer) {
            buffer = std::make_unique<Surface>(Rect::FromXywh(0, 0, WindowWidth, WindowHeight), depth);
        }
    }
    StageWindow* Window() override { return nullptr; }
    Surface* CurrentBuffer() override { return buffer.get(); }
    Rect ClientRect() override { return Rect::FromXywh(0, 0, WindowWidth, WindowHeight); }
    DrawPort* OpenPort(Surface* onBuffer) override { return onBuffer ? new DrawPort(onBuffer) : nullptr; }
    void ClosePort(DrawPort* port) override { delete port; }
    void CopyToWindow(Surface*, const Rect& r) override { copies.push_back(r); }
    bool InvalidateRect(const Rect&) override { return true; }
    bool ValidateRect(const Rect&) override { return true; }
    void CaptureMouse() override {}
    bool FillRect(DrawPort*, const Rect&, const Rgb&) override { return true; }

    uint16_t Pixel(int x, int y) const {
        const uint8_t* p = buffer->Row(y) + 2 * x;
        return uint16_t(p[0] | p[1] << 8);
    }
    // Pixels of the buffer inside r that are not 0.
    int Written(const Rect& r) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                n += Pixel(x, y) != 0;
            }
        }
        return n;
    }
    void Clear() {
        for (int y = 0; y < buffer->Height(); ++y) {
            std::memset(buffer->Row(y), 0, size_t(buffer->Width()) * 2);
        }
    }
    int WrittenAnywhere() const { return Written(buffer->Bounds()); }

    std::unique_ptr<Surface> buffer;
    std::vector<Rect> copies;
};

// The parent that hears the movie's events.
class Listener : public SceneObject {
public:
    explicit Listener(View* parent) : SceneObject(0x7C0, 1, 0, 0, 0, WindowWidth, WindowHeight, parent) {}
    bool OnEvent(EventCode code, intptr_t, EventNode*) override {
        events.push_back(int(code));
        return true;
    }
    std::string Heard() const {
        std::string text;
        for (int e : events) {
            text += (text.empty() ? "" : " ") + std::to_string(e);
        }
        return text;
    }
    std::vector<int> events;
};

// A bare stream from units in coded order: "G" a closed GOP, otherwise a frame picture by type letter
// and temporal reference ("I0", "P3", "B1").
inline std::vector<uint8_t> VideoStream(const std::string& units, int width = 48, int height = 32,
                                        uint32_t seed = 1) {
    MpegVideoWriterOptions o;
    o.width = width;
    o.height = height;
    o.mpeg1 = true;
    o.progressiveSequence = true;
    o.sequenceEnd = true;
    o.seed = seed;
    MpegVideoWriter w(o);
    w.BeginSequence();
    std::istringstream in(units);
    std::string u;
    while (in >> u) {
        if (u == "G") {
            w.Gop(true);
            continue;
        }
        const auto type = u[0] == 'I'   ? MpegVideoWriter::I
                          : u[0] == 'P' ? MpegVideoWriter::P
                                        : MpegVideoWriter::B;
        w.Picture(type, MpegVideoWriter::Frame, std::stoi(u.substr(1)));
    }
    return w.Finish();
}

// A container of the given entries opened as the program's MSF file, a scene, a task group and the
// test clock, for the test's life.
class MovieScene {
public:
    explicit MovieScene(const MsfWriter& msf, bool withBuffer = true, int depth = 15)
        : host(withBuffer, depth) {
        StartStage(); // surfaces draw through ports
        theMsfFile->Close();
        const std::string path = folder.PathOf("movies.msf");
        msf.WriteTo(path);
        opened = theMsfFile->Open(FileSpec(String(path.c_str())));
        savedTasks = theRootTasks;
        theRootTasks = &tasks;
        root.rect = Rect::FromXywh(0, 0, WindowWidth, WindowHeight);
        root.SetHost(&host);
        listener = new Listener(&root);
    }
    ~MovieScene() {
        theRootTasks = savedTasks;
        theMsfFile->Close();
        theCapturedView = nullptr;
    }

    // Steps the tasks `ticks` times, `stepMs` apart.
    void Run(int ticks, int stepMs = 5) {
        for (int i = 0; i < ticks; ++i) {
            tasks.Step(i);
            platform::TestClock::Advance(uint32_t(stepMs));
        }
    }

    platform::ScopedTestClock clock;
    TempFolder folder;
    bool opened = false;
    BufferHost host;
    TaskGroup tasks{9000, true, false, nullptr};
    TaskGroup* savedTasks = nullptr;
    PageContainer root{0x700, 1};
    Listener* listener = nullptr;
};

} // namespace movietest
