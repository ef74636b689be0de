/*
 * Tests how a sound resource opens an entry of the media container, decides whether to hold its
 * data in memory or stream it, and hands that data to decoders and channels. The tests name their
 * sounds by entry id, so they depend on the ids in the fixture's container. The last test follows
 * one sound along the whole path, from playing it through queue entries and channels to the bytes
 * the mixer gives out.
 */
#include "sound/SoundResource.h"
#include "FakeSoundDevice.h"
#include "SoundTestSupport.h"
#include "sound/SoundChannel.h"
#include "sound/SoundMixer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The step of 7 is odd, so the values run through all 256 before they repeat (0, 7, ... 252, 3,
// ...). Data shifted by fewer than 256 bytes therefore never compares equal.
Bytes Ramp(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(first + i * 7);
    }
    return b;
}

// The registries are declared before the container, so they are filled before it opens and emptied
// only after it has closed.
class SoundResourceTest : public testing::Test {
protected:
    // Entries 12 and 13 sit on either side of the preload limit, at 65536 and 65537 bytes. Entry
    // 15 has a type that no registered reader takes, and entry 16 stops after the first four bytes
    // of its header.
    SoundResourceTest()
        : media(MsfWriter()
                    .Add(10, TypeCode("WAVE"), SoundWriter::PcmWave(22050, 8, 1, Ramp(60000)))
                    .Add(11, TypeCode("WAVE"), SoundWriter::PcmWave(22050, 8, 1, Ramp(70000)))
                    .Add(12, TypeCode("WAVE"), SoundWriter::PcmWave(22050, 8, 1, Ramp(65536)))
                    .Add(13, TypeCode("WAVE"), SoundWriter::PcmWave(22050, 8, 1, Ramp(65537)))
                    .Add(14, TypeCode("RSX "), SoundWriter::Rsx(11025, 8, 1, Ramp(1000)))
                    .Add(15, TypeCode("MPG "), Bytes{0, 0, 1, 0xBA})
                    .Add(16, TypeCode("WAVE"), Bytes{'R', 'I', 'F', 'F'})
                    .Add(17, TypeCode("WAVE"),
                         SoundWriter()
                             .Chunk("fmt ", SoundWriter::AdpcmFormatBody(1, 22050))
                             .Data(Ramp(512))
                             .Build())) {}

    RegisteredSoundFormats formats;
    MsfFixture media;
};

TEST_F(SoundResourceTest, SmallSoundsArePreloadedAndLargeOnesStreamed) {
    struct Case {
        int id;
        bool preloaded;
        int bytes;
    } cases[] = {
        {10, true, 60000}, {11, false, 70000}, {12, true, 65536}, {13, false, 65537}, {14, true, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        RefPtr<SoundResource> sound(new SoundResource(c.id));
        EXPECT_EQ(sound->loadFailed, 0);
        EXPECT_NE(sound->reader, nullptr);
        EXPECT_EQ(sound->preloaded, c.preloaded);
        EXPECT_EQ(sound->byteSize, c.bytes);
        // One frame of 8-bit mono is one byte, so both counts are the same number.
        EXPECT_EQ(sound->frameCount, c.bytes);
        // Either way the data reads back the same through a decoder.
        std::unique_ptr<SampleDecoder> decoder(sound->CreateDecoder());
        ASSERT_NE(decoder, nullptr);
        Bytes got;
        // A null result without an error is the normal end of the data. The last block is usually
        // short: 65537 bytes make sixteen blocks of 4096 and one single frame, so the returned
        // count must be used.
        for (;;) {
            Bytes block(4096);
            int frames = 4096;
            bool error = false;
            const void* data = decoder->Read(block.data(), &frames, decoder->format, &error);
            ASSERT_FALSE(error);
            if (!data) {
                break;
            }
            // The decoder may return a pointer to memory other than the block passed in, so the
            // bytes are taken from the result.
            const auto* p = static_cast<const uint8_t*>(data);
            got.insert(got.end(), p, p + frames);
        }
        EXPECT_TRUE(decoder->IsPastEnd());
        EXPECT_EQ(got, Ramp(static_cast<size_t>(c.bytes)));
    }
}

TEST_F(SoundResourceTest, RsxKeepsItsOwnRate) {
    RefPtr<SoundResource> sound(new SoundResource(14));
    EXPECT_EQ(sound->format, PcmFormat(11025, 8, false, SampleEncoding::Unsigned));
    EXPECT_EQ(sound->entryType, TypeCode("RSX "));
    EXPECT_EQ(sound->entryId, 14);
}

// The four failures differ: an id too large for 16 bits, an id with no entry, a type without a
// reader, and a cut-off WAVE header. The constructor has already tried to open each one, so the
// call to Open here is a second attempt.
TEST_F(SoundResourceTest, EntriesThatCannotPlayGiveNegativeResults) {
    struct Case {
        int id;
        int result;
    } cases[] = {{0x10000, -1}, {99, -1}, {15, -1}, {16, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        RefPtr<SoundResource> sound(new SoundResource(c.id));
        EXPECT_EQ(sound->Open(c.id), c.result);
        EXPECT_EQ(sound->reader, nullptr);
        EXPECT_FALSE(sound->preloaded);
        // Played all the same, the sound gives nothing and its channel ends.
        auto* channel = new SoundChannel(false);
        channel->Queue(sound.Get(), SoundSource::DefaultKey);
        int frames = 256;
        channel->Fill(nullptr, PcmFormat(22050, 8, false, SampleEncoding::Unsigned), &frames, true);
        EXPECT_TRUE(channel->finished);
        channel->Release();
    }
}

TEST_F(SoundResourceTest, FailedOpenStaysFailed) {
    RefPtr<SoundResource> sound(new SoundResource(99));
    EXPECT_EQ(sound->loadFailed, -1);
    // The entry exists now, but an open that failed is not tried again, and it says so.
    EXPECT_EQ(sound->Open(10), -1);
}

// Reading the header and decoding the samples are separate steps. The WAVE reader fills in the
// format and codec parameters, but only the PCM decoder is registered, so no decoder matches.
TEST_F(SoundResourceTest, AdpcmParsesButHasNoDecoder) {
    RefPtr<SoundResource> sound(new SoundResource(17));
    EXPECT_EQ(sound->loadFailed, 0);
    EXPECT_EQ(sound->format.encoding, SampleEncoding::MsAdpcm);
    EXPECT_EQ(sound->format.formatTag, 8);
    ASSERT_NE(sound->GetCodecParams(), nullptr);
    EXPECT_EQ(sound->GetCodecParams()->kind, AdpcmParams::Kind);
    EXPECT_EQ(sound->CreateDecoder(), nullptr);
}

TEST_F(SoundResourceTest, ReadPreloadedServesTheBlockWithoutCopying) {
    RefPtr<SoundResource> sound(new SoundResource(14));
    ASSERT_TRUE(sound->preloaded);
    sound->SetCursor(900);
    int bytes = 400;
    // Starts as true, so that the false expected below must have been written by the call.
    bool error = true;
    const void* data = sound->ReadPreloaded(nullptr, &bytes, &error);
    EXPECT_EQ(data, sound->preloadBlock.data + 900);
    EXPECT_EQ(bytes, 100);
    EXPECT_FALSE(error);
    EXPECT_EQ(sound->cursor, 1000);
    EXPECT_TRUE(sound->AtEnd());
    bytes = 400;
    // At the end the result is null with no error and a count of 0; on a sound that is not
    // preloaded it is null with an error. Callers have to look at the flag to tell the two apart.
    EXPECT_EQ(sound->ReadPreloaded(nullptr, &bytes, &error), nullptr);
    EXPECT_FALSE(error);
    EXPECT_EQ(bytes, 0);

    RefPtr<SoundResource> streamed(new SoundResource(11));
    bytes = 10;
    EXPECT_EQ(streamed->ReadPreloaded(nullptr, &bytes, &error), nullptr);
    EXPECT_TRUE(error);
}

TEST_F(SoundResourceTest, PlayMakesAChannelEachTimeAndTheSourceOutlivesItsHolder) {
    FakeSoundDevice device(PcmFormat(22050, 8, false, SampleEncoding::Unsigned));
    SoundMixer mixer(&device, 16);
    // A plain pointer, because the test gives up its own reference by hand while the channels
    // still play.
    auto* sound = new SoundResource(14);
    EXPECT_TRUE(sound->Play());
    EXPECT_TRUE(sound->Play(SoundSource::DefaultKey, 440.0f));
    EXPECT_EQ(mixer.CountChannels(), 2);
    EXPECT_EQ(sound->playingEntries, 2);
    // Only the queue entries hold it now.
    sound->Release();
    void* out = mixer.Fill(nullptr, device.format, 2000, false);
    ASSERT_NE(out, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(out);
    const Bytes ramp = Ramp(1000);
    for (int i = 0; i < 2000; ++i) {
        // Each sample twice (11025 Hz into 22050 Hz), and both channels summed.
        const int v = ramp[i / 2];
        ASSERT_EQ(bytes[i], std::clamp(v + v - 128, 0, 255)) << i;
    }
    // The 2000 frames above used up all 1000 source samples. These further fills let the channels
    // find the end and leave the mixer before the count is checked.
    mixer.Fill(nullptr, device.format, 100, false);
    mixer.Fill(nullptr, device.format, 100, false);
    EXPECT_EQ(mixer.CountChannels(), 0);
}

} // namespace
