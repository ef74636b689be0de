#pragma once

// A window stand-in with a real 15-bit buffer and real ports, in-memory pictures, and a parent that
// records the events that reach it.

#include "framework/Geometry.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "stage/DrawPort.h"
#include "stage/PageContainer.h"
#include "stage/SceneObject.h"
#include "stage/StageStartup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace scenetest {

constexpr uint16_t kKey555 = 0x7C1F; // magenta: the key colour of the test pictures
const Rgb kKeyColour{255, 0, 255};

inline uint16_t Pixel15(const Surface& s, int x, int y) {
    uint16_t v;
    std::memcpy(&v, s.Row(y) + 2 * x, 2);
    return v;
}

inline void SetPixel15(Surface& s, int x, int y, uint16_t v) {
    std::memcpy(s.Row(y) + 2 * x, &v, 2);
}

// A 15-bit picture of width x height per frame, frames stacked; pixel(x, y, frame) gives each value
// (kKey555 is see-through when keyed).
inline PictureResource* MakePicture(int width, int height, int frames,
                                    const std::function<uint16_t(int, int, int)>& pixel, bool keyed = true) {
    auto* p = new PictureResource(Rect::FromXywh(0, 0, width, height * frames), 15, nullptr);
    Surface* s = p->FirstSurface();
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                SetPixel15(*s, x, f * height + y, pixel(x, y, f));
            }
        }
    }
    if (keyed) {
        DrawMode mode;
        mode.flags = DrawModeFlag::KeyColor;
        mode.keyColor = kKeyColour;
        p->SetDrawMode(mode);
    }
    p->SetFrameCount(frames);
    return p;
}

inline PictureResource* SolidPicture(int width, int height, uint16_t value) {
    return MakePicture(
        width, height, 1, [=](int, int, int) { return value; }, false);
}

// The host of a scene: ports draw into a 640x480 15-bit buffer.
class BufferHost : public ViewHost {
public:
    BufferHost() : buffer(Rect::FromXywh(0, 0, 640, 480), 15, nullptr, SurfaceKind::Memory) {
        StartStage(); // surfaces reach ports through the stage's hooks
        buffer.Clear();
    }
    StageWindow* Window() override { return nullptr; }
    Surface* CurrentBuffer() override { return &buffer; }
    Rect ClientRect() override { return Rect::FromXywh(0, 0, 640, 480); }
    DrawPort* OpenPort(Surface* on) override {
        ++portsOpened;
        return new DrawPort(on ? on : &buffer);
    }
    void ClosePort(DrawPort* port) override { delete port; }
    void CopyToWindow(Surface*, const Rect&) override { ++copies; }
    bool InvalidateRect(const Rect&) override { return true; }
    bool ValidateRect(const Rect&) override { return true; }
    void CaptureMouse() override {}
    bool FillRect(DrawPort*, const Rect&, const Rgb&) override { return true; }

    Surface buffer;
    int portsOpened = 0;
    int copies = 0;
};

// A scene object that records the events reaching it, and may act on one.
class Recorder : public SceneObject {
public:
    explicit Recorder(View* parent, int left = 0, int top = 0, int width = 640, int height = 480)
        : SceneObject(0x200, 1, left, top, 0, width, height, parent) {}
    bool OnEvent(EventCode code, intptr_t data, EventNode*) override {
        events.emplace_back(int(code), int(data));
        if (onEvent) {
            onEvent(code, data);
        }
        return false;
    }
    // The codes heard, in order, and then forgotten.
    std::vector<int> Take() {
        std::vector<int> codes;
        for (auto& e : events) {
            codes.push_back(e.first);
        }
        events.clear();
        return codes;
    }
    std::vector<std::pair<int, int>> events;
    std::function<void(EventCode, intptr_t)> onEvent;
};

// A window root over a buffer host with a recording object covering it.
struct Scene {
    Scene() {
        root.rect = Rect::FromXywh(0, 0, 640, 480);
        root.SetHost(&host);
        parent = new Recorder(&root);
    }
    ~Scene() {
        theCapturedView = nullptr;
        theDraggedView = nullptr;
    }
    bool Down(int x, int y) {
        InputEvent e(0, Point{x, y});
        return root.OnWindowMouseDown(&e);
    }
    bool Up(int x, int y) {
        InputEvent e(0, Point{x, y});
        return root.OnWindowMouseUp(&e);
    }
    bool Move(int x, int y) {
        InputEvent e(0, Point{x, y});
        return root.OnWindowMouseMove(&e);
    }
    BufferHost host;
    PageContainer root{0x700, 1};
    Recorder* parent;
};

} // namespace scenetest
