/*
 * Routes an unhandled fault from the platform filter through the global guard to OnCrash, which
 * puts the display back once per process. Each guard remembers the filter it replaced, so nested
 * guards must be destroyed in reverse order.
 */
#include "stage/CrashGuard.h"

#include "graphics/Palette.h"
#include "stage/Application.h"
#include "stage/DisplayMode.h"

CrashGuard* theCrashGuard = nullptr;
std::atomic<bool> theCrashHandled{false};

CrashGuard::CrashGuard() {
    previousFilter = platform::SetUnhandledFaultFilter(&CrashGuardFilter);
    theCrashGuard = this;
}

CrashGuard::~CrashGuard() {
    platform::SetUnhandledFaultFilter(previousFilter);
    if (theCrashGuard == this) {
        theCrashGuard = nullptr;
    }
}

platform::FaultAction CrashGuardFilter(const platform::FaultInfo& fault) {
    CrashGuard* guard = theCrashGuard;
    if (!guard) {
        return platform::FaultAction::ContinueSearch;
    }
    guard->exceptionRecord = &fault;
    guard->exceptionCode = static_cast<uint32_t>(fault.signal);
    return guard->OnCrash();
}

platform::FaultAction CrashGuard::OnCrash() {
    // exchange sets the flag and reads its old value in one step, so of two threads faulting
    // together just one sees false and goes on.
    if (theCrashHandled.exchange(true)) {
        return platform::FaultAction::ContinueSearch;
    }
    // Mode and palette state are plain values and platform calls that neither allocate nor lock.
    theDisplayMode.Restore();
    RestoreSystemPalette();
    StopQuickTime();
    return platform::FaultAction::ExecuteHandler;
}
