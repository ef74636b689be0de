#pragma once

#include "platform/FaultHandler.h"

#include <atomic>
#include <cstdint>

// Puts the display back when the program faults: the first unhandled fault of any thread restores
// the display mode and the system palette and ends the process without a message; later faults get
// the system's own handling.
class CrashGuard {
public:
    CrashGuard();
    virtual ~CrashGuard();
    CrashGuard(const CrashGuard&) = delete;
    CrashGuard& operator=(const CrashGuard&) = delete;

    // Runs in the signal handler: async-signal-safe work only.
    virtual platform::FaultAction OnCrash();

    platform::FaultFilter previousFilter = nullptr;
    uint32_t exceptionCode = 0;
    const platform::FaultInfo* exceptionRecord = nullptr;
};

extern CrashGuard* theCrashGuard;
// The once-only switch; atomic, since any thread may fault, two at once.
extern std::atomic<bool> theCrashHandled;

platform::FaultAction CrashGuardFilter(const platform::FaultInfo& fault);
