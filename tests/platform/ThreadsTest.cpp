/*
 * Tests the thread layer: small numeric thread ids, a thread object with a cooperative stop
 * request, and a recursive mutex with timed waits. A thread body has to poll for the stop request
 * itself; Stop and the destructor make the request and wait for the body to return. The mutex
 * cases use a second thread wherever ownership matters, because the holder can take the mutex
 * again without blocking.
 */
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

using platform::NativeThread;
using platform::RecursiveMutex;

TEST(ThreadsTest, IdsAreSmallDistinctAndStable) {
    const platform::ThreadId mine = platform::CurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(platform::CurrentThreadId(), mine);
    std::set<platform::ThreadId> ids{mine};
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element without a lock and nothing
    // moves. The results are read only after the joins.
    std::vector<platform::ThreadId> seen(4);
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = platform::CurrentThreadId(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    ids.insert(seen.begin(), seen.end());
    // The four threads and the calling one must all differ; a duplicate would make the set smaller
    // than 5.
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.count(0), 0u);
}

TEST(ThreadsTest, FakeIdHoldsForItsScopeOnItsThreadOnly) {
    const platform::ThreadId real = platform::CurrentThreadId();
    {
        platform::ScopedFakeThreadId fake(777);
        EXPECT_EQ(platform::CurrentThreadId(), 777u);
        platform::ThreadId other = 0;
        // The thread is joined within the statement, so other is set before it is checked, while
        // the fake id is still in force here.
        std::thread([&] { other = platform::CurrentThreadId(); }).join();
        EXPECT_NE(other, 777u);
    }
    EXPECT_EQ(platform::CurrentThreadId(), real);
}

TEST(ThreadsTest, ThreadKnowsItsIdAndStopsWhenAsked) {
    NativeThread thread;
    std::atomic<platform::ThreadId> inside{0};
    std::atomic<int> loops{0};
    ASSERT_TRUE(thread.Start(
        [&] {
            inside = platform::CurrentThreadId();
            while (!platform::CurrentThreadStopRequested()) {
                ++loops;
                platform::SleepMilliseconds(1);
            }
            return 7;
        },
        platform::ThreadPriority::TimeCritical));
    EXPECT_NE(thread.Id(), 0u);
    EXPECT_FALSE(thread.Start([] { return 0; })); // one body per thread object
    // Two passes prove that the body is running and polling before its state is checked.
    while (loops.load() < 2) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(thread.IsRunning());
    // There is no result until the body returns, and -1 stands in for it; after Stop the code is
    // the 7 it returned.
    EXPECT_EQ(thread.ExitCode(), -1);
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.ExitCode(), 7);
    EXPECT_EQ(inside.load(), thread.Id());
    // The request belongs to the stopped thread and must not show in the thread that called Stop.
    EXPECT_FALSE(platform::CurrentThreadStopRequested());
}

TEST(ThreadsTest, DestroyingARunningThreadStopsAndJoinsIt) {
    // Declared outside the inner scope because the body still writes to it while the destructor
    // waits.
    std::atomic<bool> ended{false};
    const auto start = std::chrono::steady_clock::now();
    {
        NativeThread thread;
        ASSERT_TRUE(thread.Start([&] {
            while (!platform::CurrentThreadStopRequested()) {
                platform::SleepMilliseconds(10);
            }
            ended = true;
            return 0;
        }));
    }
    EXPECT_TRUE(ended.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Stopping a thread that was not started succeeds at once, and an empty body is refused.
    NativeThread never;
    EXPECT_TRUE(never.Stop());
    EXPECT_FALSE(never.Start(nullptr));
}

TEST(ThreadsTest, MutexIsRecursiveAndKnowsItsOwner) {
    RecursiveMutex mutex;
    EXPECT_FALSE(mutex.Release()); // not held at all
    // A wait of -1 has no time limit, and 0 tries once without blocking.
    ASSERT_TRUE(mutex.Wait(-1));
    ASSERT_TRUE(mutex.Wait(0)); // the holder takes it again without blocking
    EXPECT_EQ(mutex.DepthForCurrentThread(), 2);

    bool otherTry = true;
    bool otherRelease = true;
    // The mutex is held twice by the calling thread here, so another thread can neither take it
    // nor release it on the owner's behalf.
    std::thread([&] {
        otherTry = mutex.Wait(0);
        otherRelease = mutex.Release();
    }).join();
    EXPECT_FALSE(otherTry);
    EXPECT_FALSE(otherRelease);

    EXPECT_TRUE(mutex.Release());
    EXPECT_TRUE(mutex.HeldByCurrentThread()); // still held by the outer take
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.HeldByCurrentThread());
    EXPECT_FALSE(mutex.Release());

    // Shows that the last Release really freed the mutex: a single try from another thread must
    // now succeed.
    bool later = false;
    std::thread([&] {
        later = mutex.Wait(0);
        mutex.Release();
    }).join();
    EXPECT_TRUE(later);
}

TEST(ThreadsTest, TimedWaitGivesUpAndLaterSucceeds) {
    RecursiveMutex mutex;
    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    std::thread holder([&] {
        mutex.Wait(-1);
        held = true;
        while (!letGo) {
            std::this_thread::yield();
        }
        mutex.Release();
    });
    // Without this wait the timed try below might come first and take the free mutex.
    while (!held) {
        std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mutex.Wait(20));
    // The limit is 5 ms under the 20 asked for, which leaves room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
    letGo = true;
    // The long limit only covers a slow machine; the wait should end as soon as the holder lets
    // go.
    EXPECT_TRUE(mutex.Wait(5000));
    EXPECT_TRUE(mutex.Release());
    holder.join();
}

// The last user may destroy the mutex as soon as it has taken and released it, while the thread
// that released it before is still returning from Release.
TEST(ThreadsTest, MutexMayBeDestroyedByTheNextHolder) {
    // The dangerous overlap is a matter of timing, so it is tried many times with a fresh mutex.
    for (int round = 0; round < 200; ++round) {
        auto* mutex = new RecursiveMutex;
        ASSERT_TRUE(mutex->Wait(-1));
        std::atomic<bool> waiting{false};
        std::thread next([&] {
            // Set before the wait, so the release below may come before or after the new thread
            // blocks; both orders must work.
            waiting = true;
            mutex->Wait(-1);
            mutex->Release();
            delete mutex;
        });
        while (!waiting) {
            std::this_thread::yield();
        }
        mutex->Release();
        next.join();
    }
}

TEST(ThreadsTest, MutexGuardsACounterAcrossThreads) {
    RecursiveMutex mutex;
    // A plain int on purpose: only the mutex keeps the two threads from losing increments, and 2
    // times 20,000 must arrive.
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            mutex.Wait(-1);
            mutex.Wait(-1);
            ++counter;
            // Gives back only the inner take; the mutex stays held until the second Release.
            mutex.Release();
            mutex.Release();
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

} // namespace
