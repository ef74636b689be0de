#pragma once

#include "framework/LinkedList.h"

#include <atomic>
#include <cstdint>
#include <utility>

// Base of every shared resource. The creator holds the first reference. The count is atomic
// because the mixer thread drops references to sources and channels that the main thread made.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // Drops one reference; the last one unloads and deletes the object. Returns the new count.
    virtual int Release();
    // Loads the resource's data: 0 or a negative code.
    virtual int Load();
    virtual void Unload();
    // Drops the data only when it is loaded and may be dropped.
    virtual void Purge();
    virtual ~RefCounted() = default;

    void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
    int Count() const { return count.load(std::memory_order_relaxed); }

    bool loaded = false;
    bool purgeable = true;
    int32_t loadFailed = 0;

private:
    std::atomic<int32_t> count{1};
};

// Holds at most one reference of its own and releases it when destroyed. A raw pointer handed to
// it (constructor, Reset) gives it that reference; Share takes a further one. Copies add a
// reference, so every holder releases exactly once.
template <class T = RefCounted> class RefPtr {
public:
    RefPtr() = default;
    explicit RefPtr(T* adopted) : held(adopted) {}
    RefPtr(const RefPtr& other) : held(other.held) {
        if (held) {
            held->AddRef();
        }
    }
    RefPtr(RefPtr&& other) noexcept : held(std::exchange(other.held, nullptr)) {}
    RefPtr& operator=(const RefPtr& other) {
        if (other.held) {
            other.held->AddRef();
        }
        Reset(other.held);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.held, nullptr));
        }
        return *this;
    }
    ~RefPtr() { Reset(); }

    // Takes over `adopted`'s reference and releases the one held before.
    void Reset(T* adopted = nullptr) {
        T* old = std::exchange(held, adopted);
        if (old) {
            old->Release();
        }
    }
    // Holds `shared` with a reference of its own.
    void Share(T* shared) {
        if (shared) {
            shared->AddRef();
        }
        Reset(shared);
    }
    // Gives the held reference to the caller.
    T* Detach() { return std::exchange(held, nullptr); }

    T* Get() const { return held; }
    T* operator->() const { return held; }
    T& operator*() const { return *held; }
    explicit operator bool() const { return held != nullptr; }

private:
    T* held = nullptr;
};

// A list node holding one counted reference: the base of the sound queue entries and of the video
// frame queue entries.
class RefNode : public ListNode {
public:
    RefNode() = default;
    explicit RefNode(RefCounted* object);
    ~RefNode() override;

    RefCounted* held = nullptr;
};
