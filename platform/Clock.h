#pragma once

#include <cstdint>

// The two clocks of the system: a millisecond tick count that wraps at 2^32 (for the game, the
// sound device and the screen fader) and a high-resolution performance counter (for movie timing).
// Both come from one steady clock, or from the test clock when one is installed.
namespace platform {

// Milliseconds since an arbitrary start; wraps at 2^32.
uint32_t TickCount();

// Signed difference later - earlier of two tick counts, right across a wrap (for spans < 24.8 days).
inline int32_t TickDifference(uint32_t later, uint32_t earlier) {
    return static_cast<int32_t>(later - earlier);
}

// Milliseconds from `earlier` to now, across a wrap.
inline int32_t TicksSince(uint32_t earlier) {
    return TickDifference(TickCount(), earlier);
}

// True when `now` has reached or passed `due`, across a wrap.
inline bool TickReached(uint32_t now, uint32_t due) {
    return TickDifference(now, due) >= 0;
}

// Counter ticks since an arbitrary start; never decreases.
int64_t PerformanceCounter();

// Counter ticks per second.
int64_t PerformanceFrequency();

// Deterministic time for tests and the headless backend: while installed it drives TickCount and
// PerformanceCounter together. Time moves only through Advance (or Set); reading never moves it,
// unless a read step is asked for (for code that busy-waits on the clock).
class TestClock {
public:
    static constexpr uint32_t DefaultStartMs = 10'000'000;

    // Installs the test clock at `startMs` (well above 0 by default, so that a tick of 0 never
    // means "unset" by accident).
    static void Install(uint32_t startMs = DefaultStartMs);
    static void Uninstall();
    static bool IsInstalled();

    static void Advance(uint32_t ms);
    static void AdvanceMicroseconds(int64_t us);
    // Moves forward to the next moment at which the tick count reads `ms` (the counter moves with
    // it, never back); used to start just below a wrap.
    static void SetTickCount(uint32_t ms);
    // Every read of either clock advances the time by `us` first (0, the default, turns it off).
    static void SetReadStepMicroseconds(int64_t us);
};

// Installs the test clock for a scope and removes it after.
class ScopedTestClock {
public:
    explicit ScopedTestClock(uint32_t startMs = TestClock::DefaultStartMs) { TestClock::Install(startMs); }
    ~ScopedTestClock() { TestClock::Uninstall(); }
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;
};

} // namespace platform
