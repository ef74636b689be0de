/*
 * Checks how scroll bars attach to scrollable content and turn scroll codes into signed scroll
 * amounts. A logging content records each amount it is asked for, and the bars read time from a
 * variable that the test owns, so the cost of a scroll is exact. Requests go from the bar through
 * its link to ScrollBy, which clamps the position. The last test sends the same codes to a real
 * HTML view.
 */
#include "scene/ScrollLink.h"

#include "tests/scene/RichTextFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Content that logs its scrolls and clamps like the text views.
class Content : public ScrollLink {
public:
    void ScrollBy(int delta, int axis) override {
        // The raw amount is logged before clamping, so a Top request from 50 is seen as -0x7FFF
        // although the position merely drops to 0.
        log.push_back(delta);
        position[axis] = std::clamp(position[axis] + delta, 0, MaxPosition(axis));
    }
    int MaxPosition(int) override { return 500; }
    int Position(int axis) override { return position[axis]; }
    // With an extent of 100 a page scroll is expected to move 99, one less than what is visible.
    int ViewExtent(int) override { return 100; }
    std::vector<int> log;
    int position[2] = {0, 0};
};

// A bar on a fake clock that each scroll advances by `cost` milliseconds.
class Bar : public ScrollBar {
public:
    // The bar keeps the pointer and reads through it at each call, so the variable must outlive
    // the bar.
    explicit Bar(uint32_t* now) : ScrollBar([now] { return *now; }) {}
    void Update() override { ++updates; }
    int updates = 0;
};

TEST(ScrollLinkTest, BarsMoveBetweenAxesAndDetachOnBothSides) {
    Content content;
    uint32_t now = 0;
    Bar a(&now);
    Bar b(&now);
    EXPECT_EQ(content.AttachBar(&a, 0), &a);
    EXPECT_EQ(a.link, &content);
    // A bar serves one axis at a time: attaching it to axis 1 also empties axis 0.
    EXPECT_EQ(content.AttachBar(&a, 1), &a);
    EXPECT_EQ(content.Bar(0), nullptr);
    EXPECT_EQ(content.IndexOfBar(&a), 1);
    // Attaching to an occupied axis evicts the bar there and clears its link.
    EXPECT_EQ(content.AttachBar(&b, 1), &b);
    EXPECT_EQ(a.link, nullptr);
    // A null bar changes nothing and returns the bar already attached; an axis outside 0 and 1
    // returns null.
    EXPECT_EQ(content.AttachBar(nullptr, 1), &b);
    EXPECT_EQ(content.AttachBar(&a, 2), nullptr);
    EXPECT_EQ(content.DetachBar(1), &b);
    EXPECT_EQ(b.link, nullptr);
    {
        // This bar is destroyed while still attached.
        Bar gone(&now);
        content.AttachBar(&gone, 0);
    }
    // A bar that goes away leaves no link behind.
    EXPECT_EQ(content.Bar(0), nullptr);
}

TEST(ScrollLinkTest, ScrollCodesTurnIntoCounts) {
    struct Case {
        int code;
        int thumb;
        int start;
        int count;
    };
    // Line codes move by lineSize, 3 here. Thumb codes carry a target position, so the count is
    // the difference from the current one: 70 - 50 = 20 and 10 - 50 = -40.
    const Case cases[] = {
        {ScrollCode::LineUp, 0, 50, -3},         {ScrollCode::LineDown, 0, 50, 3},
        {ScrollCode::PageUp, 0, 200, -99},       {ScrollCode::PageDown, 0, 0, 99},
        {ScrollCode::ThumbPosition, 70, 50, 20}, {ScrollCode::ThumbTrack, 10, 50, -40},
        {ScrollCode::Top, 0, 50, -0x7FFF},       {ScrollCode::Bottom, 0, 50, 0x7FFF},
    };
    for (const Case& c : cases) {
        Content content;
        uint32_t now = 0;
        Bar bar(&now);
        bar.lineSize = 3;
        content.AttachBar(&bar, 0);
        content.position[0] = c.start;
        bar.HandleScrollCode(c.code, c.thumb);
        EXPECT_EQ(content.log, std::vector<int>{c.count}) << c.code;
    }
    Content content;
    uint32_t now = 0;
    Bar bar(&now);
    content.AttachBar(&bar, 0);
    // A code that the bar does not handle must not reach the content.
    bar.HandleScrollCode(9, 0);
    EXPECT_TRUE(content.log.empty());
}

TEST(ScrollLinkTest, SmoothBarsMeasureOneStepThenStepOrJumpByTheBudget) {
    struct Case {
        uint32_t cost;
        int count;
        std::vector<int> scrolls;
    };
    const Case cases[] = {
        // An unmeasured bar scrolls one line as its measuring step.
        {5, 1, {1}},
        // 5 ms a step, 4 more within 30 ms: line by line.
        {5, 5, {1, 1, 1, 1, 1}},
        // 10 ms a step, 4 more exceed 30 ms: one jump.
        {10, -5, {-1, -4}},
    };
    for (const Case& c : cases) {
        uint32_t now = 0;
        // Time passes only inside ScrollBy and by a fixed cost per call, so a jump of 4 costs as
        // much as a single line.
        struct Timed : Content {
            uint32_t* clock;
            uint32_t cost;
            void ScrollBy(int delta, int axis) override {
                *clock += cost;
                Content::ScrollBy(delta, axis);
            }
        } content;
        content.clock = &now;
        content.cost = c.cost;
        // Mid-range, so neither direction runs into 0 or 500.
        content.position[1] = 250;
        Bar bar(&now);
        bar.smooth = true;
        bar.timeBudget = 30;
        content.AttachBar(&bar, 1);
        // For 10 ms and -5, the first -1 measures 10 ms; the 4 left would take 40 ms, over the
        // budget of 30, so they go as one -4. At 5 ms they take 20 ms and go singly.
        bar.StepBy(c.count);
        EXPECT_EQ(content.log, c.scrolls) << c.cost;
        EXPECT_EQ(bar.stepTime, c.cost);
    }
}

class TextViewScrollTest : public richtext::FontFixture {};

TEST_F(TextViewScrollTest, TopAndBottomClampToTheText) {
    std::string text;
    // Twenty lines overflow the view's height of 50, which gives it something to scroll.
    for (int i = 0; i < 20; ++i) {
        text += "line<br>";
    }
    HtmlView view(1, 0, 0, 0, 100, 50, new String(text.c_str()), font, nullptr, TextAlign::Left, 0, false, 0,
                  nullptr);
    uint32_t now = 0;
    Bar bar(&now);
    view.AttachBar(&bar, 0);
    bar.HandleScrollCode(ScrollCode::Bottom, 0);
    EXPECT_EQ(view.Position(0), view.MaxPosition(0));
    // The furthest position puts the end of the text at the bottom edge of the view.
    EXPECT_EQ(view.MaxPosition(0), view.contentHeight - 50);
    bar.HandleScrollCode(ScrollCode::Top, 0);
    EXPECT_EQ(view.Position(0), 0);
    EXPECT_EQ(view.PageSize(), 50);
    view.DetachBar(0);
}

} // namespace
