/*
 * Exercises how a TaskGroup steps its children and who deletes a task when it finishes, leaves or
 * loses its group. Probe writes its name to theLog when stepped and "~name" when destroyed, so a
 * test can compare the log with the expected order of events. Its optional callbacks create,
 * detach or delete tasks in the middle of a pass, which is where the group's walk is most easily
 * broken. The log is shared by the tests, and the fixture clears it before each one.
 */
#include "framework/Task.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> theLog;

// A task whose step logs its name and runs an optional action, then answers `result`.
struct Probe : Task {
    // A parent given here takes the task in at once, so the tests can use a bare new and leave
    // deletion to the group.
    Probe(std::string name, TaskGroup* parent, bool active = true, bool deleteWhenDone = true,
          bool owned = true, int id = 0)
        : Task(id, active, deleteWhenDone, owned, parent), name(std::move(name)) {}
    ~Probe() override {
        theLog.push_back("~" + name);
        // Runs while the Task base is still whole, since base destructors come after this body.
        if (onDestroy) {
            onDestroy();
        }
    }
    bool Step(int counter) override {
        theLog.push_back(name);
        lastCounter = counter;
        const bool answer = result; // the action may delete this task
        if (action) {
            action();
        }
        return answer;
    }
    std::string name;
    // True asks to be stepped again; false reports the task as finished.
    bool result = true;
    int lastCounter = -1;
    std::function<void()> action;
    std::function<void()> onDestroy;
};

struct TaskTest : ::testing::Test {
    // Groups torn down at the end of a test still log deletions after its last check, so the next
    // test must start from an empty log.
    void SetUp() override { theLog.clear(); }
};

} // namespace

TEST_F(TaskTest, FinishedChildIsDeletedDetachedOrKept) {
    // The first four fields are the setup, the rest the expected outcome. A false answer takes the
    // child out of the group, but it is deleted only if deleteWhenDone and owned are both set. An
    // inactive child is not stepped, so its false answer is never seen.
    struct Case {
        bool active, deleteWhenDone, owned, stepResult;
        bool stepped, deleted, stillChild;
    };
    const Case cases[] = {
        {true, true, true, false, true, true, false},   {true, false, true, false, true, false, false},
        {true, true, false, false, true, false, false}, {true, false, false, false, true, false, false},
        {true, true, true, true, true, false, true},    {false, true, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        theLog.clear();
        TaskGroup group(1, true, true, nullptr);
        auto* probe = new Probe("p", &group, c.active, c.deleteWhenDone, c.owned);
        probe->result = c.stepResult;
        // The group answers true even when its only child has just finished.
        EXPECT_TRUE(group.Step(7));
        const bool deleted = !theLog.empty() && theLog.back() == "~p";
        EXPECT_EQ(!theLog.empty() && theLog.front() == "p", c.stepped);
        EXPECT_EQ(deleted, c.deleted);
        // Only the address is compared here; the probe's members are read below only if it was not
        // deleted.
        EXPECT_EQ(group.FirstChild() == probe, c.stillChild);
        if (!deleted) {
            EXPECT_EQ(probe->parent == &group, c.stillChild);
            if (!c.stillChild) {
                // A detached task has no parent left to delete it.
                delete probe;
            } else {
                probe->ownedByParent = true; // the group's teardown deletes it
            }
        }
    }
}

TEST_F(TaskTest, StepsInJoinOrderAndReachesTasksMadeDuringThePass) {
    TaskGroup group(1, true, true, nullptr);
    auto* a = new Probe("a", &group);
    new Probe("b", &group);
    // "late" joins at the end while the pass is still at "a", so the same pass must reach it.
    a->action = [&] {
        if (a->lastCounter == 3) {
            new Probe("late", &group);
        }
    };
    group.Step(3);
    EXPECT_EQ(theLog, (std::vector<std::string>{"a", "b", "late"}));
    EXPECT_EQ(a->lastCounter, 3);
}

TEST_F(TaskTest, InactiveChildStaysAndResumes) {
    TaskGroup group(1, true, true, nullptr);
    auto* a = new Probe("a", &group, false);
    new Probe("b", &group);
    group.Step(1);
    EXPECT_EQ(theLog, (std::vector<std::string>{"b"}));
    // SetActive returns the previous state, so the first call gives false and the second true. The
    // task kept its place ahead of "b".
    EXPECT_FALSE(a->SetActive(true));
    EXPECT_TRUE(a->SetActive(true));
    group.Step(2);
    EXPECT_EQ(theLog, (std::vector<std::string>{"b", "a", "b"}));
}

TEST_F(TaskTest, StepMayDeleteItselfOrItsNeighbours) {
    TaskGroup group(1, true, true, nullptr);
    auto* a = new Probe("a", &group);
    auto* b = new Probe("b", &group);
    auto* c = new Probe("c", &group);
    auto* d = new Probe("d", &group);
    // The walk must not rely on a next pointer taken before the step: "b" is gone when "a"
    // returns, and later "c" removes both itself and "d". Only "a" is left.
    a->action = [&] { delete b; }; // the next sibling
    c->action = [&] {
        Probe* self = c; // the closure dies with its task
        Probe* following = d;
        delete self;
        delete following;
    };
    group.Step(1);
    EXPECT_EQ(theLog, (std::vector<std::string>{"a", "~b", "c", "~c", "~d"}));
    EXPECT_EQ(group.children.Count(), 1);
}

TEST_F(TaskTest, FinishedTaskMayTakeItsSiblingWithIt) {
    TaskGroup group(1, true, true, nullptr);
    auto* a = new Probe("a", &group);
    auto* b = new Probe("b", &group);
    new Probe("c", &group);
    a->result = false;
    // The group deletes "a" because it finished, and that destructor removes the next child in
    // line. The pass still has to arrive at "c".
    a->onDestroy = [b] { delete b; };
    group.Step(1);
    EXPECT_EQ(theLog, (std::vector<std::string>{"a", "~a", "~b", "c"}));
}

TEST_F(TaskTest, StepMayDetachItself) {
    TaskGroup group(1, true, true, nullptr);
    auto* a = new Probe("a", &group);
    new Probe("b", &group);
    a->result = false; // finished, but it left on its own: the group must not delete it
    a->action = [&] { a->Detach(); };
    group.Step(1);
    EXPECT_EQ(theLog, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a->parent, nullptr);
    // The group has let go of it, so the test must delete it.
    delete a;
}

TEST_F(TaskTest, StepMayDeleteItsOwnGroup) {
    TaskGroup root(0, true, true, nullptr);
    auto* inner = new TaskGroup(5, true, true, &root);
    auto* a = new Probe("a", inner);
    new Probe("b", inner);
    new Probe("after", &root);
    // The inner group is destroyed while its own pass is running. That pass must end without
    // touching its members again, so "b" is deleted unstepped, while the root's pass carries on to
    // "after".
    a->action = [&] { delete inner; };
    root.Step(1);
    EXPECT_EQ(theLog, (std::vector<std::string>{"a", "~a", "~b", "after"}));
    EXPECT_EQ(root.children.Count(), 1);
}

TEST_F(TaskTest, FindById) {
    TaskGroup root(0, true, true, nullptr);
    auto* first = new Probe("first", &root, true, true, true, 0);
    auto* group = new TaskGroup(20, true, true, &root);
    auto* inGroup = new Probe("in", group, true, true, true, 30);
    // Shares id 30 with the task inside the group, so the result reveals the search order.
    auto* later = new Probe("later", &root, true, true, true, 30);

    // Asked of the group, id 0 finds nothing, although the root and its first child both carry it.
    // Asked of a plain task, it still matches that task.
    EXPECT_EQ(root.FindById(0), nullptr);
    EXPECT_EQ(first->FindById(0), first);
    EXPECT_EQ(root.FindById(20), group); // the root has no siblings; its children come next
    EXPECT_EQ(first->FindById(20), group);
    // Later siblings are searched before the group's own children.
    EXPECT_EQ(group->FindById(30), later);
    EXPECT_EQ(inGroup->FindById(30), inGroup);
    EXPECT_EQ(first->FindById(99), nullptr);
}

TEST_F(TaskTest, RemoveAllDeletesOwnedAndDetachesTheRest) {
    TaskGroup group(1, true, true, nullptr);
    // deleteWhenDone is false here, yet the task is deleted: in RemoveAll ownership alone decides.
    new Probe("owned", &group, true, false, true);
    // Lives on the stack, so the group must never delete it.
    Probe stranger("stranger", &group, true, true, false);
    group.RemoveAll();
    EXPECT_EQ(theLog, (std::vector<std::string>{"~owned"}));
    EXPECT_EQ(group.FirstChild(), nullptr);
    EXPECT_EQ(stranger.parent, nullptr);
}

TEST_F(TaskTest, DestroyingANonEmptyGroupLeavesUnownedTasksIntact) {
    auto* stranger = new Probe("stranger", nullptr, true, true, false);
    {
        TaskGroup group(1, true, true, nullptr);
        new Probe("owned", &group);
        // This stranger never had a parent. Deleting it first puts "~stranger" ahead of "~owned";
        // its replacement is the one that joins the group and outlives it.
        delete stranger;
        stranger = new Probe("stranger", &group, true, true, false);
    }
    EXPECT_EQ(theLog, (std::vector<std::string>{"~stranger", "~owned"}));
    EXPECT_EQ(stranger->parent, nullptr);
    // A link left set would point into the destroyed group's list.
    EXPECT_EQ(stranger->link.next, nullptr);
    delete stranger;
}

TEST_F(TaskTest, RootGroupClearsGlobalWhenDestroyed) {
    {
        TaskGroup root(0, true, true, nullptr);
        // The test sets the global by hand; the group's destructor is expected to reset it.
        theRootTasks = &root;
        auto* task = new Probe("t", theRootTasks);
        EXPECT_EQ(task->parent, &root);
    }
    EXPECT_EQ(theRootTasks, nullptr);
    Probe orphan("orphan", theRootTasks);
    EXPECT_EQ(orphan.parent, nullptr);
}
