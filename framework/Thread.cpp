#include "framework/Thread.h"

#include <chrono>
#include <system_error>

namespace {

std::atomic<uint32_t> nextThreadId{1};
thread_local uint32_t currentThreadId = 0;

uint32_t NewThreadId() {
    uint32_t id = nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return id != 0 ? id : nextThreadId.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

uint32_t CurrentThreadId() {
    if (currentThreadId == 0) {
        currentThreadId = NewThreadId();
    }
    return currentThreadId;
}

void SleepMilliseconds(int ms) {
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Thread::~Thread() {
    if (threadId != 0 && threadId == CurrentThreadId()) {
        // Deleted by its own Run: nobody is left to join it.
        stopRequested.store(true, std::memory_order_release);
        handle.detach();
        return;
    }
    Terminate();
}

int Thread::Run() {
    return 0;
}

bool Thread::Start(int priority) {
    // Priorities are best effort: the mixer runs well at the normal one, and a real-time class
    // is neither granted to ordinary users nor safe to ask for.
    (void)priority;
    if (handle.joinable()) {
        return false;
    }
    stopRequested.store(false, std::memory_order_release);
    threadId = NewThreadId();
    try {
        // Nothing of the object is touched after Run: a detached thread may outlive it.
        handle = std::thread([this, id = threadId] {
            currentThreadId = id;
            ThreadEntry(this);
        });
    } catch (const std::system_error&) {
        threadId = 0;
        return false;
    }
    return true;
}

int Thread::ThreadEntry(Thread* thread) {
    return thread ? thread->Run() : -1;
}

void Thread::Terminate() {
    // The own thread is recognised by its id: the handle belongs to the thread that started it.
    if (threadId != 0 && threadId == CurrentThreadId()) {
        stopRequested.store(true, std::memory_order_release);
        return; // Run asked for its own end; the starter joins it later
    }
    if (!handle.joinable()) {
        return;
    }
    stopRequested.store(true, std::memory_order_release);
    handle.join();
}
