/*
 * Checks how tree nodes are linked, moved and destroyed, and in which order events and queries
 * travel through them. A first child's back link points to its parent and a later child's to the
 * sibling before it; the routing orders follow from that. LoggingNode writes its name into theLog
 * for each event and "~name" when destroyed, so the tests compare whole sequences. Most nodes are
 * locals or members and are taken out of their tree before they go; the DestroyChildren test uses
 * heap nodes, because there the tree deletes them.
 */
#include "stage/TreeNode.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> theLog;

// With answers set, the node reports the event as handled, which ends the routing at it.
struct LoggingNode : EventNode {
    explicit LoggingNode(std::string name, bool answers = false) : name(std::move(name)), answers(answers) {}
    ~LoggingNode() override { theLog.push_back("~" + name); }
    bool OnEvent(EventCode, intptr_t, EventNode*) override {
        theLog.push_back(name);
        return answers;
    }
    std::string name;
    bool answers;
};

// P with children attached in the order A, B, C (so C stands first), each with one child.
struct EventTree {
    EventTree() {
        // Each insertion goes in front of the earlier ones, which leaves the chain C, B, A under
        // P.
        for (LoggingNode* n : {&a, &b, &c}) {
            n->InsertAsFirstChild(&p);
        }
        a1.InsertAsFirstChild(&a);
        b1.InsertAsFirstChild(&b);
        c1.InsertAsFirstChild(&c);
        theLog.clear();
    }
    // The nodes are members, so they must leave the tree before they are destroyed one by one.
    // Some tests have detached nodes already, so Detach has to accept a node without links.
    ~EventTree() {
        for (LoggingNode* n : {&a1, &b1, &c1, &a, &b, &c}) {
            n->Detach();
        }
        theLog.clear();
    }
    // An unknown name throws from at(), so a mistyped table entry fails instead of passing
    // unnoticed.
    LoggingNode* Node(const std::string& name) {
        std::map<std::string, LoggingNode*> all{{"P", &p},   {"A", &a},   {"B", &b},  {"C", &c},
                                                {"a1", &a1}, {"b1", &b1}, {"c1", &c1}};
        return all.at(name);
    }
    LoggingNode p{"P"}, a{"A"}, b{"B"}, c{"C"}, a1{"a1"}, b1{"b1"}, c1{"c1"};
};

enum class Route { Up, FrontToBack, Down };

struct RouteCase {
    Route route;
    const char* from;
    const char* stopsAt; // "" when nobody answers
    std::vector<std::string> expected;
};

class RoutingOrderTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RoutingOrderTest, VisitsInOrderAndStopsAtTheFirstAnswer) {
    const RouteCase& tc = GetParam();
    EventTree tree;
    // An empty stopsAt leaves each node unanswering, and the route then runs to its end and
    // reports false.
    if (*tc.stopsAt) {
        tree.Node(tc.stopsAt)->answers = true;
    }
    // The base type is used on purpose: routing at this level takes plain integers for the code
    // and the data, hence the int casts.
    TreeNode* from = tree.Node(tc.from);
    bool handled = false;
    switch (tc.route) {
    case Route::Up:
        handled = from->SendUp(int(EventCode::Command), 7, 0);
        break;
    case Route::FrontToBack:
        handled = from->SendFrontToBack(int(EventCode::Tick), 7, 0);
        break;
    case Route::Down:
        handled = from->SendDown(int(EventCode::Enabled), 0, 0);
        break;
    }
    EXPECT_EQ(theLog, tc.expected);
    EXPECT_EQ(handled, *tc.stopsAt != 0);
}

// Up amounts to following the back links: from A, the last in the chain C, B, A, that gives A, B,
// C and then P. Down follows firstChild before next, which is why starting at C also reaches B and
// A.
INSTANTIATE_TEST_SUITE_P(
    Orders, RoutingOrderTest,
    ::testing::Values(
        // The node, its newer siblings up to the newest, then the parent; never a subtree.
        RouteCase{Route::Up, "A", "", {"A", "B", "C", "P"}}, RouteCase{Route::Up, "A", "C", {"A", "B", "C"}},
        RouteCase{Route::Up, "a1", "", {"a1", "A", "B", "C", "P"}}, RouteCase{Route::Up, "C", "", {"C", "P"}},
        // The oldest sibling's subtree first, each before its owner, the parent last.
        RouteCase{Route::FrontToBack, "P", "", {"a1", "A", "b1", "B", "c1", "C", "P"}},
        RouteCase{Route::FrontToBack, "P", "b1", {"a1", "A", "b1"}},
        // Pre-order from the newest sibling, including the start node's later siblings.
        RouteCase{Route::Down, "P", "", {"P", "C", "c1", "B", "b1", "A", "a1"}},
        RouteCase{Route::Down, "C", "", {"C", "c1", "B", "b1", "A", "a1"}},
        RouteCase{Route::Down, "P", "P", {"P"}}, RouteCase{Route::Down, "C", "C", {"C"}}));

TEST(TreeNodeTest, ParentOfFirstAndLaterChildren) {
    EventTree tree;
    EXPECT_EQ(tree.c.back, &tree.p);
    EXPECT_EQ(tree.c.Parent(), &tree.p);
    // A's back link is B, so Parent() has to walk past B and C before it comes to P.
    EXPECT_EQ(tree.a.Parent(), &tree.p);
    EXPECT_EQ(tree.a1.Parent(), &tree.a);
    EXPECT_EQ(tree.p.Parent(), nullptr);
}

// Detach cuts both ways: the node leaves its siblings and also gives up its children, which are
// handed back to the caller. Compare InsertAfter, which moves a node together with its children.
TEST(TreeNodeTest, DetachReturnsTheOldFirstChildCutOff) {
    EventTree tree;
    TreeNode* first = tree.b.Detach();
    EXPECT_EQ(first, &tree.b1);
    EXPECT_EQ(tree.b1.back, nullptr);
    EXPECT_EQ(tree.b.firstChild, nullptr);
    EXPECT_EQ(tree.b.back, nullptr);
    EXPECT_EQ(tree.b.next, nullptr);
    // The chain closes over the gap.
    EXPECT_EQ(tree.c.next, &tree.a);
    EXPECT_EQ(tree.a.back, &tree.c);
}

TEST(TreeNodeTest, InsertingUnderOrAfterItselfOnlyUnlinks) {
    EventTree tree;
    // The node is unlinked before the new place is looked at, and since that place is the node
    // itself, it ends up outside the tree.
    tree.b.InsertAfter(&tree.b);
    EXPECT_EQ(tree.b.back, nullptr);
    EXPECT_EQ(tree.b.firstChild, &tree.b1); // children kept
    EXPECT_EQ(tree.c.next, &tree.a);
    tree.c.InsertAsFirstChild(&tree.c);
    EXPECT_EQ(tree.c.back, nullptr);
    // C was the first child, so P must now point to the next one left, and that one's back link
    // must change from a sibling to the parent.
    EXPECT_EQ(tree.p.firstChild, &tree.a);
    EXPECT_EQ(tree.a.back, &tree.p);
}

TEST(TreeNodeTest, InsertAfterMovesANodeWithItsChildren) {
    EventTree tree;
    // The chain was C, B, A, so moving C also makes B the first child.
    tree.c.InsertAfter(&tree.a); // P: B, A, C
    EXPECT_EQ(tree.p.firstChild, &tree.b);
    EXPECT_EQ(tree.a.next, &tree.c);
    EXPECT_EQ(tree.c.back, &tree.a);
    EXPECT_EQ(tree.c.firstChild, &tree.c1);
    EXPECT_EQ(tree.c1.Parent(), &tree.c);
}

// For each node the children go first, then the later siblings, then the node. A therefore sends
// off a1, then B with b1 before it, and is itself the last.
TEST(TreeNodeTest, DestroyChildrenGoesDepthFirstLaterSiblingsFirst) {
    auto* root = new LoggingNode("R");
    LoggingNode* a = new LoggingNode("A");
    LoggingNode* b = new LoggingNode("B");
    a->InsertAsFirstChild(root);
    b->InsertAfter(a); // R: A, B
    (new LoggingNode("a1"))->InsertAsFirstChild(a);
    (new LoggingNode("b1"))->InsertAsFirstChild(b);
    theLog.clear();
    DestroyChildren(root);
    EXPECT_EQ(theLog, (std::vector<std::string>{"~a1", "~b1", "~B", "~A"}));
    EXPECT_EQ(root->firstChild, nullptr);
    // DestroyChildren spares the node it is given, so the root is deleted here; that logs "~R",
    // which must not leak into the next test.
    delete root;
    theLog.clear();
}

// Counts each question, even one it declines. With writes off it claims the answer but leaves *out
// alone, which shows what the asker had put there.
struct Answerer : QueryNode {
    Answerer(QueryCode code, intptr_t answer, bool writes) : code(code), answer(answer), writes(writes) {}
    bool Query(QueryCode asked, intptr_t, intptr_t, intptr_t* out) override {
        ++asks;
        if (asked != code) {
            return false;
        }
        if (writes) {
            *out = answer;
        }
        return true;
    }
    QueryCode code;
    intptr_t answer;
    bool writes;
    int asks = 0;
};

TEST(QueryNodeTest, AskTakesTheSendUpRoadAndPointerSizedAnswers) {
    static int videoIndex = 3;
    // The answer is an address, which would be damaged if it passed through an int on a 64-bit
    // platform.
    Answerer root(QueryCode::VideoIndex, reinterpret_cast<intptr_t>(&videoIndex), true);
    Answerer older(QueryCode::MusicOn, 0, false);
    QueryNode newer;
    QueryNode asker;
    older.InsertAsFirstChild(&root);
    newer.InsertAsFirstChild(&root); // root: newer, older
    asker.InsertAsFirstChild(&older);

    EXPECT_EQ(reinterpret_cast<int*>(asker.Ask(QueryCode::VideoIndex)), &videoIndex);
    // older lies on the way up and declines, so the question goes on to root; each is asked once.
    EXPECT_EQ(older.asks, 1);
    EXPECT_EQ(root.asks, 1);
    // An answer that writes nothing gives back the third argument.
    EXPECT_EQ(asker.Ask(QueryCode::MusicOn, 0, 42), 42);
    // Nobody answers: 0.
    EXPECT_EQ(asker.Ask(QueryCode::PlayerName, 0, 42), 0);
    // The nodes are locals, so the tree is taken apart from the leaf upwards before they go out of
    // scope.
    asker.Detach();
    newer.Detach();
    older.Detach();
}

TEST(EventNodeTest, ReportUpCarriesTheSenderAsAPointer) {
    struct Receiver : EventNode {
        bool OnEvent(EventCode code, intptr_t data, EventNode* from) override {
            got = code;
            value = data;
            sender = from;
            return true;
        }
        EventCode got{};
        intptr_t value = 0;
        EventNode* sender = nullptr;
    } parent;
    EventNode child;
    child.InsertAsFirstChild(&parent);
    static const char text[] = "4x4";
    EXPECT_TRUE(child.ReportUp(EventCode::GridSizeChanged, reinterpret_cast<intptr_t>(text)));
    EXPECT_EQ(parent.got, EventCode::GridSizeChanged);
    // Comparing const char pointers compares addresses, so this shows that the very pointer
    // arrived and not merely equal text.
    EXPECT_EQ(reinterpret_cast<const char*>(parent.value), text);
    EXPECT_EQ(parent.sender, &child);
    child.Detach();
}

} // namespace
