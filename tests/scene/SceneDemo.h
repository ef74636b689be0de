#pragma once

// A small program of pictures and buttons: a 640x480 main window whose first page has a background
// picture, a push button that only reports, a toggle button, and a push button that opens the second
// page from its ButtonDown; the second page has a push button that goes back from its Command. Used
// headless and on a real display.

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/String.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "platform/Clock.h"
#include "scene/Picture.h"
#include "scene/StateButton.h"
#include "stage/Application.h"
#include "stage/ClassRegistry.h"
#include "stage/DrawPort.h"
#include "stage/Page.h"
#include "stage/PageContainer.h"
#include "stage/StageWindow.h"
#include "tests/support/DemoApplication.h"
#include "tests/support/WindowPixels.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace scenedemo {

constexpr int FirstPageClass = 0x7C0;
constexpr int SecondPageClass = 0x7C1;
constexpr int FirstPageId = 1;
constexpr int SecondPageId = 2;
constexpr int PaletteId = 100;
constexpr int BackgroundId = 7000;
constexpr int ButtonWidth = 60;
constexpr int ButtonHeight = 30;

// Button ids and where they stand.
constexpr int ReportButton = 10; // pictures 2000 hover, 2001 normal, 2002 pressed
constexpr int Toggle = 11;       // 2090-2092 off, 2093-2095 on
constexpr int NextButton = 12;   // 2011: opens the second page on ButtonDown
constexpr int BackButton = 13;   // 2011: opens the first page on Command
const Point ReportAt{100, 100};
const Point ToggleAt{200, 100};
const Point NextAt{300, 100};
const Point BackAt{400, 200};

inline Point Centre(Point at) {
    return Point{at.x + ButtonWidth / 2, at.y + ButtonHeight / 2};
}

const Rgb Background{0, 0, 96};
const Rgb SecondBackground{96, 0, 0};
struct Face {
    int id;
    Rgb colour;
};
const Face Faces[] = {
    {2000, {255, 255, 0}}, {2001, {0, 0, 255}},     {2002, {255, 0, 0}},   {2011, {255, 255, 255}},
    {2090, {0, 255, 255}}, {2091, {128, 128, 128}}, {2092, {255, 0, 255}}, {2093, {255, 128, 0}},
    {2094, {0, 128, 0}},   {2095, {128, 0, 128}},
};

inline Rgb FaceColour(int id) {
    for (const Face& f : Faces) {
        if (f.id == id) {
            return f.colour;
        }
    }
    return Rgb{};
}

inline PictureWriter::Layer Solid(int width, int height, const Rgb& c) {
    PictureWriter::Layer layer;
    layer.width = width;
    layer.height = height;
    layer.depth = 24;
    layer.format = Bgr24;
    for (int i = 0; i < width * height; ++i) {
        layer.pixels.insert(layer.pixels.end(), {c.blue, c.green, c.red});
    }
    return layer;
}

inline MsfWriter::Bytes BuildContainer() {
    std::vector<Rgb> colours;
    for (int i = 0; i < 256; ++i) {
        colours.push_back(Rgb{uint8_t(i), uint8_t(i), uint8_t(i)});
    }
    MsfWriter msf;
    msf.Add(PaletteId, TypeCode("RCX "), PictureWriter::Rcx(colours, false, false));
    msf.Add(BackgroundId, TypeCode("RIX "), PictureWriter::Rix({Solid(640, 480, Background)}));
    for (const Face& f : Faces) {
        msf.Add(uint16_t(f.id), TypeCode("RIX "),
                PictureWriter::Rix({Solid(ButtonWidth, ButtonHeight, f.colour)}));
    }
    return msf.Build();
}

inline std::vector<std::string> theEvents;
// Tick counts of the last ButtonDown and Command of the reporting button.
inline uint32_t thePressTick = 0;
inline uint32_t theCommandTick = 0;
// The toggle's side, kept across visits of the first page the way a setting would be.
inline bool theToggleOn = false;

inline void OpenPage(View* from, int classId, int pageId) {
    static_cast<PageContainer*>(from->RootView())->OpenPage(classId, pageId, true);
}

class FirstPage : public Page {
public:
    void Build() override {
        new Picture(12290, BackgroundId, 0, 0, 0, 0, 0, CurrentPageParent());
        new PushButton(ReportButton, {{2001, 0}, {2002, 0}, {2000, 0}, {2001, 0}}, ReportAt, 1, 0, 0,
                       CurrentPageParent());
        auto* toggle = new ToggleButton(
            Toggle, {{2091, 0}, {2092, 0}, {2090, 0}, {2091, 0}, {2094, 0}, {2095, 0}, {2093, 0}, {2094, 0}},
            ToggleAt, 1, 0, 0, CurrentPageParent());
        // Rebuilt on every visit: it shows the kept side without telling anyone.
        toggle->SetToggled(theToggleOn, false);
        new PushButton(NextButton, {{2011, 0}, {}, {}, {}}, NextAt, 1, 0, 0, CurrentPageParent());
        theEvents.push_back("first page built");
    }
    bool OnEvent(EventCode code, intptr_t data, EventNode*) override {
        const int id = int(data);
        if (code == EventCode::ButtonDown && id == ReportButton) {
            thePressTick = platform::TickCount();
        } else if (code == EventCode::Command && id == ReportButton) {
            theCommandTick = platform::TickCount();
            theEvents.push_back("command " + std::to_string(id));
        } else if (code == EventCode::ToggledOn || code == EventCode::ToggledOff) {
            theToggleOn = code == EventCode::ToggledOn;
            theEvents.push_back(theToggleOn ? "toggled on" : "toggled off");
        } else if (code == EventCode::ButtonDown && id == NextButton) {
            theEvents.push_back("down " + std::to_string(id));
            OpenPage(this, SecondPageClass, SecondPageId);
            return true;
        }
        return false;
    }
};

class SecondPage : public Page {
public:
    void Build() override {
        auto* fill = new PictureResource(Rect::FromXywh(0, 0, 640, 480), SecondBackground);
        new Picture(12290, fill, 0, 0, 0, 0, 0, CurrentPageParent());
        fill->Release();
        new PushButton(BackButton, {{2011, 0}, {}, {}, {}}, BackAt, 1, 0, 0, CurrentPageParent());
        theEvents.push_back("second page built");
    }
    bool OnEvent(EventCode code, intptr_t data, EventNode*) override {
        if (code == EventCode::Command && int(data) == BackButton) {
            theEvents.push_back("command " + std::to_string(BackButton));
            OpenPage(this, FirstPageClass, FirstPageId);
            return true;
        }
        return false;
    }
};

class DemoWindow : public MainWindow {
public:
    explicit DemoWindow(const Rect& r) : MainWindow(1, 0, &r, true, true) {}
    void OnStart() override {
        Root().SetShown(true, false);
        Root().OpenPage(FirstPageClass, FirstPageId, true);
        Invalidate(nullptr);
        theEvents.push_back("started");
    }
};

class DemoApp : public DemoApplication<DemoWindow> {
public:
    explicit DemoApp(std::string containerPath)
        : DemoApplication("Scene demo", std::move(containerPath), PaletteId) {
        AddPage<FirstPage>(FirstPageClass);
        AddPage<SecondPage>(SecondPageClass);
        theEvents.clear();
        theToggleOn = false;
    }
};

// Close enough for a colour that went through the 15-bit buffer (and dithering on the way in).
inline bool Near(uint32_t got, const Rgb& want) {
    return NearColour(got, uint32_t(want.red) << 16 | uint32_t(want.green) << 8 | want.blue);
}

} // namespace scenedemo
