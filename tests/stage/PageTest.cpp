/*
 * Checks how a page's contents are built, released and rebuilt, and how raw mouse and key values
 * turn into input events. The page tests drive Open, ReleaseContents and RebuildIfReleased on a
 * page that counts its builds and destroys, then compare the counters with the contentsReleased
 * flag. They also depend on the global theCurrentPage, which is set while a page builds and gives
 * new objects their parent. The input tests construct events directly and need no scene.
 */
#include "stage/Page.h"

#include "SceneFixture.h"
#include "platform/Input.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

using namespace scenetest;

namespace {

class CountingPage : public Page {
public:
    void Build() override {
        ++builds;
        new LogObject("item", 0, 0, 10, 10, CurrentPageParent());
    }
    void OnBeforeBuild() override { currentDuringBeforeBuild = theCurrentPage; }
    // Counts the call before removing the children, so a test can tell a release that did the work
    // from one that found nothing to do. The cast picks the view tree, since a page is linked into
    // the event tree as well.
    void DestroyContents() override {
        ++destroys;
        DestroyChildren(static_cast<View*>(this));
    }
    int builds = 0;
    int destroys = 0;
    Page* currentDuringBeforeBuild = nullptr;
};

TEST(PageTest, APageStartsHiddenAndEmptyAndOpensOnce) {
    Scene scene;
    CountingPage page;
    EXPECT_EQ(page.classId, PageClassId);
    EXPECT_EQ(page.id, 0);
    EXPECT_FALSE(page.shown);
    EXPECT_TRUE(page.contentsReleased);
    EXPECT_EQ(page.ParentView(), nullptr); // no page was being built
    ASSERT_TRUE(page.Open(&scene.root, false));
    EXPECT_EQ(page.currentDuringBeforeBuild, &page);
    EXPECT_EQ(theCurrentPage, nullptr);
    EXPECT_EQ(page.ParentView(), &scene.root);
    EXPECT_EQ(page.builds, 1);
    EXPECT_FALSE(page.contentsReleased);
    // A second Open is refused with false and must not run Build again, which is why the build
    // count is read once more below.
    EXPECT_FALSE(page.Open(&scene.root, false));
    EXPECT_EQ(page.builds, 1);
    // Objects below the page find it.
    EXPECT_EQ(page.FirstChildView()->GetPage(), &page);
    EXPECT_EQ(scene.root.GetPage(), nullptr);
}

TEST(PageTest, ADeferredBuildLeavesTheContentsReleased) {
    CountingPage page;
    // The true argument makes Open succeed without calling Build, and a null parent is accepted.
    ASSERT_TRUE(page.Open(nullptr, true));
    EXPECT_EQ(page.builds, 0);
    EXPECT_TRUE(page.contentsReleased);
    EXPECT_TRUE(page.opened);
    // Released contents are not destroyed again.
    page.ReleaseContents();
    EXPECT_EQ(page.destroys, 0);
    // Only a keepAlive page builds again on activation.
    page.RebuildIfReleased();
    EXPECT_EQ(page.builds, 0);
    page.keepAlive = true;
    page.RebuildIfReleased();
    EXPECT_EQ(page.builds, 1);
    EXPECT_FALSE(page.contentsReleased);
    // Only the first of the two calls reaches DestroyContents, because it leaves the contents
    // marked as released. The count is 1 and not 2 or 3.
    page.ReleaseContents();
    page.ReleaseContents();
    EXPECT_EQ(page.destroys, 1);
    EXPECT_EQ(page.FirstChildView(), nullptr);
}

TEST(PageTest, APageMadeDuringAnotherBuildJoinsThatPage) {
    struct Outer : Page {
        void Build() override { inner = new CountingPage; }
        CountingPage* inner = nullptr;
    } outer;
    outer.Open(nullptr, false);
    ASSERT_NE(outer.inner, nullptr);
    EXPECT_EQ(outer.inner->ParentView(), &outer);
    // Both sides are cast to EventNode so that the event tree's link is checked separately from
    // the view link above.
    EXPECT_EQ(static_cast<EventNode*>(outer.inner)->Parent(), static_cast<EventNode*>(&outer));
}

TEST(InputEventTest, MouseRecordsTakeTheHeldButtonsAndSignedCoordinates) {
    struct Case {
        uint32_t keyFlags;
        Point point;
        uint16_t modifiers;
        uint16_t buttons;
        Point expected;
    } cases[] = {
        {platform::MK_RBUTTON, {10, 20}, 0, ButtonRight, {10, 20}},
        {0, {10, 20}, 0, 0, {10, 20}},
        {platform::MK_LBUTTON | platform::MK_MBUTTON, {0, 0}, 0, ButtonLeft | ButtonMiddle, {0, 0}},
        {platform::MK_SHIFT | platform::MK_CONTROL,
         {0xFFFF, 0x8000},
         ModifierShift | ModifierControl,
         0,
         {-1, -32768}},
    };
    // The last case shows the sign handling: the low 16 bits of each coordinate are read as
    // signed, so 0xFFFF becomes -1 and 0x8000 becomes -32768.
    for (const Case& c : cases) {
        InputEvent e(c.keyFlags, c.point);
        EXPECT_EQ(e.modifiers, c.modifiers);
        EXPECT_EQ(e.buttons, c.buttons);
        EXPECT_EQ(e.Where(), c.expected);
    }
}

TEST(InputEventTest, AKeyRecordWithoutACharacterTakesTheKeysCharacter) {
    KeyEvent typed(0x41, 0);
    EXPECT_EQ(typed.character, 0x41);
    EXPECT_EQ(typed.virtualKey, 0);
    KeyEvent key(0, 'A');
    EXPECT_EQ(key.virtualKey, 'A');
    // Only the low byte of the mapped character is kept, so the expectation masks the mapping in
    // the same way.
    EXPECT_EQ(key.character, platform::MapVirtualKeyToChar('A') & 0xFF);
}

} // namespace
