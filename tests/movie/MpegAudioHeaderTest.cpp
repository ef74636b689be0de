#include "movie/audio/MpegAudioHeader.h"
#include "movie/audio/MemorySoundSource.h"
#include "movie/audio/MpegAudioBitReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A reader over bytes, followed by enough zeros that Peek sees the 32 bytes it wants.
struct Input {
    explicit Input(std::vector<uint8_t> bytes, bool pad = true) {
        if (pad) {
            bytes.resize(bytes.size() + 64, 0);
        }
        source = new MemorySoundSource(bytes.data(), bytes.size());
        reader = std::make_unique<MpegAudioBitReader>(source);
        source->Release();
    }
    MemorySoundSource* source;
    std::unique_ptr<MpegAudioBitReader> reader;
};

TEST(MpegAudioHeader, HeadersParseToTheirFieldsAndLengths) {
    const struct {
        std::vector<uint8_t> bytes;
        int parse, peek, layer, frameLength, payloadLength, mode;
    } cases[] = {
        // Layer II, no CRC, 128 kbit/s, 48 kHz, stereo, original.
        {{0xFF, 0xFD, 0x84, 0x04}, 0, 1, 2, 384, 380, 0},
        // Layer III, 128 kbit/s, 44.1 kHz, padding, joint stereo.
        {{0xFF, 0xFB, 0x92, 0x44}, 0, 1, 3, 418, 382, 1},
        // Layer III with CRC, single channel, 64 kbit/s, 32 kHz: 288 - 4 - 17 - 2.
        {{0xFF, 0xFA, 0x58, 0xC0, 0x12, 0x34}, 0, 1, 3, 288, 265, 3},
        // Layer I, 288 kbit/s, 44.1 kHz: not decoded, but its length is known so it can be passed over.
        {{0xFF, 0xFF, 0x90, 0x00}, 0, 1, 1, 312, 308, 0},
        {{0xFF, 0xF9, 0x90, 0x00}, -1002, 0x16, 0, 0, 0, 0}, // layer bits 00
        {{0xFF, 0xF5, 0x90, 0x00}, -1002, 0x16, 0, 0, 0, 0}, // ID bit 0: the lower sampling rates
        {{0xFF, 0xFB, 0xF0, 0x00}, -1003, 0x15, 0, 0, 0, 0}, // bitrate_index 15
        {{0xFF, 0xFB, 0x00, 0x00}, -1003, 0x15, 0, 0, 0, 0}, // free format
        {{0xFF, 0xFB, 0x9C, 0x00}, -1004, 0x14, 0, 0, 0, 0}, // sampling index 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.bytes[1]) << " " << int(c.bytes[2]));
        Input peeked(c.bytes);
        MpegAudioHeader a;
        EXPECT_EQ(a.Peek(peeked.reader.get()), c.peek);
        EXPECT_EQ(peeked.reader->BitPosition(), 0);
        Input parsed(c.bytes);
        MpegAudioHeader h;
        EXPECT_EQ(h.Parse(parsed.reader.get()), c.parse);
        if (c.parse == 0) {
            EXPECT_EQ(h.layer, c.layer);
            EXPECT_EQ(h.frameLength, c.frameLength);
            EXPECT_EQ(h.payloadLength, c.payloadLength);
            EXPECT_EQ(h.mode, c.mode);
            EXPECT_EQ(parsed.reader->BitPosition(), 8 * int64_t(c.bytes.size()));
        } else {
            // A refused header leaves the fields as they were.
            EXPECT_EQ(h.layer, 0);
            EXPECT_EQ(h.sampling_frequency, 0);
        }
    }
}

TEST(MpegAudioHeader, CrcWordIsStoredAndDurationFollowsTheLayer) {
    Input in({0xFF, 0xFA, 0x58, 0xC0, 0x12, 0x34});
    MpegAudioHeader h;
    ASSERT_EQ(h.Parse(in.reader.get()), 0);
    EXPECT_EQ(h.crc, 0x1234);
    EXPECT_DOUBLE_EQ(h.FrameDuration(), 1152.0 / 32000);
}

TEST(MpegAudioHeader, SyncIsSearchedByteByByteAndOnlyOnByteBoundaries) {
    Input garbage({0x12, 0xFF, 0x00, 0xFF, 0xFB, 0x92, 0x44});
    MpegAudioHeader h;
    EXPECT_EQ(h.Peek(garbage.reader.get()), 1);
    EXPECT_EQ(garbage.reader->BitPosition(), 3 * 8);
    EXPECT_EQ(h.Parse(garbage.reader.get()), 0);
    EXPECT_EQ(h.frameLength, 418);

    // FF FB 92 44 shifted by four bits: the 0xFFF starts mid-byte and is never found.
    Input shifted({0x0F, 0xFF, 0xB9, 0x24, 0x40}, false);
    MpegAudioHeader s;
    EXPECT_EQ(s.Parse(shifted.reader.get()), -1001);
}

TEST(MpegAudioHeader, AFailedReadIsClearedByTheNextParse) {
    MpegAudioHeader h;
    Input cut({0x00, 0x00, 0xFF, 0xFB}, false); // the header runs past the last word
    EXPECT_EQ(h.Parse(cut.reader.get()), -1001);
    EXPECT_EQ(h.Peek(cut.reader.get()), 0);
    Input good({0xFF, 0xFD, 0x84, 0x04});
    EXPECT_EQ(h.Parse(good.reader.get()), 0);
    EXPECT_EQ(h.frameLength, 384);
}

TEST(MpegAudioHeader, ABadHeaderKeepsTheLastGoodRate) {
    MpegAudioHeader h;
    Input good({0xFF, 0xFD, 0x84, 0x04});
    ASSERT_EQ(h.Parse(good.reader.get()), 0);
    Input bad({0xFF, 0xFD, 0x8C, 0x04});
    EXPECT_EQ(h.Peek(bad.reader.get()), 0x14);
    EXPECT_EQ(h.Parse(bad.reader.get()), -1004);
    EXPECT_EQ(h.SamplingRate(), 48000);
    EXPECT_GT(h.FrameDuration(), 0.0);
}

TEST(MpegAudioBitReader, FillsThatAreNotWholeWordsReadNoStaleBytes) {
    // Two fills of a 16-byte buffer; the second has 5 bytes, so its last word is partly empty.
    std::vector<uint8_t> bytes(21);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = uint8_t(0xA0 + i);
    }
    auto* source = new MemorySoundSource(bytes.data(), bytes.size());
    MpegAudioBitReader reader(source, 16);
    source->Release();
    EXPECT_EQ(reader.BytesLeft(), 21);
    int32_t error = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(reader.GetBits(8, &error), bytes[i]) << i;
        ASSERT_EQ(error, 0) << i;
        EXPECT_EQ(reader.BytesLeft(), int(bytes.size() - i - 1));
    }
    // The rest of the last word reads as zero; past it the reader fails.
    EXPECT_EQ(reader.GetBits(24, &error), 0u);
    EXPECT_EQ(error, 0);
    reader.GetBits(32, &error);
    reader.GetBits(32, &error);
    EXPECT_NE(error, 0);
    EXPECT_EQ(reader.GetBits(8, &error), 0u);
}

TEST(MpegAudioBitReader, CopiesBytesInStreamOrder) {
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    auto* source = new MemorySoundSource(bytes.data(), bytes.size());
    MpegAudioBitReader reader(source);
    source->Release();
    int32_t error = 0;
    reader.GetBits(8, &error);
    uint8_t out[7] = {};
    reader.ReadBytes(56, out, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 7), std::vector<uint8_t>(bytes.begin() + 1, bytes.begin() + 8));
    MpegAudioBitReader none(nullptr);
    EXPECT_EQ(none.BytesLeft(), 0);
}

TEST(MpegAudioBitReader, CopiedWordsAreThoseThirtyTwoBitReadsWouldGive) {
    std::vector<uint8_t> data(3001);
    uint32_t seed = 1;
    for (uint8_t& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    // A small buffer, so that the copies meet its end and the fills between them.
    for (int skip : {0, 8, 16, 24, 40, 96, 3}) {
        auto* source = new MemorySoundSource(data.data(), data.size());
        MpegAudioBitReader copying(source, 64), reading(source, 64);
        source->Release();
        int32_t errorCopying = 0, errorReading = 0;
        for (int left = skip; left > 0; left -= 32) {
            copying.SkipBits(std::min(left, 32), &errorCopying);
            reading.SkipBits(std::min(left, 32), &errorReading);
        }
        if (skip % 8 != 0) {
            uint8_t unused[4];
            EXPECT_EQ(copying.CopyWords(unused, 1), 0);
            continue;
        }
        int copies = 0;
        for (int round = 0; !errorCopying && round < 2000; ++round) {
            uint8_t got[28], expected[28];
            int words = copying.CopyWords(got, 1 + round % 7);
            copies += words > 0;
            if (words == 0) {
                uint32_t w = copying.GetBits(32, &errorCopying);
                for (int i = 0; i < 4; ++i) {
                    got[i] = uint8_t(w >> (24 - 8 * i));
                }
                words = 1;
            }
            for (int j = 0; j < words; ++j) {
                uint32_t w = reading.GetBits(32, &errorReading);
                for (int i = 0; i < 4; ++i) {
                    expected[4 * j + i] = uint8_t(w >> (24 - 8 * i));
                }
            }
            ASSERT_EQ(std::memcmp(got, expected, size_t(4 * words)), 0) << skip << " " << round;
            ASSERT_EQ(copying.BitPosition(), reading.BitPosition());
            ASSERT_EQ(errorCopying, errorReading);
            // An odd read between copies moves the window off the word boundary.
            if (round % 5 == 4 && !errorCopying) {
                ASSERT_EQ(copying.GetBits(8, &errorCopying), reading.GetBits(8, &errorReading));
            }
        }
        EXPECT_EQ(errorCopying, 1) << skip; // ran to the end of the data
        EXPECT_GT(copies, 10) << skip;
    }
}

// Byte reads of every length from a byte boundary, across the fills of a small buffer, give the data's
// bytes; one that runs past the end reports it.
TEST(MpegAudioBitReader, ReadBytesAcrossFillsGivesTheData) {
    std::vector<uint8_t> data(2001);
    uint32_t seed = 7;
    for (uint8_t& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    auto* source = new MemorySoundSource(data.data(), data.size());
    MpegAudioBitReader reader(source, 64);
    source->Release();
    int32_t error = 0;
    size_t at = 0;
    for (int n = 0; at + size_t(n) <= data.size(); n = (n + 13) % 150) {
        std::vector<uint8_t> got(static_cast<size_t>(n));
        reader.ReadBytes(8 * n, got.data(), &error);
        ASSERT_EQ(error, 0) << at;
        ASSERT_EQ(got, std::vector<uint8_t>(data.begin() + long(at), data.begin() + long(at) + n)) << at;
        at += size_t(n);
    }
    std::vector<uint8_t> rest(data.size() - at + 8);
    reader.ReadBytes(8 * int(rest.size()), rest.data(), &error);
    EXPECT_NE(error, 0);
    EXPECT_TRUE(std::equal(data.begin() + long(at), data.end(), rest.begin()));
}

} // namespace
