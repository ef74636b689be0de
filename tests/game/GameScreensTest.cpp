#include "game/GameScreens.h"

#include <gtest/gtest.h>

namespace {

TEST(GoodbyeScreenTest, QuitsOnlyAfterMoreThanTenSecondsOrAClick) {
    struct Case {
        uint32_t first;
        uint32_t later;
        bool quits;
    };
    const Case cases[] = {
        {5000, 15000, false},
        {5000, 15001, true},
        {0, 10001, true},                  // a first tick at time 0 still counts
        {0xFFFFF000u, 0x00001710u, false}, // exactly ten seconds, across the wrap of the tick count
        {0xFFFFF000u, 0x00001711u, true},
    };
    for (const Case& c : cases) {
        GoodbyeScreen screen;
        EXPECT_FALSE(screen.OnEvent(EventCode::Tick, c.first, nullptr));
        EXPECT_EQ(screen.OnEvent(EventCode::Tick, c.later, nullptr), c.quits) << c.first << " " << c.later;
    }
    GoodbyeScreen clicked;
    EXPECT_TRUE(clicked.OnEvent(EventCode::PictureClicked, 12290, nullptr));
    EXPECT_FALSE(clicked.OnEvent(EventCode::Command, 1, nullptr));
}

} // namespace
