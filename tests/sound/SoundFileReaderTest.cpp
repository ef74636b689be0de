/*
 * Feeds hand-built WAVE and RSX entries to the file readers and checks what header parsing
 * accepts, where it places the sample data, and how reading behaves up to the end of that data.
 * Entries are written into one container and opened again as streams, so a reader works in a
 * window with other bytes behind it. ParseHeader has to return 0 before the format, the data range
 * or Read mean anything. The last test covers the registries that find decoders and readers by
 * key.
 */
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

Bytes Samples(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(first + i);
    }
    return b;
}

// Takes its bytes by value, so the caller's entry stays whole; used to cut a header one byte below
// the size it needs.
Bytes Prefix(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// A row for a refused header gives just name, bytes and -1; the defaults fill the rest and are not
// compared.
struct ParseCase {
    const char* name;
    Bytes entry;
    int result;
    // Checked only when the header parses.
    int32_t rate = 0;
    int32_t bits = 0;
    bool stereo = false;
    SampleEncoding encoding = SampleEncoding::Other;
    uint16_t tag = 0;
    // Offsets from the start of the entry, with the end exclusive: 100 bytes of data behind a
    // 44-byte header give 44 and 144.
    int32_t dataStart = 0;
    int32_t dataEnd = 0;
};

// Parses every case from one container, so the readers see real entry windows.
template <class Reader> void RunParseCases(const std::vector<ParseCase>& cases, TypeCode type) {
    MsfWriter writer;
    // Entry ids are 100 plus the row's index. The loop that parses counts the same way, so both
    // must change together.
    for (size_t i = 0; i < cases.size(); ++i) {
        writer.Add(static_cast<uint16_t>(100 + i), type, cases[i].entry);
    }
    // Bytes behind every entry: a reader that passes its window would see them.
    writer.Add(9999, TypeCode("JUNK"), Bytes(64, 0xAB));
    MsfFixture media(writer);
    for (size_t i = 0; i < cases.size(); ++i) {
        const ParseCase& c = cases[i];
        SCOPED_TRACE(c.name);
        Stream stream = MsfFixture::Entry(static_cast<uint16_t>(100 + i));
        Reader reader(stream);
        // A wrong result leaves the function at once, so the rows after it are not run.
        ASSERT_EQ(reader.ParseHeader(), c.result);
        if (c.result != 0) {
            continue;
        }
        EXPECT_EQ(reader.format.rate, c.rate);
        EXPECT_EQ(reader.format.bits, c.bits);
        EXPECT_EQ(reader.format.stereo, c.stereo);
        EXPECT_EQ(reader.format.encoding, c.encoding);
        EXPECT_EQ(reader.format.formatTag, c.tag);
        EXPECT_EQ(reader.dataStart, c.dataStart);
        EXPECT_EQ(reader.dataEnd, c.dataEnd);
        // Holds for each accepted row, whatever sizes its chunks declare.
        EXPECT_LE(reader.dataEnd, stream.Size());
    }
}

// The chunk carries 100 bytes while its size field says `declared`; a reader has to limit the data
// by the entry, not by the field.
Bytes WithLyingData(uint32_t declared) {
    return SoundWriter().Format(1, 1, 22050, 8).ChunkWithSize("data", Samples(100), declared).Build();
}

// The refusals matter as much as the accepted rows. Empty data is accepted after the format chunk
// but refused before it. A chunk size close to 2^32 must not wrap the running offset back into the
// entry, and a RIFF size that ends ahead of the data hides that chunk even though its bytes are
// there.
TEST(WaveReaderTest, ParsesAndRefusesHeaders) {
    using W = SoundWriter;
    const auto U = SampleEncoding::Unsigned;
    const auto S = SampleEncoding::Signed;
    Bytes riffWrapping = W().Format(1, 1, 22050, 8).Data(Samples(10)).Build();
    // Bytes 4 to 7 are the RIFF size. Adding the 8 header bytes to 0xFFFFFFFF in 32 bits would
    // wrap to 7, yet the data must still be found at 44 to 54.
    riffWrapping[4] = riffWrapping[5] = riffWrapping[6] = riffWrapping[7] = 0xFF;
    // Data offsets add up from 12 bytes of RIFF header and 8 per chunk header: 12 + 8 + 16 + 8 =
    // 44 with a 16-byte format. The 5-byte LIST chunk takes 8 + 5 + 1 pad byte, moving the data to
    // 58. A 14-byte format gives 42 and has no bits field, so bits come from 88200 * 8 / (22050 *
    // 2) = 16.
    std::vector<ParseCase> cases = {
        {"pcm 8-bit mono", W::PcmWave(22050, 8, 1, Samples(100)), 0, 22050, 8, false, U, 0, 44, 144},
        {"pcm 16-bit stereo", W::PcmWave(44100, 16, 2, Samples(40)), 0, 44100, 16, true, S, 0, 44, 84},
        {"data before fmt", W().Data(Samples(10)).Format(1, 1, 11025, 8).Build(), 0, 11025, 8, false, U, 0,
         20, 30},
        {"odd LIST chunk is padded",
         W().Format(1, 1, 22050, 8).Chunk("LIST", Samples(5)).Data(Samples(4)).Build(), 0, 22050, 8, false, U,
         0, 58, 62},
        {"14-byte fmt takes bits from the byte rate",
         W().Chunk("fmt ", W::ShortFormatBody(2, 22050, 88200)).Data(Samples(8)).Build(), 0, 22050, 16, true,
         S, 0, 42, 50},
        {"adpcm parses", W().Chunk("fmt ", W::AdpcmFormatBody(1, 22050)).Data(Samples(256)).Build(), 0, 22050,
         4, false, SampleEncoding::MsAdpcm, 8, 78, 334},
        {"data size past the entry is cut", WithLyingData(100000), 0, 22050, 8, false, U, 0, 44, 144},
        {"empty data after fmt", W().Format(1, 1, 22050, 8).Data({}).Build(), 0, 22050, 8, false, U, 0, 44,
         44},
        {"three channels", W().Format(1, 3, 22050, 8).Data(Samples(9)).Build(), -1},
        {"format tag 3", W().Format(3, 1, 22050, 32).Data(Samples(8)).Build(), -1},
        {"pcm 12 bits", W().Format(1, 1, 22050, 12).Data(Samples(8)).Build(), -1},
        {"adpcm with 6 coefficients",
         W().Chunk("fmt ", W::AdpcmFormatBody(1, 22050, 6)).Data(Samples(8)).Build(), -1},
        {"adpcm with 0 bits", W().Chunk("fmt ", W::AdpcmFormatBody(1, 22050, 7, 0)).Data(Samples(8)).Build(),
         -1},
        {"adpcm in a short chunk", W().Chunk("fmt ", W::FormatBody(2, 1, 22050, 4)).Data(Samples(8)).Build(),
         -1},
        {"rate 0", W().Format(1, 1, 0, 8).Data(Samples(8)).Build(), -1},
        {"rate 0 in a 14-byte fmt",
         W().Chunk("fmt ", W::ShortFormatBody(1, 0, 22050)).Data(Samples(8)).Build(), -1},
        {"rate above 384000", W().Format(1, 1, 384001, 8).Data(Samples(8)).Build(), -1},
        {"rate with the top bit", W().Format(1, 1, 0x80000000u, 8).Data(Samples(8)).Build(), -1},
        {"15-byte fmt", W().Chunk("fmt ", Prefix(W::FormatBody(1, 1, 22050, 8), 15)).Data(Samples(8)).Build(),
         -1},
        {"13-byte fmt", W().Chunk("fmt ", Samples(13)).Data(Samples(8)).Build(), -1},
        {"empty data before fmt", W().Data({}).Format(1, 1, 22050, 8).Build(), -1},
        {"no data", W().Format(1, 1, 22050, 8).Build(), -1},
        {"no fmt", W().Data(Samples(8)).Build(), -1},
        {"chunk size that would wrap",
         W().ChunkWithSize("LIST", Samples(4), 0xFFFFFFF8u).Format(1, 1, 22050, 8).Data(Samples(8)).Build(),
         -1},
        {"RIFF size that ends before data", W().Format(1, 1, 22050, 8).Data(Samples(8)).Build(30), -1},
        {"RIFF size near 2^32", riffWrapping, 0, 22050, 8, false, U, 0, 44, 54},
        {"truncated header", Bytes{'R', 'I', 'F', 'F', 0}, -1},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, -1},
        {"not WAVE", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, -1},
        {"empty entry", Bytes{}, -1},
    };
    RunParseCases<WaveReader>(cases, TypeCode("WAVE"));
}

TEST(WaveReaderTest, AdpcmParamsAreKept) {
    MsfWriter writer;
    writer.Add(
        1, TypeCode("WAVE"),
        SoundWriter().Chunk("fmt ", SoundWriter::AdpcmFormatBody(2, 44100)).Data(Samples(512)).Build());
    MsfFixture media(writer);
    WaveReader reader(MsfFixture::Entry(1));
    ASSERT_EQ(reader.ParseHeader(), 0);
    auto* params = static_cast<AdpcmParams*>(reader.GetCodecParams());
    ASSERT_NE(params, nullptr);
    // The static_cast checks nothing at run time, so this field is what confirms the type of the
    // parameters.
    EXPECT_EQ(params->kind, AdpcmParams::Kind);
    EXPECT_EQ(params->formatTag, 2);
    EXPECT_EQ(params->channels, 2);
    EXPECT_EQ(params->samplesPerSec, 44100u);
    EXPECT_EQ(params->blockAlign, 512);
    // Each channel's 7-byte block header holds two samples and each remaining byte two more: (512
    // - 14) * 2 / 2 channels + 2 = 500.
    EXPECT_EQ(params->samplesPerBlock, 500);
    EXPECT_EQ(params->coefficientCount, 7);
    EXPECT_EQ(params->coefficients[1][0], 512);
    // Coefficients are signed 16-bit values; read as unsigned, this one would be 65280.
    EXPECT_EQ(params->coefficients[1][1], -256);
    EXPECT_EQ(params->coefficients[6][1], -232);
}

TEST(RsxReaderTest, ParsesAndRefusesHeaders) {
    using W = SoundWriter;
    const auto U = SampleEncoding::Unsigned;
    const auto S = SampleEncoding::Signed;
    Bytes badCode = W::Rsx(22050, 8, 1, Samples(4));
    // Spoils the code inside the entry while the container still lists the entry as RSX, so the
    // reader must check the header itself.
    badCode[3] = 'X';
    // The header is 14 bytes, so data starts there in each accepted row. An entry of exactly 14
    // bytes parses as an empty sound, and one of 13 is refused.
    std::vector<ParseCase> cases = {
        {"8-bit mono", W::Rsx(11025, 8, 1, Samples(50)), 0, 11025, 8, false, U, 0, 14, 64},
        {"16-bit stereo", W::Rsx(44100, 16, 2, Samples(16)), 0, 44100, 16, true, S, 0, 14, 30},
        {"any other channel count is mono", W::Rsx(22050, 8, 3, Samples(4)), 0, 22050, 8, false, U, 0, 14,
         18},
        {"header only", W::Rsx(22050, 8, 1, {}), 0, 22050, 8, false, U, 0, 14, 14},
        {"compression 1", W::Rsx(22050, 8, 1, Samples(4), 1), -1},
        {"12 bits", W::Rsx(22050, 12, 1, Samples(4)), -1},
        {"rate 0", W::Rsx(0, 8, 1, Samples(4)), -1},
        {"rate above 384000", W::Rsx(400000, 8, 1, Samples(4)), -1},
        {"short header", Prefix(W::Rsx(22050, 8, 1, {}), 13), -1},
        {"other code", badCode, -1},
    };
    RunParseCases<RsxReader>(cases, TypeCode("RSX "));
}

TEST(SoundFileReaderTest, ReadServesTheDataAndStopsAtItsEnd) {
    MsfWriter writer;
    writer.Add(1, TypeCode("RSX "), SoundWriter::Rsx(22050, 8, 1, Samples(700, 3)));
    writer.Add(2, TypeCode("JUNK"), Bytes(32, 0xAB));
    MsfFixture media(writer);
    RsxReader reader(MsfFixture::Entry(1));
    ASSERT_EQ(reader.ParseHeader(), 0);
    EXPECT_EQ(reader.LengthFrames(), 700);

    Bytes dst(500);
    // Starts as true so that the check after the read proves Read clears it.
    bool error = true;
    int bytes = 500;
    EXPECT_EQ(reader.Read(dst.data(), &bytes, &error), dst.data());
    EXPECT_EQ(bytes, 500);
    EXPECT_FALSE(error);
    EXPECT_EQ(dst[0], 3);
    // The ramp wraps: 3 + 499 = 502, stored as 246.
    EXPECT_EQ(dst[499], static_cast<uint8_t>(3 + 499));

    // 500 asked with 200 left: 200, into the reader's own buffer.
    bytes = 500;
    const auto* rest = static_cast<const uint8_t*>(reader.Read(nullptr, &bytes, &error));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(bytes, 200);
    EXPECT_FALSE(error);
    EXPECT_EQ(rest[199], static_cast<uint8_t>(3 + 699));
    EXPECT_TRUE(reader.AtEnd());

    bytes = 500;
    // The end of the data gives null and 0 bytes with no error; the flag is what tells it from a
    // failure.
    EXPECT_EQ(reader.Read(dst.data(), &bytes, &error), nullptr);
    EXPECT_EQ(bytes, 0);
    EXPECT_FALSE(error);

    reader.SetPosition(0);
    // A negative count also gives null and 0 bytes, but raises the error flag.
    bytes = -1;
    EXPECT_EQ(reader.Read(dst.data(), &bytes, &error), nullptr);
    EXPECT_EQ(bytes, 0);
    EXPECT_TRUE(error);
    // From position 0 of 700 bytes, an ask that reaches the end exactly already counts as passing
    // it; 699 does not.
    EXPECT_TRUE(reader.WouldPassEnd(700));
    EXPECT_FALSE(reader.WouldPassEnd(699));
}

TEST(SoundFileReaderTest, RegistriesFindPrototypesByKey) {
    RegisteredSoundFormats formats;
    std::unique_ptr<SampleDecoder> pcm(CreateSampleDecoder(0));
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->FormatKey(), 0);
    EXPECT_EQ(CreateSampleDecoder(7), nullptr);
    EXPECT_EQ(CreateSampleDecoder(WaveReader::AdpcmKey), nullptr);
    // Registering null is harmless: the reader lookups that follow still find their prototypes.
    RegisterSampleDecoder(nullptr);
    RegisterSoundFileReader(nullptr);

    // The empty stream is enough, because a reader is chosen by type code alone and its header is
    // not parsed here.
    Stream stream;
    std::unique_ptr<SoundFileReader> wave(CreateSoundFileReader(stream, TypeCode("WAVE")));
    std::unique_ptr<SoundFileReader> rsx(CreateSoundFileReader(stream, TypeCode("RSX ")));
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(rsx, nullptr);
    EXPECT_EQ(wave->GetTypeCode(), TypeCode("WAVE"));
    EXPECT_EQ(rsx->GetTypeCode(), TypeCode("RSX "));
    EXPECT_EQ(CreateSoundFileReader(stream, TypeCode("MPG ")), nullptr);
    EXPECT_EQ(CreateSoundFileReader(stream, TypeCode("AIFF")), nullptr);
}

} // namespace
