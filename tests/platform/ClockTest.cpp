/*
 * Checks the platform clock both on real time and under a test clock that lasts as long as a
 * ScopedTestClock object. Each later test installs its own scoped clock and drives it through
 * TestClock's static functions, then reads the tick count and the performance counter as two views
 * of the same time. The real-time test depends on no test clock being installed, so it asserts
 * that before it reads anything.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::TestClock;

TEST(ClockTest, RealClocksMoveForwardTogether) {
    ASSERT_FALSE(TestClock::IsInstalled());
    EXPECT_EQ(platform::PerformanceFrequency(), 1'000'000'000);
    const int64_t c0 = platform::PerformanceCounter();
    const uint32_t t0 = platform::TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(platform::PerformanceCounter(), c0);
    // Asks for 4 ticks after a 5 ms sleep, which leaves one tick of slack.
    EXPECT_GE(platform::TicksSince(t0), 4);
}

TEST(ClockTest, TestClockMovesOnlyWhenAdvanced) {
    platform::ScopedTestClock clock;
    const uint32_t t0 = platform::TickCount();
    const int64_t c0 = platform::PerformanceCounter();
    EXPECT_EQ(t0, TestClock::DefaultStartMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_EQ(platform::TickCount(), t0);
    EXPECT_EQ(platform::PerformanceCounter(), c0);

    TestClock::Advance(46);
    EXPECT_EQ(platform::TickCount(), t0 + 46);
    // At 1,000,000,000 counts a second, 46 ms is exactly 46,000,000 counts.
    EXPECT_EQ(platform::PerformanceCounter() - c0, 46 * platform::PerformanceFrequency() / 1000);

    // Sub-millisecond steps add up in the tick count too.
    TestClock::AdvanceMicroseconds(600);
    EXPECT_EQ(platform::TickCount(), t0 + 46);
    // The 600 microseconds are carried over, so 600 + 400 = 1000 completes the next tick.
    TestClock::AdvanceMicroseconds(400);
    EXPECT_EQ(platform::TickCount(), t0 + 47);
}

TEST(ClockTest, TickCountWrapsAndDifferencesDoNot) {
    platform::ScopedTestClock clock;
    TestClock::SetTickCount(0xFFFFFFF0u);
    const uint32_t before = platform::TickCount();
    const int64_t c0 = platform::PerformanceCounter();
    EXPECT_EQ(before, 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 passes 2^32 and leaves 0x10.
    TestClock::Advance(0x20);
    const uint32_t after = platform::TickCount();
    EXPECT_EQ(after, 0x10u);
    EXPECT_EQ(platform::TickDifference(after, before), 0x20);
    EXPECT_EQ(platform::TickDifference(before, after), -0x20);
    // The deadline wraps as well: before + 0x20 is 0x10, just reached, while before + 0x21 is
    // 0x11, one tick ahead.
    EXPECT_TRUE(platform::TickReached(after, before + 0x20));
    EXPECT_FALSE(platform::TickReached(after, before + 0x21));
    EXPECT_GT(platform::PerformanceCounter(), c0);
}

TEST(ClockTest, ReadStepAdvancesForBusyWaiters) {
    platform::ScopedTestClock clock;
    TestClock::SetReadStepMicroseconds(1000);
    const uint32_t start = platform::TickCount();
    int reads = 0;
    while (platform::TicksSince(start) < 100) {
        ++reads;
    }
    // Each read adds 1 ms, so the loop sees 1, 2 and so on up to 99, and the hundredth read ends
    // it uncounted.
    EXPECT_EQ(reads, 99);
    TestClock::SetReadStepMicroseconds(0);
    const uint32_t now = platform::TickCount();
    EXPECT_EQ(platform::TickCount(), now);
}

} // namespace
