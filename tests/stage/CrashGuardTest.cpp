/*
 * Checks that a CrashGuard handles one fault, restores the desktop display mode and reinstates the
 * previous fault filter when it goes. The first test calls the filter directly; the second raises
 * a real signal in a child process and reads the outcome from its exit code and stderr.
 */
#include "stage/CrashGuard.h"

#include "platform/FaultHandler.h"
#include "platform/headless/HeadlessBackend.h"
#include "stage/DisplayMode.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// Says on stderr (with write, which is safe in a signal handler) whether the desktop came back.
class ReportingGuard : public CrashGuard {
public:
    platform::FaultAction OnCrash() override {
        // The base goes first, so the text reports the state after its restoring work.
        const platform::FaultAction action = CrashGuard::OnCrash();
        const char* text = theDisplayMode.inDesktopMode ? "desktop restored\n" : "mode left switched\n";
        ssize_t ignored = ::write(2, text, __builtin_strlen(text));
        (void)ignored;
        return action;
    }
};

class CrashGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::Reset();
        // This flag is global and stays set after a handled fault; left alone, it would make the
        // next test's first fault look like a second one.
        theCrashHandled = false;
    }
    void TearDown() override {
        theCrashHandled = false;
        theDisplayMode.Restore();
    }
};

TEST_F(CrashGuardTest, HandlesTheFirstFaultOnlyAndPutsTheOldFilterBack) {
    // The setter returns the filter it replaces, so setting null and then setting the old one back
    // is a way to read it.
    const platform::FaultFilter before = platform::SetUnhandledFaultFilter(nullptr);
    platform::SetUnhandledFaultFilter(before);
    {
        CrashGuard guard;
        EXPECT_EQ(theCrashGuard, &guard);
        platform::FaultInfo fault{SIGSEGV, 1, nullptr};
        EXPECT_EQ(CrashGuardFilter(fault), platform::FaultAction::ExecuteHandler);
        EXPECT_EQ(guard.exceptionCode, static_cast<uint32_t>(SIGSEGV));
        EXPECT_EQ(CrashGuardFilter(fault), platform::FaultAction::ContinueSearch);
    }
    EXPECT_EQ(theCrashGuard, nullptr);
    EXPECT_EQ(platform::SetUnhandledFaultFilter(before), before);
}

TEST_F(CrashGuardTest, ARealFaultRestoresTheDisplayAndEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the switched mode and the signal do not touch this
    // one.
    EXPECT_EXIT(
        {
            ReportingGuard guard;
            theDisplayMode.SetMode(800, 600, 16, true);
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(platform::FaultExitStatus), "desktop restored");
}

} // namespace
