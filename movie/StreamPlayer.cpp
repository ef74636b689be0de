#include "movie/StreamPlayer.h"

#include "movie/BitReader.h"
#include "platform/Clock.h"

#include <cmath>

int64_t AddTimes(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return sum;
}

int64_t SubtractTimes(int64_t a, int64_t b) {
    int64_t difference;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return difference;
}

int64_t TruncateToInt64(double value) {
    // 2^63 is exact in a double; anything at or beyond it would be undefined to convert.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= limit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

StreamPlayer::StreamPlayer(int32_t id, BitReader* ownedReader) : streamId(id), reader(ownedReader) {}

StreamPlayer::~StreamPlayer() {
    delete reader;
}

bool StreamPlayer::Prepare() {
    ended = false;
    return false;
}

int64_t StreamPlayer::ClockAt(int64_t counter) const {
    // One order of multiplication everywhere, so that SetTime reads back exactly.
    return SubtractTimes(TruncateToInt64(double(counter) * clockScale * rate), clockOffset);
}

int64_t StreamPlayer::Clock() const {
    return ClockAt(platform::PerformanceCounter());
}

void StreamPlayer::SetTime(int64_t t) {
    clockOffset =
        SubtractTimes(TruncateToInt64(double(platform::PerformanceCounter()) * clockScale * rate), t);
}

bool StreamPlayer::SetRunning(bool run) {
    bool old = running;
    running = run;
    return old;
}

void StreamPlayer::SetRate(double newRate) {
    int64_t value = Clock();
    rate = newRate;
    SetTime(value);
}

bool StreamPlayer::QueuePacketTime(PacketTime* header) {
    if (!header || !header->hasTimeStamps) {
        return false;
    }
    if (!packetTimes.head) {
        due = header->dts;
        presentationTime = header->pts;
    }
    packetTimes.Append(header);
    return true;
}

void StreamPlayer::PopPacketTime() {
    auto* first = static_cast<PacketTime*>(packetTimes.head);
    if (!first) {
        return;
    }
    due = first->dts;
    presentationTime = first->pts;
    packetTimes.Remove(first, true);
}
