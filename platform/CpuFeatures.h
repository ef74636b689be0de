#pragma once

// What the processor can do: the vector extensions the fast paths choose by, and the processor
// class and MMX answer of the old machine queries. Tests may inject an answer, since the choice
// selects between code paths that must agree.
namespace platform {

struct CpuFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool avx2 = false;
    bool mmx = false;
};

// Processor classes: 386, 486 and 586 (any x86-64 processor reports 586); 0 for anything else.
constexpr int CpuClass386 = 0x40000;
constexpr int CpuClass486 = 0x80000;
constexpr int CpuClass586 = 0x100000;

// The features of this machine, or the injected ones.
CpuFeatures DetectCpuFeatures();
// The processor class of this machine, or the injected one.
int CpuClass();
// MMX only on the 586 class; the processor is asked only then.
bool CpuHasMmx();
// How many times CpuHasMmx asked the processor (tests check it is never asked off the 586 class).
int CpuMmxProbeCount();

// Tests: answer these instead of the machine's; ClearInjectedCpu goes back to the machine.
void InjectCpu(int cpuClass, const CpuFeatures& features);
void ClearInjectedCpu();

} // namespace platform
