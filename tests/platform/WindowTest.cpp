/*
 * Exercises windows against the headless backend: tests create a window, inject key, mouse or SDL
 * window events, or send and post messages, and then read back visibility, update rects, z-order,
 * cursor, capture or a log of handler calls. Posted messages and paints reach a window when the
 * test peeks and dispatches them, whereas sent messages and injected focus or close events have
 * taken effect by the time the call returns. The fixture resets the backend around each test,
 * since state such as the capture and the cursor is shared by the process.
 */
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AppShell.h"
#include "platform/Cursor.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/headless/HeadlessBackend.h"

namespace platform {
namespace {

// Records handler calls in order, so a test can check both which ones ran and their sequence.
class LogWindow : public Window {
public:
    std::vector<std::string> log;

protected:
    void OnClose() override {
        log.push_back("close");
        // Logging comes first because the default close destroys the window.
        Default();
    }
    void OnActivateApp(bool active) override { log.push_back(active ? "app on" : "app off"); }
    void OnSysCommand(uint32_t command, intptr_t lParam) override {
        // Logged before the filter below, so a swallowed command still leaves an entry; only the
        // screen saver command is kept from the base class.
        log.push_back("syscommand " + std::to_string(command));
        if (command != SC_SCREENSAVE)
            Window::OnSysCommand(command, lParam);
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Reset(); }
    void TearDown() override { headless::Reset(); }

    static void Pump() {
        Message msg;
        // Passing true removes each message as it is read, so the loop ends once nothing is
        // pending.
        while (PeekMessage(&msg, true))
            DispatchMessage(msg);
    }
};

TEST_F(WindowTest, CreatedHiddenThenShowingAndRestoringInvalidateEverything) {
    Window w;
    ASSERT_TRUE(w.CreateEx(0, WindowClass{}, "T", WS_POPUP | WS_SYSMENU, 10, 20, 64, 32));
    EXPECT_FALSE(w.IsVisible());
    EXPECT_EQ(w.GetWindowRect(), (Rect::FromLtrb(10, 20, 74, 52)));
    EXPECT_EQ(w.GetFramebuffer().width, 64);
    EXPECT_EQ(w.GetFramebuffer().height, 32);
    Rect pending;
    // Creation alone leaves nothing to paint; the first update rect comes from showing the window.
    EXPECT_FALSE(w.GetUpdateRect(pending));

    w.ShowWindow(SW_SHOW);
    ASSERT_TRUE(w.GetUpdateRect(pending));
    EXPECT_EQ(pending, (Rect::FromXywh(0, 0, 64, 32)));
    // BeginPaint returns the pending box and clears it, which is why the next query finds nothing
    // and the one after the restore proves a new invalidation.
    EXPECT_EQ(w.BeginPaint(), (Rect::FromXywh(0, 0, 64, 32)));
    EXPECT_FALSE(w.GetUpdateRect(pending));

    w.ShowWindow(SW_MINIMIZE);
    EXPECT_TRUE(w.IsMinimized());
    w.ShowWindow(SW_RESTORE);
    EXPECT_FALSE(w.IsMinimized());
    EXPECT_TRUE(w.GetUpdateRect(pending));
}

TEST_F(WindowTest, InvalidationIsClippedToTheClientAreaAndValidationCuts) {
    Window w;
    ASSERT_TRUE(w.CreateEx(0, WindowClass{}, "T", WS_POPUP, 0, 0, 100, 100));
    Rect outside = Rect::FromLtrb(-50, -50, 10, 20);
    w.InvalidateRect(&outside);
    Rect box;
    ASSERT_TRUE(w.GetUpdateRect(box));
    // The part left of and above the client area is dropped: (-50, -50) to (10, 20) becomes (0, 0)
    // to (10, 20).
    EXPECT_EQ(box, (Rect::FromXywh(0, 0, 10, 20)));
    Rect top = Rect::FromXywh(0, 0, 10, 10);
    w.ValidateRect(&top);
    ASSERT_TRUE(w.GetUpdateRect(box));
    // Validating rows 0 to 9 cuts them out of the pending box and leaves rows 10 to 19; a null
    // rect then validates the whole client area.
    EXPECT_EQ(box, (Rect::FromLtrb(0, 10, 10, 20)));
    w.ValidateRect(nullptr);
    EXPECT_FALSE(w.GetUpdateRect(box));
}

TEST_F(WindowTest, ResizingKeepsThePixelsThatStillFit) {
    Window w;
    ASSERT_TRUE(w.CreateEx(0, WindowClass{}, "T", WS_POPUP, 0, 0, 4, 4));
    w.GetFramebuffer().Row(1)[2] = 0x123456;
    w.SetWindowPos(ZOrder::Top, 0, 0, 8, 2, SWP_NOMOVE | SWP_NOZORDER);
    // Read again after the resize from 4x4 to 8x2. Row 1, column 2 lies inside both sizes and
    // keeps its pixel, while column 6 is new and starts at zero.
    Framebuffer fb = w.GetFramebuffer();
    EXPECT_EQ(fb.width, 8);
    EXPECT_EQ(fb.height, 2);
    EXPECT_EQ(fb.Row(1)[2], 0x123456u);
    EXPECT_EQ(fb.Row(1)[6], 0u);
}

TEST_F(WindowTest, TopmostWindowsStayAboveTheOthers) {
    Window a, b, c;
    ASSERT_TRUE(a.CreateEx(0, WindowClass{}, "a", WS_POPUP, 0, 0, 8, 8));
    ASSERT_TRUE(b.CreateEx(0, WindowClass{}, "b", WS_POPUP, 0, 0, 8, 8));
    a.SetWindowPos(ZOrder::Topmost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetTopWindow(), &a);
    ASSERT_TRUE(c.CreateEx(0, WindowClass{}, "c", WS_POPUP, 0, 0, 8, 8));
    b.BringWindowToTop();
    // Neither creating c nor raising b may pass a topmost window; raising works only among windows
    // of the same kind until a gives up its topmost state.
    EXPECT_EQ(GetTopWindow(), &a);
    a.SetWindowPos(ZOrder::NoTopmost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    c.BringWindowToTop();
    EXPECT_EQ(GetTopWindow(), &c);
}

TEST_F(WindowTest, AltF4UnhandledClosesTheWindowAndF4AloneDoesNot) {
    LogWindow w;
    ASSERT_TRUE(w.CreateEx(0, WindowClass{}, "T", WS_POPUP, 0, 0, 8, 8));
    w.ShowWindow(SW_SHOW);
    headless::Key(w, SDLK_F4, true);
    // Pumped before Alt is pressed, so that this check sees the effect of F4 alone.
    Pump();
    EXPECT_TRUE(w.IsCreated());
    headless::Key(w, SDLK_F4, false);
    headless::Key(w, SDLK_LALT, true, KMOD_LALT);
    headless::Key(w, SDLK_F4, true, KMOD_LALT);
    Pump();
    // The key press travels through two handlers: unhandled Alt+F4 becomes an SC_CLOSE system
    // command, whose default then calls OnClose. The first entry comes from showing the window.
    EXPECT_EQ(w.log, (std::vector<std::string>{"app on", "syscommand " + std::to_string(SC_CLOSE), "close"}));
    EXPECT_FALSE(w.IsCreated()); // the default close destroys it
}

TEST_F(WindowTest, ScreenSaveCanBeSwallowedAndMinimiseReachesTheDefault) {
    LogWindow w;
    ASSERT_TRUE(w.CreateEx(0, WindowClass{}, "T", WS_POPUP, 0, 0, 8, 8));
    w.ShowWindow(SW_SHOW);
    // SendMessage runs the handler before it returns, so no pump is needed. LogWindow holds this
    // command back but passes SC_MINIMIZE on to the base class, which minimises.
    SendMessage(&w, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    EXPECT_FALSE(w.IsMinimized());
    SendMessage(&w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(w.IsMinimized());
}

TEST_F(WindowTest, ActivationIsTheApplicationsAndOurMessageBoxDoesNotEndIt) {
    LogWindow w;
    ASSERT_TRUE(w.CreateEx(0, WindowClass{}, "T", WS_POPUP, 0, 0, 8, 8));
    w.SetFocus(); // hidden: no activation yet
    EXPECT_TRUE(w.log.empty());
    w.ShowWindow(SW_SHOW);
    EXPECT_EQ(w.log, (std::vector<std::string>{"app on"}));

    MessageBox(&w, "Out of memory", "Tessra", MB_OK | MB_ICONHAND);
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].text, "Out of memory");
    EXPECT_EQ(headless::MessageBoxes()[0].type, uint32_t(MB_ICONHAND));
    // Still the single entry from showing the window: the message box must not log a deactivation
    // while it is up, nor a second activation afterwards.
    EXPECT_EQ(w.log.size(), 1u);

    headless::WindowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(w.log, (std::vector<std::string>{"app on", "app off"}));
    headless::WindowEvent(w, SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(w.log.back(), "app on");
}

TEST_F(WindowTest, UnknownCursorsFallBackToTheArrowAndTheClassCursorIsShownByDefault) {
    const int known[] = {IDC_ARROW, IDC_WAIT, IDC_DRAGGABLE, IDC_DRAGGING, IDC_CLICKABLE};
    for (int id : known) {
        ASSERT_NE(LoadCursor(id), nullptr) << id;
        SetCursor(LoadCursor(id));
        EXPECT_EQ(CurrentCursorId(), id);
    }
    // An unknown id loads as null, and setting null shows the arrow. The loop above left the
    // clickable cursor set, so the arrow can only come from this fallback.
    EXPECT_EQ(LoadCursor(108), nullptr);
    SetCursor(LoadCursor(108));
    EXPECT_EQ(CurrentCursorId(), IDC_ARROW);
    for (int id : {IDC_DRAGGABLE, IDC_DRAGGING, IDC_CLICKABLE}) {
        const CursorImage* image = FindCursorImage(id);
        ASSERT_NE(image, nullptr);
        // Each row string must hold exactly one character per pixel of the image's width, or code
        // indexing by width would run past its end.
        for (int y = 0; y < image->height; ++y)
            ASSERT_EQ(std::string(image->rows[y]).size(), size_t(image->width)) << id << " row " << y;
    }

    Window w;
    ASSERT_TRUE(w.CreateEx(0, WindowClass{0, IDC_CLICKABLE, false, 1}, "T", WS_POPUP, 0, 0, 8, 8));
    w.ShowWindow(SW_SHOW);
    headless::MouseMove(w, 2, 2); // WM_SETCURSOR is sent: the default shows the class cursor
    EXPECT_EQ(CurrentCursorId(), IDC_CLICKABLE);
}

TEST_F(WindowTest, CaptureEndsWhenTheWindowGoes) {
    // Held by pointer so that the window can be destroyed in the middle of the test, while it
    // still has the capture. Both the layer's pointer and the backend's capture must be released.
    auto w = std::make_unique<Window>();
    ASSERT_TRUE(w->CreateEx(0, WindowClass{}, "T", WS_POPUP, 0, 0, 8, 8));
    SetCapture(w.get());
    EXPECT_TRUE(headless::IsCaptured());
    EXPECT_EQ(GetCapture(), w.get());
    w.reset();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(headless::IsCaptured());
}

TEST_F(WindowTest, PresentedRectsAreMergedAndClipped) {
    Window w;
    ASSERT_TRUE(w.CreateEx(0, WindowClass{}, "T", WS_POPUP, 0, 0, 100, 100));
    w.PresentRect(Rect::FromLtrb(10, 10, 20, 20));
    w.PresentRect(Rect::FromLtrb(12, 12, 15, 15)); // inside the first
    w.PresentRect(Rect::FromLtrb(90, 90, 200, 200));
    EXPECT_EQ(w.PendingPresentRects(),
              (std::vector<Rect>{Rect::FromLtrb(10, 10, 20, 20), Rect::FromLtrb(90, 90, 100, 100)}));
    // Forty one-pixel rects side by side along the top edge, on top of the two already pending.
    // Kept apart they would make 42, so the list has to merge to stay within its limit of 17.
    for (int i = 0; i < 40; ++i)
        w.PresentRect(Rect::FromLtrb(i, 0, i + 1, 1));
    EXPECT_LE(w.PendingPresentRects().size(), 17u);
    std::vector<Rect> taken;
    w.TakePresentRects(taken);
    EXPECT_TRUE(w.PendingPresentRects().empty());
}

} // namespace
} // namespace platform

namespace platform {
namespace {

// Counts paint requests without calling BeginPaint, the call that would normally clear the update
// rect.
class LazyPainter : public Window {
public:
    int paints = 0;

protected:
    void OnPaint() override { ++paints; } // never begins painting
};

TEST_F(WindowTest, APaintHandlerThatNeverBeginsPaintingIsNotAskedAgain) {
    LazyPainter w;
    ASSERT_TRUE(w.CreateEx(0, WindowClass{}, "T", WS_POPUP, 0, 0, 8, 8));
    w.ShowWindow(SW_SHOW);
    Message msg;
    // The limit of five keeps the test from looping forever if the paint message kept coming back.
    for (int i = 0; i < 5 && PeekMessage(&msg, true); ++i)
        DispatchMessage(msg);
    EXPECT_EQ(w.paints, 1);
    EXPECT_FALSE(PeekMessage(&msg, false));
}

TEST_F(WindowTest, HiddenAndMinimisedWindowsAreNotPainted) {
    Window w;
    ASSERT_TRUE(w.CreateEx(0, WindowClass{}, "T", WS_POPUP, 0, 0, 8, 8));
    w.InvalidateRect(nullptr);
    Message msg;
    // The window has a pending update here, yet no paint message is produced while it is hidden or
    // minimised.
    EXPECT_FALSE(PeekMessage(&msg, false));
    w.ShowWindow(SW_MINIMIZE);
    EXPECT_FALSE(PeekMessage(&msg, false));
    w.ShowWindow(SW_RESTORE);
    // Peeking with false leaves the message in place, so this looks at the paint without consuming
    // it.
    ASSERT_TRUE(PeekMessage(&msg, false));
    EXPECT_EQ(msg.message, uint32_t(WM_PAINT));
}

TEST_F(WindowTest, MessageOnlyWindowsTakeMessagesButNeverShow) {
    class Counter : public Window {
    public:
        int got = 0;
        intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
            if (message == WM_USER + 5)
                ++got;
            // Every message goes on to the base class, the counted one included, so default
            // handling is unchanged.
            return Window::WindowProc(message, wParam, lParam);
        }
    } w;
    WindowClass hidden;
    hidden.messageOnly = true;
    ASSERT_TRUE(w.CreateEx(0, hidden, "", WS_POPUP | WS_DISABLED, 0, 0, 0, 0));
    // Showing has no effect on a message-only window, but a posted message still reaches its
    // WindowProc.
    w.ShowWindow(SW_SHOW);
    EXPECT_FALSE(w.IsVisible());
    PostMessage(&w, WM_USER + 5, 0, 0);
    Message msg;
    while (PeekMessage(&msg, true))
        DispatchMessage(msg);
    EXPECT_EQ(w.got, 1);
}

} // namespace
} // namespace platform

namespace platform {
namespace {

// Deletes itself when closed, as a window that owns its own lifetime does.
class SelfDeleting : public Window {
public:
    explicit SelfDeleting(bool& gone) : deleted(gone) {}
    ~SelfDeleting() override { deleted = true; }
    // Refers to a flag owned by the test, which must outlive the window, so it can be read once
    // the object is gone.
    bool& deleted;

protected:
    // No member may be touched after this, and the code that called the handler must not use the
    // window again either.
    void OnClose() override { delete this; }
    void OnActivateApp(bool active) override {
        if (!active)
            delete other;
    }

public:
    Window* other = nullptr;
};

TEST_F(WindowTest, AWindowMayDeleteItselfOrAnotherWhileHandlingAMessage) {
    bool gone = false;
    // Counts are compared with this start rather than with zero, as other windows, such as a
    // static one left open, may already be in the list.
    size_t before = AllWindows().size();
    auto* w = new SelfDeleting(gone);
    ASSERT_TRUE(w->CreateEx(0, WindowClass{}, "T", WS_POPUP, 0, 0, 8, 8));
    w->ShowWindow(SW_SHOW);
    w->other = new Window;
    ASSERT_TRUE(w->other->CreateEx(0, WindowClass{}, "U", WS_POPUP, 0, 0, 8, 8));
    // Deactivation reaches w first, which deletes the window after it in the list.
    headless::WindowEvent(*w, SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(AllWindows().size(), before + 1);
    headless::WindowEvent(*w, SDL_WINDOWEVENT_CLOSE);
    // From here w dangles; only the flag and the window list may be consulted.
    EXPECT_TRUE(gone);
    EXPECT_EQ(AllWindows().size(), before);
}

} // namespace
} // namespace platform

namespace platform {
namespace {

// Built before the layer's state and destroyed after it at exit: its destruction must still work.
Window leftOpenAtExit;

// The test body only sets the stage: the window stays open with an update pending, and its
// destructor runs at process exit, after the tests have reported.
TEST_F(WindowTest, AStaticWindowLeftOpenIsDestroyedSafelyAtExit) {
    // Hidden, so that it stays out of the way of the tests that run after it in this process.
    if (!leftOpenAtExit.IsCreated()) {
        // Skipped if an earlier run in the same process, as with a repeated test, left the window
        // open.
        ASSERT_TRUE(leftOpenAtExit.CreateEx(0, WindowClass{}, "exit", WS_POPUP, 0, 0, 4, 4));
    }
    leftOpenAtExit.InvalidateRect(nullptr);
    EXPECT_FALSE(leftOpenAtExit.IsVisible());
}

} // namespace
} // namespace platform
