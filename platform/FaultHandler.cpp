#include "platform/FaultHandler.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

constexpr int Signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

std::atomic<FaultFilter> theFilter{nullptr};
std::once_flag installed;

void TakeDefault(int signal) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
}

void OnFault(int signal, siginfo_t* info, void*) {
    FaultFilter filter = theFilter.load();
    FaultInfo fault;
    fault.signal = signal;
    fault.code = info ? info->si_code : 0;
    fault.address = info ? info->si_addr : nullptr;
    if (filter && filter(fault) == FaultAction::ExecuteHandler)
        _exit(FaultExitStatus);
    // Returning re-runs the faulting instruction, which now gets the default action; a raised
    // signal (kill, raise) is sent again.
    TakeDefault(signal);
    if (info && info->si_code <= 0)
        raise(signal);
}

void Install() {
    // The handler must run even when the fault is a stack overflow.
    alignas(16) static char stack[64 * 1024];
    stack_t alt{};
    alt.ss_sp = stack;
    alt.ss_size = sizeof stack;
    sigaltstack(&alt, nullptr);
    for (int signal : Signals) {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

} // namespace

FaultFilter SetUnhandledFaultFilter(FaultFilter filter) {
    if (filter)
        std::call_once(installed, Install);
    return theFilter.exchange(filter);
}

} // namespace platform
