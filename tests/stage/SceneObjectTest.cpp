/*
 * Covers the life of scene objects: the ids they take, the trees they join, how events travel
 * through those trees, and how they are deleted. The tests build small trees of LogObjects and
 * compare the shared log with the exact order expected. The deletion tests turn on DispatchScope:
 * while one is open, removed objects leave their trees at once but are destroyed only when the
 * outermost scope ends. Id tests share one table for the whole process and therefore reset it
 * around each test.
 */
#include "stage/SceneObject.h"

#include "SceneFixture.h"

#include <gtest/gtest.h>

using namespace scenetest;

namespace {

class DynamicIdTest : public ::testing::Test {
protected:
    // Resetting before the test makes the first id predictable, and resetting afterwards keeps ids
    // taken here from leaking into other tests.
    void SetUp() override { ResetObjectIds(); }
    void TearDown() override { ResetObjectIds(); }
};

TEST_F(DynamicIdTest, AllIdsInUseThenOneFreedComesBackAfterTheWrap) {
    int last = 0;
    // Ids come out in rising order without gaps, so the last one is FirstDynamicObjectId +
    // DynamicObjectIdCount - 1, which is 14358.
    for (int i = 0; i < DynamicObjectIdCount; ++i) {
        last = AllocateObjectId();
        ASSERT_EQ(last, FirstDynamicObjectId + i);
    }
    EXPECT_EQ(last, 14358);
    // Exhausted: no id, and nothing outside the table is touched.
    EXPECT_EQ(AllocateObjectId(), 0);
    EXPECT_EQ(AllocateObjectId(), 0);
    // The freed id lies below the last one handed out, so the allocator has to go round to the
    // start of the range to find it. It is the only free slot, and the call after that returns 0
    // again.
    FreeObjectId(12316);
    EXPECT_EQ(AllocateObjectId(), 12316);
    EXPECT_EQ(AllocateObjectId(), 0);
}

TEST_F(DynamicIdTest, FreeingIdsThatWereNeverHandedOutChangesNothing) {
    const int a = AllocateObjectId();
    // The values include zero, a negative number and 14359, one past the last dynamic id. None may
    // disturb the slot held by a or move the next allocation.
    for (int id : {0, 100, 12288, 12310, 14359, 20000, -5}) {
        FreeObjectId(id);
    }
    EXPECT_TRUE(ObjectIdInUse(a));
    EXPECT_EQ(AllocateObjectId(), a + 1);
}

TEST_F(DynamicIdTest, AnObjectFreesOnlyTheIdItTook) {
    // Passing DynamicObjectId asks the object to allocate an id for itself, so the real number has
    // to be read back from its id field.
    auto* dynamic = new LogObject("dynamic", 0, 0, 1, 1, nullptr, 0, DynamicObjectId);
    const int taken = dynamic->id;
    EXPECT_EQ(taken, FirstDynamicObjectId);
    EXPECT_TRUE(ObjectIdInUse(taken));
    // A fixed id that happens to lie in the dynamic range is the caller's; it frees nobody's slot.
    delete new LogObject("fixed", 0, 0, 1, 1, nullptr, 0, taken);
    EXPECT_TRUE(ObjectIdInUse(taken));
    delete dynamic;
    EXPECT_FALSE(ObjectIdInUse(taken));
}

TEST(SceneObjectTest, AttachingJoinsAllThreeTrees) {
    Scene scene;
    LogObject parent("parent", 0, 0, 100, 100, &scene.root);
    LogObject older("older", 0, 0, 10, 10, &parent, 5);
    LogObject newer("newer", 0, 0, 10, 10, &parent, 1);
    EXPECT_EQ(older.ParentView(), &parent);
    // The keys are 5 for older and 1 for newer, so the lower key comes first although that object
    // was attached second.
    EXPECT_EQ(parent.FirstChildView(), &newer); // z order in the view tree
    // Newest first in the event and query trees, whatever the z keys.
    EXPECT_EQ(static_cast<EventNode&>(parent).firstChild, static_cast<EventNode*>(&newer));
    EXPECT_EQ(static_cast<QueryNode&>(parent).firstChild, static_cast<QueryNode*>(&newer));
    EXPECT_EQ(static_cast<EventNode&>(older).Parent(), static_cast<EventNode*>(&parent));
    theLog.clear();
    // The event climbs from older through its newer sibling to the parent. Each handler returns
    // false, which lets it travel on; an object that answered true would not show this full path.
    older.SendEvent(EventCode::Command);
    EXPECT_EQ(theLog, (std::vector<std::string>{"event older 21", "event newer 21", "event parent 21"}));
    EXPECT_EQ(SceneObject::FromEventNode(&older), &older);
    // The root is an event node but not a SceneObject, so the conversion gives null.
    EXPECT_EQ(SceneObject::FromEventNode(scene.root.Events()), nullptr);
}

TEST(SceneObjectTest, FindByIdSearchesTheTreeInOrder) {
    Scene scene;
    LogObject a("a", 0, 0, 10, 10, &scene.root, 1, 7);
    LogObject a1("a1", 0, 0, 10, 10, &a, 0, 8);
    LogObject b("b", 0, 0, 10, 10, &scene.root, 2, 8);
    // Both a1 and b carry id 8. The subtree of a is searched before its sibling b, so a1 is the
    // one found.
    EXPECT_EQ(scene.root.FindById(8, false), &a1);
    EXPECT_EQ(a.FindById(8, false), &a1);
    EXPECT_EQ(a1.FindById(8, true), &a1);
    EXPECT_EQ(a.FindById(9, true), nullptr);
    // A search from b stays within b and what lies below it, so a, which has id 7, is not found.
    EXPECT_EQ(b.FindById(7, false), nullptr);
}

TEST(SceneObjectTest, DragEventsGoToTheObjectUnderTheDraggedOneNotToItself) {
    Scene scene;
    LogObject target("target", 0, 0, 100, 100, &scene.root, 1, 40);
    // The dragged object covers 50 to 60 on both axes, inside the target's 0 to 100, so the target
    // lies beneath it. Its own name appears in the log only because it is the target's newer
    // sibling on the way up.
    LogObject dragged("dragged", 50, 50, 10, 10, &scene.root, 2, 41);
    theLog.clear();
    EXPECT_TRUE(dragged.OnDragStart());
    dragged.OnDragMove();
    dragged.OnDragEnd();
    // Each goes up from the target: the target, then its newer siblings, then the root.
    EXPECT_EQ(theLog, (std::vector<std::string>{"event target 12", "event dragged 12", "event target 13",
                                                "event dragged 13", "event target 14", "event dragged 14"}));
    EXPECT_TRUE(dragged.shown);
}

// ---- deletion during dispatch ----

TEST(DeferredDeletionTest, ObjectsLeaveTheirTreesAtOnceAndDieWhenTheScopeEnds) {
    Scene scene;
    auto* parent = new LogObject("parent", 0, 0, 100, 100, &scene.root);
    auto* a = new LogObject("a", 0, 0, 10, 10, parent, 1);
    new LogObject("b", 0, 0, 10, 10, parent, 2);
    new LogObject("a1", 0, 0, 10, 10, a);
    // Capture is on a and focus on its child a1, so the test covers both a direct child and a
    // deeper descendant of the view being emptied.
    theCapturedView = a;
    theFocusedView = a->FirstChildView();
    theLog.clear();
    {
        DispatchScope scope;
        DestroyChildren(static_cast<View*>(parent));
        EXPECT_EQ(parent->FirstChildView(), nullptr);
        EXPECT_EQ(static_cast<EventNode*>(parent)->firstChild, nullptr);
        EXPECT_EQ(static_cast<QueryNode*>(parent)->firstChild, nullptr);
        EXPECT_EQ(theCapturedView, nullptr);
        EXPECT_EQ(theFocusedView, nullptr);
        EXPECT_EQ(theLog, std::vector<std::string>{});
        EXPECT_EQ(a->name, "a"); // still alive
        { DispatchScope inner; }
        // Closing a nested scope destroys nothing; the objects wait for the outer one.
        EXPECT_EQ(theLog, std::vector<std::string>{});
    }
    // The child a1 dies before its parent a. LogObject logs before its base destructors run, so
    // leaving a1 to the destructor of a would have put "~a" first.
    EXPECT_EQ(theLog, (std::vector<std::string>{"~a1", "~b", "~a"}));
    EXPECT_EQ(DispatchScope::PendingCount(), 0u);
    // DestroyChildren removes only what is below parent, so parent itself is still alive and is
    // deleted here.
    delete parent;
}

TEST(DeferredDeletionTest, DisposeDeletesAtOnceOutsideDispatchAndLaterInside) {
    Scene scene;
    auto* now = new LogObject("now", 0, 0, 10, 10, &scene.root);
    auto* later = new LogObject("later", 0, 0, 10, 10, &scene.root);
    theLog.clear();
    now->Dispose();
    EXPECT_EQ(theLog, (std::vector<std::string>{"~now"}));
    {
        DispatchScope scope;
        later->Dispose();
        // The object is already out of the view and event trees, although it still waits for its
        // deletion.
        EXPECT_EQ(scene.root.FirstChildView(), nullptr);
        EXPECT_EQ(scene.root.Events()->firstChild, nullptr);
        EXPECT_EQ(DispatchScope::PendingCount(), 1u);
    }
    EXPECT_EQ(theLog, (std::vector<std::string>{"~now", "~later"}));
}

TEST(DeferredDeletionTest, AnObjectDeletedByItsOwnHandlerOutlivesTheHandler) {
    Scene scene;
    struct SelfDeleting : LogObject {
        using LogObject::LogObject;
        bool OnMouseDown(InputEvent*) override {
            theCapturedView = this;
            // Read before the children are destroyed, because that call unlinks this object from
            // its parent at once.
            View* parent = ParentView();
            DestroyChildren(parent); // the whole screen goes, this object with it
            // The new name turns up in the destructor's log line, which proves that the object was
            // still alive at this point.
            name = "still here";     // touching ourselves after it is safe
            // Destroying the children cleared the capture, so it is taken again here. The later
            // deletion must clear it a second time, or the global would point at a dead object.
            theCapturedView = this;
            return true;
        }
    };
    auto* group = new LogObject("group", 0, 0, 100, 100, &scene.root);
    new SelfDeleting("button", 0, 0, 10, 10, group);
    new LogObject("label", 20, 20, 10, 10, group);
    // The point 5,5 lies inside the button, which covers 0 to 10, and outside the label, which
    // starts at 20.
    InputEvent e(0, Point{5, 5});
    theLog.clear();
    // The test opens no DispatchScope of its own, so the delay that keeps the button alive has to
    // come from this call.
    EXPECT_TRUE(scene.root.OnWindowMouseDown(&e));
    // The capture the deleted object took is gone with it; no window capture was asked for.
    EXPECT_EQ(theCapturedView, nullptr);
    EXPECT_EQ(theLog, (std::vector<std::string>{"~still here", "~label"}));
    EXPECT_EQ(group->FirstChildView(), nullptr);
}

} // namespace
