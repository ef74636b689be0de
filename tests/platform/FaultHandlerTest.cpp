/*
 * Checks the process-wide filter that is asked what to do when a fault is not handled. Death tests
 * cause faults in child processes and look at how the child ended, while a plain test checks how
 * one filter replaces another.
 */
#include "platform/FaultHandler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

// A real fault: a read of a page that may not be read.
int TouchForbiddenPage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return -1;
    // The volatile read keeps the compiler from dropping an access whose value is unused.
    return *static_cast<volatile int*>(page);
}

FaultAction Execute(const FaultInfo& fault) {
    const char note[] = "filter ran\n";
    // Uses write() because it may be called inside a signal handler, unlike buffered output. If
    // the note cannot be written, the search continues and the expected exit status is missed.
    if (fault.signal == SIGSEGV && write(2, note, sizeof note - 1) < 0)
        return FaultAction::ContinueSearch;
    return FaultAction::ExecuteHandler;
}

FaultAction PassOn(const FaultInfo&) {
    return FaultAction::ContinueSearch;
}

TEST(FaultHandlerDeathTest, TheFilterDecidesBetweenEndingQuietlyAndTheDefaultAction) {
    // This style starts the test binary afresh for each child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetUnhandledFaultFilter(Execute);
            TouchForbiddenPage();
        },
        ::testing::ExitedWithCode(FaultExitStatus), "filter ran");
    EXPECT_EXIT(
        {
            SetUnhandledFaultFilter(PassOn);
            TouchForbiddenPage();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(
        {
            SetUnhandledFaultFilter(Execute);
            raise(SIGFPE);
        },
        ::testing::ExitedWithCode(FaultExitStatus), "");
}

TEST(FaultHandlerTest, SettingAFilterAnswersThePreviousOne) {
    // Expects no filter yet: the death tests install theirs in children, which leaves this process
    // untouched. The last call below puts null back.
    EXPECT_EQ(SetUnhandledFaultFilter(PassOn), nullptr);
    EXPECT_EQ(SetUnhandledFaultFilter(Execute), &PassOn);
    EXPECT_EQ(SetUnhandledFaultFilter(nullptr), &Execute);
}

} // namespace
} // namespace platform
