#pragma once

#include "platform/Threads.h"

#include <cstdint>

// A recursive mutex with a timed wait. The thread that holds it may take it again and must release
// it as often as it took it; a release by a thread that does not hold it is refused.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    virtual ~Mutex() = default;

    // Waits up to `ms` milliseconds (-1 without a time-out); true when the mutex was acquired.
    bool Wait(int ms) { return handle.Wait(ms); }
    // False when the calling thread does not hold the mutex.
    bool Release() { return handle.Release(); }

    bool HeldByCurrentThread() const { return handle.HeldByCurrentThread(); }

private:
    platform::RecursiveMutex handle;
};

// Holds a mutex for a scope. A null mutex is allowed and guards nothing.
class ScopedLock {
public:
    explicit ScopedLock(Mutex* mutex);
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    virtual ~ScopedLock();

private:
    Mutex* mutex;
};

// Reference-counted base for objects that two threads hold and drop: the count changes only under
// the object's own mutex, and the last release deletes the object after the lock is given up.
class LockedRefCounted {
public:
    LockedRefCounted() = default;
    LockedRefCounted(const LockedRefCounted&) = delete;
    LockedRefCounted& operator=(const LockedRefCounted&) = delete;
    virtual ~LockedRefCounted() = 0;

    int AddRef();
    int Release();
    int Count();

protected:
    Mutex lock;

private:
    int32_t count = 1;
};
