/*
 * Checks CPU detection on the real machine and then with injected processors, where the count of
 * MMX probes shows whether the feature was looked up at all.
 */
#include "platform/CpuFeatures.h"

#include <gtest/gtest.h>

namespace {

TEST(CpuFeaturesTest, MachineAnswersAgree) {
    // An injected CPU outlives the call that set it, so it is cleared before asking about the real
    // one.
    platform::ClearInjectedCpu();
    const platform::CpuFeatures f = platform::DetectCpuFeatures();
#if defined(__x86_64__)
    EXPECT_EQ(platform::CpuClass(), platform::CpuClass586);
    EXPECT_TRUE(f.sse2); // every x86-64 processor has it
    EXPECT_TRUE(platform::CpuHasMmx());
#else
    EXPECT_EQ(platform::CpuClass(), 0);
    EXPECT_FALSE(platform::CpuHasMmx());
#endif
    // Each line is an implication: AVX2 requires SSE4.1, and SSE4.1 requires SSSE3.
    EXPECT_TRUE(!f.avx2 || f.sse41);
    EXPECT_TRUE(!f.sse41 || f.ssse3);
}

TEST(CpuFeaturesTest, MmxIsAskedOnlyOnThe586Class) {
    struct Case {
        int cpuClass;
        bool mmx;
        bool expected;
        int probes;
    };
    // The first three cases claim MMX, yet expect false and no probe, because the class alone
    // decides.
    const Case cases[] = {
        {platform::CpuClass386, true, false, 0},
        {platform::CpuClass486, true, false, 0},
        {0, true, false, 0},
        {platform::CpuClass586, false, false, 1},
        {platform::CpuClass586, true, true, 1},
    };
    for (const Case& c : cases) {
        platform::CpuFeatures f;
        f.mmx = c.mmx;
        platform::InjectCpu(c.cpuClass, f);
        // The probe count keeps running across cases, so only the difference is compared.
        const int before = platform::CpuMmxProbeCount();
        EXPECT_EQ(platform::CpuHasMmx(), c.expected) << c.cpuClass;
        EXPECT_EQ(platform::CpuMmxProbeCount() - before, c.probes) << c.cpuClass;
        EXPECT_EQ(platform::CpuClass(), c.cpuClass);
    }
    platform::ClearInjectedCpu();
}

} // namespace
