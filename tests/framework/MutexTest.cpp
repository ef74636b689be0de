/*
 * Checks a recursive mutex, its scoped guard and a reference count that threads can share. A hold
 * belongs to a thread, so many checks need a second one: OnOtherThread runs a step elsewhere and
 * joins it before the test looks at the result, which is why plain captured variables suffice.
 * Wait reports whether the mutex was taken; 0 gives up at once and a positive number is a limit in
 * milliseconds.
 */
#include "framework/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Runs `body` on another thread and waits for it.
template <class F> void OnOtherThread(F body) {
    std::thread other(body);
    other.join();
}

TEST(MutexTest, IsRecursiveAndCountsItsHolds) {
    Mutex mutex;
    ASSERT_TRUE(mutex.Wait(-1));
    {
        ScopedLock again(&mutex); // does not block
        EXPECT_TRUE(mutex.HeldByCurrentThread());
    }
    // Still held after the inner scope: another thread cannot take it.
    bool taken = true;
    OnOtherThread([&] { taken = mutex.Wait(0); });
    EXPECT_FALSE(taken);
    // The scoped lock has given back its own hold, so this one release balances the Wait at the
    // top.
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release()); // released as often as taken: no longer held
    OnOtherThread([&] {
        taken = mutex.Wait(0);
        if (taken) {
            // Only the holding thread can release, so it must give the mutex back before it ends.
            mutex.Release();
        }
    });
    EXPECT_TRUE(taken);
}

TEST(MutexTest, WaitTimesOutWhileAnotherThreadHoldsIt) {
    Mutex mutex;
    ASSERT_TRUE(mutex.Wait(-1));
    bool immediate = true;
    bool timed = true;
    std::chrono::steady_clock::duration waited{};
    OnOtherThread([&] {
        immediate = mutex.Wait(0);
        auto before = std::chrono::steady_clock::now();
        timed = mutex.Wait(30);
        waited = std::chrono::steady_clock::now() - before;
    });
    EXPECT_FALSE(immediate);
    EXPECT_FALSE(timed);
    // The bound lies below the 30 requested, which leaves room for a coarse timer.
    EXPECT_GE(waited, std::chrono::milliseconds(20));
    EXPECT_TRUE(mutex.Release());
}

TEST(MutexTest, ReleaseByAThreadThatDoesNotHoldItIsRefused) {
    Mutex mutex;
    bool released = true;
    OnOtherThread([&] { released = mutex.Release(); });
    EXPECT_FALSE(released); // never taken at all
    ASSERT_TRUE(mutex.Wait(-1));
    OnOtherThread([&] { released = mutex.Release(); });
    EXPECT_FALSE(released);
    // The refused release must not have disturbed the hold of this thread.
    EXPECT_TRUE(mutex.HeldByCurrentThread());
    EXPECT_TRUE(mutex.Release());
}

TEST(MutexTest, ScopedLockExcludesOtherThreads) {
    Mutex mutex;
    int64_t total = 0; // guarded by mutex only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                ScopedLock hold(&mutex);
                // Taken while `hold` is in force and released before it, so the mutex stays held
                // until the end of the iteration. A lost update would leave the total below 4 *
                // 20000.
                ScopedLock nested(&mutex);
                ++total;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(total, 80000);
    ScopedLock nothing(nullptr); // a null mutex is no lock, never dereferenced
}

// Counts destructor runs in a counter outside the object, which can still be read after the object
// has deleted itself.
class Counted : public LockedRefCounted {
public:
    explicit Counted(std::atomic<int>* deletions) : deletions(deletions) {}
    ~Counted() override { deletions->fetch_add(1); }

private:
    std::atomic<int>* deletions;
};

TEST(LockedRefCountedTest, LastReleaseDeletesOnce) {
    std::atomic<int> deletions{0};
    Counted* object = new Counted(&deletions);
    // The creator already holds one reference, so the first AddRef gives 2.
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(deletions.load(), 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(deletions.load(), 1);
}

TEST(LockedRefCountedTest, ThreadsSharingAnObjectDeleteItExactlyOnce) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> deletions{0};
        Counted* object = new Counted(&deletions);
        constexpr int threadCount = 4;
        for (int t = 0; t < threadCount; ++t) {
            // The references are taken before any thread starts. If each thread took its own, the
            // creator's release below could delete the object before a thread had reached it.
            object->AddRef();
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([object] {
                for (int i = 0; i < 2000; ++i) {
                    object->AddRef();
                    object->Release();
                }
                object->Release(); // each thread drops the reference it was given
            });
        }
        // The last release deletes the object, and it may happen here or in any of the threads, so
        // `object` must not be used after this line.
        object->Release(); // the creator's reference
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(deletions.load(), 1);
    }
}

} // namespace
