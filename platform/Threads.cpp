#include "platform/Threads.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<ThreadId> lastThreadId{0};

thread_local ThreadId realThreadId = 0;
thread_local ThreadId fakeThreadId = 0;
thread_local const std::atomic<bool>* currentStopFlag = nullptr;

ThreadId NextThreadId() {
    ThreadId id = lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
    if (id == 0) { // after 2^32 threads
        id = lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    return id;
}

int NiceFor(int priority) {
    if (priority >= ThreadPriority::Highest) {
        return -10;
    }
    if (priority >= ThreadPriority::AboveNormal) {
        return -5;
    }
    if (priority >= ThreadPriority::Normal) {
        return 0;
    }
    if (priority >= ThreadPriority::BelowNormal) {
        return 5;
    }
    if (priority >= ThreadPriority::Lowest) {
        return 10;
    }
    return 19;
}

} // namespace

ThreadId CurrentThreadId() {
    if (fakeThreadId != 0) {
        return fakeThreadId;
    }
    if (realThreadId == 0) {
        realThreadId = NextThreadId();
    }
    return realThreadId;
}

ScopedFakeThreadId::ScopedFakeThreadId(ThreadId fake) : previous(fakeThreadId) {
    fakeThreadId = fake;
}

ScopedFakeThreadId::~ScopedFakeThreadId() {
    fakeThreadId = previous;
}

bool SetCurrentThreadPriority(int priority) {
    if (priority >= ThreadPriority::TimeCritical) {
        // A modest real-time level: enough to beat every ordinary thread, below the system's own.
        sched_param param{};
        param.sched_priority = std::min(10, sched_get_priority_max(SCHED_FIFO));
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
            return true;
        }
    }
    // Linux keeps a nice value per thread.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, tid, NiceFor(priority)) == 0;
}

void SleepMilliseconds(int ms) {
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

NativeThread::~NativeThread() {
    Stop();
}

bool NativeThread::Start(Body body, int priority) {
    if (started || !body) {
        return false;
    }
    const ThreadId newId = NextThreadId();
    stop.store(false, std::memory_order_relaxed);
    finished.store(false, std::memory_order_relaxed);
    // Known before the body runs, so that the body may read it through its owner.
    id = newId;
    started = true;
    try {
        thread = std::thread([this, newId, priority, body = std::move(body)]() {
            realThreadId = newId;
            currentStopFlag = &stop;
            SetCurrentThreadPriority(priority);
            exitCode = body();
            currentStopFlag = nullptr;
            finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        id = 0;
        started = false;
        return false;
    }
    return true;
}

bool NativeThread::Stop() {
    RequestStop();
    return Join();
}

bool NativeThread::Join() {
    if (!thread.joinable()) {
        return true;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        return false;
    }
    thread.join();
    return true;
}

bool CurrentThreadStopRequested() {
    return currentStopFlag && currentStopFlag->load(std::memory_order_acquire);
}

// Built on a plain mutex and a condition variable rather than the library's timed recursive mutex,
// so that the owner and depth live under one lock and thread checkers see every hand-over.
bool RecursiveMutex::Wait(int ms) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(state);
    if (owner == self) {
        ++depth;
        return true;
    }
    auto isFree = [this] { return owner == std::thread::id(); };
    if (ms < 0) {
        freed.wait(lock, isFree);
    } else if (!freed.wait_for(lock, std::chrono::milliseconds(ms), isFree)) {
        return false;
    }
    owner = self;
    depth = 1;
    return true;
}

bool RecursiveMutex::Release() {
    std::unique_lock<std::mutex> lock(state);
    if (owner != std::this_thread::get_id()) {
        return false;
    }
    if (--depth > 0) {
        return true;
    }
    owner = std::thread::id();
    // Under the lock: once it is dropped, a waiter may take the mutex and destroy it.
    freed.notify_one();
    return true;
}

bool RecursiveMutex::HeldByCurrentThread() const {
    std::lock_guard<std::mutex> lock(state);
    return owner == std::this_thread::get_id();
}

int RecursiveMutex::DepthForCurrentThread() const {
    std::lock_guard<std::mutex> lock(state);
    return owner == std::this_thread::get_id() ? depth : 0;
}

} // namespace platform
