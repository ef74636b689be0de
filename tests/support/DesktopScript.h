#pragma once

#include "framework/Task.h"
#include "platform/Messages.h"

#include <chrono>
#include <functional>
#include <vector>

// A desktop test's script, run on the loop's ticks: each step waits for its condition, then acts
// once. A run that takes longer than its limit ends the program with status 9.
class DesktopScript : public Task {
public:
    using Clock = std::chrono::steady_clock;
    struct Action {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    DesktopScript(int limitSeconds, std::vector<Action> actions)
        : Task(0, true, true, true, theRootTasks), steps(std::move(actions)), limit(limitSeconds) {}
    bool Step(int) override {
        if (Clock::now() - start > limit) {
            platform::PostQuitMessage(9); // hang guard
            return false;
        }
        if (next < steps.size() && steps[next].ready()) {
            steps[next++].act();
            since = Clock::now();
        }
        return true;
    }
    // The last step acted more than ms ago.
    bool After(int ms) const { return Clock::now() - since > std::chrono::milliseconds(ms); }

    std::vector<Action> steps;
    size_t next = 0;

private:
    std::chrono::seconds limit;
    Clock::time_point start = Clock::now();
    Clock::time_point since = Clock::now();
};
