/*
 * Answers processor queries from the machine, or from injected values while a test has set them.
 * Each query checks the injected flag under one lock, so a class and its features are replaced
 * together.
 */
#include "platform/CpuFeatures.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::mutex injectLock;
bool injected = false;
int injectedClass = 0;
CpuFeatures injectedFeatures;
// Atomic because CpuHasMmx increments it without holding injectLock.
std::atomic<int> mmxProbes{0};

CpuFeatures MachineFeatures() {
    // Every feature stays false on processors outside the x86 family.
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    f.sse2 = __builtin_cpu_supports("sse2");
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.sse41 = __builtin_cpu_supports("sse4.1");
    f.avx2 = __builtin_cpu_supports("avx2");
    f.mmx = __builtin_cpu_supports("mmx");
#endif
    return f;
}

int MachineClass() {
#if defined(__x86_64__) || defined(__i386__)
    return CpuClass586;
#else
    return 0;
#endif
}

} // namespace

CpuFeatures DetectCpuFeatures() {
    {
        std::lock_guard<std::mutex> lock(injectLock);
        if (injected) {
            return injectedFeatures;
        }
    }
    return MachineFeatures();
}

int CpuClass() {
    std::lock_guard<std::mutex> lock(injectLock);
    return injected ? injectedClass : MachineClass();
}

bool CpuHasMmx() {
    // CpuClass has released the lock by the time DetectCpuFeatures takes it; holding it across
    // both calls would deadlock, since the mutex is not recursive.
    if (CpuClass() != CpuClass586) {
        return false;
    }
    // Counts injected answers as well as real probes.
    ++mmxProbes;
    return DetectCpuFeatures().mmx;
}

int CpuMmxProbeCount() {
    return mmxProbes.load();
}

void InjectCpu(int cpuClass, const CpuFeatures& features) {
    std::lock_guard<std::mutex> lock(injectLock);
    injected = true;
    injectedClass = cpuClass;
    injectedFeatures = features;
}

void ClearInjectedCpu() {
    std::lock_guard<std::mutex> lock(injectLock);
    injected = false;
}

} // namespace platform
