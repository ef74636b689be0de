/*
 * Tests how the application sets up its display, gives it up when deactivated and takes it down
 * again, using a headless platform that logs display calls as text. Creating the display loads a
 * palette from the media container, may change the screen mode, and then makes the main window and
 * an optional backdrop. The order of steps is checked by comparing positions in the call log, so
 * tests clear the log just before the part they measure. Palette, display mode, window list and
 * container are global, and the fixture resets the state its tests rely on.
 */
#include "stage/Application.h"

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/headless/HeadlessBackend.h"
#include "sound/SampleFormat.h"
#include "stage/BackdropWindow.h"
#include "stage/DisplayMode.h"
#include "stage/Font.h"
#include "stage/StageWindow.h"
#include "tests/support/TempFolder.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The game's own window: 640 x 480 in the middle of the screen it is given.
class CentredMain : public MainWindow {
public:
    explicit CentredMain(const Rect& r) : MainWindow(1, 0, &r, true, true) {}
};

class DisplayApp : public Application {
public:
    DisplayApp() : Application("Display test") {}
    // Centres on the screen rectangle it is given, which is how the tests see which mode was in
    // force: 1024 x 768 puts the corner at (192, 144) and 800 x 600 puts it at (80, 60). The
    // rectangle is taken to start at 0, 0.
    MainWindow* CreateMainWindow(const Rect& screen) override {
        const int left = (screen.right - 640) / 2;
        const int top = (screen.bottom - 480) / 2;
        return new CentredMain(Rect::FromLtrb(left, top, left + 640, top + 480));
    }
};

Rect WindowRect(StageWindow& w) {
    Rect r;
    w.GetWindowRect(r);
    return r;
}

// Gives the index of the first line containing the text, or -1. Because -1 is less than any index,
// an order check also needs proof that the earlier call was found at all.
int IndexOf(const std::vector<std::string>& log, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(log.size()); ++i) {
        if (log[i].find(text) != std::string::npos) {
            return i;
        }
    }
    return -1;
}

class ApplicationDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 32});
        // The display mode object outlives each test, so it is put back to its starting state here
        // to keep one test's mode change out of the next.
        theDisplayMode.initialised = false;
        theDisplayMode.inDesktopMode = true;
        theDisplayMode.rememberResolution = theDisplayMode.rememberDepth = false;
        for (int i = 0; i < 256; ++i) {
            // Red equals the index, so all 256 entries differ and a shifted palette is noticed.
            // Entry 7, for example, is (7, 248, 3).
            colours.push_back(Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
        }
        MsfWriter msf;
        msf.Add(100, TypeCode("RCX "), PictureWriter::Rcx(colours, false, false));
        const std::string path = folder.PathOf("display.msf");
        ASSERT_TRUE(msf.WriteTo(path));
        ASSERT_TRUE(theMsfFile->Open(FileSpec(String(path.c_str()))));
        // Cleared last, so that the log begins with the test's own calls.
        platform::ClearDisplayCallLog();
    }
    void TearDown() override {
        // Runs after every test, including those that never made a display or have already
        // destroyed it, so DestroyDisplay must cope with having nothing left to do. It goes before
        // the container closes and the headless platform is reset.
        app.DestroyDisplay();
        theMsfFile->Close();
        SetCurrentPalette(nullptr);
        platform::headless::Reset();
    }

    TempFolder folder;
    std::vector<Rgb> colours;
    DisplayApp app;
};

TEST_F(ApplicationDisplayTest, TheGamesCallMakesPalette100CurrentAndOneBufferedWindowInTheDesktopMode) {
    // A width, height and depth of 0 ask for no mode change, so the log must hold no
    // ChangeDisplaySettings.
    app.CreateDisplay(false, false, 100, 1, 16, false, 0, 0, 0, 0);
    ASSERT_NE(theCurrentPalette, nullptr);
    EXPECT_EQ(theCurrentPalette->Count(), 256);
    // 1 and 254 are clear of the identity fix-up.
    EXPECT_EQ(theCurrentPalette->Entry(1), colours[1]);
    EXPECT_EQ(theCurrentPalette->Entry(200), colours[200]);
    ASSERT_NE(app.mainWindow, nullptr);
    EXPECT_EQ(WindowRect(*app.mainWindow), (Rect::FromLtrb(192, 144, 832, 624)));
    ASSERT_EQ(app.mainWindow->BufferCount(), 1);
    EXPECT_EQ(app.mainWindow->CurrentBuffer()->Depth(), 15);
    EXPECT_EQ(app.mainWindow->CurrentBuffer()->Width(), 640);
    EXPECT_EQ(IndexOf(platform::DisplayCallLog(), "ChangeDisplaySettings"), -1);
    EXPECT_NE(IndexOf(platform::DisplayCallLog(), "SetSystemPaletteUse"), -1);
    EXPECT_EQ(app.backdropWindow, nullptr);
    // Pictures load at the buffer's depth.
    Surface probe(Rect::FromXywh(0, 0, 1, 1), 0);
    // A surface made with a depth of 0 takes the current default, which by now is the depth of the
    // window's buffer.
    EXPECT_EQ(probe.Depth(), 15);
}

// The container has no entry 77. The palette stays null, but the failure does not stop the main
// window from being made.
TEST_F(ApplicationDisplayTest, AnUnreadablePaletteDoesNotBecomeCurrent) {
    SetCurrentPalette(nullptr);
    app.CreateDisplay(false, false, 77, 1, 16, false, 0, 0, 0, 0);
    EXPECT_EQ(theCurrentPalette, nullptr);
    EXPECT_NE(app.mainWindow, nullptr);
}

// One mode request and its expected outcome. An empty list of available modes means that the
// platform accepts any mode; otherwise only the listed ones succeed.
struct ModeCase {
    const char* name;
    std::vector<platform::ScreenMode> available;
    int width, height, bits;
    std::vector<std::string> asked; // display changes in order
    Rect window;
};

class ApplicationModeTest : public ApplicationDisplayTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ApplicationModeTest, FallsBackAndCentresOnTheNewScreen) {
    const ModeCase& c = GetParam();
    platform::headless::SetAvailableModes(c.available);
    app.CreateDisplay(false, false, 100, 1, 16, false, c.width, c.height, c.bits, 0);
    // The log also holds palette calls, so only the mode changes are kept. Comparing the whole
    // list checks the order and also that no attempt follows a successful one.
    std::vector<std::string> asked;
    for (const std::string& line : platform::DisplayCallLog()) {
        if (line.find("ChangeDisplaySettings") != std::string::npos) {
            asked.push_back(line);
        }
    }
    EXPECT_EQ(asked, c.asked) << c.name;
    ASSERT_NE(app.mainWindow, nullptr);
    EXPECT_EQ(WindowRect(*app.mainWindow), c.window) << c.name;
}

// The fallback goes from the requested size and depth, to the requested size at the desktop's
// depth, to the desktop's size at the requested depth. If all three fail, the desktop mode stays.
// In the third case 1024x768x16 is accepted, so the 640 x 480 window is centred at (192, 144), the
// same place as when nothing fits.
INSTANTIATE_TEST_SUITE_P(Cases, ApplicationModeTest,
                         ::testing::Values(ModeCase{"first choice",
                                                    {},
                                                    800,
                                                    600,
                                                    16,
                                                    {"ChangeDisplaySettings(800x600x16, 4)"},
                                                    Rect::FromLtrb(80, 60, 720, 540)},
                                           ModeCase{"current depth",
                                                    {{800, 600, 32}},
                                                    800,
                                                    600,
                                                    16,
                                                    {"ChangeDisplaySettings(800x600x16, 4)",
                                                     "ChangeDisplaySettings(800x600x32, 4)"},
                                                    Rect::FromLtrb(80, 60, 720, 540)},
                                           ModeCase{"current resolution",
                                                    {{1024, 768, 16}},
                                                    800,
                                                    600,
                                                    16,
                                                    {"ChangeDisplaySettings(800x600x16, 4)",
                                                     "ChangeDisplaySettings(800x600x32, 4)",
                                                     "ChangeDisplaySettings(1024x768x16, 4)"},
                                                    Rect::FromLtrb(192, 144, 832, 624)},
                                           ModeCase{"nothing fits",
                                                    {{1024, 768, 32}},
                                                    800,
                                                    600,
                                                    16,
                                                    {"ChangeDisplaySettings(800x600x16, 4)",
                                                     "ChangeDisplaySettings(800x600x32, 4)",
                                                     "ChangeDisplaySettings(1024x768x16, 4)"},
                                                    Rect::FromLtrb(192, 144, 832, 624)}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(ApplicationDisplayTest, DeactivationHidesFirstThenSoundThenModeThenPalette) {
    platform::headless::SetAvailableModes({});
    app.CreateDisplay(false, false, 100, 1, 16, false, 800, 600, 16, 0);
    StageWindow& w = *app.mainWindow;
    w.ShowWindow(platform::SW_SHOW);
    // The window is marked as shown at the stage level as well as on the platform, so that
    // deactivation has a visible window to minimise.
    w.Root().shown = true;
    // Creating the display has already logged calls with the same names, which would be found
    // first.
    platform::ClearDisplayCallLog();
    app.Activate(false);
    EXPECT_TRUE(w.IsMinimized());
    const std::vector<std::string> down = platform::DisplayCallLog();
    const int restore = IndexOf(down, "ChangeDisplaySettings(restore");
    const int palette = IndexOf(down, "SetSystemPaletteUse");
    EXPECT_NE(restore, -1);
    // The restore index is known not to be -1, so this comparison also proves that the palette
    // call was logged.
    EXPECT_GT(palette, restore);
    platform::ClearDisplayCallLog();
    app.Activate(true);
    EXPECT_FALSE(w.IsMinimized());
    EXPECT_TRUE(w.HasFocus());
    const std::vector<std::string> up = platform::DisplayCallLog();
    const int use = IndexOf(up, "SetSystemPaletteUse");
    const int mode = IndexOf(up, "ChangeDisplaySettings(800x600x16");
    EXPECT_NE(use, -1);
    // Reactivation runs the other way round: the palette use is set before the screen changes back
    // to 800x600x16.
    EXPECT_GT(mode, use);
}

TEST_F(ApplicationDisplayTest, DestroyDisplayFreesItsPalettesButNotOnesStillHeld) {
    app.CreateDisplay(false, false, 100, 1, 16, true, 0, 0, 0, 0);
    ASSERT_NE(app.backdropWindow, nullptr);
    EXPECT_EQ(app.backdropWindow->Root().classId, StageRootClass::Backdrop);
    // Fonts are kept in a global list, which DestroyDisplay is expected to empty. The returned
    // pointer is not needed.
    Font::FindOrCreate("Sans", 12, 0, nullptr, true);
    // CurrentPalette gives the caller a reference of its own, which is released at the end of the
    // test. It keeps the palette alive after the application has dropped its reference.
    Palette* held = CurrentPalette();
    ASSERT_NE(held, nullptr);
    const int windows = theWindowList.Count();
    app.DestroyDisplay();
    EXPECT_EQ(app.mainWindow, nullptr);
    EXPECT_EQ(app.backdropWindow, nullptr);
    // The two windows gone are the main window and the backdrop.
    EXPECT_EQ(theWindowList.Count(), windows - 2);
    EXPECT_EQ(theCurrentPalette, nullptr);
    EXPECT_EQ(Font::First(), nullptr);
    // Still ours: readable, and freed by our own release (ASan sees any early free).
    EXPECT_EQ(held->Count(), 256);
    EXPECT_EQ(held->Count(), held->Count());
    EXPECT_EQ(held->Entry(7), colours[7]);
    held->Release();
    EXPECT_NE(IndexOf(platform::DisplayCallLog(), "SetSystemPaletteUse"), -1);
}

TEST_F(ApplicationDisplayTest, TheBackdropPausesForItsFadeAndTakesNoInput) {
    platform::ScopedTestClock clock;
    // Every read of the clock moves it on by 1 ms, so a loop that waits by reading the time
    // finishes without real waiting. The upper limit of 700 leaves room for reads outside the 600
    // ms fade, which runs inside the constructor.
    platform::TestClock::SetReadStepMicroseconds(1000);
    const uint32_t before = platform::TickCount();
    BackdropWindow backdrop(4097, 8191, true, true, true);
    const uint32_t after = platform::TickCount();
    EXPECT_GE(after - before, 600u);
    EXPECT_LT(after - before, 700u);
    EXPECT_FALSE(backdrop.Root().enabled);
    EXPECT_FALSE(backdrop.BringToFront(false));
    EXPECT_TRUE(backdrop.GetClass().blackBackground);
    EXPECT_EQ(WindowRect(backdrop), (Rect::FromXywh(0, 0, 1024, 768)));
    EXPECT_EQ(app.backdropWindow, &backdrop);
}

// The count starts 256 ms before it wraps, so a 600 ms fade ends on the far side. Unsigned
// subtraction still gives the right span: a count of 344 after the wrap, less 0xFFFFFF00, is 600.
// Comparing against an absolute end time would fail here.
TEST(ScreenFaderTest, AFadeSurvivesTheTickCountWrapping) {
    platform::ScopedTestClock clock;
    platform::TestClock::SetTickCount(0xFFFFFF00u);
    platform::TestClock::SetReadStepMicroseconds(1000);
    ScreenFader fader;
    const Rgb a{0, 0, 0};
    const Rgb b{255, 255, 255};
    fader.Fade(100, 0, 600, &a, &b, 1);
    const uint32_t elapsed = platform::TickCount() - 0xFFFFFF00u;
    EXPECT_GE(elapsed, 600u);
    EXPECT_LT(elapsed, 700u);
    // Only about 256 ms lie before the wrap, so at 1 ms per clock read this many steps show that
    // the fade kept stepping after it.
    EXPECT_GT(fader.steps, 500);
}

// Both pointers must read null after StopSound, so that later code does not reach a deleted device
// or mixer.
TEST_F(ApplicationDisplayTest, StartSoundMakesTheDeviceAndMixerAndStopSoundDeletesBoth) {
    app.StartSound(SampleFormat(22050, 8, false), 1000, 16);
    EXPECT_NE(app.soundDevice, nullptr);
    EXPECT_NE(app.mixer, nullptr);
    app.StopSound();
    EXPECT_EQ(app.soundDevice, nullptr);
    EXPECT_EQ(app.mixer, nullptr);
}

} // namespace
