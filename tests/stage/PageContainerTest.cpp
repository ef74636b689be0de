/*
 * Checks how a container opens, switches, keeps and closes pages, mostly by the order in which
 * things happen. The page classes append a line to theLog in their overridden methods, and the
 * tests compare PageLog, the filtered log, with an exact sequence. The fixture swaps in its own
 * class registry, fills it with factories for these pages and then builds a Scene whose root is
 * the container under test. Tests clear the log after their preparations, so the expected lines
 * cover just the step being checked.
 */
#include "stage/PageContainer.h"

#include "SceneFixture.h"
#include "stage/ClassRegistry.h"
#include "stage/Page.h"

#include <gtest/gtest.h>

using namespace scenetest;

namespace {

// The scene's own lines, without the window's ports and copies.
std::vector<std::string> PageLog() {
    std::vector<std::string> lines;
    for (const std::string& line : theLog) {
        const bool windowLine = line.rfind("port ", 0) == 0 || line.rfind("copy ", 0) == 0 ||
                                line == "close port" || line.rfind("draw ", 0) == 0 ||
                                line.rfind("shown ", 0) == 0 ||
                                (line.rfind("validate ", 0) == 0 && isdigit(line[9]));
        if (!windowLine) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A screen that logs its life and builds one object.
class LogPage : public Page {
public:
    explicit LogPage(std::string name) : name(std::move(name)) {}
    ~LogPage() override { theLog.push_back("~" + name); }

    void Build() override {
        theLog.push_back("build " + name);
        content = new LogObject(name + ".item", 0, 0, 50, 50, CurrentPageParent());
    }
    // The item belongs to the page's view tree and is deleted with the children, so the pointer is
    // cleared to keep it from dangling. The page itself lives on and Build may run again.
    void DestroyContents() override {
        theLog.push_back("destroy " + name);
        DestroyChildren(static_cast<View*>(this));
        content = nullptr;
    }
    void OnClose() override { theLog.push_back("close " + name); }
    void SetShown(bool on, bool redraw) override {
        theLog.push_back("show " + name + (on ? " on" : " off"));
        Page::SetShown(on, redraw);
    }
    // Calls that bring a port pass through unlogged, so painting done with a port adds no lines to
    // the expected sequences.
    void Redraw(DrawPort* port, const Rect* r, bool withFollowing, bool clip) override {
        if (!port) {
            theLog.push_back("redraw " + name);
        }
        Page::Redraw(port, r, withFollowing, clip);
    }
    bool Validate() override {
        theLog.push_back("validate " + name);
        return Page::Validate();
    }
    bool OnEvent(EventCode code, intptr_t, EventNode*) override;

    std::string name;
    LogObject* content = nullptr;
};

constexpr int ClassA = 2048;
constexpr int ClassB = 2049;
constexpr int ClassKeep = 2050;
constexpr int ClassNotAPage = 2051;
constexpr int ClassNested = 2052;
constexpr int PageA = 8192;
constexpr int PageB = 8197;

// Set by the fixture while a scene exists; LogPage::OnEvent opens no page when it is null.
PageContainer* theContainer = nullptr;

// Opening ClassB closes this very page, yet the handler goes on to change its name. That works
// only because deletion waits until the press has been handled; the renamed "~A(switched)" in the
// log proves the page was still there.
bool LogPage::OnEvent(EventCode code, intptr_t, EventNode*) {
    theLog.push_back("event " + name);
    // A screen that moves on from a button, as the game's screens do.
    if (code == EventCode::ButtonDown && theContainer) {
        theContainer->OpenPage(ClassB, PageB, true);
        name += "(switched)";
        return true;
    }
    return false;
}

struct PageA_ : LogPage {
    PageA_() : LogPage("A") {}
};
struct PageB_ : LogPage {
    PageB_() : LogPage("B") {}
};
struct KeepPage : LogPage {
    KeepPage() : LogPage("K") { keepAlive = true; }
};
// Builds a whole page between two objects of its own, so that "after" shows whether the parent for
// new objects returns to the outer page once the inner build is done.
struct NestedPage : LogPage {
    NestedPage() : LogPage("N") {}
    void Build() override {
        before = new LogObject("before", 0, 0, 1, 1, CurrentPageParent());
        // No parent is given, so the inner page goes to the page being built.
        inner = CreatePage(ClassA, 9000, nullptr, false);
        after = new LogObject("after", 0, 0, 1, 1, CurrentPageParent());
        theLog.clear();
    }
    View* before = nullptr;
    Page* inner = nullptr;
    View* after = nullptr;
};

class PageContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = ClassRegistry::Exchange(&registry, true);
        // The first entry names std::pair so that the list's type can be deduced; the other braces
        // convert to it.
        for (auto [id, factory] : {std::pair{ClassA, &ConstructObject<PageA_>},
                                   {ClassB, &ConstructObject<PageB_>},
                                   {ClassKeep, &ConstructObject<KeepPage>},
                                   {ClassNotAPage, &ConstructObject<LogObjectMaker>},
                                   {ClassNested, &ConstructObject<NestedPage>}}) {
            // The records are not passed to the registry explicitly, so the exchange above has to
            // come first for them to end up in this one.
            records.push_back(
                std::make_unique<ClassRecord>(id, 0, nullptr, nullptr, factory, nullptr, nullptr));
        }
        scene = std::make_unique<Scene>();
        theContainer = &scene->root;
        theLog.clear();
    }
    void TearDown() override {
        // Destroying the scene closes its pages, which still log, so the test registry stays in
        // place until then and the log is cleared last.
        scene.reset();
        theContainer = nullptr;
        ClassRegistry::Exchange(previous, true);
        theLog.clear();
    }

    // A view that is no Page, for the factory that makes the wrong kind of object. SetUp can name
    // it before this point because member function bodies see the whole class.
    struct LogObjectMaker : LogObject {
        LogObjectMaker() : LogObject("stray", 0, 0, 1, 1, nullptr) {}
    };

    PageContainer& Root() { return scene->root; }

    ClassRegistry registry;
    ClassRegistry* previous = nullptr;
    std::vector<std::unique_ptr<ClassRecord>> records;
    std::unique_ptr<Scene> scene;
};

TEST_F(PageContainerTest, OpeningAPageBuildsShowsDrawsAndValidatesIt) {
    Page* a = Root().OpenPage(ClassA, PageA, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, PageA);
    EXPECT_EQ(a->classId, ClassA);
    EXPECT_EQ(Root().activePage, a);
    EXPECT_EQ(a->ParentView(), &Root());
    EXPECT_EQ(static_cast<LogPage*>(a)->content->ParentView(), a);
    EXPECT_EQ(PageLog(), (std::vector<std::string>{"build A", "show A on", "redraw A", "validate A"}));
    EXPECT_EQ(theCurrentCursorId, 0); // the wait cursor is taken back
    theLog.clear();
    // The active page again: nothing is built.
    EXPECT_EQ(Root().OpenPage(ClassA, PageA, true), a);
    EXPECT_EQ(PageLog(), (std::vector<std::string>{"show A on", "redraw A", "validate A"}));
}

TEST_F(PageContainerTest, ANewPageEmptiesTheOldOneFirstAndClosesItAfterward) {
    Root().OpenPage(ClassA, PageA, true);
    theLog.clear();
    Page* b = Root().OpenPage(ClassB, PageB, true);
    ASSERT_NE(b, nullptr);
    // The old page gives up its contents before the new one is built, but is closed only after
    // that build succeeded, so a failed open still has a page to return to.
    EXPECT_EQ(PageLog(), (std::vector<std::string>{"show A off", "destroy A", "~A.item", "build B", "close A",
                                                   "~A", "show B on", "redraw B", "validate B"}));
    EXPECT_EQ(Root().FindPage(PageA), nullptr);
    EXPECT_EQ(Root().activePage, b);
}

TEST_F(PageContainerTest, AKeepAlivePageIsReleasedAndBuiltAgainOnActivation) {
    Root().OpenPage(ClassKeep, PageA, true);
    Root().OpenPage(ClassB, PageB, true);
    Page* k = Root().FindPage(PageA);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->contentsReleased);
    theLog.clear();
    // Unlike OpenPage, activation closes B completely before K is built again. K was never closed,
    // so its Page object is the one created at first and just its contents are new.
    Root().ActivatePage(PageA, true);
    EXPECT_EQ(PageLog(), (std::vector<std::string>{"destroy B", "~B.item", "close B", "~B", "build K",
                                                   "show K on", "redraw K", "validate K"}));
}

TEST_F(PageContainerTest, AFailedOpenShowsTheOldPageAgain) {
    Page* a = Root().OpenPage(ClassA, PageA, true);
    theLog.clear();
    // The old contents are already gone when the class lookup fails, so A is built a second time;
    // the Page object stays the same.
    EXPECT_EQ(Root().OpenPage(4000, PageB, true), nullptr); // not registered
    EXPECT_EQ(Root().activePage, a);
    EXPECT_TRUE(a->IsShownInTree());
    EXPECT_FALSE(a->contentsReleased);
    EXPECT_EQ(PageLog(), (std::vector<std::string>{"show A off", "destroy A", "~A.item", "build A",
                                                   "show A on", "redraw A", "validate A"}));
    theLog.clear();
    // A class that makes something other than a page: it is deleted, nothing opens.
    EXPECT_EQ(Root().OpenPage(ClassNotAPage, PageB, true), nullptr);
    EXPECT_EQ(LogLines("~stray"), (std::vector<std::string>{"~stray"}));
    EXPECT_EQ(Root().activePage, a);
    EXPECT_EQ(theCurrentCursorId, 0);
}

TEST_F(PageContainerTest, PagesAreFoundAmongTheDirectChildrenOnly) {
    Page* a = Root().OpenPage(ClassA, PageA, true);
    // Carries the id PageB but is a grandchild of the root and not a Page. The calls below must
    // neither find nor close it, and the root's own id must not match either.
    auto* lookalike = new LogObject("lookalike", 0, 0, 1, 1, a, 0, PageB);
    theLog.clear();
    EXPECT_EQ(Root().FindPage(PageB), nullptr);
    Root().ClosePage(PageB);
    Root().ActivatePage(PageB, true);
    Root().ClosePage(Root().id);
    EXPECT_EQ(PageLog(), std::vector<std::string>{});
    EXPECT_EQ(lookalike->ParentView(), a);
}

TEST_F(PageContainerTest, ObjectsOfANestedBuildLandOnThePageBeingBuilt) {
    auto* outer = static_cast<NestedPage*>(Root().OpenPage(ClassNested, PageA, true));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->before->ParentView(), outer);
    EXPECT_EQ(outer->after->ParentView(), outer);
    ASSERT_NE(outer->inner, nullptr);
    EXPECT_EQ(outer->inner->ParentView(), outer);
    EXPECT_EQ(static_cast<LogPage*>(outer->inner)->content->ParentView(), outer->inner);
    EXPECT_EQ(theCurrentPage, nullptr);
}

// Pages close in the reverse of the order they were opened. B was never activated, and neither
// page logs a "show" line on the way out.
TEST_F(PageContainerTest, DestroyingTheContainerClosesEveryPage) {
    Root().OpenPage(ClassA, PageA, true);
    ASSERT_NE(CreatePage(ClassB, PageB, &Root(), false), nullptr); // opened, never activated
    theLog.clear();
    scene.reset();
    EXPECT_EQ(PageLog(), (std::vector<std::string>{"destroy B", "~B.item", "close B", "~B", "destroy A",
                                                   "~A.item", "close A", "~A"}));
}

TEST_F(PageContainerTest, AButtonMayOpenAnotherPageFromItsOwnHandler) {
    struct Button : LogObject {
        using LogObject::LogObject;
        bool OnMouseDown(InputEvent*) override {
            theCapturedView = this;
            // The page's handler replaces the page, this button included.
            SendEvent(EventCode::ButtonDown);
            // By now the page switch has taken this button out of the tree, but the object must
            // still exist for the write and the second event. That event logs 21 for the button
            // and no "event A", since no parent is left to pass it on to.
            name += "(pressed)";
            SendEvent(EventCode::Command);
            return true;
        }
    };
    Page* a = Root().OpenPage(ClassA, PageA, true);
    new Button("button", 100, 100, 20, 20, a, 1);
    theLog.clear();
    InputEvent down(0, Point{105, 105});
    EXPECT_TRUE(Root().OnWindowMouseDown(&down));
    Page* b = Root().FindPage(PageB);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Root().activePage, b);
    EXPECT_EQ(Root().FindPage(PageA), nullptr);
    EXPECT_EQ(theCapturedView, nullptr);
    // Everything of the old page is deleted once the press has been handled, not before; the
    // button's later event reaches only the button, which has left the trees.
    EXPECT_EQ(PageLog(), (std::vector<std::string>{"event button 19", "event A", "show A off", "destroy A",
                                                   "build B", "close A", "show B on", "redraw B",
                                                   "validate B", "event button(pressed) 21",
                                                   "~button(pressed)", "~A.item", "~A(switched)"}));
    // The switch dropped the captured view, so the release at the same point finds nothing to
    // handle it.
    InputEvent up(0, Point{105, 105});
    EXPECT_FALSE(Root().OnWindowMouseUp(&up));
}

} // namespace
