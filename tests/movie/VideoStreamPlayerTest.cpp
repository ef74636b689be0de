#include "movie/VideoStreamPlayer.h"

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "graphics/Surface.h"
#include "movie/BitReader.h"
#include "movie/video/MpegVideoDecoder.h"
#include "movie/video/YuvPicture.h"
#include "platform/Clock.h"
#include "tests/support/MpegVideoWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using W = MpegVideoWriter;

constexpr int64_t NanosPerMs = 1'000'000;
// Half a frame period of the writer's 25 frames per second, in counter ticks (nanoseconds).
constexpr int64_t Unit = 20 * NanosPerMs;

MpegVideoWriterOptions Progressive(uint32_t seed = 1) {
    MpegVideoWriterOptions o;
    o.width = 48;
    o.height = 32;
    o.mpeg1 = true;
    o.progressiveSequence = true;
    o.seed = seed;
    return o;
}

MpegVideoWriterOptions Interlaced(bool topFieldFirst = true, uint32_t seed = 1) {
    MpegVideoWriterOptions o = Progressive(seed);
    o.mpeg1 = false;
    o.progressiveSequence = false;
    o.topFieldFirst = topFieldFirst;
    return o;
}

// A stream from a list of units in coded order: "G" a closed GOP, "g" an open one, otherwise a
// picture: its type letter, temporal reference and, for a field, "t" or "b" ("I0", "B3", "P6t").
std::vector<uint8_t> Build(const std::string& units, const MpegVideoWriterOptions& o) {
    W w(o);
    w.BeginSequence();
    std::istringstream in(units);
    std::string u;
    while (in >> u) {
        if (u == "G" || u == "g") {
            w.Gop(u == "G");
            continue;
        }
        W::Type type = u[0] == 'I' ? W::I : u[0] == 'P' ? W::P : W::B;
        W::Structure structure = W::Frame;
        if (u.back() == 't' || u.back() == 'b') {
            structure = u.back() == 't' ? W::TopField : W::BottomField;
            u.pop_back();
        }
        w.Picture(type, structure, std::stoi(u.substr(1)));
    }
    return w.Finish();
}

// A player over a file holding the bytes, as a movie builds it.
class Playing {
public:
    explicit Playing(const std::vector<uint8_t>& bytes) {
        folder.WriteBytes("stream.mpv", bytes);
        stream = std::make_unique<Stream>(FileSpec(String(folder.PathOf("stream.mpv").c_str())),
                                          TypeCode::Unknown, TypeCode::Unknown);
        player = std::make_unique<VideoStreamPlayer>(0, new StreamBitReader(stream.get(), 0, 4096));
    }

    // Prepare, Start with 0 and the clock set to the player's time, as a movie's Play does.
    bool Begin() {
        if (!player->Prepare()) {
            return false;
        }
        player->Start(0);
        player->SetTime(player->CurrentTime());
        return true;
    }

    struct Shown {
        int64_t clockMs;
        const DisplayPicture* picture;
        int field;
        int type;
    };

    // Ticks every `stepMs` until the player reports the end (or `maxTicks` pass); what was shown.
    std::vector<Shown> Play(int stepMs = 1, int maxTicks = 5000) {
        std::vector<Shown> shown;
        endedAfter = -1;
        for (int i = 0; i < maxTicks; ++i) {
            bool more = player->Tick(platform::PerformanceCounter(), surface, surface ? &rect : nullptr);
            if (player->TakeNewFrame()) {
                const DisplayPicture* p = player->CurrentPicture();
                shown.push_back({player->Clock() / NanosPerMs, p, p->shownField, p->pictureCodingType});
            }
            if (!more) {
                endedAfter = i;
                break;
            }
            platform::TestClock::Advance(uint32_t(stepMs));
        }
        return shown;
    }

    TempFolder folder;
    std::unique_ptr<Stream> stream;
    std::unique_ptr<VideoStreamPlayer> player;
    Surface* surface = nullptr;
    Rect rect;
    int endedAfter = -1;
};

TEST(VideoStreamPlayerTest, PrepareReadsTheSequenceHeader) {
    platform::ScopedTestClock clock;
    Playing s(Build("G I0 P1", Progressive()));
    VideoStreamPlayer& p = *s.player;
    EXPECT_TRUE(p.Tick(platform::PerformanceCounter(), nullptr, nullptr)) << "not prepared: nothing to do";
    EXPECT_EQ(p.QueuedCount(), 0);
    ASSERT_TRUE(p.Prepare());
    EXPECT_TRUE(p.prepared);
    EXPECT_EQ(p.unit, Unit);
    Rect frame = Rect::FromLtrb(2, 1, 4, 3);
    p.FrameRect(&frame);
    EXPECT_EQ(frame, (Rect::FromXywh(0, 0, 48, 32)));
    EXPECT_EQ(p.Kind(), StreamPlayer::VideoKind);
    EXPECT_TRUE(p.HasFreePicture());

    p.Start(0);
    EXPECT_EQ(p.due, 10 * Unit);
    EXPECT_EQ(p.CurrentTime(), -10 * Unit) << "ten frame periods before the first due time";
}

TEST(VideoStreamPlayerTest, AStreamThatIsNotVideoNeverPrepares) {
    platform::ScopedTestClock clock;
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1},
          std::vector<uint8_t>(300, 0xFF)}) {
        Playing s(bytes);
        EXPECT_FALSE(s.player->Prepare());
        EXPECT_FALSE(s.player->prepared);
        EXPECT_TRUE(s.Play(10, 20).empty());
        EXPECT_EQ(s.endedAfter, -1) << "the movie keeps a player that never prepared";
    }
}

// Pictures come out in display order, each half a frame period before its time; the GOP base runs
// on across GOPs; the last reference shows although the stream has no end code.
TEST(VideoStreamPlayerTest, ProgressivePicturesShowInDisplayOrderAtTheirTimes) {
    platform::ScopedTestClock clock;
    for (bool endCode : {false, true}) {
        MpegVideoWriterOptions o = Progressive();
        o.sequenceEnd = endCode;
        Playing s(Build("G I0 P3 B1 B2 P6 B4 B5 g I2 B0 B1 P5 B3 B4", o));
        ASSERT_TRUE(s.Begin());
        auto shown = s.Play();
        const int types[] = {1, 3, 3, 2, 3, 3, 2, 3, 3, 1, 3, 3, 2};
        ASSERT_EQ(shown.size(), std::size(types)) << endCode;
        for (size_t k = 0; k < shown.size(); ++k) {
            EXPECT_EQ(shown[k].type, types[k]) << k;
            // Due at 10 units + one frame period each, shown half a unit early, on the next 1 ms tick.
            EXPECT_EQ(shown[k].clockMs, 191 + 40 * int64_t(k)) << k;
        }
        EXPECT_GE(s.endedAfter, 0) << "the stream ends once the last picture is shown";
        EXPECT_EQ(s.player->QueuedCount(), 0);
        EXPECT_FALSE(s.player->CurrentPicture()->heldForDisplay);
    }
}

// An interlaced frame shows both fields, the first at t - unit/2 and the other at t + unit/2, and
// returns to the pool after both.
TEST(VideoStreamPlayerTest, InterlacedFramesShowEachField) {
    platform::ScopedTestClock clock;
    for (bool topFirst : {true, false}) {
        Playing s(Build("G I0 P3 B1 B2", Interlaced(topFirst)));
        ASSERT_TRUE(s.Begin());
        auto shown = s.Play();
        ASSERT_EQ(shown.size(), 8u);
        int first = topFirst ? 0 : 1;
        const int types[] = {1, 3, 3, 2};
        for (size_t k = 0; k < 4; ++k) {
            const auto& a = shown[2 * k];
            const auto& b = shown[2 * k + 1];
            EXPECT_EQ(a.picture, b.picture) << k;
            EXPECT_EQ(a.type, types[k]);
            EXPECT_EQ(a.field, first);
            EXPECT_EQ(b.field, 1 - first);
            EXPECT_EQ(a.clockMs, 191 + 40 * int64_t(k));
            EXPECT_EQ(b.clockMs, 211 + 40 * int64_t(k));
            EXPECT_FALSE(a.picture->heldForDisplay) << "released after both fields";
            EXPECT_EQ(a.picture->displayCount, 0);
        }
        EXPECT_GE(s.endedAfter, 0);
    }
}

// A field pair is one picture: its fields show half a frame period apart, like an interlaced frame's.
TEST(VideoStreamPlayerTest, FieldPairsShowAsOnePicture) {
    platform::ScopedTestClock clock;
    struct Case {
        const char* units;
        int firstField;
    } cases[] = {
        {"G I0t P0b P3t P3b B1t B1b B2t B2b", 0},
        {"G I0b I0t P3b P3t B1b B1t B2b B2t", 1},
    };
    for (const Case& c : cases) {
        Playing s(Build(c.units, Interlaced()));
        ASSERT_TRUE(s.Begin());
        auto shown = s.Play();
        ASSERT_EQ(shown.size(), 8u) << c.units;
        const int types[] = {1, 3, 3, 2};
        for (size_t k = 0; k < 4; ++k) {
            const auto& a = shown[2 * k];
            const auto& b = shown[2 * k + 1];
            EXPECT_EQ(a.picture, b.picture) << c.units << " " << k;
            EXPECT_EQ(a.type, types[k]);
            EXPECT_EQ(a.field, c.firstField);
            EXPECT_EQ(b.field, 1 - c.firstField);
            EXPECT_EQ(a.clockMs, 191 + 40 * int64_t(k));
            EXPECT_EQ(b.clockMs, 211 + 40 * int64_t(k));
            EXPECT_FALSE(a.picture->heldForDisplay);
        }
        EXPECT_GE(s.endedAfter, 0);
    }
}

TEST(VideoStreamPlayerTest, EqualTimesKeepTheirOrderOfInsertion) {
    LinkedList queue;
    const int64_t times[] = {5, 3, 5, 3, 1, 5};
    std::vector<FrameQueueEntry*> entries;
    for (int64_t t : times) {
        entries.push_back(new FrameQueueEntry(nullptr, 0, t));
        queue.Append(entries.back());
    }
    TimeOrder order;
    queue.Sort(order);
    std::vector<FrameQueueEntry*> expected = {entries[4], entries[1], entries[3],
                                              entries[0], entries[2], entries[5]};
    std::vector<FrameQueueEntry*> got;
    for (ListNode* n = queue.head; n; n = n->next) {
        got.push_back(static_cast<FrameQueueEntry*>(n));
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(order.Compare(nullptr, entries[0]), 0);
    EXPECT_EQ(order.Compare(entries[0], nullptr), 0);
    EXPECT_EQ(order.Compare(entries[1], entries[3]), -1);
    EXPECT_EQ(order.Compare(entries[0], entries[1]), 1);
}

// Each picture header is met with the given slack (due - clock, in units); the outcome of each:
// D decoded, S skipped by the player, R refused by the decoder, * decoded or refused.
struct SkipCase {
    const char* name;
    const char* units;
    bool fields;
    std::vector<int> slack;
    bool decodeAll;
    const char* outcomes;
};

class SkipPolicy : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipPolicy, PassesOverLatePicturesAndKeepsReferencesRight) {
    platform::ScopedTestClock clock;
    const SkipCase& c = GetParam();
    Playing s(Build(c.units, c.fields ? Interlaced() : Progressive()));
    ASSERT_TRUE(s.Begin());
    VideoStreamPlayer& p = *s.player;
    p.SetDecodeAllPictures(c.decodeAll);
    std::string got;
    for (size_t i = 0; i < std::string(c.outcomes).size(); ++i) {
        int slack = i < c.slack.size() ? c.slack[i] : 20;
        p.SetTime(SubtractTimes(p.due, slack * p.unit));
        p.DecodeOne();
        switch (p.LastOutcome()) {
        case VideoStreamPlayer::Outcome::Decoded:
            got += 'D';
            break;
        case VideoStreamPlayer::Outcome::Skipped:
            got += 'S';
            break;
        case VideoStreamPlayer::Outcome::Refused:
            got += 'R';
            break;
        case VideoStreamPlayer::Outcome::None:
            got += '-';
            break;
        }
        for (const DisplayPicture* ref :
             {p.Decoder()->ForwardReference(), p.Decoder()->BackwardReference()}) {
            if (ref) {
                EXPECT_TRUE(ref->heldAsReference) << "after picture " << i;
            }
        }
    }
    ASSERT_EQ(got.size(), std::string(c.outcomes).size());
    for (size_t i = 0; i < got.size(); ++i) {
        char want = c.outcomes[i];
        bool ok = want == '*' ? got[i] == 'D' || got[i] == 'R' : got[i] == want;
        EXPECT_TRUE(ok) << "picture " << i << ": " << got << " against " << c.outcomes;
    }
}

INSTANTIATE_TEST_SUITE_P(
    VideoStreamPlayerTest, SkipPolicy,
    testing::Values(SkipCase{"BNeedsFiveFramePeriods",
                             "G I0 P3 B1 B2 P6 B4 B5",
                             false,
                             {20, 20, 9, 10, 20, 10, 9},
                             false,
                             "DDSDDDS"},
                    SkipCase{
                        "PNeedsTwoFramePeriods", "G I0 P1 P2 P3 G I0 P1", false, {20, 4, 3}, false, "DDSSDD"},
                    // After a skipped P nothing decodes until the next I; the B pictures of the open GOP that
                    // follow it are skipped until its first P.
                    SkipCase{"ASkippedPWaitsForTheNextI",
                             "G I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 g I2 B0 B1 P5 B3 B4",
                             false,
                             {20, 20, 20, 20, 3},
                             false,
                             "DDDDSSSSSSDSSDDD"},
                    SkipCase{"AnOpenGopAfterASkipInAClosedOneSkipsItsLeadingB",
                             "G I0 P3 B1 B2 P6 B4 B5 g I2 B0 B1 P5 B3",
                             false,
                             {20, 20, 20, 20, 3},
                             false,
                             "DDDDSSSDSSDD"},
                    // Both GOPs closed: the player leaves the leading B pictures to the decoder.
                    SkipCase{"ClosedGopsKeepTheLeadingB",
                             "G I0 P3 B1 B2 P6 B4 B5 G I2 B0 B1 P5 B3",
                             false,
                             {20, 20, 20, 20, 3},
                             false,
                             "DDDDSSSD**DD"},
                    SkipCase{"LateWithoutDecodeAll",
                             "G I0 P3 B1 B2 P6 B4 B5",
                             false,
                             {-100, -100, -100, -100, -100, -100, -100},
                             false,
                             "DSSSSSS"},
                    SkipCase{"DecodeAllNeverSkips",
                             "G I0 P3 B1 B2 P6 B4 B5",
                             false,
                             {-100, -100, -100, -100, -100, -100, -100},
                             true,
                             "DDDDDDD"},
                    // The second field of a pair follows its first, whatever the slack.
                    SkipCase{"ALateBFieldPairGoesWhole",
                             "G I0t P0b P3t P3b B1t B1b B2t B2b",
                             true,
                             {20, 20, 20, 20, 9, 20, 20, -50},
                             false,
                             "DDDDSSDD"},
                    SkipCase{"ALatePFieldPairGoesWhole",
                             "G I0t P0b P3t P3b B1t B1b G I0t P0b",
                             true,
                             {20, 20, 3, 20},
                             false,
                             "DDSSSSDD"},
                    SkipCase{"DecodeAllFieldPairs",
                             "G I0t P0b P3t P3b B1t B1b",
                             true,
                             {-100, -100, -100, -100, -100, -100},
                             true,
                             "DDDDDD"}),
    [](const testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

// A very late player still shows the I pictures and recovers at the next one.
TEST(VideoStreamPlayerTest, AFarBehindPlayerRecoversAtTheNextIntraPicture) {
    platform::ScopedTestClock clock;
    Playing s(Build("G I0 P3 B1 B2 P6 B4 B5 G I0 P3 B1 B2 P6 B4 B5", Progressive()));
    ASSERT_TRUE(s.Begin());
    s.player->SetTime(s.player->due + 100 * Unit);
    auto shown = s.Play(1, 200);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].type, 1);
    EXPECT_EQ(shown[1].type, 1);
    EXPECT_GE(s.endedAfter, 0);
}

// Every skip after a reference must give that reference back to the pool, or a long late stretch
// runs the pool dry and the stream stalls.
TEST(VideoStreamPlayerTest, ALongLateStretchKeepsThePoolFlowing) {
    platform::ScopedTestClock clock;
    std::string units;
    for (int g = 0; g < 40; ++g) {
        units += " G I0 P1 P2";
    }
    Playing s(Build(units, Progressive()));
    ASSERT_TRUE(s.Begin());
    s.player->SetTime(s.player->due + 100 * Unit);
    auto shown = s.Play(1, 10000);
    // Every I picture still shows (only P pictures are skipped while late), in order, and the
    // stream ends instead of stalling on a dry pool.
    size_t intra = 0;
    for (size_t k = 0; k < shown.size(); ++k) {
        intra += shown[k].type == 1;
        if (k > 0) {
            EXPECT_GT(shown[k].clockMs, shown[k - 1].clockMs);
        }
    }
    EXPECT_EQ(intra, 40u);
    EXPECT_GE(s.endedAfter, 0);
}

// Decoding stops when the pool is full, and goes on as pictures are shown.
TEST(VideoStreamPlayerTest, ThePoolBoundsDecodingAhead) {
    platform::ScopedTestClock clock;
    std::string units = "G I0";
    for (int i = 1; i < 30; ++i) {
        units += " P" + std::to_string(i);
    }
    Playing s(Build(units, Progressive()));
    ASSERT_TRUE(s.Begin());
    for (int i = 0; i < 100; ++i) {
        s.player->Tick(platform::PerformanceCounter(), nullptr, nullptr);
    }
    EXPECT_EQ(s.player->QueuedCount(), 15);
    EXPECT_FALSE(s.player->HasFreePicture());
    auto shown = s.Play(40, 200);
    ASSERT_EQ(shown.size(), 30u);
    for (size_t k = 1; k < shown.size(); ++k) {
        EXPECT_GT(shown[k].clockMs, shown[k - 1].clockMs);
    }
    EXPECT_GE(s.endedAfter, 0);
}

// Frame rate code 0: no unit, so every picture is due at the GOP base and shows as soon as it can.
TEST(VideoStreamPlayerTest, AnUnknownFrameRateShowsPicturesAtOnce) {
    platform::ScopedTestClock clock;
    std::vector<uint8_t> bytes = Build("G I0 P1 P2 G I0 P1", Progressive());
    bytes[7] &= 0xF0;
    Playing s(bytes);
    ASSERT_TRUE(s.Begin());
    EXPECT_EQ(s.player->unit, 0);
    auto shown = s.Play(1, 100);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].clockMs, 1);
    EXPECT_GE(s.endedAfter, 0);
}

TEST(VideoStreamPlayerTest, RenderNeedsAPictureAndARectAsLargeAsTheFrame) {
    platform::ScopedTestClock clock;
    Playing s(Build("G I0 P1", Progressive()));
    ASSERT_TRUE(s.Begin());
    Surface target(Rect::FromXywh(0, 0, 64, 40), 32, nullptr, SurfaceKind::Memory);
    Rect frame = Rect::FromXywh(0, 0, 48, 32);
    EXPECT_FALSE(s.player->Render(&target, &frame)) << "nothing shown yet";
    s.Play();
    ASSERT_NE(s.player->CurrentPicture(), nullptr);

    auto painted = [&](int x, int y) {
        const uint8_t* px = target.Row(y) + 4 * x;
        return px[0] | px[1] | px[2];
    };
    Rect small = Rect::FromXywh(0, 0, 48, 31);
    EXPECT_FALSE(s.player->Render(&target, &small));
    Rect narrow = Rect::FromXywh(0, 0, 47, 32);
    EXPECT_FALSE(s.player->Render(&target, &narrow));
    EXPECT_FALSE(s.player->Render(nullptr, &frame));
    EXPECT_FALSE(s.player->Render(&target, nullptr));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(painted(x, y), 0) << "a refused render draws nothing";
        }
    }
    Rect larger = Rect::FromLtrb(8, 4, 64, 40);
    EXPECT_TRUE(s.player->Render(&target, &larger));
    int inside = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 64; ++x) {
            bool onFrame = y >= 4 && y < 36 && x >= 8 && x < 56;
            if (onFrame) {
                inside += painted(x, y) != 0;
            } else {
                ASSERT_EQ(painted(x, y), 0) << "outside the frame at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(inside, 32 * 48 / 2);
}

// Converting straight into the target at presentation.
TEST(VideoStreamPlayerTest, TickRendersIntoTheTargetWhenGivenOne) {
    platform::ScopedTestClock clock;
    Playing s(Build("G I0", Progressive()));
    ASSERT_TRUE(s.Begin());
    Surface target(Rect::FromXywh(0, 0, 48, 32), 32, nullptr, SurfaceKind::Memory);
    s.surface = &target;
    s.rect = Rect::FromXywh(0, 0, 48, 32);
    ASSERT_EQ(s.Play().size(), 1u);
    const uint8_t* px = target.Row(16) + 4 * 24;
    EXPECT_NE(px[0] | px[1] | px[2], 0);
}

// A demultiplexer's child: never started, decodes by the packets' decode times or when two packet
// times wait, and shows by their presentation times on a 90 kHz clock. The packets give the first
// pictures' times; the rest are extrapolated from the GOP base. Marked ended (the end code) before
// it has decoded everything, it still shows all it holds, in order.
TEST(VideoStreamPlayerTest, PacketTimesPaceAChildOfADemultiplexer) {
    platform::ScopedTestClock clock;
    const int64_t base = 90000;
    const int64_t frame = 3600;
    for (bool endedEarly : {false, true}) {
        Playing s(Build("G I0 P3 B1 B2 P6 B4 B5", Progressive()));
        VideoStreamPlayer& p = *s.player;
        p.clockScale = 90000.0 / double(platform::PerformanceFrequency());
        ASSERT_TRUE(p.Prepare());
        EXPECT_EQ(p.unit, 1800);
        p.SetTime(0);
        struct Stamp {
            int64_t dts, pts;
        } stamps[] = {{base - frame, base},
                      {base, base + 3 * frame},
                      {base + frame, base + frame},
                      {base + 2 * frame, base + 2 * frame}};
        for (const Stamp& st : stamps) {
            auto* h = new PacketTime;
            h->dts = st.dts;
            h->pts = st.pts;
            h->hasTimeStamps = true;
            ASSERT_TRUE(p.QueuePacketTime(h));
        }
        p.ended = endedEarly;
        std::vector<std::pair<int64_t, int>> shown;
        int ticks = 0;
        for (; ticks < 3000; ++ticks) {
            // The multiplex runs half a second ahead of the clock.
            bool more = p.Tick(p.Clock() + 45000, nullptr, nullptr);
            if (p.TakeNewFrame()) {
                shown.push_back({p.Clock(), p.CurrentPicture()->pictureCodingType});
            }
            if (!more) {
                break;
            }
            platform::TestClock::Advance(1);
        }
        EXPECT_LT(ticks, 3000);
        // Each picture shows at its time less half a unit, on the next 1 ms (90-tick) step.
        const int types[] = {1, 3, 3, 2, 3, 3, 2};
        std::vector<std::pair<int64_t, int>> expected;
        for (int k = 0; k < 7; ++k) {
            expected.push_back({base + k * frame - 900 + 90, types[k]});
        }
        EXPECT_EQ(shown, expected) << (endedEarly ? "ended early" : "");
    }
}

// Cut anywhere or damaged, a stream ends: what decoded shows, then the step reports the end.
TEST(VideoStreamPlayerTest, TruncatedAndDamagedStreamsEndCleanly) {
    platform::ScopedTestClock clock;
    const std::vector<uint8_t> whole =
        Build("G I0 P3 B1 B2 P6 B4 B5 g I2 B0 B1 P5 B3 B4", Interlaced(true, 7));
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t cut = 0; cut < whole.size(); cut += 11) {
        damaged.emplace_back(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
    }
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> bytes = whole;
        for (int k = 0; k < 1 + round % 5; ++k) {
            bytes[12 + rng() % (bytes.size() - 12)] ^= uint8_t(1 + rng() % 255);
        }
        damaged.push_back(std::move(bytes));
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        Playing s(damaged[i]);
        if (!s.Begin()) {
            EXPECT_TRUE(s.Play(10, 10).empty()) << i;
            continue;
        }
        // Damaged temporal references can lie up to 1023 frames ahead.
        s.Play(50, 4000);
        EXPECT_GE(s.endedAfter, 0) << "stream " << i << " of " << damaged.size() << " never ended";
    }
}

} // namespace
