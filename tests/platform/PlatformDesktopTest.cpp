// Runs on a real X display (Xvfb in CI): the SDL backend's window, presentation and input.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/AppShell.h"
#include "platform/Backend.h"
#include "platform/Cursor.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Window.h"

namespace platform {
namespace {

// The position is off the screen's origin so that mixing up client and screen coordinates shows.
// It also leaves room on the left: client x -60 is still screen x 60. The far corner, 760,570,
// fits the 1024x768 screen.
constexpr int WinX = 120;
constexpr int WinY = 90;
constexpr int WinW = 640;
constexpr int WinH = 480;

// The shell itself looks the tool up and reports through its exit status. The name is pasted in
// unquoted, so it has to be a plain word.
bool HaveTool(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The timeout ends a hung tool after ten seconds and makes the call fail. It covers a single
// command, so a compound one has to be wrapped in sh -c. Zero means success; other values are raw
// wait statuses, not plain exit codes.
int RunTool(const std::string& command) {
    std::string bounded = "timeout 10 " + command + " >/dev/null 2>&1";
    return std::system(bounded.c_str());
}

// Keeps a copy of the input, close and activation messages in arrival order, while the base class
// still handles them, WM_CLOSE excepted. Tests clear the list and then wait for new entries.
class RecordingWindow : public Window {
public:
    std::vector<Message> messages;

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        switch (message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_CLOSE:
        case WM_ACTIVATEAPP:
            // The key state is taken while the message is being handled, since it belongs to that
            // message and could not be asked for later.
            messages.push_back(Message{this, message, wParam, lParam, CurrentMessageKeyState()});
            break;
        default:
            break;
        }
        if (message == WM_CLOSE)
            return 0; // kept open for the next step
        return Window::WindowProc(message, wParam, lParam);
    }
};

// The pattern: four quadrants of known colours with a white square in the middle.
uint32_t PatternAt(int x, int y) {
    // Tested before the quadrants because the square, 40 pixels wide around 320,240, overlaps all
    // four of them. Colours are 0xRRGGBB, the same order Screenshot::At builds.
    if (x >= 300 && x < 340 && y >= 220 && y < 260)
        return 0xFFFFFF;
    bool right = x >= WinW / 2, bottom = y >= WinH / 2;
    if (!right && !bottom)
        return 0xFF0000;
    if (right && !bottom)
        return 0x00FF00;
    if (!right && bottom)
        return 0x0000FF;
    return 0xFFFF00;
}

// A screen of fewer bits than 8 per channel gives the colours back slightly off.
bool Near(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8) {
        int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        // Compared per channel, since one subtraction over the whole value would let a difference
        // in one channel spill into another. With five bits per channel 255 can come back as 248,
        // a difference of 7, which still passes.
        if (a - b > 8 || b - a > 8)
            return false;
    }
    return true;
}

// A picture of the whole screen, three bytes per pixel, rows from the top without padding.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(int x, int y) const {
        // The cast makes the product a size_t before it can overflow an int. At width 1024, the
        // point 2,1 starts at byte (1024 + 2) * 3 = 3078. Nothing checks the range, so callers
        // must stay inside the picture.
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
    }
};

// One header field of a PPM, skipping blanks and comment lines.
bool ReadPpmNumber(FILE* in, int& value) {
    int c = std::fgetc(in);
    // A comment runs to the end of its line. At the end of the stream both loops stop, and the
    // digit check below then fails.
    while (c == '#' || std::isspace(c)) {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = std::fgetc(in);
        c = std::fgetc(in);
    }
    if (!std::isdigit(c))
        return false;
    value = 0;
    // The cap keeps a long run of digits from overflowing. The loop then stops on a digit, so the
    // final check rejects the number.
    while (std::isdigit(c) && value < 100000) {
        value = value * 10 + (c - '0');
        c = std::fgetc(in);
    }
    // Exactly one blank after the number is consumed. That matters after the last header field,
    // because the pixel bytes start right behind it and may themselves look like blanks.
    return std::isspace(c);
}

bool TakeScreenshot(Screenshot& shot) {
    // The inner sh -c puts the whole pipeline under one timeout, rather than just its first
    // command.
    FILE* pipe = popen("timeout 20 sh -c 'xwd -root -silent | convert xwd:- ppm:-' 2>/dev/null", "r");
    if (!pipe)
        return false;
    int maxValue = 0;
    // The short-circuit chain reads the header in stream order: the P6 mark, width, height, then
    // the maximum value. 255 means one byte per sample, which At relies on. The size limits bound
    // the buffer below to 8192 * 8192 * 3 bytes.
    bool ok = std::fgetc(pipe) == 'P' && std::fgetc(pipe) == '6' && ReadPpmNumber(pipe, shot.width) &&
              ReadPpmNumber(pipe, shot.height) && ReadPpmNumber(pipe, maxValue) && maxValue == 255 &&
              shot.width > 0 && shot.height > 0 && shot.width <= 8192 && shot.height <= 8192;
    if (ok) {
        shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
        // A short read means the pipeline was cut off, and counts as failure.
        ok = std::fread(shot.rgb.data(), 1, shot.rgb.size(), pipe) == shot.rgb.size();
    }
    pclose(pipe);
    return ok;
}

class PlatformDesktopTest : public ::testing::Test {
protected:
    // What is missing for these tests, or empty. Checked in each test's SetUp, so that a missing
    // tool fails every test rather than skipping them.
    static std::string MissingPrerequisite() {
        // The cheap checks come first; selecting the backend is last because it actually starts
        // SDL, and the tests then run on it.
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return "no X display: run under xvfb-run -a -s \"-screen 0 1024x768x24\"";
        for (const char* tool : {"xdotool", "xwd", "convert"})
            if (!HaveTool(tool))
                return std::string(tool) + " is missing (apt-get install xdotool x11-apps imagemagick)";
        if (!SelectBackend(BackendKind::Sdl))
            return std::string("the SDL backend did not start: ") + SDL_GetError();
        return "";
    }
    // The backend stays up from one test to the next and is shut down once, after the last.
    static void TearDownTestSuite() { ShutdownPlatform(); }

    void SetUp() override {
        // A function-local static, so the check and the start of the backend run once, in the
        // first test, and later tests reuse the answer.
        static const std::string missing = MissingPrerequisite();
        ASSERT_TRUE(missing.empty()) << missing;
        ASSERT_EQ(ActiveBackend(), BackendKind::Sdl);
        ASSERT_TRUE(
            window.CreateEx(0, WindowClass{}, "Desktop test", WS_POPUP | WS_SYSMENU, WinX, WinY, WinW, WinH));
        // On top of other windows, so that nothing covers the pattern or takes the clicks. The two
        // flags make the zero position and size ignored.
        window.SetWindowPos(ZOrder::Topmost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The pattern is drawn before the window is shown, so the first picture on the screen
        // already has it.
        Framebuffer fb = window.GetFramebuffer();
        for (int y = 0; y < fb.height; ++y)
            for (int x = 0; x < fb.width; ++x)
                fb.Row(y)[x] = PatternAt(x, y);
        window.ShowWindow(SW_SHOW);
        window.PresentAll();
        // Gives the X server time to map the window and deliver the messages that follow; clearing
        // them lets the test start from an empty record.
        PumpFor(400);
        window.messages.clear();
    }
    void TearDown() override {
        // Tests set the capture themselves and can stop at a failed assertion before releasing it,
        // so it is given up here.
        ReleaseCapture();
        window.DestroyWindow();
        // Drains what the destroyed window leaves behind, so that the next test does not receive
        // it.
        PumpFor(50);
    }

    // Polls, dispatches and presents, as the loop does, for a bounded time.
    void PumpFor(int milliseconds, const std::function<bool()>& done = nullptr) {
        // The steady clock keeps the time limit right even if the system time is changed
        // meanwhile.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            Message msg;
            while (PeekMessage(&msg, true))
                DispatchMessage(msg);
            CurrentBackend().Present();
            // Asked after dispatching and presenting, so it sees the messages of this pass. The
            // function does not tell whether it ended by the condition or by the time limit.
            if (done && done())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Keeps arrival order, since messages are the outer loop. A kind listed twice would have its
    // messages copied twice.
    std::vector<Message> Only(std::initializer_list<uint32_t> kinds) const {
        std::vector<Message> out;
        for (const Message& m : window.messages)
            for (uint32_t k : kinds)
                if (m.message == k)
                    out.push_back(m);
        return out;
    }

    // Counts from the last time the record was cleared, not from this call, so a message that is
    // already there satisfies it at once. Otherwise it pumps for up to three seconds.
    bool WaitFor(uint32_t message, size_t count = 1) {
        PumpFor(3000, [&] {
            size_t n = 0;
            for (const Message& m : window.messages)
                n += m.message == message;
            return n >= count;
        });
        // Counted again because PumpFor does not report why it stopped.
        size_t n = 0;
        for (const Message& m : window.messages)
            n += m.message == message;
        return n >= count;
    }

    // Key tests begin here because xdotool types into whichever window has the focus. The final
    // clear drops the pointer and focus messages this causes, so that the records start with the
    // typed keys.
    void FocusForKeys() {
        ASSERT_EQ(MovePointer(50, 50), 0);
        window.SetFocus();
        PumpFor(200);
        window.messages.clear();
    }

    // Moves the pointer to a point of the window's client area.
    int MovePointer(int x, int y) {
        // Asked afresh on each call, as a window manager may have placed the window elsewhere. At
        // 120,90 the client point 40,100 becomes screen point 160,190. Negative values reach past
        // the left edge.
        Rect at = window.GetWindowRect();
        return RunTool("xdotool mousemove " + std::to_string(at.left + x) + " " + std::to_string(at.top + y));
    }

    RecordingWindow window;
};

TEST_F(PlatformDesktopTest, PresentedPatternIsOnTheScreenWhereTheWindowIs) {
    Screenshot shot;
    ASSERT_TRUE(TakeScreenshot(shot)) << "xwd | convert gave no picture";
    // A window manager may have placed the window elsewhere; the layer hears where.
    Rect at = window.GetWindowRect();
    // Screenshot::At does no range check, so the window must lie within the picture before it is
    // probed.
    ASSERT_GE(shot.width, at.right);
    ASSERT_GE(shot.height, at.bottom);
    // One point five pixels in from each corner, two in the white square on either side of the
    // centre, and two in plain quadrants; 321,100 is just right of the border at 320 and must be
    // green. A shifted, mirrored or cropped picture misses some of them.
    const int probes[][2] = {{5, 5},     {634, 5},   {5, 474},   {634, 474},
                             {320, 240}, {319, 239}, {321, 100}, {100, 300}};
    for (const auto& p : probes)
        EXPECT_TRUE(Near(shot.At(at.left + p[0], at.top + p[1]), PatternAt(p[0], p[1])))
            << std::hex << shot.At(at.left + p[0], at.top + p[1]) << " at client " << std::dec << p[0] << ","
            << p[1];
}

TEST_F(PlatformDesktopTest, PointerMovesAndClicksArriveAsRecordsWithTheHeldButtons) {
    ASSERT_EQ(MovePointer(200, 150), 0);
    ASSERT_TRUE(WaitFor(WM_MOUSEMOVE));
    // The last move counts, since the pointer may pass through other points on its way.
    Message move = Only({WM_MOUSEMOVE}).back();
    EXPECT_EQ(PointParamX(move.lParam), 200);
    EXPECT_EQ(PointParamY(move.lParam), 150);
    EXPECT_EQ(move.wParam, 0u);

    ASSERT_EQ(RunTool("xdotool click 1"), 0);
    ASSERT_TRUE(WaitFor(WM_LBUTTONUP));
    ASSERT_EQ(RunTool("xdotool click 3"), 0);
    ASSERT_TRUE(WaitFor(WM_RBUTTONUP));
    std::vector<Message> clicks = Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP});
    // Exactly four, so a doubled or extra record fails too.
    ASSERT_EQ(clicks.size(), 4u);
    const uint32_t kinds[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP};
    // The mask is the state after each event: a press shows its own button, a release shows none.
    const uintptr_t held[] = {MK_LBUTTON, 0, MK_RBUTTON, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(clicks[i].message, kinds[i]);
        EXPECT_EQ(clicks[i].wParam, held[i]) << "click record " << i;
        EXPECT_EQ(PointParamX(clicks[i].lParam), 200);
        EXPECT_EQ(PointParamY(clicks[i].lParam), 150);
    }
}

TEST_F(PlatformDesktopTest, CapturedPointerReportsPointsPastTheWindowEdge) {
    // Left of the window (negative client x) while the button is held, then released there.
    ASSERT_EQ(MovePointer(40, 100), 0);
    ASSERT_TRUE(WaitFor(WM_MOUSEMOVE));
    ASSERT_EQ(RunTool("xdotool mousedown 1"), 0);
    ASSERT_TRUE(WaitFor(WM_LBUTTONDOWN));
    // The recording window never captures by itself, so the test does it, once the press has
    // arrived and before the pointer leaves.
    SetCapture(&window);
    ASSERT_EQ(MovePointer(-60, 100), 0);
    // WaitFor would return at once here, because the move to 40,100 is already recorded. The loop
    // therefore looks for the exact point.
    PumpFor(3000, [&] {
        for (const Message& m : window.messages)
            if (m.message == WM_MOUSEMOVE && PointParamX(m.lParam) == -60)
                return true;
        return false;
    });
    ASSERT_EQ(RunTool("xdotool mouseup 1"), 0);
    ASSERT_TRUE(WaitFor(WM_LBUTTONUP));
    Message move = Only({WM_MOUSEMOVE}).back();
    EXPECT_EQ(PointParamX(move.lParam), -60);
    // The move happened with the button down, so it carries MK_LBUTTON; the release below no
    // longer does.
    EXPECT_EQ(move.wParam, uintptr_t(MK_LBUTTON));
    Message up = Only({WM_LBUTTONUP}).back();
    EXPECT_EQ(PointParamX(up.lParam), -60);
    EXPECT_EQ(PointParamY(up.lParam), 100);
    EXPECT_EQ(up.wParam, 0u);
}

// The code is a virtual key for key messages and a character for WM_CHAR, so the A key gives 'A'
// down, 'a' typed, 'A' up.
struct KeyRecord {
    uint32_t message;
    uintptr_t code;
};

std::vector<KeyRecord> KeyRecords(const std::vector<Message>& messages) {
    std::vector<KeyRecord> out;
    for (const Message& m : messages)
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR)
            out.push_back({m.message, m.wParam});
    return out;
}

TEST_F(PlatformDesktopTest, TypedLetterBackspaceAndEnterGiveKeyDownThenCharacterThenKeyUp) {
    FocusForKeys();
    ASSERT_EQ(RunTool("xdotool key a BackSpace Return"), 0);
    ASSERT_TRUE(WaitFor(WM_KEYUP, 3));
    // Pumps on after the third release, so that a surplus record would arrive and fail the size
    // check below.
    PumpFor(100);
    std::vector<KeyRecord> got = KeyRecords(window.messages);
    std::vector<KeyRecord> expected{{WM_KEYDOWN, 'A'},       {WM_CHAR, 'a'}, {WM_KEYUP, 'A'},
                                    {WM_KEYDOWN, VK_BACK},   {WM_CHAR, 8},   {WM_KEYUP, VK_BACK},
                                    {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13},  {WM_KEYUP, VK_RETURN}};
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, expected[i].message) << "record " << i;
        EXPECT_EQ(got[i].code, expected[i].code) << "record " << i;
    }
}

TEST_F(PlatformDesktopTest, ShiftedLetterCarriesShiftInTheKeyState) {
    FocusForKeys();
    ASSERT_EQ(RunTool("xdotool key shift+b"), 0);
    // Two releases, the letter's and Shift's, in whichever order they come.
    ASSERT_TRUE(WaitFor(WM_KEYUP, 2));
    PumpFor(100);
    bool sawChar = false;
    for (const Message& m : window.messages) {
        if (m.message == WM_CHAR) {
            EXPECT_EQ(m.wParam, uintptr_t('B'));
            // Shift may be up by the time the loop runs; the state checked is the one stored with
            // the message.
            EXPECT_TRUE(m.keyState & KS_SHIFT);
            sawChar = true;
        }
        if (m.message == WM_KEYDOWN && m.wParam == 'B') {
            EXPECT_TRUE(m.keyState & KS_SHIFT);
        }
    }
    // Without this the test would pass when no character arrived, as the checks in the loop would
    // never run.
    EXPECT_TRUE(sawChar);
}

TEST_F(PlatformDesktopTest, AltF4ArrivesAsClose) {
    FocusForKeys();
    ASSERT_EQ(RunTool("xdotool key alt+F4"), 0);
    ASSERT_TRUE(WaitFor(WM_CLOSE));
    // WM_CLOSE is the one message RecordingWindow does not hand to its base class, so the window
    // must still exist.
    EXPECT_TRUE(window.IsCreated()); // the recording window keeps itself open
}

// The real pump on the real backend: idle passes run, a posted message is handled, a paint comes.
TEST_F(PlatformDesktopTest, ThePumpRunsIdleAndHandlesPostedMessagesAndPaints) {
    // Drives the loop from inside: the tenth idle pass posts a message and asks for a paint,
    // PreTranslateMessage counts both, and a later idle pass quits with code 5 once something was
    // counted.
    class App : public AppShell {
    public:
        Window* target = nullptr;
        long idlePasses = 0;
        int handled = 0;
        bool OnIdle(long) override {
            ++idlePasses;
            if (idlePasses == 10) {
                PostMessage(target, WM_USER + 1, 0, 0);
                target->InvalidateRect(nullptr);
            }
            if (idlePasses > 10 && handled)
                PostQuitMessage(5);
            return true;
        }
        bool PreTranslateMessage(Message& msg) override {
            if (msg.message == WM_USER + 1)
                ++handled;
            if (msg.message == WM_PAINT)
                ++handled;
            return false;
        }
    } app;
    app.target = &window;
    app.SetMainWindow(&window);
    // Atomic because the test thread writes it while the watchdog reads it.
    std::atomic<bool> finished{false};
    auto watchdog = std::thread([&finished] {
        // A hung pump is ended from outside rather than holding up the suite.
        for (int i = 0; i < 100 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!finished)
            PostMessage(nullptr, WM_QUIT, static_cast<uintptr_t>(-9), 0);
    });
    int code = app.Main();
    // Set before the join, which would otherwise wait out the watchdog's full time.
    finished = true;
    watchdog.join();
    EXPECT_EQ(code, 5);
    // One for the posted message and one for the paint; a second paint would fail as well.
    EXPECT_EQ(app.handled, 2);
    EXPECT_GE(app.idlePasses, 11);
}

TEST_F(PlatformDesktopTest, DisplayModesAreTheDesktopsAndOnlyListedModesCanBeSwitchedTo) {
    AppShell app;
    app.SetMainWindow(&window);
    ScreenMode desktop = GetScreenMode();
    EXPECT_GE(desktop.width, WinX + WinW);
    EXPECT_GE(desktop.height, WinY + WinH);
    EXPECT_GE(desktop.bitsPerPixel, 15);

    // The field flags say which members count. All three do here, and the mode must be refused
    // without touching the screen.
    DisplaySettings odd{DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL, 320, 200, 8};
    EXPECT_NE(ChangeDisplaySettings(&odd, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetScreenMode(), desktop);

    // The colour depth is left out of the flags, so its 0 is not a request. Asking for the current
    // size must succeed.
    DisplaySettings same{DM_PELSWIDTH | DM_PELSHEIGHT, desktop.width, desktop.height, 0};
    EXPECT_EQ(ChangeDisplaySettings(&same, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    PumpFor(200);
    // Null settings bring the desktop's own mode back, as on Windows.
    EXPECT_EQ(ChangeDisplaySettings(nullptr, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    PumpFor(200);
    EXPECT_EQ(GetScreenMode(), desktop);
}

TEST_F(PlatformDesktopTest, EveryCursorIdShowsAnSdlCursorAndUnknownOnesTheArrow) {
    SetCursor(LoadCursor(IDC_ARROW));
    // Kept as the reference: the checks below compare SDL's cursor pointers, not what the cursors
    // look like.
    SDL_Cursor* arrow = SDL_GetCursor();
    ASSERT_NE(arrow, nullptr);
    for (int id : {IDC_WAIT, IDC_DRAGGABLE, IDC_DRAGGING, IDC_CLICKABLE}) {
        SetCursor(LoadCursor(id));
        EXPECT_EQ(CurrentCursorId(), id);
        EXPECT_NE(SDL_GetCursor(), arrow) << id;
        PumpFor(20);
    }
    SetCursor(LoadCursor(4242));
    // The same pointer shows that an unknown id falls back to the arrow itself rather than keeping
    // the last cursor set in the loop.
    EXPECT_EQ(SDL_GetCursor(), arrow);
}

// Where the box of that title is on the screen. SDL names it in UTF-8 only, which xdotool's search
// cannot read, so the window tree is asked.
bool FindBox(const char* title, unsigned long& id, int& x, int& y, int& w, int& h) {
    FILE* pipe = popen("timeout 5 xwininfo -root -tree 2>/dev/null", "r");
    if (!pipe)
        return false;
    char line[512];
    bool found = false;
    // Matches a line such as 0x1e00007 "Title": () 640x480+120+90. The empty brackets stand for a
    // window without a class. The title becomes part of a scanf format, so it must not contain a
    // percent sign.
    std::string pattern = std::string(" %lx \"") + title + "\": () %dx%d+%d+%d";
    while (!found && std::fgets(line, sizeof line, pipe))
        found = std::sscanf(line, pattern.c_str(), &id, &w, &h, &x, &y) == 5;
    pclose(pipe);
    return found;
}

// Our own children (the box runs in one): ended so that a box nobody could answer cannot hang the
// suite.
void KillOwnChildren() {
    std::string pid = std::to_string(getpid());
    // In /proc, the first field of a stat file is the process id and the fourth its parent's, so
    // this picks processes whose parent is the test program.
    std::string command = "for s in /proc/[0-9]*/stat; do set -- $(cat $s 2>/dev/null); [ \"$4\" = " + pid +
                          " ] && kill -9 $1; done";
    // The single quotes keep the outer shell from expanding $s, $1 and $4, so the command itself
    // must not contain any.
    RunTool("sh -c '" + command + "'");
}

// The box is answered from outside, as a player would, with Return; the program must not take its
// own box for another application's activation.
TEST_F(PlatformDesktopTest, OwnMessageBoxIsAnsweredAndIsNotADeactivation) {
    // Checked here and not with the shared tools, because this is the one test that needs it.
    ASSERT_TRUE(HaveTool("xwininfo")) << "xwininfo is missing (apt-get install x11-utils)";
    FocusForKeys();
    std::atomic<bool> answered{false};
    // MessageBox blocks the test's own thread until the box is answered, so the answer has to come
    // from a second one.
    std::thread player([&answered] {
        // Sixty tries of at least 100 ms allow six seconds or more for the box to appear.
        for (int i = 0; i < 60 && !answered; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            unsigned long id = 0;
            int x = 0, y = 0, w = 0, h = 0;
            if (!FindBox("Desktop box", id, x, y, w, h))
                continue;
            // Without a window manager nothing moves the keyboard to the new box: do it by hand.
            RunTool("xdotool mousemove " + std::to_string(x + w / 2) + " " + std::to_string(y + h / 2));
            RunTool("xdotool windowfocus " + std::to_string(id));
            RunTool("xdotool key Return");
            // Time for the box to close and for MessageBox to return; if it has not, the loop
            // finds the box and presses Return again.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        // Killing the child that shows the box lets MessageBox return, so the test fails instead
        // of hanging.
        if (!answered)
            KillOwnChildren();
    });
    int result =
        MessageBox(&window, "Something went wrong.\r\nSecond line", "Desktop box", MB_OK | MB_ICONHAND);
    answered = true;
    player.join();
    EXPECT_EQ(result, IDOK) << "the box was not answered";
    // A deactivation could be reported with some delay, so messages are pumped a while longer
    // before the record is searched.
    PumpFor(700);
    // wParam 0 is the deactivating form of WM_ACTIVATEAPP; being activated again is allowed.
    for (const Message& m : window.messages)
        EXPECT_FALSE(m.message == WM_ACTIVATEAPP && m.wParam == 0) << "deactivated by its own message box";
}

} // namespace
} // namespace platform
