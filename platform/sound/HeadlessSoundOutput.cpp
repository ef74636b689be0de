/*
 * Imitates a sound device with nothing but the clock. No thread runs: most device calls first work
 * out how many bytes the time since the previous update pays for, and finish buffers accordingly.
 * Output and devices share one state holding the recordings, log, counters and test settings, and
 * its lock also guards each device's own queue and timing. A test sets up devices or failures,
 * lets code open and write, moves the clock, has the device brought up to date by a call such as
 * Position, and then reads the results.
 */
#include "platform/sound/HeadlessSoundOutput.h"

#include "platform/Clock.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace platform {

namespace {

std::string FormatText(const PcmOutFormat& f) {
    // Big-endian adds a suffix, as in "44100 16 2 s be"; little-endian adds nothing.
    return std::to_string(f.rate) + " " + std::to_string(f.bits) + " " + std::to_string(f.channels) + " " +
           (f.isSigned ? "s" : "u") + (f.bigEndian ? " be" : "");
}

} // namespace

// The recordings stop growing at these sizes, so a long run of the program without a display does not
// fill memory; the counters go on counting.
constexpr size_t RecordLimitBytes = size_t(16) << 20;
constexpr size_t LogLimitLines = 100000;

// Held by shared pointer from the output and from each device, so a device may outlive the output
// that opened it. Record and Log expect the lock to be held by the caller.
struct HeadlessSoundOutput::State {
    mutable std::mutex lock; // a leaf: nothing else is taken while it is held

    void Record(std::vector<uint8_t>& record, const uint8_t* data, uint64_t n) {
        // Keeps the part that still fits: with 100 bytes of room, a block of 1000 adds its first
        // 100.
        const size_t room = RecordLimitBytes - std::min(record.size(), RecordLimitBytes);
        record.insert(record.end(), data, data + std::min<uint64_t>(n, room));
    }
    void Log(std::string line) {
        if (log.size() < LogLimitLines) {
            log.push_back(std::move(line));
        }
    }

    int deviceCount = 1;
    int failingOpens = 0;
    std::vector<uint8_t> captured;
    std::vector<uint8_t> played;
    std::vector<std::string> log;
    HeadlessSoundCounters counters;
    PcmOutFormat lastFormat;
};

namespace {

class HeadlessSoundOut : public SoundOut {
public:
    HeadlessSoundOut(std::shared_ptr<HeadlessSoundOutput::State> state, const PcmOutFormat& format)
        : SoundOut(format), state(std::move(state)), lastNanos(Nanos()) {}

    ~HeadlessSoundOut() override {
        // An open device that is destroyed therefore leaves "reset" and "close" in the log and
        // counters; one already closed adds nothing. Both calls take the lock themselves, so it
        // must not be held here.
        Reset();
        Close();
    }

    bool Write(OutBuffer& buffer) override {
        std::lock_guard<std::mutex> guard(state->lock);
        if (closed || !buffer.IsDone() || !buffer.Data() || buffer.Bytes() == 0 ||
            buffer.Bytes() % static_cast<uint32_t>(format.BytesPerFrame()) != 0) {
            return false;
        }
        // Settles the time up to now before the buffer joins, so that it is not charged for time
        // that passed before it was written.
        Update();
        SoundOutBufferAccess::SetDone(buffer, false);
        queue.push_back(&buffer);
        state->Record(state->captured, buffer.Data(), buffer.Bytes());
        state->counters.writes++;
        state->counters.bytesWritten += buffer.Bytes();
        state->Log("write " + std::to_string(buffer.Bytes()));
        return true;
    }

    bool IsDone(const OutBuffer& buffer) override {
        std::lock_guard<std::mutex> guard(state->lock);
        // Time has to be applied first: no thread finishes buffers in between, so the flag alone
        // could be out of date.
        Update();
        return buffer.IsDone();
    }

    bool Reset() override {
        std::lock_guard<std::mutex> guard(state->lock);
        if (closed) {
            return false;
        }
        for (const OutBuffer* buffer : queue) {
            SoundOutBufferAccess::SetDone(*buffer, true);
        }
        queue.clear();
        offset = 0;
        position = 0;
        // Credit and start time go too, otherwise time from before the reset would play part of
        // the next buffer. The paused flag is left alone.
        credit = 0;
        lastNanos = Nanos();
        state->counters.resets++;
        state->Log("reset");
        return true;
    }

    bool Pause() override {
        std::lock_guard<std::mutex> guard(state->lock);
        if (closed) {
            return false;
        }
        // Plays what was due before the pause; once paused is set, Update would discard that time.
        Update();
        paused = true;
        state->counters.pauses++;
        state->Log("pause");
        return true;
    }

    bool Restart() override {
        std::lock_guard<std::mutex> guard(state->lock);
        if (closed) {
            return false;
        }
        // Must run while paused is still set: it moves lastNanos forward and drops the paused
        // time. The other way round, the whole pause would be played at once.
        Update();
        paused = false;
        state->counters.restarts++;
        state->Log("restart");
        return true;
    }

    uint64_t Position() override {
        std::lock_guard<std::mutex> guard(state->lock);
        Update();
        return position;
    }

    int QueuedBuffers() override {
        std::lock_guard<std::mutex> guard(state->lock);
        Update();
        return static_cast<int>(queue.size());
    }

    bool Close() override {
        std::lock_guard<std::mutex> guard(state->lock);
        if (closed) {
            return false;
        }
        // Lets buffers whose time has run out finish first, so they do not cause a refusal.
        Update();
        if (!queue.empty()) {
            state->counters.refusedCloses++;
            state->Log("close refused");
            return false;
        }
        closed = true;
        state->counters.closes++;
        state->Log("close");
        return true;
    }

private:
    // Ticks times the nanoseconds per tick: a frequency of 10,000,000 gives 100 per tick.
    static int64_t Nanos() { return PerformanceCounter() * (1'000'000'000 / PerformanceFrequency()); }

    // Plays what the time since the last update allows; called with the lock held.
    void Update() {
        const int64_t now = Nanos();
        // A clock that has gone back counts as no time passed.
        const int64_t elapsed = now > lastNanos ? now - lastNanos : 0;
        lastNanos = now;
        if (closed || paused || queue.empty()) {
            credit = 0; // silence is not banked
            return;
        }
        constexpr __int128 NanosPerSecond = 1'000'000'000;
        // At 22050 bytes per second, 1 ms adds 22,050,000,000: 22 bytes are played and 50,000,000,
        // a twentieth of a byte, is carried over. At the highest rate, 1,536,000 bytes per second,
        // 64 bits would overflow after some 6000 seconds in one step.
        credit += static_cast<__int128>(elapsed) * format.BytesPerSecond();
        while (!queue.empty() && credit >= NanosPerSecond) {
            const OutBuffer& front = *queue.front();
            const uint64_t left = front.Bytes() - offset;
            const uint64_t affordable = static_cast<uint64_t>(credit / NanosPerSecond);
            // At least 1, since the loop needs a whole byte of credit and queued buffers are not
            // empty, so each pass makes progress.
            const uint64_t n = left < affordable ? left : affordable;
            state->Record(state->played, front.Data() + offset, n);
            state->counters.bytesPlayed += n;
            offset += n;
            position += n;
            credit -= static_cast<__int128>(n) * NanosPerSecond;
            if (offset == front.Bytes()) {
                SoundOutBufferAccess::SetDone(front, true);
                queue.pop_front();
                offset = 0;
            }
        }
        if (queue.empty()) {
            // Time left after the last buffer was spent on silence and must not speed up the next
            // one.
            credit = 0;
        }
    }

    std::shared_ptr<HeadlessSoundOutput::State> state;
    std::deque<const OutBuffer*> queue;
    uint64_t offset = 0; // into the front buffer
    uint64_t position = 0;
    __int128 credit = 0; // bytes * 1e9 that elapsed time allows and that were not played yet
    int64_t lastNanos = 0;
    bool paused = false;
    bool closed = false;
};

} // namespace

HeadlessSoundOutput::HeadlessSoundOutput() : state(std::make_shared<State>()) {}

HeadlessSoundOutput::~HeadlessSoundOutput() = default;

int HeadlessSoundOutput::DeviceCount() {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->deviceCount;
}

std::unique_ptr<SoundOut> HeadlessSoundOutput::Open(int id, const PcmOutFormat& format,
                                                    SoundOutError* error) {
    // Writes to the log, so it may be called only once the guard below is taken.
    auto fail = [&](SoundOutError why) -> std::unique_ptr<SoundOut> {
        state->Log("open failed");
        if (error) {
            *error = why;
        }
        return nullptr;
    };
    std::lock_guard<std::mutex> guard(state->lock);
    state->counters.openAttempts++;
    // With one device, ids -1 and 0 pass, while 1 and -2 do not.
    if (state->deviceCount <= 0 || id >= state->deviceCount || id < DefaultDevice) {
        return fail(SoundOutError::NoDevice);
    }
    if (!format.IsValid()) {
        return fail(SoundOutError::BadFormat);
    }
    // Tested last, so opens refused for their device or format do not use up a planned failure.
    if (state->failingOpens > 0) {
        state->failingOpens--;
        return fail(SoundOutError::Failed);
    }
    state->counters.opens++;
    state->lastFormat = format;
    state->Log("open " + FormatText(format));
    if (error) {
        *error = SoundOutError::None;
    }
    // The device's constructor takes no lock, so it can run under the guard.
    return std::make_unique<HeadlessSoundOut>(state, format);
}

void HeadlessSoundOutput::ResetState() {
    std::lock_guard<std::mutex> guard(state->lock);
    state->deviceCount = 1;
    state->failingOpens = 0;
    // Devices already open keep their queues, so bytes written before this call can still turn up
    // in the emptied played record.
    state->captured.clear();
    state->played.clear();
    state->log.clear();
    state->counters = HeadlessSoundCounters();
    state->lastFormat = PcmOutFormat();
}

void HeadlessSoundOutput::SetDeviceCount(int count) {
    std::lock_guard<std::mutex> guard(state->lock);
    state->deviceCount = count < 0 ? 0 : count;
}

void HeadlessSoundOutput::FailNextOpens(int count) {
    std::lock_guard<std::mutex> guard(state->lock);
    // Replaces the failures still pending instead of adding to them.
    state->failingOpens = count < 0 ? 0 : count;
}

std::vector<uint8_t> HeadlessSoundOutput::Captured() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->captured;
}

std::vector<uint8_t> HeadlessSoundOutput::Played() const {
    // Does not advance any device: after moving the clock, call one of its updating methods first,
    // or the latest bytes are missing here and in the counters.
    std::lock_guard<std::mutex> guard(state->lock);
    return state->played;
}

std::vector<std::string> HeadlessSoundOutput::CallLog() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->log;
}

HeadlessSoundCounters HeadlessSoundOutput::Counters() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->counters;
}

PcmOutFormat HeadlessSoundOutput::LastFormat() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->lastFormat;
}

HeadlessSoundOutput& TheHeadlessSoundOutput() {
    static HeadlessSoundOutput output;
    return output;
}

} // namespace platform
