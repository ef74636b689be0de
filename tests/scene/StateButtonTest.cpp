/*
 * Drives push and toggle buttons with mouse input and checks their state, the events their parent
 * hears, mouse capture and the picture on show. Most input enters through the scene's window root,
 * passes hit testing and reaches the button, which draws into the host's 15-bit buffer and reports
 * to a recording parent. Time comes from a test clock, so waits and repeats can be measured
 * exactly. A second fixture builds buttons from picture ids in a container written for the test,
 * to check sharing, fallbacks and frames.
 */
#include "scene/StateButton.h"

#include "framework/MsfFile.h"
#include "framework/String.h"
#include "graphics/ImageReader.h"
#include "platform/Clock.h"
#include "tests/scene/SceneSupport.h"
#include "tests/support/TempFolder.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace scenetest;

// Button faces: 20x20 of one value each, with a see-through 4x4 top-left corner.
PictureResource* Face(uint16_t value) {
    // The corner takes the key colour, which MakePicture makes see-through by default, so a hit
    // there misses the button.
    return MakePicture(20, 20, 1, [=](int x, int y, int) { return (x < 4 && y < 4) ? kKey555 : value; });
}

// Each state has its own value, so reading one pixel tells which face is on show. The on values
// are the off values plus 0x10.
constexpr uint16_t kOffNormal = 0x0001, kOffPressed = 0x0002, kOffHover = 0x0003, kOffDisabled = 0x0004;
constexpr uint16_t kOnNormal = 0x0011, kOnPressed = 0x0012, kOnHover = 0x0013, kOnDisabled = 0x0014;

// One step of a scenario: an action, then what must hold after it.
struct Step {
    std::string action; // in, out, corner (a see-through pixel), down, up, disable, enable
    // In the scenarios 1 is normal, 2 hover, 3 pressed with the pointer outside, 4 pressed and 6
    // disabled. A toggle that is on adds 6, so 8 is hover while on.
    int state;
    // Codes seen here: 19 press, 21 command, 22 toggled on, 23 toggled off, 28 enter and 29 leave.
    std::vector<int> events;
    bool captured;
    uint16_t shown; // the value the buffer shows at the button
};

// Supplies eight faces, buttons placed at (100, 100) and a way to run scripted steps against them.
// The clock is declared before the scene, so it is in place before the scene is built and until
// after it is destroyed.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order fixes the indices used below: normal, pressed, hover, disabled, first for off
        // (0 to 3), then for on (4 to 7).
        for (uint16_t v : {kOffNormal, kOffPressed, kOffHover, kOffDisabled, kOnNormal, kOnPressed, kOnHover,
                           kOnDisabled}) {
            faces.push_back(Face(v));
        }
    }
    void TearDown() override {
        for (PictureResource* f : faces) {
            // Gives up the fixture's own reference to each face.
            f->Release();
        }
    }

    PushButton* MakePush(View* parent) {
        PictureResource* const images[4] = {faces[0], faces[1], faces[2], faces[3]};
        return new PushButton(7, images, Point{100, 100}, 0, 0, 0, parent);
    }
    ToggleButton* MakeToggle(View* parent) {
        // Built without pictures and then given all eight at once, off faces first.
        auto* toggle = new ToggleButton(8, {}, Point{100, 100}, 0, 0, 0, parent);
        toggle->SetPictures(8, faces.data(), nullptr, true);
        return toggle;
    }

    void Act(const std::string& action, StateButton& button) {
        if (action == "in") {
            scene.Move(110, 110);
        } else if (action == "out") {
            scene.Move(300, 300);
        } else if (action == "corner") {
            // One pixel in from the button's top-left, within its rectangle but on the see-through
            // corner.
            scene.Move(101, 101);
        } else if (action == "down") {
            // Press and release are sent at (110, 110) even when the last move was elsewhere. The
            // button goes by the moves: a press with no move onto it first gives state 3, and a
            // release after "out" counts as outside despite its coordinates.
            scene.Down(110, 110);
        } else if (action == "up") {
            scene.Up(110, 110);
        } else if (action == "disable") {
            button.SetEnabled(false);
        } else if (action == "enable") {
            button.SetEnabled(true);
        } else {
            // FAIL returns from Act alone, so Run still makes its checks for the step.
            FAIL() << action;
        }
    }

    void Run(StateButton& button, const std::vector<Step>& steps) {
        int n = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE("step " + std::to_string(n++) + " " + s.action);
            Act(s.action, button);
            EXPECT_EQ(button.state, s.state);
            // Take empties the log, so each step is compared with its own events and not with
            // those of earlier steps.
            EXPECT_EQ(scene.parent->Take(), s.events);
            EXPECT_EQ(theCapturedView == &button, s.captured);
            // (110, 110) is the middle of the 20x20 button, clear of the see-through corner.
            EXPECT_EQ(Pixel15(scene.host.buffer, 110, 110), s.shown);
        }
    }

    platform::ScopedTestClock clock;
    Scene scene;
    std::vector<PictureResource*> faces;
};

TEST_F(ButtonTest, PushButtonScenarios) {
    const std::vector<std::vector<Step>> scenarios = {
        // Pressed before any move: PressedOutside, then in, then the click.
        {{"down", 3, {19}, true, kOffNormal},
         {"in", 4, {28}, true, kOffPressed},
         {"up", 2, {21}, false, kOffHover},
         {"out", 1, {29}, false, kOffNormal}},
        // Pressed twice, out and released outside: back to Normal silently.
        {{"in", 2, {28}, false, kOffHover},
         {"down", 4, {19}, true, kOffPressed},
         {"down", 4, {19}, true, kOffPressed},
         {"out", 3, {29}, true, kOffNormal},
         {"up", 1, {}, false, kOffNormal}},
        // Disabled while hovered: a disabled object gets no input, so nothing moves it until it is
        // enabled again.
        {{"in", 2, {28}, false, kOffHover},
         {"disable", 6, {29}, false, kOffDisabled},
         {"down", 6, {}, false, kOffDisabled},
         {"up", 6, {}, false, kOffDisabled},
         {"out", 6, {}, false, kOffDisabled},
         {"enable", 2, {28}, false, kOffHover},
         {"out", 1, {29}, false, kOffNormal}},
        // Hover is pixel-exact: the see-through corner is outside.
        {{"in", 2, {28}, false, kOffHover}, {"corner", 1, {29}, false, kOffNormal}},
    };
    for (const auto& steps : scenarios) {
        PushButton* button = MakePush(scene.parent);
        // Draws the normal face before the first step, since the first scenario expects to see it
        // after a press that does not change the picture.
        button->Redraw(nullptr, nullptr, true, true);
        Run(*button, steps);
        button->Dispose();
        // Starts the next scenario with no view captured, whatever a failed step left behind.
        theCapturedView = nullptr;
    }
}

TEST_F(ButtonTest, ToggleButtonScenarios) {
    // A click flips the side on release: from 4 to 8 with code 22, from 10 to 2 with code 23. In
    // the second scenario the final press comes without a move onto the button, so it goes from 7
    // to 9 and its release returns to 7 silently, still on.
    const std::vector<std::vector<Step>> scenarios = {
        {{"in", 2, {28}, false, kOffHover},
         {"down", 4, {19}, true, kOffPressed},
         {"up", 8, {22}, false, kOnHover},
         {"down", 10, {19}, true, kOnPressed},
         {"out", 9, {29}, true, kOnNormal},
         {"in", 10, {28}, true, kOnPressed},
         {"up", 2, {23}, false, kOffHover}},
        {{"in", 2, {28}, false, kOffHover},
         {"down", 4, {19}, true, kOffPressed},
         {"up", 8, {22}, false, kOnHover},
         {"disable", 12, {29}, false, kOnDisabled},
         {"enable", 8, {28}, false, kOnHover},
         {"out", 7, {29}, false, kOnNormal},
         {"down", 9, {19}, true, kOnNormal},
         {"up", 7, {}, false, kOnNormal}},
    };
    for (const auto& steps : scenarios) {
        ToggleButton* button = MakeToggle(scene.parent);
        Run(*button, steps);
        button->Dispose();
        theCapturedView = nullptr;
    }
}

TEST_F(ButtonTest, ToggleSetFromCodeWithOrWithoutNotice) {
    ToggleButton* button = MakeToggle(scene.parent);
    // The first argument is the wanted side, the second whether the parent is told. The result
    // says whether anything changed, so asking for the same side again returns false.
    EXPECT_TRUE(button->SetToggled(true, false));
    EXPECT_EQ(button->state, ButtonState::OnNormal);
    EXPECT_TRUE(button->IsOn());
    EXPECT_TRUE(scene.parent->events.empty());
    // The new face is in the buffer at once, without waiting for an input event.
    EXPECT_EQ(Pixel15(scene.host.buffer, 110, 110), kOnNormal);
    EXPECT_FALSE(button->SetToggled(true, false));

    // Hover survives the change; a click then turns it off.
    scene.Move(110, 110);
    EXPECT_EQ(button->state, ButtonState::OnHover);
    EXPECT_TRUE(button->SetToggled(false, true));
    EXPECT_EQ(button->state, ButtonState::Hover);
    EXPECT_TRUE(button->SetToggled(true, true));
    // 28 is the move onto the button; 23 and 22 are the two changes made from code with notice.
    EXPECT_EQ(scene.parent->Take(), (std::vector<int>{28, 23, 22}));
    scene.Down(110, 110);
    scene.Up(110, 110);
    EXPECT_EQ(scene.parent->Take(), (std::vector<int>{19, 23}));
    EXPECT_FALSE(button->IsOn());
}

TEST_F(ButtonTest, AClickKeepsThePressedPictureUpForItsTime) {
    PushButton* button = MakePush(scene.parent);
    uint32_t commandAt = 0;
    uint16_t shownAtCommand = 0;
    // Time and pixel are taken inside the handler because the wait happens within Up; reading them
    // after it returned would not show what held when the command arrived.
    scene.parent->onEvent = [&](EventCode code, intptr_t) {
        if (code == EventCode::Command) {
            commandAt = platform::TickCount();
            shownAtCommand = Pixel15(scene.host.buffer, 110, 110);
        }
    };
    scene.Move(110, 110);
    const uint32_t pressedAt = platform::TickCount();
    scene.Down(110, 110);
    // Of the 100 ms that the pressed picture stays up, 30 pass here, so Up has to wait out the
    // other 70 before it sends the command.
    platform::TestClock::Advance(30);
    EXPECT_EQ(Pixel15(scene.host.buffer, 110, 110), kOffPressed);
    scene.Up(110, 110);
    EXPECT_GE(platform::TickDifference(commandAt, pressedAt), 100);
    EXPECT_LE(platform::TickDifference(commandAt, pressedAt), 101);
    // The button has already gone back to its hover face when the parent hears the command.
    EXPECT_EQ(shownAtCommand, kOffHover);

    // A press reached through PressedOutside and Enter starts no wait.
    scene.Move(300, 300);
    // The pointer was last moved away, so this press begins outside, and the move after it brings
    // the button to pressed.
    scene.Down(110, 110);
    scene.Move(110, 110);
    const uint32_t before = platform::TickCount();
    scene.Up(110, 110);
    // The command carries the very tick read before the release: no time was waited.
    EXPECT_EQ(commandAt, before);
    EXPECT_EQ(button->state, ButtonState::Hover);
}

TEST_F(ButtonTest, APendingPressIsWaitedOutWhenTheButtonGoes) {
    PushButton* button = MakePush(scene.parent);
    scene.Move(110, 110);
    const uint32_t pressedAt = platform::TickCount();
    scene.Down(110, 110);
    button->Dispose();
    // Nothing here advances the clock by hand, so the 100 ms must have passed inside Dispose.
    EXPECT_GE(platform::TicksSince(pressedAt), 100);
    EXPECT_EQ(theCapturedView, nullptr);
}

TEST_F(ButtonTest, ChildrenHearTheButtonsOwnEnablingOnly) {
    PushButton* button = MakePush(scene.parent);
    auto* child = new Recorder(button, 0, 0, 2, 2);
    button->SetEnabled(false);
    // Repeating the same setting is no change and sends nothing, which is why the child hears one
    // 27 and one 26.
    button->SetEnabled(false);
    button->SetEnabled(true);
    EXPECT_EQ(child->Take(), (std::vector<int>{27, 26}));
    // Disabling the parent neither reaches the button's child nor alters the button's own state.
    scene.parent->SetEnabled(false);
    scene.parent->SetEnabled(true);
    EXPECT_TRUE(child->events.empty());
    EXPECT_EQ(button->state, ButtonState::Normal);
}

TEST_F(ButtonTest, CursorFollowsTheState) {
    PushButton* push = MakePush(scene.parent);
    // Without a parent to belong to, this toggle is deleted by the test itself at the end.
    ToggleButton* toggle = MakeToggle(nullptr);
    InputEvent e(0, Point{110, 110});
    struct Case {
        StateButton* button;
        int state;
        int cursor;
    } cases[] = {{push, 1, 0},     {push, 2, 107},    {push, 4, 107}, {push, 5, 0},
                 {toggle, 1, 107}, {toggle, 10, 107}, {toggle, 11, 0}};
    for (const Case& c : cases) {
        // The state is written directly, so OnSetCursor is checked without the input that would
        // normally lead there.
        c.button->state = c.state;
        EXPECT_TRUE(c.button->OnSetCursor(&e));
        EXPECT_EQ(theCurrentCursorId, c.cursor) << c.state;
    }
    // The current cursor is global, so it is put back for the tests that follow.
    SetCursorById(0);
    delete toggle;
}

TEST_F(ButtonTest, RepeatsWhileHeldWhenAnIntervalIsSet) {
    PushButton* button = MakePush(scene.parent);
    button->repeatDelay = 300;
    button->repeatInterval = 100;
    scene.Move(110, 110);
    const uint32_t t0 = platform::TickCount();
    scene.Down(110, 110);
    // Drops the enter and press events so that only repeats are counted from here on.
    scene.parent->Take();
    const auto tick = [&](uint32_t at) {
        // The tick time travels as the message data, counted from the press; the test clock itself
        // stands still.
        static_cast<EventNode*>(button)->HandleMessage(int(EventCode::Tick), intptr_t(t0 + at), 0);
    };
    tick(299);
    EXPECT_TRUE(scene.parent->events.empty());
    tick(300);
    // The tick at 300 meets the delay and makes 400 the next time due, so 350 sends nothing and
    // 400 sends the second repeat.
    tick(350);
    tick(400);
    EXPECT_EQ(scene.parent->Take(), (std::vector<int>{20, 20}));
    // A late tick is caught up one interval per tick.
    tick(1000);
    // After 400 the next repeat is due at 500. The tick at 1000 sends that one and moves the due
    // time to 600, so 1001 sends another at once.
    tick(1001);
    EXPECT_EQ(scene.parent->Take(), (std::vector<int>{20, 20}));
    scene.Move(300, 300);
    // With the pointer off the button no repeat is sent although it is still held; the log has
    // only the leave event, 29.
    tick(2000);
    EXPECT_EQ(scene.parent->Take(), (std::vector<int>{29}));
}

TEST_F(ButtonTest, GroupMembersTakeSetValue) {
    PushButton* button = MakePush(scene.parent);
    const auto send = [](StateButton* b, int v) {
        return static_cast<EventNode*>(b)->HandleMessage(int(EventCode::SetValue), v, 0);
    };
    // Outside a group the message is refused and the value keeps its initial -1.
    EXPECT_FALSE(send(button, 5));
    EXPECT_EQ(button->value, -1);
    button->isGroupMember = true;
    auto* child = new Recorder(button, 0, 0, 2, 2);
    EXPECT_TRUE(send(button, 5));
    EXPECT_EQ(button->value, 5);
    EXPECT_EQ(child->events, (std::vector<std::pair<int, int>>{{25, 5}}));
    // The new value is passed down to children as 25 and reported to the parent as a command, 21,
    // that carries the value.
    EXPECT_EQ(scene.parent->events, (std::vector<std::pair<int, int>>{{21, 5}}));
}

// A handler that takes the button's whole page away in the middle of its own dispatch.
TEST_F(ButtonTest, AButtonDisposedByItsOwnEventIsDeletedAfterTheDispatch) {
    struct Case {
        const char* name;
        EventCode when;
        bool hoverFirst;
    } cases[] = {{"down from hover", EventCode::ButtonDown, true},
                 {"down from normal", EventCode::ButtonDown, false},
                 {"command", EventCode::Command, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* page = new Recorder(scene.parent, 0, 0, 640, 480);
        MakePush(page);
        bool gone = false;
        // This function is stored in the page it disposes, so deleting the page on the spot would
        // destroy the function while it runs. The flag keeps later events from disposing the page
        // twice.
        page->onEvent = [&, page](EventCode code, intptr_t) {
            if (code == c.when && !gone) {
                gone = true;
                page->Dispose();
            }
        };
        // Chooses between a press from hover and a press that begins in the outside state, which
        // take different paths through the button.
        if (c.hoverFirst) {
            scene.Move(110, 110);
        }
        scene.Down(110, 110);
        // When the page went on the press, this move and the release arrive with the button gone
        // and must find nothing of it.
        scene.Move(111, 111);
        scene.Up(110, 110);
        EXPECT_TRUE(gone);
        EXPECT_EQ(theCapturedView, nullptr);
        // Deletions put off during a dispatch must be done once the outermost one ends.
        EXPECT_EQ(DispatchScope::PendingCount(), 0u);
        EXPECT_EQ(scene.parent->FirstChildView(), nullptr);
    }
}

// Buttons built from picture entries.
class ButtonEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDepth = theImageLoadDepth;
        // A process-wide setting, saved first and restored in TearDown so that other tests are not
        // affected.
        theImageLoadDepth = -1;
        for (int id : {2000, 2001, 2002, 2003}) {
            PictureWriter::Layer l;
            l.width = 8;
            l.height = 8;
            l.depth = 15;
            l.format = Rgb555;
            // Fills each picture with a byte of its own, 1 for id 2000 up to 4 for id 2003, two
            // bytes to a pixel.
            l.pixels.assign(8 * 8 * 2, uint8_t(id - 1999));
            msf.Add(uint16_t(id), TypeCode("RIX "), PictureWriter::Rix({l}));
        }
        const std::string path = folder.PathOf("buttons.msf");
        ASSERT_TRUE(msf.WriteTo(path));
        ASSERT_TRUE(theMsfFile->Open(FileSpec(String(path.c_str()))));
    }
    void TearDown() override {
        // The container is closed before the fixture's members, and with them the folder holding
        // it, are destroyed.
        theMsfFile->Close();
        theImageLoadDepth = savedDepth;
    }
    platform::ScopedTestClock clock;
    TempFolder folder;
    MsfWriter msf;
    int savedDepth = 0;
    Scene scene;
};

TEST_F(ButtonEntryTest, EqualIdsShareOnePicture) {
    // Each entry is a picture id and a frame, in the order normal, pressed, hover, disabled. Id
    // 2001 is given twice, for normal and disabled.
    PushButton button(1, {{2001, 0}, {2002, 0}, {2000, 0}, {2001, 0}}, Point{0, 0}, 0, 0, 0, nullptr);
    EXPECT_EQ(button.PictureAt(0), button.PictureAt(3));
    EXPECT_NE(button.PictureAt(0), button.PictureAt(1));
    EXPECT_NE(button.PictureAt(0), button.PictureAt(2));
    // Two entries hold it, and the picture shown a third reference.
    EXPECT_EQ(button.PictureAt(0)->Count(), 3);
    EXPECT_EQ(button.PictureAt(1)->Count(), 1);
}

TEST_F(ButtonEntryTest, MissingImagesFallBack) {
    PushButton onlyNormal(1, {{2000, 0}, {}, {}, {}}, Point{0, 0}, 0, 0, 0, nullptr);
    // Each state from 1 to 6 must show the normal picture when no other was given.
    for (int state = 1; state <= 6; ++state) {
        onlyNormal.state = state;
        onlyNormal.ShowState(false);
        EXPECT_EQ(onlyNormal.Image(), onlyNormal.PictureAt(0)) << state;
    }
    // Without the normal image the first one given stands in, so the button can be hit.
    PushButton noNormal(2, {{0, 0}, {2001, 0}, {}, {}}, Point{0, 0}, 0, 0, 0, nullptr);
    // Id 0 counts as no image, so the pressed picture 2001 is the one shown.
    ASSERT_NE(noNormal.Image(), nullptr);
    EXPECT_TRUE(noNormal.HitTest(Point{3, 3}));

    // The on side has a normal image of its own, so each side fills its gaps from its own normal
    // image and not from the other side.
    ToggleButton offAndOn(3, {{2000, 0}, {}, {}, {}, {2003, 0}, {}, {}, {}}, Point{0, 0}, 0, 0, 0, nullptr);
    const PictureResource* off = offAndOn.PictureAt(0);
    const PictureResource* on = offAndOn.PictureAt(4);
    EXPECT_NE(off, on);
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(offAndOn.PictureAt(i), off) << i;
    }
    for (int i : {5, 6, 7}) {
        EXPECT_EQ(offAndOn.PictureAt(i), on) << i;
    }
    // The on side falls back to the off side's pressed image, itself the normal one here.
    ToggleButton offOnly(4, {{2000, 0}, {2001, 0}, {}, {}, {}, {}, {}, {}}, Point{0, 0}, 0, 0, 0, nullptr);
    // With no on images at all, the on side takes index 1, the off side's pressed entry 2001, so a
    // toggle that is on still differs from one that is off.
    EXPECT_EQ(offOnly.PictureAt(4), offOnly.PictureAt(1));
    EXPECT_EQ(offOnly.PictureAt(7), offOnly.PictureAt(1));
}

TEST_F(ButtonEntryTest, FramesFollowTheState) {
    // Normal and pressed share picture 2000 and differ only in the frame, 0 against 3, so a state
    // change has to update the frame as well as the picture.
    PushButton button(1, {{2000, 0}, {2000, 3}, {}, {}}, Point{0, 0}, 0, 0, 0, nullptr);
    EXPECT_EQ(button.frameIndex, 0);
    button.state = ButtonState::Pressed;
    button.ShowState(false);
    EXPECT_EQ(button.frameIndex, 3);
}

} // namespace
