// The name field on a real X display (Xvfb in CI) through the SDL backend: real key presses typed by
// xdotool reach the focused field as character and key records and edit its text.
#include "scene/TextField.h"

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/Task.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "stage/Application.h"
#include "stage/ClassRegistry.h"
#include "stage/DisplayMode.h"
#include "stage/DrawPort.h"
#include "stage/Font.h"
#include "stage/Page.h"
#include "stage/PageContainer.h"
#include "stage/StageWindow.h"
#include "tests/support/DemoApplication.h"
#include "tests/support/DesktopScript.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "writers/FontWriter.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPageClass = 0x7C0;
constexpr int kPaletteId = 100;
constexpr int kFontId = 3000;
// Spans x 40 to 290 and y 413 to 433. The script's click at (600, 20) stays outside it, and the
// pixel count scans just this area.
const Rect kFieldRect = Rect::FromXywh(40, 413, 250, 20);

// Assigned when the page is built and read by the script while the application is still alive.
TextField* theField = nullptr;
int theTextChanges = 0;
bool theStarted = false;

// Makes each glyph except the blank a full block, so the number of inked pixels follows directly
// from the number of letters.
uint8_t Solid(int c) {
    return c == ' ' ? 0 : 63;
}

// The strip picture and the FONT record share one id under different type codes, and both come
// from the same width table, so the widths must be changed for both together.
MsfWriter::Bytes Container() {
    std::vector<Rgb> colours;
    for (int i = 0; i < 256; ++i) {
        colours.push_back(Rgb{uint8_t(i), uint8_t(i), uint8_t(i)});
    }
    FontWriter::Widths widths{};
    // Codes below 32 keep width 0. At 8 pixels each, the nine typed characters take 72 of the
    // field's 250 pixels and fit with room to spare.
    for (int c = 32; c < 256; ++c) {
        widths[static_cast<size_t>(c)] = 8;
    }
    MsfWriter msf;
    msf.Add(kPaletteId, TypeCode("RCX "), PictureWriter::Rcx(colours, false, false));
    msf.Add(kFontId, TypeCode("RAX "),
            PictureWriter::Rax(FontWriter::StripWidth(widths), 14, FontWriter::Strip(widths, 14, Solid)));
    msf.Add(kFontId, TypeCode("FONT"), FontWriter::Font(11, 3, widths, "Mono", 0));
    return msf.Build();
}

// Counts the field's change events.
class Counter : public SceneObject {
public:
    explicit Counter(View* parent) : SceneObject(0x7C1, 1, 0, 0, 0, 640, 480, parent) {}
    void Draw(DrawPort* port, const Rect* rect) override {
        Rect own;
        WindowRect(own);
        // The field is transparent, so this dark blue shows behind its letters. Its red and green
        // are 0, which keeps the background out of the yellow pixel count.
        const Rgb blue{0, 0, 128};
        port->DrawRect(rect ? IntersectRects(own, *rect) : own, &blue, nullptr, 0, 0, 3);
    }
    bool OnEvent(EventCode code, intptr_t, EventNode*) override {
        // The comparison adds 1 for a text change and 0 for other events.
        theTextChanges += code == EventCode::TextChanged;
        return true;
    }
};

// The intro screen's name entry: single line, plain text, yellow, focused with the caret at the start.
class NamePage : public Page {
public:
    void Build() override {
        // The counter has to exist before the field, which takes it as its last constructor
        // argument and reports its changes there.
        auto* counter = new Counter(CurrentPageParent());
        theField = new TextField(14369, kFieldRect.left, kFieldRect.top, 8, kFieldRect.Width(),
                                 kFieldRect.Height(), nullptr, Font::FromResource(kFontId, 0),
                                 TextAlign::Left, false, 0, false, 0x7FFF, counter);
        theField->transparent = true;
        theField->textColour = Rgb{255, 255, 0};
        // The colour and transparency are written straight into the members after construction, so
        // the layout is marked stale by hand.
        theField->layoutStale = true;
        TextField::SetFocusField(theField, false);
    }
};

class NameWindow : public MainWindow {
public:
    explicit NameWindow(const Rect& r) : MainWindow(1, 0, &r, true, true) {}
    void OnStart() override {
        Root().SetShown(true, false);
        Root().OpenPage(kPageClass, 1, true);
        Invalidate(nullptr);
        // Set last, so the script's first step waits until the page has been asked to open.
        theStarted = true;
    }
};

class NameApp : public DemoApplication<NameWindow> {
public:
    explicit NameApp(std::string containerPath)
        : DemoApplication("Name field", std::move(containerPath), kPaletteId) {
        AddPage<NamePage>(kPageClass);
    }
};

// Blocks until the command ends. A tool that hangs is stopped after 20 seconds, and timeout's
// non-zero exit status then makes this return false.
bool RunTool(const std::string& command) {
    return std::system(("timeout 20 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(TextFieldDesktopTest, RealTypingEditsTheFocusedNameField) {
    const std::string missing = MissingDesktopPrerequisite();
    ASSERT_TRUE(missing.empty()) << missing;
    TempFolder folder;
    ::setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
    ASSERT_TRUE(folder.WriteBytes("name.msf", Container()));
    ASSERT_TRUE(platform::SelectBackend(platform::BackendKind::Sdl)) << SDL_GetError();
    // These globals outlive a single run of the test, so a repeat in the same process must start
    // from cleared values.
    theDisplayMode.initialised = false;
    theStarted = false;
    theTextChanges = 0;
    // Declared outside the block because the checks run after the application is destroyed and the
    // platform shut down.
    std::string typed;
    bool toolsRan = true;
    int inkedPixels = 0;
    {
        NameApp app(folder.PathOf("name.msf"));
        // With the latest possible time here the difference in after() is negative, so no wait can
        // end before a step has set a real time.
        auto settled = std::chrono::steady_clock::time_point::max();
        const auto after = [&](int ms) {
            return std::chrono::steady_clock::now() - settled > std::chrono::milliseconds(ms);
        };
        Rect at{};
        new DesktopScript(
            30,
            {
                {[&] { return theStarted; }, [&] { settled = std::chrono::steady_clock::now(); }},
                {[&] { return after(600); },
                 [&] {
                     // xdotool moves the pointer in screen coordinates, so the window's position
                     // is added to the click point.
                     app.mainWindow->GetWindowRect(at);
                     // Point into the window so that it has the keyboard, then type.
                     toolsRan = RunTool("xdotool mousemove " + std::to_string(at.left + 600) + " " +
                                        std::to_string(at.top + 20) + " click 1") &&
                                RunTool("xdotool type --delay 30 'Tom Jerry'") &&
                                RunTool("xdotool key BackSpace Home") &&
                                RunTool("xdotool type --delay 30 'A'") && RunTool("xdotool key Return End");
                     // Restarts the clock once the tools are done, so the 800 ms below give the
                     // window time to handle the queued keys.
                     settled = std::chrono::steady_clock::now();
                 }},
                {[&] { return after(800); },
                 [&] {
                     typed = theField->GetText()->Text();
                     const platform::Framebuffer fb = app.mainWindow->GetFramebuffer();
                     for (int y = kFieldRect.top; y < kFieldRect.bottom; ++y) {
                         for (int x = kFieldRect.left; x < kFieldRect.right; ++x) {
                             // Drops the top byte, leaving red, green and blue. Yellow (255, 255,
                             // 0) passes the test below, while the background (0, 0, 128) fails
                             // it.
                             const uint32_t p = fb.Row(y)[x] & 0xFFFFFF;
                             inkedPixels += (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) < 0x40;
                         }
                     }
                     // Closing the window lets Main return, which the check after the script
                     // relies on.
                     platform::PostMessage(app.mainWindow, platform::WM_CLOSE, 0, 0);
                 }},
            });
        EXPECT_EQ(app.Main(), 0);
    }
    platform::ShutdownPlatform();
    // Checked first, since a failed tool would also upset the text and the counts below.
    ASSERT_TRUE(toolsRan) << "xdotool failed";
    // Backspace took the last letter, Home went to the start, Return did not fit the single line.
    EXPECT_EQ(typed, "ATom Jerr");
    // Ten typed characters and the refused Return each report a change.
    EXPECT_EQ(theTextChanges, 11);
    // Nine glyphs of 8 x 14, the blank empty, plus the caret column at the end.
    EXPECT_GE(inkedPixels, 8 * 8 * 14);
}

} // namespace
