/*
 * Checks the file stream: a window over part of a file, typed reads and writes in two byte orders,
 * and a cache over a stretch of the window. Most tests write known bytes to a temporary file, put
 * a stream on it, then set the window or position and compare what comes back. Streams made from
 * another stream share its counted file handle but keep their own position, so a plain and a
 * big-endian one can read the same bytes independently. A short read shows in the returned byte
 * count.
 */
#include "framework/Stream.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class StreamTest : public ::testing::Test {
protected:
    // A stream over a file holding `bytes`.
    std::unique_ptr<Stream> Over(const Bytes& bytes, const char* name = "stream.bin") {
        EXPECT_TRUE(folder.WriteBytes(name, bytes));
        return std::make_unique<Stream>(Spec(name), TypeCode::Unknown, TypeCode::Unknown);
    }

    FileSpec Spec(const char* name) {
        FileSpec dir(String(folder.Path().c_str()));
        return FileSpec(String(name), &dir);
    }

    // Byte i holds i modulo 256, so in the first 256 bytes a value that is read back names its own
    // file offset.
    static Bytes Counting(size_t n) {
        Bytes bytes(n);
        for (size_t i = 0; i < n; ++i) {
            bytes[i] = uint8_t(i);
        }
        return bytes;
    }

    TempFolder folder;
};

TEST_F(StreamTest, ReadsStayInsideTheWindow) {
    auto stream = Over(Counting(400));
    stream->SetStart(100);
    stream->SetLength(50);
    stream->Seek(40, true);
    EXPECT_EQ(stream->Tell(), 40);
    uint8_t buffer[20] = {};
    // The window covers file bytes 100 to 149. Position 40 is byte 140, which leaves 10 of the 20
    // requested.
    EXPECT_EQ(stream->Read(buffer, 20), 10);
    EXPECT_EQ(buffer[0], 140);
    EXPECT_EQ(buffer[9], 149);
    EXPECT_EQ(stream->Tell(), 50);
    EXPECT_EQ(stream->Read(buffer, 20), 0);
    EXPECT_EQ(stream->Tell(), 50);

    // Seeks outside the window do not fail; the position is held between 0 and the window's
    // length, 50.
    stream->Seek(-5, true);
    EXPECT_EQ(stream->Tell(), 0);
    stream->Seek(1000, false);
    EXPECT_EQ(stream->Tell(), 50);
    stream->Seek(-1000, false);
    EXPECT_EQ(stream->Tell(), 0);
    EXPECT_EQ(stream->Size(), 50);
}

TEST_F(StreamTest, UnboundedWindowRunsToTheEndOfTheFile) {
    auto stream = Over(Counting(300));
    EXPECT_EQ(stream->Size(), 0); // the handle opens on the first read
    uint8_t byte = 0;
    EXPECT_EQ(stream->Read(&byte, 1), 1);
    EXPECT_EQ(stream->Size(), 300);
    stream->SetStart(100);
    // Without a set length the window reaches the end of the file, 300 - 100 = 200. A start beyond
    // the end gives 0 and not a negative size.
    EXPECT_EQ(stream->Size(), 200);
    stream->SetStart(1000);
    EXPECT_EQ(stream->Size(), 0);

    // A window as long as the unbounded marker is still a bounded window.
    stream->SetStart(0);
    stream->SetLength(Stream::Unbounded);
    // A size taken from the file would be 300 here; once SetLength has been called, the given
    // number is reported.
    EXPECT_EQ(stream->Size(), Stream::Unbounded);
}

TEST_F(StreamTest, CopiesShareTheHandleButNotThePosition) {
    auto stream = Over(Counting(64));
    stream->SetStart(8);
    stream->SetLength(16);
    stream->Seek(4, true);
    {
        Stream copy(*stream);
        EXPECT_EQ(copy.File(), stream->File());
        EXPECT_EQ(stream->File()->Count(), 2);
        EXPECT_EQ(copy.Tell(), 4);
        uint8_t byte = 0;
        copy.Read(&byte, 1);
        // Window start 8 plus position 4 is file offset 12. The copy took over the position, and
        // its read does not move the original.
        EXPECT_EQ(byte, 12);
        EXPECT_EQ(stream->Tell(), 4);
    }
    // The copy gave up its reference at the end of the block, leaving the handle to the original
    // alone.
    EXPECT_EQ(stream->File()->Count(), 1);
}

TEST_F(StreamTest, ReadStringTakesItsLengthAndStopsAtANul) {
    auto stream = Over({3, 0, 0, 0, 'a', 0, 'b'});
    String s("old text");
    // All 4 + 3 stored bytes are consumed although the text ends at the NUL, so a following read
    // would start after the whole string.
    EXPECT_EQ(stream->ReadString(s), 7);
    EXPECT_STREQ(s.Text(), "a");
    EXPECT_EQ(s.Length(), 1);
}

TEST_F(StreamTest, ReadStringDistrustsTheStoredLength) {
    struct Case {
        uint32_t length;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {10, 4 + 3, "xyz"},         // longer than what is left: what is there
        {0x7FFFFFFF, 4 + 3, "xyz"}, // no huge reservation
        {0xFFFFFFFF, 4, ""},        // negative as int32
        {0x80000000, 4, ""},        {0, 4, ""},
    };
    for (const Case& c : cases) {
        // The length is stored low byte first, the order in which a plain Stream reads it.
        Bytes bytes = {uint8_t(c.length),
                       uint8_t(c.length >> 8),
                       uint8_t(c.length >> 16),
                       uint8_t(c.length >> 24),
                       'x',
                       'y',
                       'z'};
        auto stream = Over(bytes);
        String s("before");
        // The result counts bytes consumed: 4 for the length plus the 3 that exist. A negative or
        // zero length consumes the 4 alone and leaves an empty string.
        EXPECT_EQ(stream->ReadString(s), c.result) << c.length;
        EXPECT_STREQ(s.Text(), c.text) << c.length;
        // A buffer sized from the stored length, such as 0x7FFFFFFF, would break this limit; the
        // capacity has to follow the data that is really there.
        EXPECT_LE(s.Capacity(), 128) << c.length;
    }
    // A length that does not come whole leaves the string alone.
    auto cut = Over({5, 0});
    String s("kept");
    EXPECT_EQ(cut->ReadString(s), 2);
    EXPECT_STREQ(s.Text(), "kept");
}

TEST_F(StreamTest, ByteOrderOfTheElementReads) {
    const Bytes bytes = {0x00, 0x00, 0x00, 0x2A, 0xFF, 0xFE, 0x3F, 0x80, 0x00,
                         0x00, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18};
    auto little = Over(bytes);
    // Both streams start at offset 0 and advance separately, so each pair of reads below sees the
    // same bytes: 00 00 00 2A is 42 in one order and 0x2A000000 in the other.
    BigEndianStream big(*little);

    int32_t value = 0;
    EXPECT_EQ(big.ReadLong(&value), 4);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(little->ReadLong(&value), 4);
    EXPECT_EQ(value, 0x2A000000);

    int16_t shortValue = 0;
    EXPECT_EQ(big.ReadShort(&shortValue), 2);
    EXPECT_EQ(shortValue, int16_t(0xFFFE));
    EXPECT_EQ(little->ReadShort(&shortValue), 2);
    EXPECT_EQ(shortValue, int16_t(0xFEFF));

    float f = 0;
    EXPECT_EQ(big.ReadFloat(&f), 4);
    // The bytes 3F 80 00 00 are 1.0 as a big-endian IEEE float.
    EXPECT_EQ(f, 1.0f);
    double d = 0;
    EXPECT_EQ(big.ReadDouble(&d), 8);
    EXPECT_DOUBLE_EQ(d, 3.141592653589793);
    // The reads so far took 4 + 2 + 4 + 8 = 18 bytes, the whole file.
    EXPECT_EQ(big.Read(&value, 4), 0); // at the end
}

TEST_F(StreamTest, TypeCodesKeepFileOrderInBothKinds) {
    auto little = Over({'R', 'I', 'X', ' '});
    BigEndianStream big(*little);
    TypeCode a;
    TypeCode b;
    EXPECT_EQ(little->ReadTypeCode(&a), 4);
    // A type code is four characters and not a number, so the big-endian stream must not reverse
    // it.
    EXPECT_EQ(big.ReadTypeCode(&b), 4);
    EXPECT_EQ(a, TypeCode("RIX "));
    EXPECT_EQ(b, TypeCode("RIX "));
}

TEST_F(StreamTest, ArrayReadsCountCompleteElements) {
    auto stream = Over({1, 0, 2, 0, 3});
    int16_t values[3] = {};
    int count = 3;
    // Five bytes hold two whole shorts. The result is their 4 bytes, and the count passed in as 3
    // comes back as 2.
    EXPECT_EQ(stream->ReadShorts(values, &count), 4);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);

    count = 4;
    // With no destination nothing is read, and the count is set to 0 so that the caller does not
    // use missing elements.
    EXPECT_EQ(stream->ReadShorts(nullptr, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(StreamTest, PointsKeepTheLowSixteenBitsAndRectsTheirStoredOrder) {
    Bytes bytes = {0xFF, 0xFF, 0, 0, 0x05, 0x00, 0x01, 0x00, // point (0x0000FFFF, 0x00010005)
                   1,    0,    0, 0, 2,    0,    0,    0,    3, 0, 0, 0, 4, 0, 0, 0};
    auto stream = Over(bytes);
    Point point;
    EXPECT_EQ(stream->ReadPoint(&point), 8);
    // Each coordinate is stored in 32 bits and cut to 16: 0x0000FFFF becomes -1 and 0x00010005
    // becomes 5.
    EXPECT_EQ(point.x, -1);
    EXPECT_EQ(point.y, 5);
    Rect rect;
    EXPECT_EQ(stream->ReadRect(&rect), 16);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.top, 2);
    EXPECT_EQ(rect.right, 3);
    EXPECT_EQ(rect.bottom, 4);

    // Cut short: 0, but what came is stored.
    auto cut = Over({9, 0, 0, 0, 8, 0, 0, 0, 7}, "cut.bin");
    Rect partial;
    // Nine bytes fill left and top; the single byte left over is too short for right, which keeps
    // its 0.
    EXPECT_EQ(cut->ReadRect(&partial), 0);
    EXPECT_EQ(partial.left, 9);
    EXPECT_EQ(partial.top, 8);
    EXPECT_EQ(partial.right, 0);
    Rgb colour;
    EXPECT_EQ(cut->ReadRgb(&colour), 0);
}

// Every typed write read back through the same kind of stream, for both kinds.
template <class S> void RoundTrip(Stream& file) {
    S out(file);
    const TypeCode type("MSF ");
    String text("hello, stream");
    const Rgb colour{10, 20, 30};
    const Rect rect = Rect::FromLtrb(-1, -2, 30, 40);
    const Point point{-7, 300};
    static const int32_t longs[3] = {1, -2, 0x12345678}; // read-only: writers must not touch it
    const int16_t shorts[2] = {-3, 0x1234};
    const float floats[2] = {1.5f, -0.25f};
    const double doubles[2] = {2.5, -1e300};
    int n = 0;
    int total = 0;
    total += out.WriteTypeCode(&type);
    total += out.WriteString(text);
    total += out.WriteRgb(&colour);
    total += out.WriteRect(&rect);
    total += out.WritePoint(&point);
    // The assignment yields n itself, so its address can be passed. The count has to be set anew
    // for each call because the array functions write the number of completed elements back.
    total += out.WriteLongs(longs, &(n = 3));
    total += out.WriteLong(-99);
    total += out.WriteShorts(shorts, &(n = 2));
    total += out.WriteShort(-5);
    total += out.WriteFloats(floats, &(n = 2));
    total += out.WriteFloat(3.25f);
    total += out.WriteDoubles(doubles, &(n = 2));
    total += out.WriteDouble(-0.125);
    // The terms follow the order of the writes. The string takes 4 bytes of length and 13 of text,
    // and a point takes 8 because each coordinate is written in 32 bits.
    EXPECT_EQ(total, 4 + 4 + 13 + 3 + 16 + 8 + 12 + 4 + 4 + 2 + 8 + 4 + 16 + 8);
    EXPECT_EQ(longs[2], 0x12345678);

    // `out` moved only its own position, so a new stream made from `file` starts at the beginning
    // again.
    S in(file);
    TypeCode typeIn;
    String textIn;
    Rgb colourIn;
    Rect rectIn;
    Point pointIn;
    int32_t longsIn[3];
    int32_t longIn;
    int16_t shortsIn[2];
    int16_t shortIn;
    float floatsIn[2];
    float floatIn;
    double doublesIn[2];
    double doubleIn;
    in.ReadTypeCode(&typeIn);
    in.ReadString(textIn);
    in.ReadRgb(&colourIn);
    in.ReadRect(&rectIn);
    in.ReadPoint(&pointIn);
    in.ReadLongs(longsIn, &(n = 3));
    in.ReadLong(&longIn);
    in.ReadShorts(shortsIn, &(n = 2));
    in.ReadShort(&shortIn);
    in.ReadFloats(floatsIn, &(n = 2));
    in.ReadFloat(&floatIn);
    in.ReadDoubles(doublesIn, &(n = 2));
    // Checking the last read covers those before it: if one had consumed the wrong number of
    // bytes, this would not find its 8 in the right place.
    EXPECT_EQ(in.ReadDouble(&doubleIn), 8);
    EXPECT_EQ(typeIn, type);
    EXPECT_STREQ(textIn.Text(), "hello, stream");
    EXPECT_EQ(colourIn, colour);
    EXPECT_EQ(rectIn, rect);
    EXPECT_EQ(pointIn, point);
    EXPECT_EQ(longsIn[1], -2);
    EXPECT_EQ(longsIn[2], 0x12345678);
    EXPECT_EQ(longIn, -99);
    EXPECT_EQ(shortsIn[1], 0x1234);
    EXPECT_EQ(shortIn, -5);
    EXPECT_EQ(floatsIn[0], 1.5f);
    EXPECT_EQ(floatIn, 3.25f);
    EXPECT_EQ(doublesIn[1], -1e300);
    EXPECT_EQ(doubleIn, -0.125);
}

TEST_F(StreamTest, TypedWritesReadBackInBothByteOrders) {
    Stream little(Spec("little.bin"), TypeCode::Unknown, TypeCode::Unknown);
    RoundTrip<Stream>(little);
    Stream big(Spec("big.bin"), TypeCode::Unknown, TypeCode::Unknown);
    RoundTrip<BigEndianStream>(big);
    Bytes a = folder.ReadBytes("little.bin");
    Bytes b = folder.ReadBytes("big.bin");
    ASSERT_EQ(a.size(), b.size());
    // The string's length: 13 little-endian in one, big-endian in the other.
    EXPECT_EQ(a[4], 13);
    EXPECT_EQ(b[7], 13);
}

TEST_F(StreamTest, BigEndianArrayWritesLeaveTheCallersArrayAlone) {
    Stream file(Spec("longs.bin"), TypeCode::Unknown, TypeCode::Unknown);
    BigEndianStream out(file);
    int32_t values[2] = {0x01020304, 0x0A0B0C0D};
    int count = 2;
    EXPECT_EQ(out.WriteLongs(values, &count), 8);
    EXPECT_EQ(count, 2);
    // Reversing the array in place would give the right file too, but would leave the caller with
    // reversed values.
    EXPECT_EQ(values[0], 0x01020304);
    EXPECT_EQ(values[1], 0x0A0B0C0D);
    EXPECT_EQ(folder.ReadBytes("longs.bin"), (Bytes{1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D}));
}

TEST_F(StreamTest, CachedReadsMatchTheFileOnEitherSideOfTheCache) {
    const Bytes bytes = Counting(200);
    auto stream = Over(bytes);
    stream->SetStart(20);
    stream->SetLength(150);
    uint8_t* cache = stream->LoadCache(50, 30); // absolute 70..99
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache[0], 70);
    struct Case {
        int from; // window offset
        int n;
    };
    // The cache covers window offsets 50 to 79. The cases read across all of it, into its start,
    // wholly inside, out of its end, its last byte alone, and the two bytes on either side of its
    // first edge.
    const Case cases[] = {{0, 150}, {40, 20}, {55, 10}, {70, 40}, {10, 100}, {79, 1}, {49, 2}};
    for (const Case& c : cases) {
        stream->Seek(c.from, true);
        Bytes got(size_t(c.n));
        ASSERT_EQ(stream->Read(got.data(), c.n), c.n) << c.from;
        for (int i = 0; i < c.n; ++i) {
            // The expected byte lies at window start 20 plus the seek offset plus i.
            ASSERT_EQ(got[size_t(i)], bytes[size_t(20 + c.from + i)]) << c.from << "+" << i;
        }
    }
}

TEST_F(StreamTest, CacheIsCutToTheFileAndWrittenBackWhenDirty) {
    auto stream = Over(Counting(100));
    // Asked past the end of the file: only what is there is cached.
    ASSERT_NE(stream->LoadCache(90, 50), nullptr);
    stream->Seek(95, true);
    uint8_t tail[10] = {};
    // The cache holds file bytes 90 to 99, so from 95 there are 5 left and the last of them is 99.
    EXPECT_EQ(stream->Read(tail, 10), 5);
    EXPECT_EQ(tail[4], 99);
    // An empty or negative range gives no cache, and the null result tells the caller so.
    EXPECT_EQ(stream->LoadCache(10, 0), nullptr);
    EXPECT_EQ(stream->LoadCache(10, -4), nullptr);

    ASSERT_NE(stream->LoadCache(10, 10), nullptr);
    stream->Seek(12, true);
    EXPECT_EQ(stream->Write("AB", 2), 2);
    EXPECT_EQ(folder.ReadBytes("stream.bin")[12], 12); // still only in the cache
    // The write went to memory only, so the file changes at this call. Byte 14, the one after the
    // written pair, must keep its value.
    stream->FlushCache();
    Bytes after = folder.ReadBytes("stream.bin");
    EXPECT_EQ(after[12], 'A');
    EXPECT_EQ(after[13], 'B');
    EXPECT_EQ(after[14], 14);
}

TEST_F(StreamTest, AppendToStringEndsAtTheFirstNul) {
    auto stream = Over({'a', 'b', 'c', 0, 'd', 'e'});
    String s("x:");
    // The result is the 6 bytes read, although only the three before the NUL are appended.
    EXPECT_EQ(stream->AppendToString(s, 100), 6);
    EXPECT_STREQ(s.Text(), "x:abc");
    Stream none(nullptr);
    // A stream without a file and one whose file does not exist both read 0 bytes and do not fail
    // in any other way.
    EXPECT_EQ(none.AppendToString(s, 10), 0);
    auto missing = std::make_unique<Stream>(Spec("missing.bin"), TypeCode::Unknown, TypeCode::Unknown);
    EXPECT_EQ(missing->AppendToString(s, 10), 0);
    uint8_t byte;
    EXPECT_EQ(missing->Read(&byte, 1), 0);
    EXPECT_EQ(missing->Tell(), 1); // the position moves by what was asked, as for any short read
}

TEST_F(StreamTest, AttachingAnotherFile) {
    auto stream = Over(Counting(10), "one.bin");
    ASSERT_TRUE(folder.WriteBytes("two.bin", {42, 43}));
    // The stream itself holds the one reference to the new handle, so the test uses `two` without
    // releasing it.
    FileHandle* two = stream->AttachNewFile(Spec("two.bin"));
    EXPECT_EQ(stream->File(), two);
    uint8_t byte = 0;
    EXPECT_EQ(stream->Read(&byte, 1), 1);
    EXPECT_EQ(byte, 42);
    Stream other(nullptr);
    other.AttachFile(two);
    EXPECT_EQ(two->Count(), 2);
    // Attaching null drops the reference that `other` held. The handle lives on through `stream`,
    // and `other` then reads nothing.
    other.AttachFile(nullptr);
    EXPECT_EQ(two->Count(), 1);
    EXPECT_EQ(other.Read(&byte, 1), 0);
}

} // namespace
