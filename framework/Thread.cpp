#include "framework/Thread.h"

namespace {

// The Thread object whose Run is on this thread's stack, if any.
thread_local const Thread* runningThread = nullptr;

} // namespace

Thread::~Thread() {
    Terminate();
}

int Thread::Run() {
    return 0;
}

bool Thread::Start(int priority) {
    auto body = [this] {
        runningThread = this;
        threadId.store(platform::CurrentThreadId());
        return ThreadEntry(this);
    };
    if (!native.Start(body, priority)) {
        return false;
    }
    threadId.store(native.Id());
    return true;
}

int Thread::ThreadEntry(Thread* thread) {
    return thread ? thread->Run() : -1;
}

void Thread::Terminate() {
    if (runningThread == this) {
        native.RequestStop(); // Run asked for its own end; the starter joins it later
        return;
    }
    native.Stop();
}

void SleepMilliseconds(int ms) {
    platform::SleepMilliseconds(ms);
}
