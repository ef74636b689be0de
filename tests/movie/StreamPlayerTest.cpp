#include "movie/StreamPlayer.h"

#include "movie/BitReader.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int64_t Max = std::numeric_limits<int64_t>::max();
constexpr int64_t Min = std::numeric_limits<int64_t>::min();
constexpr int64_t NanosPerMs = 1'000'000;

// The base's own behaviour, under the smallest player that can be made.
class BarePlayer : public StreamPlayer {
public:
    explicit BarePlayer(BitReader* reader = nullptr) : StreamPlayer(0xE0, reader) {}
    bool Tick(int64_t, Surface*, Rect*) override { return true; }
    int Kind() const override { return VideoKind; }
    void FrameRect(Rect*) override {}
    bool Render(Surface*, Rect*) override { return false; }
    bool TakeNewFrame() override { return false; }
    bool HasFreePicture() override { return true; }
    void Start(int64_t) override {}
    void SetDecodeAllPictures(bool) override {}
    int64_t CurrentTime() override { return 0; }
    void SetVolume(int) override {}
};

PacketTime* Stamped(int64_t dts, int64_t pts) {
    auto* p = new PacketTime;
    p->dts = dts;
    p->pts = pts;
    p->hasTimeStamps = true;
    return p;
}

TEST(StreamPlayerTest, StartsAsTheFieldsSay) {
    BarePlayer p;
    EXPECT_EQ(p.streamId, 0xE0);
    EXPECT_EQ(p.due, Max);
    EXPECT_EQ(p.presentationTime, 0);
    EXPECT_EQ(p.unit, 0);
    EXPECT_EQ(p.clockScale, 1.0);
    EXPECT_EQ(p.rate, 1.0);
    EXPECT_FALSE(p.prepared || p.ended || p.running);
    p.ended = true;
    EXPECT_FALSE(p.Prepare());
    EXPECT_FALSE(p.ended);
    EXPECT_FALSE(p.SetRunning(true));
    EXPECT_TRUE(p.SetRunning(false));
    EXPECT_FALSE(p.IsRunning());
}

// Counter ticks (scale 1) and the demultiplexer's 90 kHz scale: the clock reads back what SetTime
// set, exactly, and moves with the counter.
TEST(StreamPlayerTest, SetTimeReadsBackAndTheClockMovesWithTheCounter) {
    platform::ScopedTestClock clock;
    struct Case {
        double scale;
        int64_t perMs;
    } cases[] = {{1.0, NanosPerMs}, {90000.0 / double(platform::PerformanceFrequency()), 90}};
    for (const Case& c : cases) {
        BarePlayer p;
        p.clockScale = c.scale;
        for (int64_t t : {int64_t(0), int64_t(-12345), int64_t(1) << 33, int64_t(987654321)}) {
            p.SetTime(t);
            EXPECT_EQ(p.Clock(), t) << c.scale;
            platform::TestClock::Advance(3);
            EXPECT_EQ(p.Clock(), t + 3 * c.perMs) << c.scale;
        }
    }
}

TEST(StreamPlayerTest, RateChangesTheSpeedWithoutAJump) {
    platform::ScopedTestClock clock;
    BarePlayer p;
    p.SetTime(5000);
    platform::TestClock::Advance(10);
    int64_t before = p.Clock();
    p.SetRate(2.0);
    EXPECT_EQ(p.Clock(), before);
    platform::TestClock::Advance(10);
    EXPECT_EQ(p.Clock(), before + 20 * NanosPerMs);
    p.SetRate(0.5);
    EXPECT_EQ(p.Clock(), before + 20 * NanosPerMs);
    platform::TestClock::Advance(10);
    EXPECT_EQ(p.Clock(), before + 25 * NanosPerMs);
    p.SetRate(0.0);
    platform::TestClock::Advance(10);
    EXPECT_EQ(p.Clock(), before + 25 * NanosPerMs) << "rate 0 holds the clock";
}

// Under a real counter the two readings of SetRate differ: the clock still may not step back.
TEST(StreamPlayerTest, RateChangeOnTheRunningCounterStaysWithinATick) {
    platform::TestClock::Install();
    platform::TestClock::SetReadStepMicroseconds(1);
    BarePlayer p;
    p.SetTime(0);
    int64_t before = p.Clock();
    p.SetRate(2.0);
    int64_t after = p.Clock();
    platform::TestClock::Uninstall();
    EXPECT_GE(after, before);
    EXPECT_LE(after - before, 3 * 2 * 1000) << "a few counter reads at twice the speed";
}

TEST(StreamPlayerTest, PacketTimesQueueOldestFirst) {
    BarePlayer p;
    EXPECT_FALSE(p.QueuePacketTime(nullptr));
    PacketTime bare;
    EXPECT_FALSE(p.QueuePacketTime(&bare)) << "a header without stamps stays the caller's";
    EXPECT_EQ(p.PacketTimeCount(), 0);
    EXPECT_EQ(p.due, Max);

    ASSERT_TRUE(p.QueuePacketTime(Stamped(100, 200)));
    EXPECT_EQ(p.due, 100) << "the first header of an empty queue is adopted at once";
    EXPECT_EQ(p.presentationTime, 200);
    ASSERT_TRUE(p.QueuePacketTime(Stamped(300, 400)));
    ASSERT_TRUE(p.QueuePacketTime(Stamped(500, 500)));
    EXPECT_EQ(p.due, 100) << "later headers wait their turn";
    EXPECT_EQ(p.PacketTimeCount(), 3);

    p.PopPacketTime();
    EXPECT_EQ(p.due, 100);
    EXPECT_EQ(p.presentationTime, 200);
    p.PopPacketTime();
    EXPECT_EQ(p.due, 300);
    EXPECT_EQ(p.presentationTime, 400);
    EXPECT_EQ(p.FirstPacketTime()->dts, 500);
    p.PopPacketTime();
    p.PopPacketTime();
    EXPECT_EQ(p.due, 500);
    EXPECT_EQ(p.PacketTimeCount(), 0);

    // Headers still queued, and the reader, go with the player (the leak checker watches).
    ASSERT_TRUE(p.QueuePacketTime(Stamped(1, 1)));
}

TEST(StreamPlayerTest, OwnsItsReader) {
    auto* reader = new RingBitReader(64);
    {
        BarePlayer p(reader);
        EXPECT_EQ(p.Reader(), reader);
    }
}

TEST(StreamPlayerTest, TimeArithmeticSaturates) {
    struct Case {
        int64_t a, b, sum, difference;
    } cases[] = {
        {1, 2, 3, -1},       {Max, 1, Max, Max - 1},  {Min, 1, Min + 1, Min}, {Max, Min, -1, Max},
        {Min, Max, -1, Min}, {-5, Min, Min, Max - 4}, {5, Min, Min + 5, Max},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddTimes(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(SubtractTimes(c.a, c.b), c.difference) << c.a << " - " << c.b;
    }
    EXPECT_EQ(TruncateToInt64(-2.9), -2);
    EXPECT_EQ(TruncateToInt64(2.9), 2);
    EXPECT_EQ(TruncateToInt64(1e300), Max);
    EXPECT_EQ(TruncateToInt64(-1e300), Min);
    EXPECT_EQ(TruncateToInt64(std::nan("")), 0);
    EXPECT_EQ(TruncateToInt64(INFINITY), Max);
}

// A clock scaled far past int64 saturates rather than wrapping.
TEST(StreamPlayerTest, AnExtremeRateSaturatesTheClock) {
    platform::ScopedTestClock clock;
    BarePlayer p;
    p.SetRate(1e300);
    EXPECT_GT(p.Clock(), 0);
    p.SetRate(-1e300);
    EXPECT_LE(p.Clock(), 0);
}

} // namespace
