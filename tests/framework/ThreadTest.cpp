/*
 * Runs real threads to check starting, stopping and destroying Thread objects. LoopingThread
 * counts passes under a mutex until a stop is requested, so a test polls Passes to see that the
 * loop is alive and then calls Terminate. Both subclasses also call Terminate in their
 * destructors.
 */
#include "framework/Thread.h"
#include "framework/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Loops like the mixer: works, sleeps, until asked to stop.
class LoopingThread : public Thread {
public:
    // The stop must happen here: by the time the base destructor runs, the lock and counter that
    // Run uses are already gone.
    ~LoopingThread() override { Terminate(); }

    int Run() override {
        idSeen.store(platform::CurrentThreadId());
        while (!StopRequested()) {
            {
                // The inner block frees the lock before the sleep, so Passes is not held up by it.
                ScopedLock hold(&lock);
                ++passes;
            }
            SleepMilliseconds(1);
        }
        if (ended) {
            ended->store(true);
        }
        return 7;
    }

    int Passes() {
        ScopedLock hold(&lock);
        return passes;
    }

    Mutex lock;
    std::atomic<uint32_t> idSeen{0};
    std::atomic<bool>* ended = nullptr; // set when Run returns

private:
    int passes = 0;
};

TEST(ThreadTest, RunsUntilTerminatedAndKnowsItsId) {
    LoopingThread thread;
    EXPECT_EQ(thread.threadId, 0u);
    ASSERT_TRUE(thread.Start(15));
    EXPECT_NE(thread.threadId, 0u);
    EXPECT_FALSE(thread.Start(15)); // already running
    while (thread.Passes() < 3) {
        SleepMilliseconds(1);
    }
    thread.Terminate();
    EXPECT_FALSE(thread.IsRunning());
    // The id stays readable after the thread has ended.
    EXPECT_EQ(thread.idSeen.load(), thread.threadId);
    EXPECT_NE(platform::CurrentThreadId(), thread.threadId);
    int passes = thread.Passes();
    SleepMilliseconds(5);
    EXPECT_EQ(thread.Passes(), passes); // really stopped
}

TEST(ThreadTest, TerminateWhileTheLoopHoldsALockLeavesTheLockFree) {
    // A thread that is stopped cooperatively never leaves a mutex held behind it.
    LoopingThread thread;
    ASSERT_TRUE(thread.Start(0));
    while (thread.Passes() < 1) {
        SleepMilliseconds(1);
    }
    thread.Terminate();
    // A wait of zero succeeds only if the lock is free now. ASSERT keeps Release from running
    // without a matching Wait.
    ASSERT_TRUE(thread.lock.Wait(0));
    thread.lock.Release();
}

TEST(ThreadTest, DestroyingARunningThreadStopsIt) {
    std::atomic<bool> ended{false};
    auto* thread = new LoopingThread;
    // Set before Start, because Run reads this plain pointer without a lock.
    thread->ended = &ended;
    ASSERT_TRUE(thread->Start(15));
    while (thread->Passes() < 1) {
        SleepMilliseconds(1);
    }
    delete thread;
    EXPECT_TRUE(ended.load()) << "the loop had returned before the thread object went";
}

TEST(ThreadTest, UnstartedThreadAndNullEntry) {
    Thread idle;
    idle.Terminate(); // nothing to stop
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_EQ(Thread::ThreadEntry(nullptr), -1);
    // Called directly, so Run executes on the test's own thread, and the base Run yields 0.
    EXPECT_EQ(Thread::ThreadEntry(&idle), 0);
}

class SelfStoppingThread : public Thread {
public:
    ~SelfStoppingThread() override { Terminate(); }
    int Run() override {
        Terminate(); // only asks: it cannot join itself
        stopSeen.store(StopRequested());
        return 0;
    }
    std::atomic<bool> stopSeen{false};
};

TEST(ThreadTest, TerminateFromItsOwnRunDoesNotDeadlock) {
    SelfStoppingThread thread;
    ASSERT_TRUE(thread.Start(0));
    // Waits until Run has passed its own Terminate call; a deadlock there would hang this loop.
    while (!thread.stopSeen.load()) {
        SleepMilliseconds(1);
    }
    EXPECT_TRUE(thread.stopSeen.load());
}

} // namespace
