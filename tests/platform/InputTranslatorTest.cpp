/*
 * Feeds hand-built SDL events to the input translator and compares the window messages that come
 * out, without a display. The fixture opens one window on the headless backend, stamps its id on
 * the events it builds, and flattens the resulting actions into rows that compare field by field.
 * The translator lives as long as one test, so held buttons and modifiers carry over from event to
 * event; several tests depend on that order, and the key table resets it between cases. Cursor
 * queries are left out of the rows and have a test of their own.
 */
#include "platform/InputTranslator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/headless/HeadlessBackend.h"

namespace platform {
namespace {

// A flattened action whose fields are plain numbers, so that expected results fit in one braced
// line of a table.
struct Out {
    InputAction::Kind kind;
    uint32_t message;
    uintptr_t wParam;
    int32_t x; // point of mouse messages; flags (KF_*) of key messages
    int32_t y;
};

class InputTranslatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        // The window stands at 100,50, yet the tests expect points back exactly as the event gave
        // them: event coordinates already count from the window's own corner. The size 640 by 480
        // sets the last inside point, 639,479.
        ASSERT_TRUE(window.CreateEx(0, WindowClass{}, "Input", WS_POPUP, 100, 50, 640, 480));
        window.ShowWindow(SW_SHOW);
    }
    void TearDown() override { headless::Reset(); }

    SDL_Event Button(uint32_t type, uint8_t button, int x, int y) {
        SDL_Event e{};
        e.type = type;
        // The id ties the event to the fixture's window; the helpers below set it for the same
        // reason.
        e.button.windowID = window.nativeId;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    SDL_Event Motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window.nativeId;
        e.motion.x = x;
        e.motion.y = y;
        return e;
    }
    SDL_Event KeyEvent(bool down, SDL_Keycode key, uint16_t mod,
                       SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window.nativeId;
        e.key.keysym.sym = key;
        // Without an explicit scancode, one is looked up from the keycode, so that both halves of
        // the keysym agree as they would in a real event.
        e.key.keysym.scancode = scancode != SDL_SCANCODE_UNKNOWN ? scancode : SDL_GetScancodeFromKey(key);
        e.key.keysym.mod = mod;
        return e;
    }
    SDL_Event TextEvent(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window.nativeId;
        // The event holds its text in a fixed array; the copy is cut to fit and stays terminated.
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        return e;
    }

    // The queued and sent messages of one event, as comparable rows.
    std::vector<Out> Translate(const SDL_Event& e) {
        std::vector<InputAction> actions;
        translator.Translate(e, actions);
        std::vector<Out> out;
        for (const InputAction& a : actions) {
            const Message& m = a.msg;
            // Both range checks lean on the Windows numbering, where the mouse messages from move
            // to right-up are consecutive, as are the key and character messages.
            bool mouse = m.message >= WM_MOUSEMOVE && m.message <= WM_RBUTTONUP;
            bool key = m.message >= WM_KEYDOWN && m.message <= WM_SYSCHAR;
            if (m.message == WM_SETCURSOR)
                continue; // checked on its own
            // The mask keeps the high byte, where the KF_* flags sit, and drops the scan code in
            // the low byte, so expected rows need not name scan codes. WM_CHAR falls in the key
            // range too, so its flags are compared as well.
            out.push_back({a.kind, m.message, m.wParam,
                           mouse ? PointParamX(m.lParam)
                           : key ? int32_t(KeyParamFlags(m.lParam) & 0xFF00)
                                 : 0,
                           mouse ? PointParamY(m.lParam) : 0});
        }
        return out;
    }

    void Expect(const std::vector<Out>& got, const std::vector<Out>& want, const std::string& what) {
        // A fatal assertion leaves just this helper, which keeps the loop from indexing past the
        // shorter list; the calling test goes on with its next step.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, want[i].kind) << what << " #" << i;
            EXPECT_EQ(got[i].message, want[i].message) << what << " #" << i;
            EXPECT_EQ(got[i].wParam, want[i].wParam) << what << " #" << i;
            EXPECT_EQ(got[i].x, want[i].x) << what << " #" << i;
            EXPECT_EQ(got[i].y, want[i].y) << what << " #" << i;
        }
    }

    Window window;
    InputTranslator translator;
};

// Short names keep the expected rows readable: Q for messages that are queued, S for those sent
// directly.
constexpr auto Q = InputAction::Queue;
constexpr auto S = InputAction::Send;

TEST_F(InputTranslatorTest, MouseButtonsGiveTheMaskHeldAfterTheEventAndMiddleOnlyCounts) {
    struct Step {
        SDL_Event event;
        std::vector<Out> want;
        const char* what;
    };
    // One continuous sequence, so the order matters. The middle press gives no record but is
    // remembered: the next move reports MK_RBUTTON | MK_MBUTTON, and releasing the right button
    // then leaves MK_MBUTTON. A press includes its own button in the mask, a release no longer
    // does.
    const Step steps[] = {
        {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20),
         {{Q, WM_RBUTTONDOWN, MK_RBUTTON, 10, 20}},
         "right down"},
        {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 11, 20), {}, "middle down gives nothing"},
        {Motion(12, 21), {{Q, WM_MOUSEMOVE, MK_RBUTTON | MK_MBUTTON, 12, 21}}, "move holds both"},
        {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 12, 21),
         {{Q, WM_RBUTTONUP, MK_MBUTTON, 12, 21}},
         "right up"},
        {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 12, 21), {}, "middle up gives nothing"},
        {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 0),
         {{Q, WM_LBUTTONDOWN, MK_LBUTTON, 0, 0}},
         "left down"},
        {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 639, 479),
         {{Q, WM_LBUTTONUP, 0, 639, 479}},
         "left up at the corner"},
        {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 5, 5), {}, "extra buttons dropped"},
    };
    for (const Step& s : steps)
        Expect(Translate(s.event), s.want, s.what);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = window.nativeId;
    wheel.wheel.y = 1;
    Expect(Translate(wheel), {}, "wheel dropped");
}

TEST_F(InputTranslatorTest, MouseRecordsCarryControlAndShiftButNotAlt) {
    // An SDL mouse button event has no modifier field, so the state has to come from this earlier
    // key event. Its own messages are of no interest here. Alt is held as well and must not add a
    // bit to the mask.
    Translate(KeyEvent(true, SDLK_LSHIFT, KMOD_LSHIFT | KMOD_LCTRL | KMOD_LALT));
    Expect(Translate(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 4)),
           {{Q, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT | MK_CONTROL, 3, 4}}, "modifiers");
}

TEST_F(InputTranslatorTest, PointsOutsideTheWindowArriveOnlyWhileCapturedAndAreSigned) {
    Expect(Translate(Motion(-5, -7)), {}, "outside, not captured");
    // With a width of 640 the inside columns are 0 to 639, so 640 is the first one outside.
    Expect(Translate(Motion(640, 10)), {}, "right edge is outside");
    SetCapture(&window);
    // The same point that gave nothing above now arrives, and keeps its negative sign through the
    // packing into lParam.
    Expect(Translate(Motion(-5, -7)), {{Q, WM_MOUSEMOVE, 0, -5, -7}}, "captured, negative");
    Expect(Translate(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 900, 700)), {{Q, WM_LBUTTONUP, 0, 900, 700}},
           "captured release past the edge");
    ReleaseCapture();
}

TEST_F(InputTranslatorTest, MovesInsideAskTheWindowForItsCursorFirst) {
    std::vector<InputAction> actions;
    translator.Translate(Motion(7, 8), actions);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].kind, S);
    EXPECT_EQ(actions[0].msg.message, static_cast<uint32_t>(WM_SETCURSOR));
    // The high word of WM_SETCURSOR's lParam names the mouse message that caused the query, as on
    // Windows.
    EXPECT_EQ(actions[0].msg.lParam >> 16, WM_MOUSEMOVE);
    EXPECT_EQ(actions[1].msg.message, static_cast<uint32_t>(WM_MOUSEMOVE));
}

TEST_F(InputTranslatorTest, KeysGiveWindowsCodesAndControlCharactersAreMadeFromKeys) {
    struct Case {
        SDL_Event event;
        std::vector<Out> want;
        const char* what;
    };
    // Keys that type a printable character give no WM_CHAR here, because SDL reports that
    // character in a separate text event. Control characters are made from the key itself: Ctrl+C
    // gives 3 since C is the third letter, and Ctrl+Z gives 26. A key release carries KF_REPEAT
    // next to KF_UP, because on Windows that bit says the key was down before.
    const Case cases[] = {
        {KeyEvent(true, SDLK_a, 0), {{Q, WM_KEYDOWN, 'A', 0, 0}}, "letter: the character comes as text"},
        {KeyEvent(false, SDLK_a, 0), {{Q, WM_KEYUP, 'A', int32_t(KF_UP | KF_REPEAT), 0}}, "letter up"},
        {KeyEvent(true, SDLK_BACKSPACE, 0),
         {{Q, WM_KEYDOWN, VK_BACK, 0, 0}, {Q, WM_CHAR, 8, 0, 0}},
         "backspace"},
        {KeyEvent(true, SDLK_TAB, KMOD_LSHIFT),
         {{Q, WM_KEYDOWN, VK_TAB, 0, 0}, {Q, WM_CHAR, 9, 0, 0}},
         "tab"},
        {KeyEvent(true, SDLK_RETURN, 0), {{Q, WM_KEYDOWN, VK_RETURN, 0, 0}, {Q, WM_CHAR, 13, 0, 0}}, "enter"},
        {KeyEvent(true, SDLK_KP_ENTER, 0),
         {{Q, WM_KEYDOWN, VK_RETURN, 0, 0}, {Q, WM_CHAR, 13, 0, 0}},
         "pad enter"},
        {KeyEvent(true, SDLK_ESCAPE, 0),
         {{Q, WM_KEYDOWN, VK_ESCAPE, 0, 0}, {Q, WM_CHAR, 27, 0, 0}},
         "escape"},
        {KeyEvent(true, SDLK_c, KMOD_LCTRL), {{Q, WM_KEYDOWN, 'C', 0, 0}, {Q, WM_CHAR, 3, 0, 0}}, "ctrl+c"},
        {KeyEvent(true, SDLK_z, KMOD_RCTRL), {{Q, WM_KEYDOWN, 'Z', 0, 0}, {Q, WM_CHAR, 26, 0, 0}}, "ctrl+z"},
        {KeyEvent(true, SDLK_F4, KMOD_LALT), {{Q, WM_SYSKEYDOWN, VK_F4, int32_t(KF_ALTDOWN), 0}}, "alt+f4"},
        {KeyEvent(true, SDLK_BACKSPACE, KMOD_LALT),
         {{Q, WM_SYSKEYDOWN, VK_BACK, int32_t(KF_ALTDOWN), 0}},
         "nothing typed with alt"},
        {KeyEvent(true, SDLK_F10, 0), {{Q, WM_SYSKEYDOWN, VK_F10, 0, 0}}, "f10 is a system key"},
        {KeyEvent(true, SDLK_LEFT, 0), {{Q, WM_KEYDOWN, VK_LEFT, int32_t(KF_EXTENDED), 0}}, "arrow"},
        {KeyEvent(true, SDLK_DELETE, 0), {{Q, WM_KEYDOWN, VK_DELETE, int32_t(KF_EXTENDED), 0}}, "delete"},
        {KeyEvent(true, SDLK_END, 0), {{Q, WM_KEYDOWN, VK_END, int32_t(KF_EXTENDED), 0}}, "end"},
        {KeyEvent(true, SDLK_7, 0), {{Q, WM_KEYDOWN, '7', 0, 0}}, "digit"},
        {KeyEvent(true, SDLK_SEMICOLON, 0), {{Q, WM_KEYDOWN, VK_OEM_1, 0, 0}}, "punctuation"},
        {KeyEvent(true, SDLK_KP_3, 0), {{Q, WM_KEYDOWN, VK_NUMPAD0 + 3, 0, 0}}, "keypad digit"},
        {KeyEvent(true, SDLK_LSHIFT, KMOD_LSHIFT), {{Q, WM_KEYDOWN, VK_SHIFT, 0, 0}}, "shift"},
    };
    for (const Case& c : cases) {
        // Unlike the mouse steps, these cases are independent; the reset keeps keys still down in
        // one case from affecting the next.
        translator.Reset();
        Expect(Translate(c.event), c.want, c.what);
    }
}

TEST_F(InputTranslatorTest, TextBecomesCp1252CharactersWithVirtualKeyZero) {
    struct Case {
        const char* utf8;
        std::vector<uintptr_t> chars;
    };
    // The bytes E2 82 AC are U+20AC, which Windows-1252 stores as 0x80, so three bytes give one
    // message. The literal with the unmappable character is split in two because a "b" directly
    // after \xA5 would be read as another hex digit of the escape.
    const Case cases[] = {
        {"a", {'a'}},
        {"%", {'%'}},             // would be VK_LEFT if it carried a key code
        {"\xC3\xA9", {0xE9}},     // é
        {"\xE2\x82\xAC", {0x80}}, // €
        {"\xE2\x80\xA2", {0x95}}, // bullet
        {"a\xE6\x97\xA5"
         "b",
         {'a', 'b'}}, // an unmappable character is dropped
        {"\xFF", {}}, // malformed
    };
    for (const Case& c : cases) {
        std::vector<Out> got = Translate(TextEvent(c.utf8));
        ASSERT_EQ(got.size(), c.chars.size()) << c.utf8;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].message, static_cast<uint32_t>(WM_CHAR));
            EXPECT_EQ(got[i].wParam, c.chars[i]) << c.utf8;
        }
    }
}

TEST_F(InputTranslatorTest, TextIsDroppedWhileAltOrControlIsHeld) {
    // Text events carry no modifiers, so the drop depends on key events translated earlier. Each
    // release passes a modifier state of 0, and the last check shows that text flows again
    // afterwards.
    Translate(KeyEvent(true, SDLK_LALT, KMOD_LALT));
    Expect(Translate(TextEvent("x")), {}, "alt");
    Translate(KeyEvent(false, SDLK_LALT, 0));
    Translate(KeyEvent(true, SDLK_LCTRL, KMOD_LCTRL));
    Expect(Translate(TextEvent("x")), {}, "control");
    Translate(KeyEvent(false, SDLK_LCTRL, 0));
    Expect(Translate(TextEvent("x")), {{Q, WM_CHAR, 'x', 0, 0}}, "released");
}

TEST_F(InputTranslatorTest, KeyRecordsCarryTheModifiersOfTheirMoment) {
    std::vector<InputAction> actions;
    // Both events are translated before either record is looked at, and the second call appends to
    // the list. The first record must still show Shift although it has been released by then, so
    // the state has to be stored per message.
    translator.Translate(KeyEvent(true, SDLK_a, KMOD_LSHIFT), actions);
    translator.Translate(KeyEvent(false, SDLK_LSHIFT, 0), actions);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].msg.keyState & KS_SHIFT, KS_SHIFT);
    EXPECT_EQ(actions[1].msg.keyState & KS_SHIFT, 0u);
}

TEST_F(InputTranslatorTest, CloseBoxAndQuitBecomeClose) {
    // The close box goes through WM_SYSCOMMAND as on Windows, while SDL_QUIT, which names no
    // window, gives WM_CLOSE directly.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = window.nativeId;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    Expect(Translate(close), {{S, WM_SYSCOMMAND, SC_CLOSE, 0, 0}}, "close box");
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Expect(Translate(quit), {{S, WM_CLOSE, 0, 0, 0}}, "quit");
}

TEST_F(InputTranslatorTest, DisabledWindowGetsNoInput) {
    window.EnableWindow(false);
    // The point 3,3 is inside the window, so being disabled is what drops the click, not its
    // position.
    Expect(Translate(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 3)), {}, "mouse");
    Expect(Translate(KeyEvent(true, SDLK_a, 0)), {}, "key");
    Expect(Translate(TextEvent("a")), {}, "text");
}

} // namespace
} // namespace platform
