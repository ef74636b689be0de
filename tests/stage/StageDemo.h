/*
 * Builds the demo's container in memory and defines the application that runs on it. The bytes
 * from BuildContainer must be written to a file first, whose path goes to DemoApp. DemoApp
 * registers both page classes, DemoWindow opens the first page on start, and a click on the
 * picture asks the root to open the second. Each step adds a line to the global theEvents, so
 * callers that run the demo more than once clear it in between.
 */
#pragma once

// A small program on the stage: a 640x480 main window with palette 100 of a fixture container, a
// first page of a filled backdrop, a picture and a line of bitmap-font text, whose picture opens the
// second page when clicked. Used headless and on a real display.

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "stage/Application.h"
#include "stage/ClassRegistry.h"
#include "stage/DrawPort.h"
#include "stage/Font.h"
#include "stage/Page.h"
#include "stage/PageContainer.h"
#include "stage/SceneObject.h"
#include "stage/StageWindow.h"
#include "tests/support/DemoApplication.h"
#include "writers/FontWriter.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace stagedemo {

constexpr int FirstPageClass = 0x7A0;
constexpr int SecondPageClass = 0x7A1;
constexpr int FirstPageId = 1;
constexpr int SecondPageId = 2;
constexpr int PaletteId = 100;
constexpr int PictureId = 200;
constexpr int FontId = 300;
// The size, 240 - 200 by 130 - 100, has to stay equal to the 40 by 30 used for the picture layer
// and for ClickPicture.
const Rect PictureRect = Rect::FromLtrb(200, 100, 240, 130); // top, left, bottom, right in the window
constexpr int TextX = 20;
constexpr int TextBaseline = 40;
const Rgb FirstBackground{0, 0, 128};
const Rgb SecondBackground{128, 0, 0};
const Rgb TextColour{255, 255, 0};

// Each glyph except the space is a solid block of one value, so a test can compare a pixel inside
// a letter with the plain text colour.
inline uint8_t GlyphValue(int c) {
    return c == ' ' ? 0 : 63;
}

inline FontWriter::Widths GlyphWidths() {
    // Widths start at zero and only a to z and the space are filled in, so label texts must keep
    // to those characters.
    FontWriter::Widths w{};
    for (int c = 'a'; c <= 'z'; ++c) {
        w[c] = 5;
    }
    w[' '] = 3;
    return w;
}

// The container: palette, a 40x30 picture of four colour bands, a coverage font with its metrics.
inline MsfWriter::Bytes BuildContainer() {
    std::vector<Rgb> colours;
    for (int i = 0; i < 256; ++i) {
        // The green value wraps at 256: entry 5 is 5, 35, 250, while entry 37 has green 259 & 255,
        // which is 3.
        colours.push_back(Rgb{uint8_t(i), uint8_t((i * 7) & 255), uint8_t(255 - i)});
    }
    PictureWriter::Layer layer;
    layer.width = 40;
    layer.height = 30;
    layer.depth = 24;
    layer.format = Bgr24;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The integer division comes first and makes four bands ten pixels wide, with the
            // values 0, 80, 160 and 240.
            const uint8_t band = static_cast<uint8_t>(x / 10 * 80);
            // The bytes go in as blue, green, red. At x 25, y 2 that is 160, 95, 16. The largest
            // red is 29 * 8 = 232, so it still fits a byte.
            layer.pixels.insert(layer.pixels.end(), {band, uint8_t(255 - band), uint8_t(y * 8)});
        }
    }
    const FontWriter::Widths widths = GlyphWidths();
    MsfWriter msf;
    msf.Add(PaletteId, TypeCode("RCX "), PictureWriter::Rcx(colours, false, false));
    msf.Add(PictureId, TypeCode("RIX "), PictureWriter::Rix({layer}));
    msf.Add(FontId, TypeCode("RAX "),
            PictureWriter::Rax(FontWriter::StripWidth(widths), 8, FontWriter::Strip(widths, 8, GlyphValue)));
    // Shares its id with the RAX strip above and differs only in type code. The 6 rows above the
    // baseline and 2 below it add up to the strip's height of 8, so text with its baseline at 40
    // covers rows 34 to 41.
    msf.Add(FontId, TypeCode("FONT"), FontWriter::Font(6, 2, widths, "Demo", 0));
    return msf.Build();
}

inline std::vector<std::string> theEvents;

// Fills its rect.
class Fill : public SceneObject {
public:
    Fill(const Rgb& colour, View* parent)
        : SceneObject(0x7B0, 1, 0, 0, 0, 640, 480, parent), colour(colour) {}
    void Draw(DrawPort* port, const Rect* rect) override {
        Rect own;
        WindowRect(own);
        // A null rect means the whole object is drawn; otherwise only the part that overlaps the
        // given rect is filled.
        port->DrawRect(rect ? IntersectRects(own, *rect) : own, &colour, nullptr, 0, 0, 3);
    }
    Rgb colour;
};

// A picture of the container; clicking it opens the second page from inside the click.
class ClickPicture : public SceneObject {
public:
    explicit ClickPicture(View* parent)
        : SceneObject(0x7B1, 2, PictureRect.left, PictureRect.top, 1, 40, 30, parent), picture(PictureId) {}
    void Draw(DrawPort* port, const Rect* rect) override {
        Rect own;
        WindowRect(own);
        picture.Draw(*port, own, rect);
    }
    bool OnMouseDown(InputEvent* e) override {
        theEvents.push_back("click " + std::to_string(e->x) + "," + std::to_string(e->y));
        // The cast holds only while the view tree is rooted in a PageContainer, as it is in
        // DemoWindow.
        auto* root = static_cast<PageContainer*>(RootView());
        root->OpenPage(SecondPageClass, SecondPageId, true);
        return true;
    }
    PictureResource picture;
};

// One line of the container's bitmap font.
class Label : public SceneObject {
public:
    Label(const char* text, View* parent) : SceneObject(0x7B2, 3, 0, 0, 2, 640, 60, parent), text(text) {}
    void Draw(DrawPort* port, const Rect* rect) override {
        BitmapFont* font = Font::FromResource(FontId, 0);
        // The text position is passed as it stands, without adding the label's own origin, which
        // is 0,0.
        port->DrawText(text.c_str(), static_cast<int>(text.size()), TextX, TextBaseline, font, &TextColour,
                       true, rect);
    }
    std::string text;
};

class FirstPage : public Page {
public:
    void Build() override {
        new Fill(FirstBackground, CurrentPageParent());
        new ClickPicture(CurrentPageParent());
        new Label("tiles on a movie", CurrentPageParent());
        // Recorded last, so this line in theEvents means that the page's objects all exist.
        theEvents.push_back("first page built");
    }
};

class SecondPage : public Page {
public:
    void Build() override {
        new Fill(SecondBackground, CurrentPageParent());
        new Label("second page", CurrentPageParent());
        theEvents.push_back("second page built");
    }
};

class DemoWindow : public MainWindow {
public:
    explicit DemoWindow(const Rect& r) : MainWindow(1, 0, &r, true, true) {}
    void OnStart() override {
        Root().SetShown(true, false);
        // Build runs inside this call, so "first page built" is recorded before "started".
        Root().OpenPage(FirstPageClass, FirstPageId, true);
        Invalidate(nullptr);
        theEvents.push_back("started");
    }
};

class DemoApp : public DemoApplication<DemoWindow> {
public:
    explicit DemoApp(std::string containerPath)
        : DemoApplication("Stage demo", std::move(containerPath), PaletteId) {
        // Both classes are registered in the constructor, before Main runs, because OpenPage names
        // a page only by its class number.
        AddPage<FirstPage>(FirstPageClass);
        AddPage<SecondPage>(SecondPageClass);
    }
};

} // namespace stagedemo
