// Rich text on arbitrary bytes: the input is markup, laid out and drawn in an HTML view on a 15-bit
// surface with a bitmap font, scrolled, hit and drawn again, then edited through a text field. Long
// texts, deep nesting and huge attributes must stay bounded; nothing may read outside its buffers.
#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/String.h"
#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "scene/TextField.h"
#include "stage/DrawPort.h"
#include "stage/Font.h"
#include "stage/StageStartup.h"
#include "writers/FontWriter.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFontId = 3000;
constexpr int kPictureId = 4000;

uint8_t Solid(int c) {
    return c == ' ' ? 0 : 63;
}

// A monospace coverage font and a small picture, written once for the run.
bool OpenMedia() {
    FontWriter::Widths widths{};
    for (int c = 32; c < 256; ++c) {
        widths[static_cast<size_t>(c)] = static_cast<int16_t>(5 + c % 4);
    }
    MsfWriter msf;
    const int stripWidth = FontWriter::StripWidth(widths);
    msf.Add(kFontId, TypeCode("RAX "),
            PictureWriter::Rax(stripWidth, 12, FontWriter::Strip(widths, 12, Solid)));
    msf.Add(kFontId, TypeCode("FONT"), FontWriter::Font(9, 3, widths, "Fuzz", 0));
    PictureWriter::Layer layer;
    layer.width = 7;
    layer.height = 5;
    layer.depth = 15;
    layer.format = Rgb555;
    layer.pixels.assign(7 * 5 * 2, 0x1F);
    msf.Add(kPictureId, TypeCode("RIX "), PictureWriter::Rix({layer}));
    const std::string path = "/tmp/tessra-fuzz-markup-" + std::to_string(getpid()) + ".msf";
    const bool ok = msf.WriteTo(path) && theMsfFile->Open(FileSpec(String(path.c_str())));
    unlink(path.c_str());
    return ok;
}

void DrawView(TextView& view, Surface& target) {
    DrawPort port(&target);
    view.Draw(&port, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStage();
    Palette* palette = new Palette(PalettePreset::Default);
    SetCurrentPalette(palette);
    palette->Release();
    static Surface mainBuffer(Rect::FromXywh(0, 0, 1, 1), 15, nullptr, SurfaceKind::Memory);
    theMainBufferQuery = [] { return &mainBuffer; };
    return OpenMedia() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (16 << 10)) {
        return 0;
    }
    Font* font = Font::FromResource(kFontId, 0);
    Surface target(Rect::FromXywh(0, 0, 160, 120), 15, nullptr, SurfaceKind::Memory);
    {
        auto* source = new String(reinterpret_cast<const char*>(data), static_cast<int>(size));
        HtmlView view(1, 3, 4, 0, 150, 100, source, font, nullptr, TextAlign::Left, 0, size % 2 == 1, 0,
                      nullptr);
        DrawView(view, target);
        view.ScrollBy(37, 0);
        view.ScrollBy(0x7FFF, 0);
        DrawView(view, target);
        InputEvent down;
        down.x = 20;
        down.y = 10;
        down.buttons = ButtonLeft;
        view.OnMouseDown(&down);
        view.OnMouseMove(&down);
        InputEvent up = down;
        up.buttons = 0;
        view.OnMouseUp(&up);
        view.SetText(view.GetText(), false);
        DrawView(view, target);
    }
    {
        auto* source = new String(reinterpret_cast<const char*>(data), static_cast<int>(size));
        TextField field(2, 0, 0, 0, 150, 60, nullptr, font, TextAlign::Left, true, 0, false, 0, nullptr);
        field.SetHtmlMode(size % 3 == 0);
        field.SetText(source, false);
        TextField::SetFocusField(&field, true);
        static const int kKeys[] = {39, 39, 37, 40, 38, 8, 46, 35, 36};
        for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
            KeyEvent key;
            key.virtualKey = kKeys[i];
            key.modifiers = static_cast<uint16_t>(i % 2 ? ModifierControl : 0);
            field.OnKeyDown(&key);
            KeyEvent typed;
            typed.character = size > i ? data[i] : 'x';
            field.OnKeyDown(&typed);
        }
        DrawView(field, target);
        TextField::SetFocusField(nullptr, false);
    }
    // Fonts made by the markup live in the process-wide list; rendering them is slow, so they are
    // kept across inputs and dropped only when many have gathered.
    int fonts = 0;
    for (Font* f = Font::First(); f; f = f->next) {
        ++fonts;
    }
    if (fonts > 64) {
        Font::FreeAll();
    }
    return 0;
}
