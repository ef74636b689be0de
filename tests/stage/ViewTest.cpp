/*
 * Tests views in a scene: sibling order, hit tests, bounds, input dispatch, redraws, focus,
 * cursors and deadlines. Most tests build LogObjects in a Scene from the fixture; events, drawing
 * and host calls land as text in theLog, which is cleared after the set-up and then compared in
 * order. Rectangles in the log read top, left, bottom, right. The last part uses a real
 * StageWindow on the headless backend and looks at pixels instead. Focus, capture, drag, cursor
 * and the redraw hooks are globals, so a test that sets them has to leave them in order.
 */
#include "stage/View.h"

#include "SceneFixture.h"
#include "framework/String.h"
#include "platform/Clock.h"
#include "platform/Cursor.h"
#include "platform/Messages.h"
#include "platform/headless/HeadlessBackend.h"
#include "stage/DisplayMode.h"
#include "stage/DrawPort.h"
#include "stage/StageWindow.h"

#include <gtest/gtest.h>

using namespace scenetest;

namespace {

// The cast holds only while each child of the parent is a LogObject.
std::vector<std::string> ChildNames(View& parent) {
    std::vector<std::string> names;
    for (View* v = parent.FirstChildView(); v; v = v->NextView()) {
        names.push_back(static_cast<LogObject*>(v)->name);
    }
    return names;
}

struct ZCase {
    std::vector<int> zs; // in the order they are attached
    std::vector<std::string> expected;
};

class ZOrderTest : public ::testing::TestWithParam<ZCase> {};

TEST_P(ZOrderTest, SiblingsStandInAscendingZAndANewcomerGoesUnderItsEquals) {
    Scene scene;
    // Declared after the scene, so the objects are destroyed before the root they hang on.
    std::vector<std::unique_ptr<LogObject>> objects;
    for (size_t i = 0; i < GetParam().zs.size(); ++i) {
        objects.push_back(std::make_unique<LogObject>(std::string(1, char('a' + i)), 0, 0, 10, 10,
                                                      &scene.root, GetParam().zs[i]));
    }
    EXPECT_EQ(ChildNames(scene.root), GetParam().expected);
    // The event tree is newest first whatever the z keys.
    EventNode* first = static_cast<EventNode*>(scene.root.Events()->firstChild);
    // Drawing order and event order are kept apart: the object attached last comes first here even
    // when its z puts it elsewhere among the views.
    EXPECT_EQ(first, static_cast<EventNode*>(objects.back().get()));
}

// In the last row a has 5 and b has 9, c with 1 goes in front of both, and d with 7 lands between
// a and b, giving c, a, d, b. With equal keys each newcomer goes before the older ones.
INSTANTIATE_TEST_SUITE_P(Keys, ZOrderTest,
                         ::testing::Values(ZCase{{1, 2, 2, 2}, {"a", "d", "c", "b"}},
                                           ZCase{{3, 1, 2}, {"b", "c", "a"}},
                                           ZCase{{0, 0, 0}, {"c", "b", "a"}},
                                           ZCase{{5, 9, 1, 7}, {"c", "a", "d", "b"}}));

// Both far edges count as inside: x 220 and y 70 hit, 221 and 71 do not. Until group clips, x 200
// hits too, although group itself ends at 140.
TEST(ViewTest, HitTestTakesTheRightAndBottomEdgesAndTheAncestorsClip) {
    Scene scene;
    LogObject group("group", 100, 50, 40, 40, &scene.root);
    LogObject inner("inner", 20, 10, 100, 10, &group); // window rect 60,120,70,220
    struct PointCase {
        Point p;
        bool hits;
    } cases[] = {{{120, 60}, true},  {{220, 70}, true},  {{221, 70}, false},
                 {{220, 71}, false}, {{119, 65}, false}, {{200, 65}, true}};
    for (const PointCase& pc : cases) {
        EXPECT_EQ(inner.HitTest(pc.p), pc.hits) << pc.p.x << "," << pc.p.y;
    }
    // From here on group's right edge at 140 limits inner as well, with the same inclusive edge.
    group.clipsChildren = true; // group: 50,100,90,140
    EXPECT_TRUE(inner.HitTest({140, 65}));
    EXPECT_FALSE(inner.HitTest({141, 65}));
    Rect clip;
    ASSERT_TRUE(inner.ClipRect(clip));
    // The clip is the ancestor's area in window coordinates; it is not cut down to inner's own
    // rectangle.
    EXPECT_EQ(clip, (Rect::FromLtrb(100, 50, 140, 90)));
}

// hidden spans x 110 to 310, and underHidden sits at 110,110 to 120,120. TreeBounds counts both,
// hence the right edge 310; VisibleBounds drops hidden and ends at 120.
TEST(ViewTest, BoundsJoinDescendantsAndLeaveHiddenOnesOut) {
    Scene scene;
    LogObject a("a", 10, 10, 10, 10, &scene.root);
    LogObject hidden("hidden", 100, 0, 200, 10, &a);
    LogObject underHidden("under", 0, 100, 10, 10, &hidden);
    hidden.shown = false;
    Rect r;
    // The hidden child's own rect is left out, its child is not.
    EXPECT_EQ(a.VisibleBounds(r), (Rect::FromLtrb(10, 10, 120, 120)));
    EXPECT_EQ(a.TreeBounds(r), (Rect::FromLtrb(10, 10, 310, 120)));
    a.clipsChildren = true;
    // A clipping view's children cannot show outside it, so its bounds shrink to its own
    // rectangle.
    EXPECT_EQ(a.TreeBounds(r), (Rect::FromLtrb(10, 10, 20, 20)));
    a.shown = false;
    // When the view asked is itself hidden the result is empty.
    EXPECT_TRUE(a.VisibleBounds(r).IsEmpty());
}

// ---- input dispatch ----

struct InputScene : Scene {
    // back and front overlap between 100 and 200, with front on top. child does not take the
    // mouse, so it logs a press and lets it go on to back. The log is cleared last, so that it
    // starts empty for each test.
    InputScene() {
        back.takesMouse = true;
        front.takesMouse = true;
        theLog.clear();
    }
    LogObject back{"back", 0, 0, 200, 200, &root, 1};
    LogObject child{"child", 10, 10, 50, 50, &back};
    LogObject front{"front", 100, 100, 200, 200, &root, 2};
};

// At 150,150 front is asked first and declines, so the press goes on to back, which takes it.
TEST(ViewInputTest, MouseDownGoesFrontToBackToTheObjectsUnderThePoint) {
    InputScene scene;
    scene.front.takesMouse = false;
    InputEvent e(0, Point{150, 150});
    EXPECT_TRUE(scene.root.OnWindowMouseDown(&e));
    // front is on top; child is not under the point; back answers.
    EXPECT_EQ(theLog, (std::vector<std::string>{"down front", "down back"}));
}

TEST(ViewInputTest, DisabledOrHiddenAncestorsKeepTheirSubtreeOutButNotOthers) {
    InputScene scene;
    scene.front.takesMouse = false;
    scene.back.takesMouse = false;
    // child itself stays enabled, and it still hears nothing, because a disabled ancestor shuts
    // out everything beneath it.
    scene.back.enabled = false;
    InputEvent e(0, Point{20, 20});
    EXPECT_FALSE(scene.root.OnWindowMouseDown(&e));
    EXPECT_EQ(theLog, std::vector<std::string>{});
    scene.back.enabled = true;
    // Hiding works like disabling, for the mouse as well as for keys, while front beside it is
    // still asked.
    scene.back.shown = false;
    InputEvent over(0, Point{150, 150});
    EXPECT_FALSE(scene.root.OnWindowMouseDown(&over));
    EXPECT_EQ(theLog, (std::vector<std::string>{"down front"}));
    KeyEvent key;
    theLog.clear();
    scene.root.OnWindowKeyDown(&key);
    EXPECT_EQ(theLog, (std::vector<std::string>{"key front"}));
}

TEST(ViewInputTest, TheCapturedObjectAloneGetsTheMovesAndTheRelease) {
    InputScene scene;
    // Makes child take the capture when it is pressed.
    scene.child.captures = true;
    InputEvent down(platform::MK_LBUTTON, Point{20, 20});
    ASSERT_TRUE(scene.root.OnWindowMouseDown(&down));
    EXPECT_EQ(theCapturedView, &scene.child);
    EXPECT_EQ(theLog.back(), "capture");
    theLog.clear();
    // This point lies outside every object and outside the root, so only the capture can bring the
    // move to child.
    InputEvent outside(0, Point{-30, 900});
    EXPECT_TRUE(scene.root.OnWindowMouseMove(&outside));
    EXPECT_EQ(theLog, (std::vector<std::string>{"move child"}));
    theLog.clear();
    InputEvent up(0, Point{-30, 900});
    EXPECT_TRUE(scene.root.OnWindowMouseUp(&up));
    EXPECT_EQ(theLog, (std::vector<std::string>{"up child"}));
    EXPECT_EQ(theCapturedView, nullptr);
    theLog.clear();
    // A release without a capture reaches nobody.
    EXPECT_FALSE(scene.root.OnWindowMouseUp(&up));
    EXPECT_EQ(theLog, std::vector<std::string>{});
}

TEST(ViewInputTest, AMoveOutsideTheRootWithoutCaptureForgetsTheCursor) {
    InputScene scene;
    // Sets a cursor that is not the default, so that forgetting it can be seen in
    // theCurrentCursorId.
    SetCursorById(107);
    // The root is 640 wide and its edge counts as inside, so 641 is the first column outside.
    InputEvent outside(0, Point{641, 10});
    EXPECT_TRUE(scene.root.OnWindowMouseMove(&outside));
    EXPECT_EQ(theLog, std::vector<std::string>{});
    EXPECT_EQ(theCurrentCursorId, 0);
    // On the edge the move goes to every usable object, without a hit test.
    InputEvent edge(0, Point{640, 480});
    scene.front.takesMouse = false;
    scene.back.takesMouse = false;
    scene.child.takesMouse = false;
    EXPECT_FALSE(scene.root.OnWindowMouseMove(&edge));
    // child comes before back because it lies on top of its parent.
    EXPECT_EQ(theLog, (std::vector<std::string>{"move front", "move child", "move back"}));
}

TEST(ViewInputTest, SetCursorShowsTheCursorOfTheObjectUnderThePointElseTheRoots) {
    InputScene scene;
    scene.front.cursorId = 107;
    scene.root.cursorId = 0;
    InputEvent over(0, Point{150, 150});
    EXPECT_TRUE(scene.root.OnWindowSetCursor(&over));
    EXPECT_EQ(platform::CurrentCursorId(), 107);
    scene.front.shown = false;
    // back covers the point as well and has to be hidden too, or the root would not be the one
    // under it.
    scene.back.shown = false;
    // The root itself is under the point and shows its own cursor.
    EXPECT_TRUE(scene.root.OnWindowSetCursor(&over));
    EXPECT_EQ(platform::CurrentCursorId(), 0);
}

TEST(ViewInputTest, DraggingMovesTheObjectInsideItsLimit) {
    InputScene scene;
    scene.front.takesMouse = false;
    // LogObject has mouse handlers of its own that write to the log; these overrides lead back to
    // the ones in View, where the dragging is done.
    struct Dragged : LogObject {
        using LogObject::LogObject;
        bool OnMouseDown(InputEvent* e) override { return View::OnMouseDown(e); }
        bool OnMouseMove(InputEvent* e) override { return View::OnMouseMove(e); }
        bool OnMouseUp(InputEvent* e) override { return View::OnMouseUp(e); }
    } piece("piece", 300, 300, 20, 20, &scene.root, 5);
    piece.draggable = true;
    piece.dragLimit = Rect::FromXywh(0, 0, 400, 400);
    InputEvent down(0, Point{305, 305});
    ASSERT_TRUE(scene.root.OnWindowMouseDown(&down));
    EXPECT_EQ(theDraggedView, &piece);
    // The piece was gripped 5 pixels in from its corner, so this point asks for left 500 and top
    // 10. The limit ends at 400 and the piece is 20 wide, so left becomes 380; top is within the
    // limit and the size does not change.
    InputEvent move(0, Point{505, 15});
    EXPECT_TRUE(scene.root.OnWindowMouseMove(&move));
    EXPECT_EQ(piece.rect, (Rect::FromLtrb(380, 10, 400, 30)));
    InputEvent up(0, Point{505, 15});
    EXPECT_TRUE(scene.root.OnWindowMouseUp(&up));
    EXPECT_EQ(theDraggedView, nullptr);
}

// ---- redraws ----

struct RedrawCase {
    const char* name;
    bool transparent;
    bool uncleCovers;
    std::vector<std::string> expected;
};

class RedrawStartTest : public ::testing::TestWithParam<RedrawCase> {};

// Redraw looks for the lowest view it has to begin with. An opaque, uncovered item can start at
// itself. A transparent one needs its parent painted beneath it first, and one covered by uncle
// starts at group, so that the drawing runs on to group's later siblings. Whatever is drawn, the
// buffer is copied to the window once, at the end.
TEST_P(RedrawStartTest, StartsAtTheRightNodeAndCopiesOnce) {
    const RedrawCase& tc = GetParam();
    Scene scene;
    LogObject group("group", 100, 100, 200, 200, &scene.root, 1);
    LogObject item("item", 10, 10, 50, 50, &group);
    // item occupies 110 to 160 both ways in the window. At left 120 uncle lies over it from
    // 120,120 on; at 400 it is well clear.
    LogObject uncle("uncle", tc.uncleCovers ? 120 : 400, 120, 50, 50, &scene.root, 2);
    item.transparent = tc.transparent;
    theLog.clear();
    item.Redraw(nullptr, nullptr, false, true);
    EXPECT_EQ(theLog, tc.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedrawStartTest,
    ::testing::Values(RedrawCase{"opaque",
                                 false,
                                 false,
                                 {"port buffer", "draw item 110,110,160,160", "copy 110,110,160,160",
                                  "close port"}},
                      RedrawCase{"transparent",
                                 true,
                                 false,
                                 {"port buffer", "draw group 110,110,160,160", "draw item 110,110,160,160",
                                  "copy 110,110,160,160", "close port"}},
                      RedrawCase{"covered",
                                 false,
                                 true,
                                 {"port buffer", "draw group 110,110,160,160", "draw item 110,110,160,160",
                                  "draw uncle 120,120,160,160", "copy 110,110,160,160", "close port"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewRedrawTest, WithoutABufferTheWindowPortDrawsAndNothingIsCopied) {
    // False gives a host without a buffer, so the drawing goes straight to the window.
    Scene scene(false);
    LogObject a("a", 0, 0, 10, 10, &scene.root);
    theLog.clear();
    scene.root.Redraw(nullptr, nullptr, false, true);
    EXPECT_EQ(theLog, (std::vector<std::string>{"port window", "draw a 0,0,10,10", "close port"}));
    // A transparent root has nothing further up to start from.
    theLog.clear();
    // Transparency normally moves the start to the parent. The root has none, so it has to start
    // at itself, and the log is the same as before.
    scene.root.transparent = true;
    scene.root.Redraw(nullptr, nullptr, false, true);
    EXPECT_EQ(theLog, (std::vector<std::string>{"port window", "draw a 0,0,10,10", "close port"}));
}

TEST(ViewRedrawTest, AClippingParentCutsItsChildrenAndAnEmptyRectDrawsNothing) {
    Scene scene;
    LogObject group("group", 0, 0, 20, 20, &scene.root);
    LogObject child("child", 10, 10, 50, 50, &group);
    group.clipsChildren = true;
    theLog.clear();
    // child reaches from 10 to 60, but group ends at 20, so both the drawing and the copy stop
    // there.
    child.Redraw(nullptr, nullptr, false, true);
    EXPECT_EQ(theLog, (std::vector<std::string>{"port buffer", "draw child 10,10,20,20", "copy 10,10,20,20",
                                                "close port"}));
    theLog.clear();
    // Width 4 but height 0: the rectangle is empty, and not even a port is opened.
    Rect empty = Rect::FromLtrb(5, 5, 9, 5);
    child.Redraw(nullptr, &empty, true, true);
    EXPECT_EQ(theLog, std::vector<std::string>{});
}

TEST(ViewRedrawTest, SetShownRedrawsOnlyOnAChangeInTheTree) {
    Scene scene;
    LogObject a("a", 0, 0, 10, 10, &scene.root);
    LogObject b("b", 5, 5, 10, 10, &scene.root, 1); // a later sibling, over a
    theLog.clear();
    // b covers 5 to 15 and the redrawn area is a's old place, 0 to 10, so b is drawn only where
    // they meet, 5 to 10, while the copy takes the whole area to wipe a out.
    a.SetShown(false, true);
    // ShownChanged goes down from a (and on to its later siblings); then the root redraws a's
    // bounds without following siblings.
    EXPECT_EQ(theLog, (std::vector<std::string>{"shown a", "shown b", "port buffer", "draw b 5,5,10,10",
                                                "copy 0,0,10,10", "close port"}));
    theLog.clear();
    a.SetShown(false, true);
    EXPECT_EQ(theLog, std::vector<std::string>{});
    // With the root hidden a cannot be seen either way, so turning it on sends no ShownChanged and
    // draws nothing.
    scene.root.shown = false;
    a.SetShown(true, true); // still hidden in the tree: nothing changes
    EXPECT_EQ(theLog, std::vector<std::string>{});
}

// The last argument forces a redraw even when the distance is zero; without it such a move does
// nothing.
TEST(ViewRedrawTest, MoveByRedrawsOldAndNewPlaces) {
    Scene scene;
    LogObject a("a", 0, 0, 10, 10, &scene.root);
    theLog.clear();
    a.MoveBy(0, 0, true, false);
    EXPECT_EQ(theLog, std::vector<std::string>{});
    a.MoveBy(0, 0, true, true); // in place
    EXPECT_EQ(LogLines("copy"), (std::vector<std::string>{"copy 0,0,10,10"}));
    theLog.clear();
    // The old place spans x 0 to 10 and the new one 5 to 15; they overlap, so one area from 0 to
    // 15 serves both.
    a.MoveBy(5, 0, true, false); // overlapping: one root redraw of both
    EXPECT_EQ(LogLines("copy"), (std::vector<std::string>{"copy 0,0,10,15"}));
    theLog.clear();
    a.MoveBy(100, 0, true, false); // apart: the old place, then the new one
    EXPECT_EQ(LogLines("copy"), (std::vector<std::string>{"copy 0,5,10,15", "copy 0,105,10,115"}));
    // The old place is redrawn without a, since the position has changed by the time anything is
    // drawn.
    EXPECT_EQ(LogLines("draw"), (std::vector<std::string>{"draw a 0,105,10,115"}));
}

// a stands at left 3, top 4, which the log writes as 4,3,14,13.
TEST(ViewRedrawTest, InvalidateAndValidateTheVisibleBoundsOnlyWhenShownInAWindow) {
    Scene scene;
    LogObject a("a", 3, 4, 10, 10, &scene.root);
    theLog.clear();
    EXPECT_TRUE(a.Invalidate());
    EXPECT_TRUE(a.Validate());
    EXPECT_TRUE(a.EraseBackground(nullptr));
    EXPECT_EQ(theLog,
              (std::vector<std::string>{"invalidate 4,3,14,13", "validate 4,3,14,13", "fill 4,3,14,13"}));
    a.shown = false;
    EXPECT_FALSE(a.Invalidate());
    // Without a parent the view has no window to turn to, so the call reports false.
    LogObject loose("loose", 0, 0, 10, 10, nullptr);
    EXPECT_FALSE(loose.Validate());
    theLog.clear();
    loose.Redraw(nullptr, nullptr, true, true); // no window, no port: nothing to draw on
    EXPECT_EQ(theLog, std::vector<std::string>{});
}

// Four hooks differ in one point each: onFar watches an object outside the redrawn area, disabled
// is switched off, and elsewhere belongs to another window. Only onA may fire.
TEST(ViewRedrawTest, RedrawHooksHearOfRedrawsOfTheirWindowOverTheirObject) {
    Scene scene;
    FakeHost otherWindow;
    LogObject a("a", 0, 0, 10, 10, &scene.root);
    LogObject far("far", 300, 300, 10, 10, &scene.root);
    // Static, so that the lambda can use it without a capture. It then lasts beyond the test,
    // hence the clear.
    static std::vector<std::string> heard;
    heard.clear();
    auto callback = [](RedrawHook& hook, DrawPort*) {
        heard.push_back(static_cast<LogObject*>(hook.object)->name);
    };
    RedrawHook onA{true, &scene.host, &a, callback};
    RedrawHook onFar{true, &scene.host, &far, callback};
    RedrawHook disabled{false, &scene.host, &a, callback};
    RedrawHook elsewhere{true, &otherWindow, &a, callback};
    theRedrawHooks = {&onA, &onFar, &disabled, &elsewhere};
    const Rect around = Rect::FromXywh(0, 0, 20, 20);
    a.Redraw(nullptr, &around, false, true);
    // The global list holds pointers to hooks on this stack frame, so it must be emptied before
    // they go.
    theRedrawHooks.clear();
    // Without this check the loop below would pass when no hook fired at all.
    ASSERT_FALSE(heard.empty());
    for (const std::string& name : heard) {
        EXPECT_EQ(name, "a");
    }
}

// ---- focus, cursors, deadlines ----

TEST(ViewTest, FocusMovesAndDestroyingAViewClearsTheGlobals) {
    Scene scene;
    // On the heap, so that it can be deleted in the middle of the test while the scene lives on.
    auto* a = new LogObject("a", 0, 0, 10, 10, &scene.root);
    LogObject b("b", 0, 0, 10, 10, &scene.root);
    // SetFocus returns whether the view already had the focus, so the first call gives false and
    // the second true.
    EXPECT_FALSE(a->SetFocus(true));
    EXPECT_TRUE(a->SetFocus(true));
    EXPECT_FALSE(b.SetFocus(true));
    EXPECT_EQ(theFocusedView, &b);
    a->SetFocus(true);
    theCapturedView = a;
    theDraggedView = a;
    // Any of the three globals left pointing at the view would dangle after this.
    delete a;
    EXPECT_EQ(theFocusedView, nullptr);
    EXPECT_EQ(theCapturedView, nullptr);
    EXPECT_EQ(theDraggedView, nullptr);
}

TEST(CursorTest, LoadsOnlyOnAChangeAndFallsBackToTheArrow) {
    SetCursorById(107);
    EXPECT_EQ(platform::CurrentCursorId(), 107);
    // The return value is the id set before the call, not the new one.
    EXPECT_EQ(SetCursorById(107), 107);
    ResetCursor();
    // The arrow is not loaded again after a reset: whatever is shown stays.
    SetCursorById(0);
    EXPECT_EQ(platform::CurrentCursorId(), 107);
    EXPECT_EQ(SetCursorById(32514), 0);
    EXPECT_EQ(platform::CurrentCursorId(), 32514);
    // A cursor that does not exist shows the arrow, not nothing.
    EXPECT_EQ(SetCursorById(555), 32514);
    EXPECT_EQ(platform::CurrentCursorId(), 0);
    // The id remembered is the one asked for, even though the arrow is on screen in its place.
    EXPECT_EQ(theCurrentCursorId, 555);
    // The current id is global, so it goes back to the arrow for the tests that follow.
    SetCursorById(0);
}

TEST(DeadlineTest, WaitsUntilDueAcrossTheWrap) {
    platform::ScopedTestClock clock;
    // 16 ticks before the 32-bit counter wraps. Adding 100 gives 0x100000054, of which 0x54
    // remains.
    platform::TestClock::SetTickCount(0xFFFFFFF0u);
    Deadline deadline(100);
    EXPECT_EQ(deadline.due, 0x54u);
    // A plain comparison of the two numbers would call this due at once, because 0xFFFFFFF0 is
    // larger than 0x54; the check has to allow for the wrap.
    EXPECT_FALSE(deadline.Reached());
    // From here each reading moves the test clock on by a millisecond, which lets Wait reach its
    // end without real time passing.
    platform::TestClock::SetReadStepMicroseconds(1000);
    deadline.Wait();
    platform::TestClock::SetReadStepMicroseconds(0);
    EXPECT_TRUE(deadline.Reached());
    // Shows that Wait stopped soon after 0x54 and did not run on.
    EXPECT_LT(platform::TickCount(), 0x100u);
}

} // namespace

// ---- through a real window ----

namespace {

// Fills exactly the rectangle it is handed, so the pixels tell which area a redraw asked for.
class Patch : public SceneObject {
public:
    Patch(View* parent, int left, int top, int size)
        : SceneObject(0x200, 100, left, top, 0, size, size, parent) {}
    void Draw(DrawPort* port, const Rect* r) override { port->DrawRect(*r, &colour, nullptr, 0, 0, 3); }
    Rgb colour{255, 0, 0};
};

class ViewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 16});
        theDisplayMode.initialised = false;
    }
    void TearDown() override { platform::headless::Reset(); }
};

// The pixels are compared in the window's framebuffer, not in the buffer behind it, so the test
// sees what was copied and not just what was drawn.
TEST_F(ViewWindowTest, AnObjectsRedrawReachesTheWindowOnlyOverItsBounds) {
    const Rect r = Rect::FromXywh(0, 0, 640, 480);
    const String title("views");
    StageWindow window(1, 0, &r, true, &title, false, false);
    window.CreateBuffers(0, nullptr, 1);
    ASSERT_NE(window.CurrentBuffer(), nullptr);
    window.ShowWindow(platform::SW_SHOW);
    window.Root().shown = true;
    // Made with new because the root destroys it along with the window.
    auto* patch = new Patch(&window.Root(), 100, 100, 50);
    window.Root().Redraw(nullptr, nullptr, false, true);
    const platform::Framebuffer before = window.GetFramebuffer();
    // The background colour is sampled rather than assumed, and kept as a value for the comparison
    // after the second redraw.
    const uint32_t outside = before.Row(10)[10] & 0xFFFFFF;
    const uint32_t red = before.Row(120)[120] & 0xFFFFFF;
    EXPECT_NE(outside, red);
    // 0x0404FC is how the blue used below would show on screen; if the background already had that
    // colour, a copy that was too large would go unseen.
    EXPECT_NE(outside, 0x0404FCu);

    // Change the buffer behind the scene's back: a redraw of the patch must not show it.
    const Rgb blue{0, 0, 255};
    // The whole buffer turns blue while the window still shows the old picture, so each pixel
    // copied from outside the patch would give itself away.
    window.CurrentBuffer()->FillRect(&r, &blue);
    patch->colour = Rgb{0, 255, 0};
    patch->Redraw(nullptr, nullptr, false, true);
    const platform::Framebuffer after = window.GetFramebuffer();
    auto at = [&](int x, int y) { return after.Row(y)[x] & 0xFFFFFF; };
    EXPECT_EQ(at(100, 100), 0x04FC04u);
    // The patch is 50 wide from 100, so 149 is its last pixel and 150 already lies outside. Hit
    // tests, by contrast, count the far edge as inside.
    EXPECT_EQ(at(149, 149), 0x04FC04u);
    EXPECT_EQ(at(99, 120), outside);
    EXPECT_EQ(at(150, 120), outside);
    EXPECT_EQ(at(120, 150), outside);
    EXPECT_EQ(at(10, 10), outside);
}

} // namespace
