/*
 * Checks three ways of reading bits, high bit first, against a plain slicer that works on the
 * original bytes. A stream reader refills a buffer from a file, a cursor borrows its position for
 * a while and hands it back, and a ring reader takes bytes appended from a stream reader. Each
 * test keeps its own position beside the reader, so any slip shows at the next comparison. Errors
 * go into a variable the caller passes in, which the tests check or clear between steps.
 */
#include "movie/BitReader.h"

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The same seed gives the same bytes on every run, so a failure can be repeated.
std::vector<uint8_t> Bytes(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (auto& b : v) {
        b = uint8_t(rng());
    }
    return v;
}

// A file holding the bytes, read back through a Stream.
class FileFixture {
public:
    explicit FileFixture(const std::vector<uint8_t>& bytes) {
        // The running number gives each fixture its own file, so several can be alive in one
        // process.
        static int serial = 0;
        static TempFolder folder; // one per test process: ctest runs tests side by side
        path = folder.PathOf("bitreader-" + std::to_string(serial++) + ".bin");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing flushes the bytes, so the stream opened next finds the whole file.
        std::fclose(f);
        stream = new Stream(FileSpec(String(path.c_str())), TypeCode::Unknown, TypeCode::Unknown);
    }
    ~FileFixture() {
        // The stream goes first, because some systems do not remove a file that is still open.
        delete stream;
        std::remove(path.c_str());
    }
    std::string path;
    Stream* stream;
};

// The reference for all readers: bit 0 is the top bit of the first byte, and bits past the end
// count as 0. For the byte 0xA5 (10100101), position 2 and n = 3 give 100, which is 4.
uint32_t SliceBits(const std::vector<uint8_t>& bytes, uint64_t bitPos, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        uint64_t p = bitPos + uint64_t(i);
        int bit = p / 8 < bytes.size() ? (bytes[p / 8] >> (7 - p % 8)) & 1 : 0;
        v = v << 1 | uint32_t(bit);
    }
    return v;
}

TEST(StreamBitReaderTest, FirstWindowIsTheStartOfTheStream) {
    FileFixture file({0x00, 0x00, 0x01, 0xBA, 0x44});
    StreamBitReader reader(file.stream, 0, 4096);
    // The first byte ends up at the top of the window, whatever the machine's byte order.
    EXPECT_EQ(reader.PeekBits(32), 0x000001BAu);
}

// Random read widths against a plain bit slicer, over buffer sizes and lengths that end mid-word
// (10 bytes catches stale bytes of an older fill behind the data).
TEST(StreamBitReaderTest, RandomWidthsMatchTheBytes) {
    // A buffer of 4 bytes holds a single word, so it must be refilled again and again, while 4096
    // makes refills rare.
    const int sizes[] = {4, 8, 4096};
    const int lengths[] = {8, 10, 4097, 9000};
    for (int bufferSize : sizes) {
        for (int length : lengths) {
            auto bytes = Bytes(length, uint32_t(length + bufferSize));
            FileFixture file(bytes);
            StreamBitReader reader(file.stream, 0, bufferSize);
            std::mt19937 rng(7);
            uint64_t pos = 0;
            int32_t error = 0;
            // Stops while 32 bits are still left, so the peek never reaches past the data.
            while (pos + 32 <= uint64_t(length) * 8) {
                int n = int(rng() % 32) + 1;
                // The peek must not move the position: the read after it starts at the same bit.
                ASSERT_EQ(reader.PeekBits(32), SliceBits(bytes, pos, 32)) << bufferSize << " " << length;
                ASSERT_EQ(reader.GetBits(n, &error), SliceBits(bytes, pos, n));
                ASSERT_EQ(error, 0);
                pos += uint64_t(n);
            }
        }
    }
}

// The data end is where the error comes: every byte of the stream reads without it, the first bit
// beyond sets it, and later reads give 0 while a peek still shows what the window holds.
TEST(StreamBitReaderTest, EndOfDataSetsTheErrorOnlyPastTheLastByte) {
    // Two full words, so the end of the data falls exactly on a word boundary.
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    FileFixture file(bytes);
    StreamBitReader reader(file.stream, 0, 4096);
    int32_t error = 0;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(reader.GetBits(8, &error), uint32_t(i + 1));
        EXPECT_EQ(error, 0) << i;
    }
    EXPECT_EQ(reader.GetBits(8, &error), 0u);
    EXPECT_NE(error, 0);
    EXPECT_EQ(reader.GetBits(8, &error), 0u);
}

// A cursor interleaved with the reader's own reads sees the same bits across refills of small
// buffers, and reports the end of data as the reader does.
TEST(BitCursorTest, InterleavedWithTheReaderMatchesTheBytes) {
    for (int bufferSize : {4, 8, 4096}) {
        const int length = 1001;
        auto bytes = Bytes(length, uint32_t(bufferSize));
        FileFixture file(bytes);
        StreamBitReader reader(file.stream, 0, bufferSize);
        std::mt19937 rng(11);
        uint64_t pos = 0;
        int32_t error = 0;
        while (pos + 64 <= uint64_t(length) * 8) {
            // The cursor starts from the reader's present position and works on its own until it
            // is stored.
            BitCursor bits(&reader);
            for (int k = int(rng() % 5); k >= 0; --k) {
                int n = int(rng() % 31) + 1;
                ASSERT_EQ(bits.Window(), SliceBits(bytes, pos, 32)) << bufferSize;
                bits.Consume(n, &error);
                ASSERT_EQ(error, 0);
                pos += uint64_t(n);
            }
            // Hands the position back. Without it the read below would not start where the cursor
            // stopped.
            bits.Store();
            int n = int(rng() % 17) + 1;
            ASSERT_EQ(reader.GetBits(n, &error), SliceBits(bytes, pos, n));
            pos += uint64_t(n);
        }
        BitCursor bits(&reader);
        // Going bit by bit from wherever the loop above stopped, length * 8 steps are more than
        // enough to run past the end.
        for (int i = 0; i < length * 8 && !error; ++i) {
            bits.Consume(1, &error);
        }
        bits.Store();
        EXPECT_NE(error, 0) << bufferSize;
        EXPECT_EQ(reader.GetBits(8, &error), 0u);
    }
}

TEST(StreamBitReaderTest, ReadBytesCopiesWordsAndTail) {
    auto bytes = Bytes(64, 3);
    FileFixture file(bytes);
    StreamBitReader reader(file.stream, 0, 16);
    int32_t error = 0;
    // One byte is taken first, so the copy starts in the middle of a word, and its 23 bytes cross
    // the end of the 16-byte buffer.
    reader.GetBits(8, &error);
    uint8_t out[23];
    // The count is in bits, hence 8 * 23.
    reader.ReadBytes(8 * 23, out, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 23),
              std::vector<uint8_t>(bytes.begin() + 1, bytes.begin() + 24));
    // Only 24 bytes were handed out, yet 32 are reported as left and not 40: the count fits two
    // whole fills of the 16-byte buffer.
    EXPECT_EQ(reader.BytesLeft(), 64 - 32);
}

TEST(StreamBitReaderTest, MissingFileReportsAtOnce) {
    Stream stream(FileSpec(String("/nonexistent/nothing.bin")), TypeCode::Unknown, TypeCode::Unknown);
    StreamBitReader reader(&stream, 0, 4096);
    int32_t error = 0;
    // The error is looked at only after the second read, so the test does not fix which of the two
    // reports it.
    reader.GetBits(32, &error);
    reader.GetBits(32, &error);
    EXPECT_NE(error, 0);
}

// A source of appended bytes.
std::unique_ptr<StreamBitReader> Source(FileFixture& file) {
    return std::make_unique<StreamBitReader>(file.stream, 0, 4096);
}

TEST(RingBitReaderTest, ReadsWhatWasAppendedAndNoMore) {
    auto bytes = Bytes(64, 5);
    FileFixture file(bytes);
    auto source = Source(file);
    RingBitReader ring(16);
    int32_t error = 0, sourceError = 0;
    // Six bytes are a word and a half, so the ring has to keep track of an end that is not on a
    // word boundary.
    ring.Append(6, source.get(), &sourceError);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ring.GetBits(8, &error), bytes[size_t(i)]);
    }
    EXPECT_EQ(error, 0);
    // One bit past the appended data is enough to set the error.
    ring.GetBits(1, &error);
    EXPECT_NE(error, 0);
}

TEST(RingBitReaderTest, AppendAfterStarvingContinuesInOrder) {
    auto bytes = Bytes(64, 6);
    FileFixture file(bytes);
    auto source = Source(file);
    RingBitReader ring(16);
    int32_t error = 0, sourceError = 0;
    ring.Append(6, source.get(), &sourceError);
    EXPECT_EQ(ring.GetBits(20, &error), SliceBits(bytes, 0, 20));
    // 40 of the 48 bits are now read, so one byte is left over.
    EXPECT_EQ(ring.GetBits(20, &error), SliceBits(bytes, 20, 20));
    // The leftover byte and the ten new ones make the eleven read below, starting at byte 5. A
    // window that lost the leftover would begin at byte 6.
    ring.Append(10, source.get(), &sourceError);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(ring.GetBits(8, &error), bytes[size_t(5 + i)]) << i;
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(sourceError, 0);
}

TEST(RingBitReaderTest, OddBitPositionsSurviveAppendsAndWraps) {
    auto bytes = Bytes(400, 8);
    FileFixture file(bytes);
    auto source = Source(file);
    RingBitReader ring(32);
    int32_t error = 0, sourceError = 0;
    std::mt19937 rng(9);
    uint64_t readPos = 0, written = 0;
    while (written < 390) {
        int room = ring.BytesFree();
        // An append never exceeds the free room, and the next line stops the total at 390, within
        // the 400 bytes of the source. That goes around the 32-byte ring twelve times.
        int n = std::min<int>(int(rng() % 13), room);
        n = std::min<int>(n, int(390 - written));
        ring.Append(n, source.get(), &sourceError);
        written += uint64_t(n);
        // Leaves fewer than 24 bits unread, so the next append usually meets a position inside a
        // byte.
        while (readPos + 24 <= written * 8) {
            int w = int(rng() % 11) + 1;
            ASSERT_EQ(ring.GetBits(w, &error), SliceBits(bytes, readPos, w)) << readPos;
            ASSERT_EQ(error, 0);
            readPos += uint64_t(w);
        }
    }
}

TEST(RingBitReaderTest, BytesAvailableCountsWholeUnreadBytes) {
    auto bytes = Bytes(200, 10);
    FileFixture file(bytes);
    auto source = Source(file);
    RingBitReader ring(256);
    int32_t error = 0, sourceError = 0;
    ring.Append(100, source.get(), &sourceError);
    // 12 bits use up one byte and half of the next. The half-read byte is not counted, so 98 of
    // 100 remain.
    ring.GetBits(12, &error);
    EXPECT_EQ(ring.BytesAvailable(), 98);
}

TEST(RingBitReaderTest, AppendRefusesBadCounts) {
    auto bytes = Bytes(64, 11);
    FileFixture file(bytes);
    auto source = Source(file);
    RingBitReader ring(16);
    int32_t error = 0;
    ring.Append(-5, source.get(), &error);
    EXPECT_NE(error, 0);
    // Cleared by hand so that each append is judged by itself.
    error = 0;
    // A ring of 16 holds at most 15 bytes. That 15 still fit afterwards shows that the refused
    // appends left nothing behind.
    ring.Append(16, source.get(), &error);
    EXPECT_NE(error, 0);
    error = 0;
    ring.Append(15, source.get(), &error);
    EXPECT_EQ(error, 0);
}

TEST(RingBitReaderTest, SeekMovesBackAcrossTheWrap) {
    auto bytes = Bytes(64, 12);
    FileFixture file(bytes);
    auto source = Source(file);
    RingBitReader ring(16);
    int32_t error = 0, sourceError = 0;
    ring.Append(12, source.get(), &sourceError);
    for (int i = 0; i < 10; ++i) {
        ring.GetBits(8, &error);
    }
    // Two bytes were unread, so this makes 14 and carries the write position past the end of the
    // 16-byte ring.
    ring.Append(12, source.get(), &sourceError); // wraps
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(ring.GetBits(8, &error), bytes[size_t(10 + i)]);
    }
    // Goes from byte 20 back to byte 14. Bytes 14 and 15 sit at the end of the ring and 16 to 19
    // at its start, so the reads cross the wrap again.
    ring.Seek(-6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ring.GetBits(8, &error), bytes[size_t(14 + i)]) << i;
    }
    EXPECT_EQ(error, 0);
}

// Dropping every unread byte (a seek to the write position) leaves nothing to read: what comes next is
// what is appended next, not stale bytes of the ring.
TEST(RingBitReaderTest, SeekToTheWritePositionDropsEverythingUnread) {
    // Tries a start on a word boundary and two starts inside a word.
    for (int seekFrom : {0, 3, 9}) {
        SCOPED_TRACE(seekFrom);
        auto bytes = Bytes(64, 5);
        FileFixture file(bytes);
        auto source = Source(file);
        RingBitReader ring(16);
        int32_t error = 0, sourceError = 0;
        ring.Append(10, source.get(), &sourceError);
        for (int i = 0; i < seekFrom; ++i) {
            ring.GetBits(8, &error);
        }
        // Skips exactly the unread bytes, for example 7 of 10 after three reads, so the read
        // position meets the write position.
        ring.Seek(ring.BytesAvailable());
        EXPECT_EQ(ring.BytesAvailable(), 0);
        // The source goes on with bytes 10 and 11, so the next read must give byte 10.
        ring.Append(2, source.get(), &sourceError);
        EXPECT_EQ(ring.BytesAvailable(), 2);
        EXPECT_EQ(ring.GetBits(8, &error), bytes[10]);
        ring.Append(8, source.get(), &sourceError);
        for (int i = 11; i < 20; ++i) {
            ASSERT_EQ(ring.GetBits(8, &error), bytes[size_t(i)]) << i;
        }
        EXPECT_EQ(error, 0);
    }
}

// Random appends, reads of every width (bits and whole bytes) and seeks both ways, against the
// appended bytes and a bit position: the ring's refills, wraps, starving and window rebuilding all meet.
TEST(RingBitReaderTest, RandomAppendsReadsAndSeeksMatchTheBytes) {
    // 148 is 37 words, a size that is not a power of two, so wrapping cannot rely on a bit mask.
    for (int ringSize : {16, 37 * 4, 1024}) {
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            SCOPED_TRACE(testing::Message() << ringSize << " seed " << seed);
            auto bytes = Bytes(6000, seed);
            FileFixture file(bytes);
            auto source = Source(file);
            RingBitReader ring(ringSize);
            std::mt19937 rng(seed * 31 + uint32_t(ringSize));
            int32_t error = 0, sourceError = 0;
            // The model of the ring: bytes appended so far, and the position of the next unread
            // bit in the source bytes.
            uint64_t written = 0, bit = 0;
            // One append takes at most 599 bytes, so this condition keeps the source from running
            // dry.
            for (int step = 0; step < 400 && written + 600 < bytes.size(); ++step) {
                // A half-read byte is not available: with bit at 12 and 100 bytes written, (12 +
                // 7) / 8 = 2 bytes are gone and 98 remain.
                uint64_t available = written - (bit + 7) / 8;
                ASSERT_EQ(ring.BytesAvailable(), int(available)) << step;
                ASSERT_EQ(ring.BitsToByteBoundary(), int((8 - bit % 8) % 8)) << step;
                switch (rng() % 5) {
                case 0: {
                    int n = int(rng() % uint32_t(std::min(ring.BytesFree(), 599) + 1));
                    ring.Append(n, source.get(), &sourceError);
                    written += uint64_t(n);
                    break;
                }
                case 1: {
                    int n = rng() % 2 ? 32 : int(rng() % 32) + 1;
                    // Asking for more than was written would set the error, so such a step does
                    // nothing.
                    if (bit + uint64_t(n) > 8 * written) {
                        break;
                    }
                    ASSERT_EQ(ring.GetBits(n, &error), SliceBits(bytes, bit, n)) << step;
                    bit += uint64_t(n);
                    break;
                }
                case 2: {
                    int n = int(rng() % (available + 1));
                    // The extra byte at the end shows whether the copy writes past its n bytes.
                    std::vector<uint8_t> out(size_t(n) + 1, 0xA5);
                    ring.ReadBytes(8 * n, out.data(), &error);
                    for (int i = 0; i < n; ++i) {
                        // The copy starts at the present bit, which may be inside a byte, so every
                        // output byte can join parts of two source bytes.
                        ASSERT_EQ(out[size_t(i)], SliceBits(bytes, bit + 8 * uint64_t(i), 8))
                            << step << " " << i;
                    }
                    ASSERT_EQ(out[size_t(n)], 0xA5);
                    bit += 8 * uint64_t(n);
                    break;
                }
                case 3: {
                    // Back over bytes the ring still holds, or forward over unread ones.
                    uint64_t byte = (bit + 7) / 8;
                    // The ring keeps ringSize - 1 bytes at most: with a size of 16 and 40 bytes
                    // written, the oldest still held is byte 25.
                    uint64_t oldest = written > uint64_t(ringSize) - 1 ? written - uint64_t(ringSize) + 1 : 0;
                    int back = int(byte - oldest);
                    // Gives any step from -back to +available, both ends included.
                    int delta = int(rng() % uint32_t(back + int(available) + 1)) - back;
                    ring.Seek(delta);
                    // A negative delta becomes a huge unsigned number, and adding it wraps around
                    // to the right smaller byte. After a seek the position is always on a byte
                    // boundary, even for a delta of 0.
                    bit = 8 * (byte + uint64_t(int64_t(delta)));
                    break;
                }
                default:
                    // The window shows what is there; beyond that, nothing is promised.
                    if (uint64_t left = 8 * written - bit; left > 0) {
                        // Keeps just the top left bits: 5 bits give 0xF8000000. The case of 32 or
                        // more is separate because shifting a 32-bit value by its full width is
                        // undefined.
                        uint32_t mask = left >= 32 ? ~0u : ~(~0u >> left);
                        ASSERT_EQ(ring.PeekBits(32) & mask, SliceBits(bytes, bit, 32) & mask) << step;
                    }
                    break;
                }
                // The model never asks for more than the ring holds, so any error here is wrong.
                ASSERT_EQ(error, 0) << step;
                ASSERT_EQ(sourceError, 0);
            }
        }
    }
}

// A window rebuilt by an append after starving mid-byte holds all its bits in one word: the byte
// boundary is still counted from the bits read, and a byte copy from there is the bytes' own.
TEST(RingBitReaderTest, ByteBoundaryAfterStarvingMidByte) {
    auto bytes = Bytes(64, 13);
    FileFixture file(bytes);
    auto source = Source(file);
    RingBitReader ring(16);
    int32_t error = 0, sourceError = 0;
    ring.Append(2, source.get(), &sourceError);
    ring.GetBits(3, &error);
    // 13 of 16 bits are read, which leaves 3 in the second byte when the append arrives.
    ring.GetBits(10, &error);
    ring.Append(1, source.get(), &sourceError);
    EXPECT_EQ(ring.BitsToByteBoundary(), 3);
    ring.SkipBits(ring.BitsToByteBoundary(), &error);
    // Eight bytes are now appended and two are used up, so the copy below takes exactly bytes 2 to
    // 7 and empties the ring.
    ring.Append(5, source.get(), &sourceError);
    uint8_t out[6];
    ring.ReadBytes(8 * 6, out, &error);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(bytes.begin() + 2, bytes.begin() + 8));
    EXPECT_EQ(ring.BytesAvailable(), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(sourceError, 0);
}

TEST(BitReaderTest, ReservoirIsMadeOnce) {
    RingBitReader ring(64);
    RingBitReader* r = ring.MakeReservoir();
    ASSERT_NE(r, nullptr);
    // A second call gives back the same object, so whatever the first caller put into it is still
    // there.
    EXPECT_EQ(ring.MakeReservoir(), r);
}

} // namespace
