/*
 * Checks reference counts kept in the object itself, along with the RefPtr and the list node that
 * hold references. An object starts with one reference, which belongs to its creator, and the
 * release that brings the count to 0 runs Unload and then the destructor. Probe writes both events
 * to a log owned by the test, which stays readable once the object is gone.
 */
#include "framework/RefCounted.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Logs what happens to it, so the order of Unload and destruction shows.
struct Probe : RefCounted {
    explicit Probe(std::vector<std::string>* log) : log(log) {}
    void Unload() override {
        log->push_back("unload");
        // Purge acts only on a loaded object, so clearing the flag keeps a second Purge from
        // unloading again.
        loaded = false;
    }
    ~Probe() override { log->push_back("destroyed"); }
    std::vector<std::string>* log;
};

} // namespace

TEST(RefCountedTest, LastReleaseUnloadsThenDestroys) {
    std::vector<std::string> log;
    auto* p = new Probe(&log);
    EXPECT_EQ(p->Count(), 1);
    p->AddRef();
    EXPECT_EQ(p->Release(), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"unload", "destroyed"}));
}

TEST(RefCountedTest, PurgeNeedsLoadedAndPurgeable) {
    struct Case {
        bool loaded, purgeable, unloads;
    };
    const Case cases[] = {
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        std::vector<std::string> log;
        auto* p = new Probe(&log);
        p->loaded = c.loaded;
        p->purgeable = c.purgeable;
        p->Purge();
        EXPECT_EQ(!log.empty(), c.unloads) << c.loaded << c.purgeable;
        // The final Release logs too, so the outcome of Purge has to be checked before this point.
        log.clear();
        p->Release();
    }
}

TEST(RefCountedTest, BaseDefaults) {
    auto* r = new RefCounted;
    EXPECT_EQ(r->Load(), 0);
    EXPECT_FALSE(r->loaded);
    EXPECT_TRUE(r->purgeable);
    EXPECT_EQ(r->loadFailed, 0);
    r->Release();
}

TEST(RefCountedTest, RefPtrHoldsOneReferenceOfItsOwn) {
    std::vector<std::string> log;
    auto* p = new Probe(&log);
    {
        RefPtr<Probe> adopt(p); // takes the creator's reference
        {
            RefPtr<Probe> copy = adopt;
            EXPECT_EQ(p->Count(), 2);
            // A move hands the reference over: the count stays at 2 and the source is left empty.
            RefPtr<Probe> moved = std::move(copy);
            EXPECT_EQ(p->Count(), 2);
            EXPECT_EQ(copy.Get(), nullptr);
        }
        EXPECT_EQ(p->Count(), 1);
        RefPtr<Probe> shared;
        // Share adds a reference, whereas the constructor above takes over an existing one.
        // Constructing from p again would leave two owners for a single reference.
        shared.Share(p);
        EXPECT_EQ(p->Count(), 2);
        RefPtr<Probe>& same = shared;
        shared = same; // self-assignment keeps the reference
        EXPECT_EQ(p->Count(), 2);
        shared.Reset();
        EXPECT_EQ(p->Count(), 1);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log.back(), "destroyed");
}

TEST(RefCountedTest, RefNodeAddsAndReleases) {
    std::vector<std::string> log;
    auto* p = new Probe(&log);
    {
        LinkedList queue;
        queue.Append(new RefNode(p));
        queue.Append(new RefNode(p));
        queue.Append(new RefNode(nullptr));
        // One reference from the creator and one for each node that holds p; the null node adds
        // none.
        EXPECT_EQ(p->Count(), 3);
        p->Release(); // the creator lets go; the queue keeps it alive
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"unload", "destroyed"}));
}

TEST(RefCountedTest, CountIsSafeAcrossThreads) {
    std::vector<std::string> log;
    auto* p = new Probe(&log);
    auto churn = [p] {
        // The creator's reference stays in place, so the count moves between 1 and 3 and cannot
        // reach 0 during the run. A lost update would leave something other than 1.
        for (int i = 0; i < 100000; ++i) {
            p->AddRef();
            p->Release();
        }
    };
    std::thread a(churn);
    std::thread b(churn);
    a.join();
    b.join();
    EXPECT_EQ(p->Count(), 1);
    p->Release();
    EXPECT_EQ(log.size(), 2u);
}
