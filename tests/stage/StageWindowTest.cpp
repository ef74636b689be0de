/*
 * Runs stage windows on the headless platform backend and checks their style, placement, buffers,
 * input, closing, activation and painting. The input tests queue events with the headless helpers
 * and then call Pump; what the window makes of them reaches a Recorder view, which writes presses,
 * releases and keys as text into theRecords for the test to compare. The fixture resets the
 * backend, the desktop mode and theRecords before each test, because they outlive a single test. A
 * window's root starts hidden, so tests that need input or drawing set Root().shown besides
 * calling ShowWindow.
 */
#include "stage/StageWindow.h"

#include "graphics/Surface.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/headless/HeadlessBackend.h"
#include "stage/Application.h"
#include "stage/DisplayMode.h"
#include "stage/DrawPort.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every input record that reached the scene, as text.
std::vector<std::string> theRecords;

// Gives lines such as "down 30,40 b4 m0": the position, then the button mask and the modifier mask
// in decimal.
std::string Mouse(const char* what, const InputEvent& e) {
    return std::string(what) + " " + std::to_string(e.x) + "," + std::to_string(e.y) + " b" +
           std::to_string(e.buttons) + " m" + std::to_string(e.modifiers);
}

// Character and virtual key are separate numbers, so a line shows which of the two a record
// carries: "c65 vk0" is a typed A, "c0 vk65" the press of the A key.
std::string Key(const char* what, const KeyEvent& e) {
    return std::string(what) + " c" + std::to_string(e.character) + " vk" + std::to_string(e.virtualKey) +
           " m" + std::to_string(e.modifiers);
}

// A view over the whole window that writes down its input.
class Recorder : public View {
public:
    // 640 by 480 is the size of the window MakeMain builds, so the points used by the tests fall
    // on this view.
    Recorder() : View(1, 1, 0, 0, 0, 640, 480) {}
    bool OnMouseDown(InputEvent* e) override {
        // A release goes to the captured view alone, so without this the matching mouse-up would
        // not be recorded.
        theCapturedView = this;
        theRecords.push_back(Mouse("down", *e));
        return true;
    }
    bool OnMouseUp(InputEvent* e) override {
        theCapturedView = nullptr;
        theRecords.push_back(Mouse("up", *e));
        return true;
    }
    bool OnKeyDown(KeyEvent* e) override {
        theRecords.push_back(Key("keydown", *e));
        // False leaves the key unhandled, which lets the window pass it to its default procedure.
        return handleKeys;
    }
    bool OnKeyUp(KeyEvent* e) override {
        theRecords.push_back(Key("keyup", *e));
        return handleKeys;
    }
    bool handleKeys = true;
};

// Counts the OnStart calls, which the window makes on receiving WM_USER + 1.
class TestMain : public MainWindow {
public:
    explicit TestMain(const Rect& r) : MainWindow(1, 0, &r, true, true) {}
    void OnStart() override { ++starts; }
    int starts = 0;
};

// Quit just counts, so a test can go on looking at the window after a close request. The tests
// build their own windows, hence the null from CreateMainWindow.
class WindowApp : public Application {
public:
    WindowApp() : Application("Stage window test") {}
    MainWindow* CreateMainWindow(const Rect&) override { return nullptr; }
    void Quit() override { ++quits; }
    int quits = 0;
};

// Dispatches until the queue is empty. WM_QUIT is dropped and the loop goes on, so messages queued
// behind it are still handled.
void Pump() {
    platform::Message m;
    while (platform::PeekMessage(&m, true)) {
        if (m.message == platform::WM_QUIT) {
            continue;
        }
        platform::DispatchMessage(m);
    }
}

class StageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 16});
        // The flag is global and would carry over from an earlier test. Expected values further
        // down, such as the height 768 and the right edge 1024, rest on the desktop mode set just
        // above.
        theDisplayMode.initialised = false;
        theRecords.clear();
    }
    void TearDown() override { platform::headless::Reset(); }

    // A window with a recorder over it.
    std::unique_ptr<TestMain> MakeMain(Recorder*& recorder) {
        auto w = std::make_unique<TestMain>(Rect::FromLtrb(100, 100, 740, 580));
        // Once inserted, the recorder belongs to the window's tree and is destroyed with it, so
        // callers must not delete the pointer they get back.
        recorder = new Recorder;
        recorder->InsertAsFirstChild(&w->Root());
        w->ShowWindow(platform::SW_SHOW);
        w->Root().shown = true;
        return w;
    }

    // As a fixture member it outlives the windows made inside a test; destroying a main window
    // still has to clear app.mainWindow.
    WindowApp app;
};

// The limit is the desktop height of 768: at 768 and 769 the style gains the bit 0x01000000, at
// 767 it does not. The width of 300, far less than the screen's, does not hold this back.
TEST_F(StageWindowTest, StyleIsMaximisedFromTheScreensHeightOn) {
    struct Case {
        int height;
        uint32_t style;
    } cases[] = {{768, 0x81080000u}, {769, 0x81080000u}, {767, 0x80080000u}};
    for (const Case& c : cases) {
        // No rectangle is given here, so the window is made by the Create call below. With a
        // rectangle, as in TopmostAndTitleAndNotYetShown, the constructor is enough.
        StageWindow w(1, 0, nullptr, false, nullptr, false, false);
        Rect r = Rect::FromXywh(0, 0, 300, c.height);
        ASSERT_TRUE(w.Create(r, false, nullptr, 0, platform::WindowClass{}));
        EXPECT_EQ(w.GetStyle(), c.style) << c.height;
        // The scene keeps the requested size even at 769, one line more than the screen has.
        EXPECT_EQ(w.Root().rect, (Rect::FromXywh(0, 0, 300, c.height)));
    }
}

// Each side that sticks out shifts the whole rectangle back. In the first case the right edge 1100
// is 76 past 1024, so left goes from 900 to 824 and the width stays 200.
TEST_F(StageWindowTest, KeepInScreenMovesWithoutResizing) {
    struct Case {
        Rect in;
        Rect out;
    } cases[] = {
        {Rect::FromLtrb(900, 0, 1100, 100), Rect::FromLtrb(824, 0, 1024, 100)}, // past the right
        {Rect::FromLtrb(0, 700, 100, 800), Rect::FromLtrb(0, 668, 100, 768)},   // below the bottom
        {Rect::FromLtrb(-30, -20, 70, 80), Rect::FromXywh(0, 0, 100, 100)},     // above and left
        {Rect::FromLtrb(-10, -10, 1100, 800),
         Rect::FromXywh(0, 0, 1110, 810)}, // larger than the screen: left and top win
    };
    for (const Case& c : cases) {
        StageWindow w(1, 0, nullptr, false, nullptr, false, false);
        Rect r = c.in;
        ASSERT_TRUE(w.Create(r, true, nullptr, 0, platform::WindowClass{}));
        Rect got;
        w.GetWindowRect(got);
        EXPECT_EQ(got, c.out);
    }
}

// Checked straight after construction: by then the window exists and is in theWindowList, but
// neither it nor its root is shown.
TEST_F(StageWindowTest, TopmostAndTitleAndNotYetShown) {
    const String title("A title");
    const Rect r = Rect::FromLtrb(10, 10, 210, 110);
    StageWindow w(7, 0, &r, true, &title, true, false);
    EXPECT_TRUE(w.IsTopmost());
    EXPECT_EQ(w.GetWindowText(), "A title");
    EXPECT_FALSE(w.IsVisible());
    EXPECT_FALSE(w.Root().shown);
    EXPECT_EQ(w.Root().classId, StageRootClass::Stage);
    EXPECT_TRUE(w.Root().clipsChildren);
    EXPECT_TRUE(theWindowList.Contains(&w));
}

// Five buffers are asked for and three made, each with the window's size. On the 16-bit desktop of
// this fixture they report depth 15 and Rgb555.
TEST_F(StageWindowTest, CreateBuffersMakesAtMostThreeOfTheScreensDepth) {
    const Rect r = Rect::FromXywh(0, 0, 640, 480);
    StageWindow w(1, 0, &r, true, nullptr, false, false);
    w.CreateBuffers(0, nullptr, 5);
    ASSERT_EQ(w.BufferCount(), 3);
    for (int i = 0; i < 3; ++i) {
        Surface* b = w.Buffer(i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Depth(), 15);
        EXPECT_EQ(b->Format(), Rgb555);
        EXPECT_TRUE(b->BottomUp());
        EXPECT_EQ(b->Width(), 640);
        EXPECT_EQ(b->Height(), 480);
    }
    EXPECT_EQ(theDefaultSurfaceKind, SurfaceKind::Memory);
    EXPECT_EQ(w.CurrentBuffer(), w.Buffer(0));
    // While suspended, the window offers no current buffer although its buffers still exist, so
    // drawing code must be ready for null.
    w.suspendCount = 1;
    EXPECT_EQ(w.CurrentBuffer(), nullptr);
    w.suspendCount = 0;
    // Clearing the last of the three slots also lowers the count.
    w.SetBuffer(nullptr, 2);
    EXPECT_EQ(w.BufferCount(), 2);
}

// The mask is the state after the event: pressing the right button gives 4, releasing it gives 0,
// and the left press then gives 1.
TEST_F(StageWindowTest, MouseMessagesBecomeRecordsWithTheButtonsHeldAfterThem) {
    Recorder* rec = nullptr;
    auto w = MakeMain(rec);
    platform::headless::MouseButton(*w, SDL_BUTTON_RIGHT, true, 30, 40);
    platform::headless::MouseButton(*w, SDL_BUTTON_RIGHT, false, 31, 41);
    platform::headless::MouseButton(*w, SDL_BUTTON_LEFT, true, 5, 6);
    Pump();
    EXPECT_EQ(theRecords, (std::vector<std::string>{"down 30,40 b4 m0", "up 31,41 b0 m0", "down 5,6 b1 m0"}));
    EXPECT_TRUE(w->HasFocus());
}

// A window closed by a handler of an object on it goes, with that object, once the input is handled.
TEST_F(StageWindowTest, AWindowClosedFromAHandlerOnItGoesOnceTheInputIsHandled) {
    struct Closer : Recorder {
        bool OnMouseDown(InputEvent* e) override {
            // Holding the capture while the window goes lets the end of the test check that
            // theCapturedView does not keep pointing at the destroyed object.
            Recorder::OnMouseDown(e); // takes the capture
            GetWindow()->Close();
            GetWindow()
                ->Close(); // still there until the input is handled: a second close is no second delete
            theRecords.push_back("after close");
            return true;
        }
        ~Closer() override { theRecords.push_back("~closer"); }
    };
    const Rect r = Rect::FromLtrb(100, 100, 740, 580);
    // A plain pointer, because Close ends in the window being deleted; an owning pointer here
    // would delete it a second time.
    auto* w = new StageWindow(7, 0, &r, true, nullptr, false, false);
    (new Closer)->InsertAsFirstChild(&w->Root());
    w->ShowWindow(platform::SW_SHOW);
    w->Root().shown = true;
    platform::headless::MouseButton(*w, SDL_BUTTON_LEFT, true, 5, 6);
    Pump();
    EXPECT_EQ(theRecords, (std::vector<std::string>{"down 5,6 b1 m0", "after close", "~closer"}));
    // The window is gone by now, so its address is compared with the list entries and nothing is
    // read through it.
    for (ListNode* n = theWindowList.head; n; n = n->next) {
        EXPECT_NE(n, static_cast<ListNode*>(w));
    }
    EXPECT_EQ(theCapturedView, nullptr);
}

// Key alone gives no character for a printable key; that comes from the text event, so the test
// sends both. The release record carries character and virtual key together.
TEST_F(StageWindowTest, KeysGiveADownRecordThenACharacterRecord) {
    Recorder* rec = nullptr;
    auto w = MakeMain(rec);
    platform::headless::Key(*w, SDLK_LSHIFT, true, KMOD_LSHIFT);
    platform::headless::Key(*w, SDLK_a, true, KMOD_LSHIFT);
    platform::headless::TypeText(*w, "A");
    platform::headless::Key(*w, SDLK_a, false, KMOD_LSHIFT);
    Pump();
    std::vector<std::string> keys;
    for (const std::string& r : theRecords) {
        // Virtual key 16 is Shift itself, whose own records are not of interest here.
        if (r.find("vk16") == std::string::npos) {
            keys.push_back(r);
        }
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"keydown c0 vk65 m24", "keydown c65 vk0 m24", "keyup c65 vk65 m24"}));
}

// Backspace and Ctrl+A yield their character record without a text event: 8 for backspace, 1 for
// Ctrl with the first letter. The zero virtual key matters for "%", whose code 37 is also the
// virtual key of the left arrow.
TEST_F(StageWindowTest, ControlKeysAndTypedTextBecomeCharacterRecordsWithoutAVirtualKey) {
    Recorder* rec = nullptr;
    auto w = MakeMain(rec);
    platform::headless::Key(*w, SDLK_BACKSPACE, true);
    platform::headless::TypeText(*w, "%");
    platform::headless::Key(*w, SDLK_LCTRL, true, KMOD_LCTRL);
    platform::headless::Key(*w, SDLK_a, true, KMOD_LCTRL);
    Pump();
    std::vector<std::string> downs;
    for (const std::string& r : theRecords) {
        // rfind with position 0 tests for a prefix, which drops the releases; virtual key 17 is
        // Control's own press.
        if (r.rfind("keydown", 0) == 0 && r.find("vk17") == std::string::npos) {
            downs.push_back(r);
        }
    }
    EXPECT_EQ(downs, (std::vector<std::string>{"keydown c0 vk8 m0", "keydown c8 vk0 m0", "keydown c37 vk0 m0",
                                               "keydown c0 vk65 m1", "keydown c1 vk0 m1"}));
}

// Being unhandled is not enough to close: Escape leaves quits at 0, and Alt+F4 then raises it to
// 1.
TEST_F(StageWindowTest, UnhandledAltF4ClosesThroughTheDefaultProcedure) {
    Recorder* rec = nullptr;
    auto w = MakeMain(rec);
    rec->handleKeys = false;
    platform::headless::Key(*w, SDLK_ESCAPE, true);
    Pump();
    EXPECT_EQ(app.quits, 0);
    platform::headless::Key(*w, SDLK_LALT, true, KMOD_LALT);
    platform::headless::Key(*w, SDLK_F4, true, KMOD_LALT);
    Pump();
    EXPECT_EQ(app.quits, 1);
    // Handled, Alt+F4 goes no further.
    rec->handleKeys = true;
    platform::headless::Key(*w, SDLK_F4, true, KMOD_LALT);
    Pump();
    EXPECT_EQ(app.quits, 1);
}

TEST_F(StageWindowTest, MainWindowMessages) {
    Recorder* rec = nullptr;
    auto w = MakeMain(rec);
    EXPECT_EQ(app.mainWindow, w.get());
    EXPECT_EQ(w->Root().classId, StageRootClass::Main);
    EXPECT_EQ(platform::SendMessage(w.get(), platform::WM_USER + 1, 0, 0), 0);
    EXPECT_EQ(w->starts, 1);
    platform::SendMessage(w.get(), platform::WM_SYSCOMMAND, platform::SC_SCREENSAVE, 0);
    EXPECT_FALSE(w->IsMinimized());
    platform::SendMessage(w.get(), platform::WM_SYSCOMMAND, platform::SC_MINIMIZE, 0);
    EXPECT_TRUE(w->IsMinimized());
    // Closing the main window only asks the application to quit. The window stays created until
    // its owner deletes it, and that is when app.mainWindow becomes null.
    platform::SendMessage(w.get(), platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(app.quits, 1);
    EXPECT_TRUE(w->IsCreated());
    w.reset();
    EXPECT_EQ(app.mainWindow, nullptr);
}

// The two bytes of the command are spread over two 16-bit halves: 0x1234 arrives as 0x120034. The
// listener returns false, yet the message still counts as handled.
TEST_F(StageWindowTest, MenuCommandsArePackedAndAlwaysConsumed) {
    Recorder* rec = nullptr;
    auto w = MakeMain(rec);
    struct Listener : EventNode {
        bool OnEvent(EventCode code, intptr_t data, EventNode*) override {
            if (code == EventCode::MenuCommand) {
                got = data;
            }
            return false;
        }
        intptr_t got = -1;
    } listener;
    listener.InsertAsFirstChild(w->Root().Events());
    EXPECT_NE(platform::SendMessage(w.get(), platform::WM_COMMAND, 0x1234, 0), 0);
    EXPECT_EQ(listener.got, (0x12 << 16) | 0x34);
    // The listener lives on the stack, so it has to leave the tree before the window destroys its
    // nodes.
    listener.Unlink();
}

// The last constructor argument decides whether a window follows the application; the window
// called alone passes false and is left as it was.
TEST_F(StageWindowTest, ShowAllWindowsFollowsTheApplication) {
    const Rect r = Rect::FromXywh(0, 0, 100, 100);
    StageWindow shownEnabled(1, 0, &r, true, nullptr, false, true);
    StageWindow disabled(2, 0, &r, true, nullptr, false, true);
    StageWindow alone(3, 0, &r, true, nullptr, false, false);
    for (StageWindow* w : {&shownEnabled, &disabled, &alone}) {
        w->ShowWindow(platform::SW_SHOW);
        w->Root().shown = true;
    }
    // On deactivation a window with an enabled root is minimised, while one with a disabled root
    // is hidden outright. Activation brings both back.
    disabled.Root().enabled = false;
    ShowAllWindows(false, 0);
    EXPECT_TRUE(shownEnabled.IsMinimized());
    EXPECT_FALSE(disabled.IsVisible());
    EXPECT_TRUE(alone.IsVisible() && !alone.IsMinimized());
    ShowAllWindows(true, 0);
    EXPECT_FALSE(shownEnabled.IsMinimized());
    EXPECT_TRUE(shownEnabled.IsVisible() && disabled.IsVisible());
    // A window whose scene is hidden is not shown by activation.
    StageWindow hidden(4, 0, &r, true, nullptr, false, true);
    ShowAllWindows(false, 0);
    ShowAllWindows(true, 0);
    EXPECT_FALSE(hidden.IsVisible());
    EXPECT_TRUE(shownEnabled.IsVisible());
}

// A severity outside the enumeration gives type 0, a box without an icon, and a null text gives an
// empty message.
TEST_F(StageWindowTest, MessagesCarryTheSeverityIcon) {
    const String text("Needs 256 colours");
    struct Case {
        MessageSeverity severity;
        uint32_t type;
    } cases[] = {{MessageSeverity::Error, 0x10},
                 {MessageSeverity::Warning, 0x30},
                 {MessageSeverity::Information, 0x40},
                 {static_cast<MessageSeverity>(9), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ShowMessage(0, &text, 0, c.severity), platform::IDOK);
        EXPECT_EQ(platform::headless::MessageBoxes().back().type, c.type);
        EXPECT_EQ(platform::headless::MessageBoxes().back().text, "Needs 256 colours");
    }
    ShowError(0, nullptr, 0);
    EXPECT_EQ(platform::headless::MessageBoxes().back().text, "");
    EXPECT_EQ(platform::headless::MessageBoxes().back().type, 0x10u);
}

TEST_F(StageWindowTest, PaintDrawsTheSceneThroughTheBufferOntoTheWindow) {
    struct Painter : View {
        Painter() : View(1, 1, 0, 0, 0, 640, 480) {}
        void Draw(DrawPort* port, const Rect* rect) override {
            const Rgb green{0, 255, 0};
            // A null rectangle means the whole view.
            port->DrawRect(rect ? *rect : this->rect, &green, nullptr, 0, 0, 3);
        }
    };
    const Rect r = Rect::FromXywh(0, 0, 640, 480);
    TestMain w(r);
    w.CreateBuffers(0, nullptr, 1);
    (new Painter)->InsertAsFirstChild(&w.Root());
    w.ShowWindow(platform::SW_SHOW);
    w.Root().shown = true;
    w.Invalidate(nullptr);
    platform::SendMessage(&w, platform::WM_PAINT, 0, 0);
    const platform::Framebuffer fb = w.GetFramebuffer();
    // 555 green taken to eight bits at the centre of each 5-bit step.
    EXPECT_EQ(fb.Row(10)[10] & 0x00FFFFFF, 0x0004FC04u);
    // The bottom right pixel shows that the painting covered the whole window.
    EXPECT_EQ(fb.Row(479)[639] & 0x00FFFFFF, 0x0004FC04u);
    Rect pending;
    // Painting must also clear the update area, or the window would still count as needing a
    // repaint.
    EXPECT_FALSE(w.GetUpdateRect(pending));
}

} // namespace
