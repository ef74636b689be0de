#pragma once

#include "platform/sound/SoundOut.h"

#include <memory>
#include <string>
#include <vector>

// The headless sound output: a device plays nothing aloud and consumes queued bytes only as the
// clock moves (at the format's byte rate, the fraction of a byte carried over); with the test clock
// installed, time moves only when a test advances it. Everything written is captured (the first
// 16 MiB), so tests can compare the bytes with what the mixer should have made.
namespace platform {

struct HeadlessSoundCounters {
    int openAttempts = 0;
    int opens = 0;
    int writes = 0;
    int resets = 0;
    int pauses = 0;
    int restarts = 0;
    int closes = 0;
    int refusedCloses = 0;
    uint64_t bytesWritten = 0;
    uint64_t bytesPlayed = 0;
};

class HeadlessSoundOutput : public SoundOutput {
public:
    HeadlessSoundOutput();
    ~HeadlessSoundOutput() override;

    int DeviceCount() override;
    std::unique_ptr<SoundOut> Open(int id, const PcmOutFormat& format,
                                   SoundOutError* error = nullptr) override;

    // Back to one device, no failing opens, nothing recorded (open devices keep playing).
    void ResetState();
    // 0 means no devices: every open fails.
    void SetDeviceCount(int count);
    // The next `count` opens fail as a busy device would.
    void FailNextOpens(int count);

    // Every byte written, in order, over all opens since ResetState.
    std::vector<uint8_t> Captured() const;
    // Every byte played, in order (what a listener would have heard, silence left out).
    std::vector<uint8_t> Played() const;
    // One line per call: "open 22050 8 1 u", "write 1024", "reset", "pause", "restart", "close",
    // "close refused", "open failed".
    std::vector<std::string> CallLog() const;
    HeadlessSoundCounters Counters() const;
    // The format of the last device opened (default when none was).
    PcmOutFormat LastFormat() const;

    struct State;

private:
    std::shared_ptr<State> state;
};

// The headless output that TheSoundOutput answers while no other backend runs.
HeadlessSoundOutput& TheHeadlessSoundOutput();

} // namespace platform
