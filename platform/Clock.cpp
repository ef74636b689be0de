/*
 * Supplies the tick count and the performance counter from a single nanosecond reading, so the two
 * cannot drift apart. NowNanos chooses between the steady clock and a settable test time; the test
 * state is held in atomics, so clocks may be read on other threads while a test moves the time.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {

constexpr int64_t NanosPerMs = 1'000'000;

std::atomic<bool> testInstalled{false};
std::atomic<int64_t> testNanos{0};
std::atomic<int64_t> testReadStep{0};

int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t NowNanos() {
    if (!testInstalled.load(std::memory_order_acquire)) {
        return SteadyNanos();
    }
    const int64_t step = testReadStep.load(std::memory_order_relaxed);
    if (step > 0) {
        // fetch_add answers the old value, so the step is added again to return the time just
        // reached. Concurrent readers each get a different time.
        return testNanos.fetch_add(step, std::memory_order_acq_rel) + step;
    }
    return testNanos.load(std::memory_order_acquire);
}

uint32_t TickFromNanos(int64_t ns) {
    // The narrowing gives the wrap: 4294967296 ms reads as 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(ns / NanosPerMs));
}

} // namespace

uint32_t TickCount() {
    return TickFromNanos(NowNanos());
}

int64_t PerformanceCounter() {
    return NowNanos();
}

int64_t PerformanceFrequency() {
    return 1'000'000'000;
}

void TestClock::Install(uint32_t startMs) {
    testNanos.store(static_cast<int64_t>(startMs) * NanosPerMs, std::memory_order_release);
    testReadStep.store(0, std::memory_order_relaxed);
    // Set last with release order, so a thread that sees the flag also sees the start time and the
    // cleared step.
    testInstalled.store(true, std::memory_order_release);
}

void TestClock::Uninstall() {
    testInstalled.store(false, std::memory_order_release);
    testReadStep.store(0, std::memory_order_relaxed);
}

bool TestClock::IsInstalled() {
    return testInstalled.load(std::memory_order_acquire);
}

void TestClock::Advance(uint32_t ms) {
    AdvanceMicroseconds(static_cast<int64_t>(ms) * 1000);
}

void TestClock::AdvanceMicroseconds(int64_t us) {
    // Zero and negative amounts are ignored, which keeps the counter from going back.
    if (us > 0) {
        testNanos.fetch_add(us * 1000, std::memory_order_acq_rel);
    }
}

void TestClock::SetTickCount(uint32_t ms) {
    // Forward only, so that the performance counter never runs backwards.
    const int64_t now = testNanos.load(std::memory_order_acquire);
    // Unsigned subtraction counts forward across the wrap: from tick 4294967290 to 4 is 10 ms.
    const uint32_t ahead = ms - TickFromNanos(now);
    const int64_t intoMs = now % NanosPerMs;
    testNanos.fetch_add(static_cast<int64_t>(ahead) * NanosPerMs - intoMs, std::memory_order_acq_rel);
}

void TestClock::SetReadStepMicroseconds(int64_t us) {
    testReadStep.store(us > 0 ? us * 1000 : 0, std::memory_order_relaxed);
}

} // namespace platform
