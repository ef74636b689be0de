// The demultiplexer on multiplexes written field by field: packet header forms, children, the
// multiplex position, resynchronisation, back-pressure and the end of the data.
#include "movie/system/SystemStreamDemux.h"
#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/VideoStreamPlayer.h"
#include "movie/audio/MpegAudioStream.h"
#include "movie/system/PayloadSink.h"
#include "movie/system/SystemPacketHeader.h"
#include "platform/Clock.h"
#include "tests/support/SystemStreamWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds the demultiplexer small streams built field by field and checks its parsing one unit at a
// time. Harness writes the bytes to a file, opens it through the stream reader and creates the
// demultiplexer, either with sinks that record what reaches them or with the real players. Parsing
// puts payload into a child's ring, and a sink has to be ticked before the bytes show up in its
// record, which lets a test fill a ring on purpose. Payload makes patterns that differ by seed, so
// the tests can tell which packets arrived.
Bytes Payload(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = uint8_t(seed + i * 7);
    }
    return b;
}

// A multiplex in a file, read by the movie's own stream reader, with sinks for children.
class Harness {
public:
    // With sinks false the demultiplexer creates its real audio and video players, which the tests
    // of child kinds and of refusal use.
    explicit Harness(const Bytes& bytes, bool sinks = true) {
        folder.WriteBytes("m.mpg", bytes);
        stream = std::make_unique<Stream>(FileSpec(String(folder.PathOf("m.mpg").c_str())), TypeCode::Unknown,
                                          TypeCode::Unknown);
        // The file is opened before the demultiplexer receives a reader on it.
        stream->File()->Open(FileAccessRead);
        demux = std::make_unique<PayloadDemux>(new StreamBitReader(stream.get(), 0, 4096), sinks, sinks);
    }
    // Takes one parsing step. False means the end; true can also mean that a packet is waiting for
    // room in a ring and nothing moved.
    bool Unit() { return demux->ParseNextUnit(demux->Reader()); }
    // Parses to the end without draining: false when it did not end within `limit` units.
    bool ParseAll(int limit = 100000) {
        for (int i = 0; i < limit; ++i) {
            if (!Unit()) {
                return true;
            }
        }
        return false;
    }
    PayloadSink* Sink(int id) { return demux->Sink(id); }
    // Ticks the sink once to empty its ring, then returns everything it has recorded so far, not
    // just the new bytes. An id without a child gives an empty result.
    Bytes Drained(int id) {
        PayloadSink* s = Sink(id);
        if (!s) {
            return {};
        }
        s->Tick(0, nullptr, nullptr);
        return s->bytes;
    }

    // Members are destroyed in reverse order: the demultiplexer goes before the stream it reads,
    // and the stream before the folder with its file.
    TempFolder folder;
    std::unique_ptr<Stream> stream;
    std::unique_ptr<PayloadDemux> demux;
};

// Writes the opening that most tests share; the first call of Unit consumes the pack and the
// system header together.
SystemStreamWriter Start(const std::vector<int>& ids, int muxRate = 2520) {
    SystemStreamWriter w;
    w.Pack(1000, muxRate);
    w.SystemHeader(ids);
    return w;
}

struct HeaderCase {
    const char* name;
    SystemStreamWriter::PacketFields fields;
    // Bytes between packet_length and the payload: 2 for the STD field, 5 for each time stamp, 1
    // for each stuffing byte, and a single closing byte when there is no time stamp. STD with both
    // stamps gives 2 + 5 + 5 = 12, and sixteen stuffing bytes give 16 + 1 = 17.
    int headerBytes;
    bool timeStamps;
};

TEST(SystemPacketHeader, HeaderFormsGiveTheirPayloadLengths) {
    const HeaderCase cases[] = {
        {"plain 0000 1111", {}, 1, false},
        {"STD and PTS", {true, 90000, -1, 0, 0}, 7, true},
        {"STD, PTS and DTS", {true, 93600, 90000, 0, 0}, 12, true},
        {"PTS", {false, 5, -1, 0, 0}, 5, true},
        {"three stuffing bytes and PTS", {false, 5, -1, 3, 0}, 8, true},
        {"sixteen stuffing bytes", {false, -1, -1, 16, 0}, 17, false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        SystemStreamWriter w = Start({0xC0});
        w.Packet(0xC0, Payload(100, 1), c.fields);
        w.EndCode();
        Harness h(w.bytes);
        ASSERT_TRUE(h.Unit());  // pack and system header
        ASSERT_TRUE(h.Unit());  // the packet
        EXPECT_FALSE(h.Unit()); // the end code
        EXPECT_EQ(h.Drained(0xC0), Payload(100, 1));
        PayloadSink* sink = h.Sink(0xC0);
        EXPECT_EQ(sink->presentationTimes.size(), c.timeStamps ? 1u : 0u);
        if (c.timeStamps) {
            EXPECT_EQ(sink->presentationTimes[0], c.fields.pts);
        }
        // The position counts the prefix, id, length and every byte after it.
        EXPECT_EQ(h.demux->bytesSinceReference, 3 + (6 + 3 * 1 + 6) + 6 + c.headerBytes + 100);
    }
}

// Headers that cannot belong to an MPEG-1 packet are passed over by their packet_length, and the
// next packet is found.
TEST(SystemPacketHeader, DamagedHeadersSkipTheirPacket) {
    struct Damage {
        const char* name;
        Bytes raw;
    };
    const Damage cases[] = {
        // packet_length 4 but a PTS header needs 5.
        {"length below the header", {0, 0, 1, 0xC0, 0, 4, 0x21, 0, 1, 0, 1, 0xAA, 0xBB}},
        // 20 stuffing bytes: more than the standard allows.
        {"too much stuffing",
         [] {
             // The length of 30 matches the 20 stuffing bytes, the closing byte and 9 of payload,
             // so the stuffing count is the one thing wrong with this packet.
             Bytes b{0, 0, 1, 0xC0, 0, 30};
             b.insert(b.end(), 20, 0xFF);
             b.push_back(0x0F);
             b.insert(b.end(), 9, 0x11);
             return b;
         }()},
        // An MPEG-2 header ('10') in a packet.
        {"MPEG-2 packet header", {0, 0, 1, 0xC0, 0, 8, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1}},
        {"reserved form 0001", {0, 0, 1, 0xC0, 0, 3, 0x1F, 0, 0}},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        SystemStreamWriter w = Start({0xC0});
        w.Raw(c.raw);
        w.Packet(0xC0, Payload(50, 9), {});
        w.EndCode();
        Harness h(w.bytes);
        EXPECT_TRUE(h.ParseAll());
        // Equality with the good payload also shows that no byte of the damaged packet reached the
        // child.
        EXPECT_EQ(h.Drained(0xC0), Payload(50, 9));
    }
}

TEST(SystemPacketHeader, ATimeStampWithAll33BitsSetIsPositive) {
    SystemStreamWriter w = Start({0xE0});
    // The value is 8,589,934,591. Cut to 32 bits or sign-extended it would become -1, which the
    // packet fields here use for an absent time stamp.
    const int64_t all = (int64_t(1) << 33) - 1;
    w.Packet(0xE0, Payload(10, 0), {false, all, -1, 0, 0});
    Harness h(w.bytes);
    h.ParseAll();
    h.Drained(0xE0);
    ASSERT_EQ(h.Sink(0xE0)->presentationTimes.size(), 1u);
    EXPECT_EQ(h.Sink(0xE0)->presentationTimes[0], all);
}

TEST(SystemStreamDemux, ListedStreamsGetOneChildEachOnRingsOfTheirSize) {
    // 0xB9 and 0xBD are listed as well but must not get a child, so two children are expected from
    // four ids.
    SystemStreamWriter w = Start({0xC0, 0xE0, 0xB9, 0xBD});
    // A second, identical system header (as some multiplexers write) adds nothing.
    w.Pack(2000, 2520);
    w.SystemHeader({0xC0, 0xE0});
    w.EndCode();
    Harness real(w.bytes, false);
    ASSERT_TRUE(real.Unit());
    ASSERT_TRUE(real.Unit());
    ASSERT_EQ(real.demux->ChildCount(), 2);
    StreamPlayer* audio = real.demux->FindChild(0xC0);
    StreamPlayer* video = real.demux->FindChild(0xE0);
    ASSERT_TRUE(audio && video);
    EXPECT_EQ(audio->Kind(), StreamPlayer::AudioKind);
    EXPECT_EQ(video->Kind(), StreamPlayer::VideoKind);
    // The ring keeps one byte unused to tell full from empty, so an empty ring of 200,000 bytes
    // reports 199,999 free.
    EXPECT_EQ(static_cast<RingBitReader*>(audio->Reader())->BytesFree() + 1, 200000);
    EXPECT_EQ(static_cast<RingBitReader*>(video->Reader())->BytesFree() + 1, 400000);
    EXPECT_EQ(static_cast<StreamPlayer*>(real.demux->AudioChild()), audio);
    EXPECT_EQ(static_cast<StreamPlayer*>(real.demux->VideoChild()), video);
}

TEST(SystemStreamDemux, MultiplexPositionFollowsPacksAndCountedBytes) {
    SystemStreamWriter w;
    w.Pack(90000, 2520);
    w.SystemHeader({0xC0});
    w.Packet(0xBE, Payload(500, 0), {}); // padding: no child, read and dropped
    w.Pack(180000, 2520);
    w.EndCode();
    Harness h(w.bytes);
    ASSERT_TRUE(h.Unit());
    // The mux rate counts units of 50 bytes a second: 2520 * 50 = 126,000 bytes for 90,000 clock
    // ticks, or about 0.714 ticks a byte.
    EXPECT_DOUBLE_EQ(h.demux->ticksPerByte, 90000.0 / (2520.0 * 50.0));
    EXPECT_EQ(h.demux->clockReference, 90000);
    ASSERT_TRUE(h.Unit());
    // Comes to 3 + 15 + 6 + 1 + 500 = 525 bytes, which last 375 ticks and put the position at
    // 90,375. The padding packet counts although its payload is dropped.
    const int64_t counted = 3 + (6 + 3 + 6) + 6 + 1 + 500;
    EXPECT_EQ(h.demux->bytesSinceReference, counted);
    EXPECT_EQ(h.demux->MuxTime(), 90000 + int64_t(counted * 90000.0 / 126000.0));
    EXPECT_EQ(h.demux->ChildCount(), 1);
    ASSERT_TRUE(h.Unit());
    EXPECT_EQ(h.demux->clockReference, 180000);
    // A new pack replaces the reference and restarts the count, so earlier bytes are not added
    // twice. The 3 bytes after the reference are worth 2.14 ticks, cut to the 2 expected below.
    EXPECT_EQ(h.demux->bytesSinceReference, 3);
    EXPECT_EQ(h.demux->CurrentTime(), 180000 + 2);
}

TEST(SystemStreamDemux, MuxRateZeroKeepsThePositionFinite) {
    SystemStreamWriter w;
    w.Pack(4500, 0);
    w.SystemHeader({0xC0});
    w.Packet(0xC0, Payload(300, 0), {});
    w.EndCode();
    Harness h(w.bytes);
    EXPECT_TRUE(h.ParseAll());
    // A rate of zero would mean dividing by zero. With no ticks per byte the position rests on the
    // last clock reference however many bytes follow.
    EXPECT_EQ(h.demux->ticksPerByte, 0.0);
    EXPECT_EQ(h.demux->MuxTime(), 4500);
    EXPECT_EQ(h.Drained(0xC0), Payload(300, 0));
}

// Bytes out of step with the start codes are passed over one at a time, whatever their count.
TEST(SystemStreamDemux, ResynchronisesAtEveryByteOffset) {
    for (int garbage = 1; garbage <= 7; ++garbage) {
        SCOPED_TRACE(garbage);
        SystemStreamWriter w = Start({0xC0, 0xE0});
        w.Packet(0xE0, Payload(100, 1), {});
        w.Raw(Bytes(size_t(garbage), 0x47));
        w.Packet(0xE0, Payload(100, 2), {});
        // The next packet begins with the same three bytes, so its first zero stands where the id
        // would be. The parser must not swallow it, or the audio packet would be lost.
        w.Raw(Bytes{0, 0, 1}); // a prefix without an id worth having
        w.Packet(0xC0, Payload(100, 3), {});
        w.EndCode();
        Harness h(w.bytes);
        EXPECT_TRUE(h.ParseAll());
        Bytes video = Payload(100, 1);
        Bytes second = Payload(100, 2);
        video.insert(video.end(), second.begin(), second.end());
        EXPECT_EQ(h.Drained(0xE0), video);
        EXPECT_EQ(h.Drained(0xC0), Payload(100, 3));
    }
}

TEST(SystemStreamDemux, AFullRingHoldsThePacketBackUntilItIsRead) {
    SystemStreamWriter w = Start({0xE0});
    // Close to the largest size the 16-bit packet_length can express, so a few packets are enough
    // to fill the ring.
    const Bytes big = Payload(60000, 5);
    for (int i = 0; i < 8; ++i) {
        w.Packet(0xE0, big, {});
    }
    w.EndCode();
    Harness h(w.bytes);
    // Six packets fit in 400,000 bytes; the seventh waits, and the multiplex with it.
    for (int i = 0; i < 50; ++i) {
        // Waiting for room is not the end, so the step keeps returning true while nothing moves.
        EXPECT_TRUE(h.Unit());
    }
    PayloadSink* sink = h.Sink(0xE0);
    // Six packets are 360,000 bytes; a seventh would make 420,000 and overrun the ring.
    EXPECT_EQ(static_cast<RingBitReader*>(sink->Reader())->BytesAvailable(), 6 * 60000);
    EXPECT_EQ(h.demux->DroppedBytes(), 0);
    sink->Tick(0, nullptr, nullptr);
    EXPECT_TRUE(h.ParseAll());
    sink->Tick(0, nullptr, nullptr);
    // All 480,000 bytes arrive, so the packet that waited was neither lost nor delivered twice.
    EXPECT_EQ(sink->byteCount, 8 * 60000);
}

struct EndCase {
    const char* name;
    bool endCode;
};

TEST(SystemStreamDemux, TheEndCodeOrTheEndOfTheDataEndsEveryChild) {
    for (const EndCase& c : {EndCase{"end code", true}, EndCase{"end of data", false}}) {
        SCOPED_TRACE(c.name);
        SystemStreamWriter w = Start({0xC0, 0xE0});
        w.Packet(0xC0, Payload(100, 3), {});
        if (c.endCode) {
            w.EndCode();
            w.Packet(0xC0, Payload(100, 4), {}); // after the end: never read
        }
        Harness h(w.bytes);
        // The low limit makes sure that the end is found within a few steps.
        EXPECT_TRUE(h.ParseAll(20));
        for (int i = 0; i < 3; ++i) {
            // The end is lasting: further steps must neither read the packet behind the end code
            // nor start again.
            EXPECT_FALSE(h.Unit());
        }
        EXPECT_TRUE(h.Sink(0xC0)->ended);
        // The video child never received a packet and must still be told of the end.
        EXPECT_TRUE(h.Sink(0xE0)->ended);
        EXPECT_EQ(h.Drained(0xC0), Payload(100, 3));
        // Drained and ended: the group's step reports the end.
        EXPECT_FALSE(h.demux->Tick(0, nullptr, nullptr));
    }
}

TEST(SystemStreamDemux, ProgramStreamPacksAreRefused) {
    // The byte after the pack start code begins with the bits 01, which marks an MPEG-2 pack; an
    // MPEG-1 pack has 0010 there.
    Bytes mpeg2 = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
    for (int i = 0; i < 10; ++i) {
        mpeg2.insert(mpeg2.end(), {0, 0, 1, 0xE0, 0, 4, 0x81, 0x80, 0, 0});
    }
    Harness h(mpeg2, false);
    EXPECT_FALSE(h.demux->Prepare());
    EXPECT_EQ(h.demux->RefusalReason(), SystemStreamDemux::Refusal::Mpeg2Pack);
    EXPECT_FALSE(h.demux->Tick(0, nullptr, nullptr));
}

} // namespace
