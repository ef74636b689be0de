#pragma once

#include "platform/Threads.h"

#include <atomic>
#include <cstdint>

// A thread with a virtual body. It is stopped cooperatively: Terminate asks Run to return (Run
// polls StopRequested) and joins, so a thread is never cut off while it holds a lock.
// A derived class whose Run uses its own members calls Terminate in its destructor, before those
// members are gone; a thread object is never deleted by its own Run.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // The thread's body; the result is its exit code.
    virtual int Run();

    // Starts the thread at once at `priority` (15 is time-critical; best effort). False when it
    // cannot be created or was started before.
    bool Start(int priority);
    static int ThreadEntry(Thread* thread);
    // Asks Run to return and waits until it has; from the thread itself it only asks.
    void Terminate();

    bool StopRequested() const { return native.StopRequested(); }
    bool IsRunning() const { return native.IsRunning(); }

    // The thread's platform::CurrentThreadId; 0 until started. Atomic: the thread itself sets it
    // before Run, the starter when Start returns.
    std::atomic<uint32_t> threadId{0};

private:
    platform::NativeThread native;
};

void SleepMilliseconds(int ms);
