#include "framework/Mutex.h"

#include <cassert>
#include <chrono>

bool Mutex::Wait(int ms) {
    bool acquired;
    if (ms < 0) {
        handle.lock();
        acquired = true;
    } else if (ms == 0) {
        acquired = handle.try_lock();
    } else {
        acquired = handle.try_lock_for(std::chrono::milliseconds(ms));
    }
    if (!acquired) {
        return false;
    }
    if (depth++ == 0) {
        owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    return true;
}

bool Mutex::Release() {
    if (!HeldByCurrentThread()) {
        return false;
    }
    if (--depth == 0) {
        owner.store(std::thread::id(), std::memory_order_relaxed);
    }
    handle.unlock();
    return true;
}

bool Mutex::HeldByCurrentThread() const {
    // Only the owner itself can store its own id, so a relaxed read that matches is reliable.
    return owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

ScopedLock::ScopedLock(Mutex* mutex) : mutex(mutex) {
    if (mutex) {
        mutex->Wait(-1);
    }
}

ScopedLock::~ScopedLock() {
    if (mutex) {
        mutex->Release();
    }
}

LockedRefCounted::~LockedRefCounted() = default;

int LockedRefCounted::AddRef() {
    ScopedLock hold(&lock);
    return ++count;
}

int LockedRefCounted::Release() {
    lock.Wait(-1);
    int now = --count;
    lock.Release();
    assert(now >= 0 && "released more often than referenced");
    if (now <= 0) {
        delete this;
    }
    return now;
}

int LockedRefCounted::Count() {
    ScopedLock hold(&lock);
    return count;
}
