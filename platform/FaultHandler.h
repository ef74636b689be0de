#pragma once

namespace platform {

// The stand-in for the unhandled-exception filter: a filter called on the first fatal signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE) of any thread, on an alternate stack.
enum class FaultAction {
    ContinueSearch = 0, // the system's own handling: the default action of the signal
    ExecuteHandler = 1, // the process ends at once, without a message
};

struct FaultInfo {
    int signal = 0;
    int code = 0;
    void* address = nullptr;
};

// The filter runs inside a signal handler: it may only do async-signal-safe work and must not
// return to code that allocates or locks.
using FaultFilter = FaultAction (*)(const FaultInfo& fault);

// Installs the filter (null removes it) and answers the previous one. The handlers are installed
// with the first filter and stay; with no filter a fault takes its default action.
FaultFilter SetUnhandledFaultFilter(FaultFilter filter);

// The exit status of a process ended by ExecuteHandler.
constexpr int FaultExitStatus = 3;

} // namespace platform
