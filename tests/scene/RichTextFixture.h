#pragma once

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "graphics/Surface.h"
#include "scene/TextView.h"
#include "stage/DrawPort.h"
#include "stage/Font.h"
#include "stage/PageContainer.h"
#include "stage/SceneObject.h"
#include "stage/StageStartup.h"
#include "tests/support/TempFolder.h"
#include "writers/FontWriter.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace richtext {

// A monospace coverage font: every printable character 8 wide, 14 high (ascent 11, descent 3), its
// glyph a solid box; the blank and the no-break space are empty.
constexpr int kFontId = 3000;
constexpr int kAdvance = 8;
constexpr int kHeight = 14;
constexpr int kAscent = 11;
constexpr int kDescent = 3;
// A 10x6 red picture for img resid.
constexpr int kPictureId = 4000;
constexpr int kPictureWidth = 10;
constexpr int kPictureHeight = 6;

inline FontWriter::Widths MonospaceWidths() {
    FontWriter::Widths w{};
    for (int c = 32; c < 256; ++c) {
        w[static_cast<size_t>(c)] = kAdvance;
    }
    return w;
}

inline uint8_t SolidGlyph(int c) {
    return c == ' ' || c == 0xA0 || c < 32 ? 0 : 63;
}

// Opens an MSF with the font and the picture for the test's life.
class FontFixture : public ::testing::Test {
protected:
    void SetUp() override {
        StartStage(); // surfaces reach ports through the stage's hooks
        // Pictures load at the main buffer's depth: the game's 15 bits.
        static Surface mainBuffer(Rect::FromXywh(0, 0, 1, 1), 15, nullptr, SurfaceKind::Memory);
        previousQuery = theMainBufferQuery;
        theMainBufferQuery = [] { return &mainBuffer; };
        const FontWriter::Widths widths = MonospaceWidths();
        const int stripWidth = FontWriter::StripWidth(widths);
        MsfWriter msf;
        msf.Add(kFontId, TypeCode("RAX "),
                PictureWriter::Rax(stripWidth, kHeight, FontWriter::Strip(widths, kHeight, SolidGlyph)));
        msf.Add(kFontId, TypeCode("FONT"), FontWriter::Font(kAscent, kDescent, widths, "Mono", 0));
        PictureWriter::Layer layer;
        layer.width = kPictureWidth;
        layer.height = kPictureHeight;
        // At the views' depth, as the game's pictures are.
        layer.depth = 15;
        layer.format = Rgb555;
        for (int i = 0; i < kPictureWidth * kPictureHeight; ++i) {
            layer.pixels.insert(layer.pixels.end(), {0x00, 0x7C}); // red
        }
        msf.Add(kPictureId, TypeCode("RIX "), PictureWriter::Rix({layer}));
        const std::string path = folder.PathOf("richtext.msf");
        ASSERT_TRUE(msf.WriteTo(path));
        ASSERT_TRUE(theMsfFile->Open(FileSpec(String(path.c_str()))));
        font = Font::FromResource(kFontId, 0);
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        theCapturedView = nullptr;
        theFocusedView = nullptr;
        Font::FreeAll();
        theMsfFile->Close();
        theMainBufferQuery = previousQuery;
    }

    Surface* (*previousQuery)() = nullptr;

    TempFolder folder;
    Font* font = nullptr;
};

// A 15-bit memory canvas filled with one colour.
inline std::unique_ptr<Surface> Canvas15(int width, int height, const Rgb& fill) {
    auto s = std::make_unique<Surface>(Rect::FromXywh(0, 0, width, height), 15, nullptr, SurfaceKind::Memory);
    s->FillRect(nullptr, &fill);
    return s;
}

// A 15-bit pixel as 8-bit components (low bits zero).
inline Rgb Pixel15(const Surface& s, int x, int y) {
    const uint8_t* p = s.Row(y) + x * 2;
    const int v = p[0] | p[1] << 8;
    return Rgb{static_cast<uint8_t>(((v >> 10) & 31) << 3), static_cast<uint8_t>(((v >> 5) & 31) << 3),
               static_cast<uint8_t>((v & 31) << 3)};
}

// The rows of a canvas as text: '#' where the pixel is `ink`, '.' elsewhere.
inline std::vector<std::string> InkMap(const Surface& s, const Rgb& ink, const Rect& area) {
    std::vector<std::string> rows;
    for (int y = area.top; y < area.bottom; ++y) {
        std::string row;
        for (int x = area.left; x < area.right; ++x) {
            row.push_back(Pixel15(s, x, y) == ink ? '#' : '.');
        }
        rows.push_back(row);
    }
    return rows;
}

// A view's runs as "text@x,y" for text runs and "[flags]@x,y wxh" for others; hidden end runs left out.
inline std::string RunText(const TextView& view, const Run& r) {
    if (r.flags & RunFlag::Entity) {
        return std::string("&") + "@" + std::to_string(r.x) + "," + std::to_string(r.y);
    }
    if ((r.flags & ~RunFlag::InLink) == 0 || r.flags == RunFlag::InLink) {
        return std::string(view.Characters() + r.textOffset, static_cast<size_t>(r.length)) + "@" +
               std::to_string(r.x) + "," + std::to_string(r.y);
    }
    return "[" + std::to_string(r.flags) + "]@" + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
           std::to_string(r.width) + "x" + std::to_string(r.height);
}

inline std::vector<std::string> Runs(const TextView& view, const TextBlock& block) {
    std::vector<std::string> out;
    for (int i = 0; i < block.RunCount(); ++i) {
        const Run& r = *block.RunAt(i);
        if (r.flags == RunFlag::Hidden) {
            continue;
        }
        out.push_back(RunText(view, r));
    }
    return out;
}

inline std::vector<std::string> Runs(const TextView& view) {
    return Runs(view, *view.topBlock);
}

// A window stand-in that really draws: ports on a 15-bit buffer.
class PaintHost : public ViewHost {
public:
    PaintHost(int width, int height, const Rgb& fill) : buffer(Canvas15(width, height, fill)) {}
    StageWindow* Window() override { return nullptr; }
    Surface* CurrentBuffer() override { return buffer.get(); }
    Rect ClientRect() override { return Rect::FromXywh(0, 0, buffer->Width(), buffer->Height()); }
    DrawPort* OpenPort(Surface* on) override {
        ++portsOpened;
        return new DrawPort(on ? on : buffer.get());
    }
    void ClosePort(DrawPort* port) override { delete port; }
    void CopyToWindow(Surface*, const Rect&) override {}
    bool InvalidateRect(const Rect&) override { return true; }
    bool ValidateRect(const Rect&) override { return true; }
    void CaptureMouse() override {}
    bool FillRect(DrawPort* port, const Rect& rect, const Rgb& colour) override {
        if (port) {
            port->DrawRect(rect, &colour, nullptr, 0, DrawPortMode::Paint, DrawPortMode::None);
        }
        return true;
    }

    std::unique_ptr<Surface> buffer;
    int portsOpened = 0;
};

// The parent of the views under test: keeps the events that reach it.
class EventCatcher : public SceneObject {
public:
    explicit EventCatcher(View* parent, int width, int height)
        : SceneObject(0x200, 100, 0, 0, 0, width, height, parent) {
        transparent = true;
    }
    void Draw(DrawPort*, const Rect*) override {}
    bool OnEvent(EventCode code, intptr_t data, EventNode*) override {
        codes.push_back(code);
        if (code == EventCode::LinkClicked) {
            links.push_back(reinterpret_cast<const String*>(data)->Text());
        }
        return true;
    }
    std::vector<EventCode> codes;
    std::vector<std::string> links;
};

// A window root over a painting host, with a catcher object as the views' parent.
struct Screen {
    Screen(int width, int height, const Rgb& fill = Rgb{255, 255, 255}) : host(width, height, fill) {
        root.rect = Rect::FromXywh(0, 0, width, height);
        root.SetHost(&host);
        catcher = new EventCatcher(&root, width, height);
    }
    ~Screen() {
        theCapturedView = nullptr;
        theDraggedView = nullptr;
        theFocusedView = nullptr;
    }
    PaintHost host;
    PageContainer root{0x700, 1};
    EventCatcher* catcher;
};

inline InputEvent Mouse(int x, int y, bool button) {
    InputEvent e;
    e.x = x;
    e.y = y;
    e.buttons = button ? ButtonLeft : 0;
    return e;
}

} // namespace richtext
