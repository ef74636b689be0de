/*
 * Takes a mutex for a scope and counts references under a lock, deleting the object when the count
 * runs out.
 */
#include "framework/Mutex.h"

#include <cassert>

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
    // Locked by hand, because a ScopedLock would release the mutex after `delete this` had
    // destroyed it.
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
