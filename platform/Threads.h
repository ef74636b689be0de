#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Threads for the framework: numbered thread ids, best-effort priorities, sleep, a thread that is
// stopped by asking (a flag and a join; nothing is ever killed where it stands, so no lock is ever
// left held by a dead thread) and a recursive mutex with timed waits that knows its owner.
namespace platform {

// A small number per thread, never 0 (0 means "no thread"); the first call on a thread assigns it.
using ThreadId = uint32_t;

ThreadId CurrentThreadId();

// Makes CurrentThreadId answer `fake` on this thread for the scope (0 gives the real id back), so
// that a test can pump, on its own thread, code that only works on another thread.
class ScopedFakeThreadId {
public:
    explicit ScopedFakeThreadId(ThreadId fake);
    ~ScopedFakeThreadId();
    ScopedFakeThreadId(const ScopedFakeThreadId&) = delete;
    ScopedFakeThreadId& operator=(const ScopedFakeThreadId&) = delete;

private:
    ThreadId previous;
};

// Priorities on the usual scale; anything between is allowed and mapped to the nearest level.
namespace ThreadPriority {
constexpr int Idle = -15;
constexpr int Lowest = -2;
constexpr int BelowNormal = -1;
constexpr int Normal = 0;
constexpr int AboveNormal = 1;
constexpr int Highest = 2;
constexpr int TimeCritical = 15;
} // namespace ThreadPriority

// Best effort: real-time scheduling for TimeCritical where the system permits it, a nice value
// otherwise; false when the system refused (the thread runs on at its old priority).
bool SetCurrentThreadPriority(int priority);

void SleepMilliseconds(int ms);

// A thread that runs `body` once and is stopped cooperatively: RequestStop raises a flag that the
// body polls (StopRequested, on the thread object or through CurrentThreadStopRequested) and Join
// waits for it to return.
class NativeThread {
public:
    using Body = std::function<int()>;

    NativeThread() = default;
    // Stops and joins a thread that is still running.
    ~NativeThread();
    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;

    // Starts the body at `priority`; false when a thread runs already or none could be made. The
    // id is known when Start returns.
    bool Start(Body body, int priority = ThreadPriority::Normal);

    bool IsRunning() const { return started && !finished.load(std::memory_order_acquire); }
    bool IsStarted() const { return started; }
    ThreadId Id() const { return id; }

    void RequestStop() { stop.store(true, std::memory_order_release); }
    bool StopRequested() const { return stop.load(std::memory_order_acquire); }

    // Raises the stop flag and waits for the body to return; true when the thread ended (also when
    // there was none). Joining from the thread itself is refused.
    bool Stop();
    bool Join();

    // The body's result once it has returned; -1 before.
    int ExitCode() const { return finished.load(std::memory_order_acquire) ? exitCode : -1; }

private:
    std::thread thread;
    ThreadId id = 0;
    bool started = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    int exitCode = -1;
};

// True on a thread started by NativeThread whose stop was asked for; false on any other thread.
bool CurrentThreadStopRequested();

// A recursive mutex with timed waits. The thread that holds it may take it again and must release
// it as often; releasing a mutex the thread does not hold is refused.
class RecursiveMutex {
public:
    RecursiveMutex() = default;
    ~RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    // Waits up to `ms` milliseconds (negative: without a time-out, 0: only a try); true when it was
    // acquired.
    bool Wait(int ms);
    // False when the calling thread does not hold it.
    bool Release();
    bool HeldByCurrentThread() const;
    // How often the holder has taken it (0 when free or held by another thread).
    int DepthForCurrentThread() const;

private:
    mutable std::mutex state;
    std::condition_variable freed;
    std::thread::id owner{};
    int depth = 0;
};

} // namespace platform
