#include "framework/Thread.h"

Thread::~Thread() {
    Terminate();
}

int Thread::Run() {
    return 0;
}

bool Thread::Start(int priority) {
    if (!native.Start([this] { return ThreadEntry(this); }, priority)) {
        return false;
    }
    threadId = native.Id();
    return true;
}

int Thread::ThreadEntry(Thread* thread) {
    return thread ? thread->Run() : -1;
}

void Thread::Terminate() {
    if (threadId != 0 && threadId == platform::CurrentThreadId()) {
        native.RequestStop(); // Run asked for its own end; the starter joins it later
        return;
    }
    native.Stop();
}

void SleepMilliseconds(int ms) {
    platform::SleepMilliseconds(ms);
}
