#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// A thread with a virtual body. It is stopped cooperatively: Terminate asks Run to return (Run
// polls StopRequested) and joins, so a thread is never cut off while it holds a lock.
// A derived class whose Run uses its own members calls Terminate in its destructor, before those
// members are gone.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    // The thread's body; the result is its exit code.
    virtual int Run();

    // Starts the thread at once with the given priority (15 is time-critical; best effort). False
    // when it cannot be created or is already running.
    bool Start(int priority);
    static int ThreadEntry(Thread* thread);
    // Asks Run to return and waits until it has; from the thread itself it only asks. Called by the
    // thread that started it.
    void Terminate();

    bool StopRequested() const { return stopRequested.load(std::memory_order_acquire); }
    // Started and not yet joined (asked on the starting thread).
    bool IsRunning() const { return handle.joinable(); }

    uint32_t threadId = 0;

private:
    std::thread handle;
    std::atomic<bool> stopRequested{false};
};

// A small number naming the calling thread, never 0; a started Thread's threadId is its own.
uint32_t CurrentThreadId();

void SleepMilliseconds(int ms);
