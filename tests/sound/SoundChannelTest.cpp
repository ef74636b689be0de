/*
 * Drives one channel by hand, without a mixer: a test queues a fake source, asks for blocks
 * through Fill, and compares the bytes and the channel's state afterwards. The source's samples
 * pass through decoding, rate and format conversion, volume scaling and padding on the way to the
 * block. The tests lean on Fill's three outcomes: a full block, a block cut short when padding is
 * off, and null when there is nothing to hear. Volume tables must exist before a channel is filled
 * and are freed after it is released.
 */
#include "sound/SoundChannel.h"
#include "SoundTestSupport.h"
#include "sound/SoundMixer.h"
#include "sound/VolumeTables.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The two mixes differ in their silence: padding is 0x80 in the unsigned 8-bit one and 0 in the
// signed 16-bit one.
const PcmFormat mix8(22050, 8, false, SampleEncoding::Unsigned);
const PcmFormat mix16(22050, 16, false, SampleEncoding::Signed);

// Values wrap at 256, so each sample tells its own position modulo 256 and a skipped or repeated
// frame shows up: Ramp(300) ends at 299 - 256 = 43.
Bytes Ramp(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(first + i);
    }
    return b;
}

class SoundChannelTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(theSoundMixer, nullptr);
        // Sixteen levels, which makes a volume of 50 land on level 8.
        BuildVolumeTables(16);
    }
    void TearDown() override {
        // Drops the reference held since construction while the tables the channel scales with
        // still exist.
        channel->Release();
        FreeVolumeTables();
    }

    // Starts `source` on the channel; the test's own reference goes at once.
    void Start(FakeSource* source, int key = SoundSource::DefaultKey) {
        EXPECT_TRUE(channel->Queue(source, key));
        source->Release();
    }

    // One block through Fill: its bytes, or nothing when Fill gave null.
    Bytes Fill(int frames, const PcmFormat& mix = mix8, bool pad = true, void* dst = nullptr) {
        // The count goes in as the frames wanted and comes back as the frames delivered. The copy
        // below must use the returned value, or it would read past a block that was cut short.
        int n = frames;
        const void* out = channel->Fill(dst, mix, &n, pad);
        lastFrames = n;
        if (!out) {
            return {};
        }
        const auto* p = static_cast<const uint8_t*>(out);
        return Bytes(p, p + mix.FramesToBytes(n));
    }

    // Keeps the decoders registered for the whole test; the channel looks one up for each source's
    // format.
    RegisteredSoundFormats formats;
    SoundChannel* channel = new SoundChannel(false);
    int lastFrames = 0;
};

TEST_F(SoundChannelTest, MatchingFormatDecodesStraightIntoTheBlock) {
    auto* source = NewSource(mix8, Ramp(2048, 1));
    // A second reference lets the test read the source's records after Start has given the first
    // one away.
    source->AddRef();
    Start(source);
    Bytes block(1024);
    const Bytes out = Fill(1024, mix8, true, block.data());
    // With equal formats the decoder writes to the caller's address itself, with no buffer in
    // between.
    EXPECT_EQ(source->lastDst, block.data());
    EXPECT_EQ(source->lastAsk, 1024);
    EXPECT_EQ(out, Ramp(1024, 1));
    // 1024 * 1000 / 22050 is 46.4, truncated.
    EXPECT_EQ(channel->PositionMs(), 46);
    source->Release();
}

TEST_F(SoundChannelTest, HalfRateSourceIsAskedForHalfTheFramesAndRepeated) {
    const PcmFormat slow(11025, 8, false, SampleEncoding::Unsigned);
    auto* source = NewSource(slow, Ramp(2000, 0));
    source->AddRef();
    Start(source);
    Bytes out = Fill(1024);
    // The rate ratio is a step of 512 in units of 1/1024 frame, so 1024 output frames need 1024 *
    // 512 >> 10 = 512 source frames. The null destination shows that the samples go to a buffer
    // other than the block, because they still have to be converted.
    EXPECT_EQ(source->lastAsk, 512);
    EXPECT_EQ(source->lastDst, nullptr);
    ASSERT_EQ(out.size(), 1024u);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(out[i], static_cast<uint8_t>(i / 2)) << i;
    }
    EXPECT_EQ(channel->phase, 0);
    // A carried phase of 512: (1024 * 512 + 512) >> 10 = 512 frames again, taken one output earlier.
    channel->phase = 512;
    out = Fill(1024);
    EXPECT_EQ(source->lastAsk, 512);
    ASSERT_EQ(out.size(), 1024u);
    // A phase of 512 starts half a frame in, so source frame 512 is heard once where it would be
    // heard twice, and 513 follows twice.
    EXPECT_EQ(out[0], static_cast<uint8_t>(512));
    EXPECT_EQ(out[1], static_cast<uint8_t>(513));
    EXPECT_EQ(out[2], static_cast<uint8_t>(513));
    // The step after the block lands on the next block's first frame: the last one given stands in.
    EXPECT_EQ(out[1023], static_cast<uint8_t>(1023));
    // 512 + 1024 * 512 less the 512 whole frames consumed leaves 512 again, so the half-frame
    // offset carries on from block to block.
    EXPECT_EQ(channel->phase, 512);
    source->Release();
}

TEST_F(SoundChannelTest, ConvertsSixteenBitStereoIntoTheMix) {
    const PcmFormat stereo(44100, 16, true, SampleEncoding::Signed);
    // Left 0x1200 + i, right 0x7F00: the mix takes every second frame's left high byte.
    Bytes data;
    for (int i = 0; i < 64; ++i) {
        SoundWriter::PutU16(data, static_cast<uint16_t>(0x1000 + i * 0x100));
        SoundWriter::PutU16(data, 0x7F00);
    }
    Start(NewSource(stereo, data));
    const Bytes out = Fill(32);
    ASSERT_EQ(out.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        // Output i takes source frame 2 * i, whose left high byte is 0x10 + 2 * i. Flipping the
        // top bit turns signed into unsigned, so the first output is 0x10 ^ 0x80 = 0x90.
        ASSERT_EQ(out[i], static_cast<uint8_t>((0x10 + 2 * i) ^ 0x80)) << i;
    }
}

TEST_F(SoundChannelTest, ShortFinalBlockIsPaddedAndTheChannelFinishes) {
    // 1324 frames are one full block and 300 more, which leaves 724 frames of padding in the
    // second.
    Start(NewSource(mix8, Ramp(1324, 7)));
    EXPECT_EQ(Fill(1024).size(), 1024u);
    EXPECT_FALSE(channel->finished);
    const Bytes out = Fill(1024);
    ASSERT_EQ(out.size(), 1024u);
    const Bytes all = Ramp(1324, 7);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 300), Bytes(all.begin() + 1024, all.end()));
    EXPECT_EQ(Bytes(out.begin() + 300, out.end()), Bytes(724, 0x80));
    EXPECT_TRUE(channel->finished);
    EXPECT_EQ(channel->PositionMs(), -1);
    // The finished channel still has playing set after its last block; the next Fill returns null
    // and clears it.
    EXPECT_TRUE(Fill(1024).empty());
    EXPECT_FALSE(channel->playing);
}

TEST_F(SoundChannelTest, WithoutPaddingTheBlockIsCut) {
    Start(NewSource(mix16, Bytes(600, 0x11)));
    const Bytes out = Fill(1024, mix16, false);
    // 600 bytes are 300 frames of 16-bit mono, and without padding the count is lowered to that.
    EXPECT_EQ(lastFrames, 300);
    EXPECT_EQ(out, Bytes(600, 0x11));
}

TEST_F(SoundChannelTest, LoopsPlayTheSoundAgainAndThenEnd) {
    // The count is the total number of passes, not the repeats after the first: 3 * 300 = 900
    // frames, then 124 of silence.
    Start(NewSource(mix8, Ramp(300, 0), 3));
    const Bytes out = Fill(1024);
    ASSERT_EQ(out.size(), 1024u);
    for (int i = 0; i < 900; ++i) {
        ASSERT_EQ(out[i], static_cast<uint8_t>(i % 300)) << i;
    }
    EXPECT_EQ(Bytes(out.begin() + 900, out.end()), Bytes(124, 0x80));
    EXPECT_TRUE(channel->finished);
}

TEST_F(SoundChannelTest, EndlessLoopPlaysUntilStopped) {
    Start(NewSource(mix8, Ramp(300, 0), -1));
    for (int block = 0; block < 20; ++block) {
        const Bytes out = Fill(1024);
        ASSERT_EQ(out.size(), 1024u);
        // Passes join without a gap even in the middle of a block, so block 1 starts at 1024 % 300
        // = 124.
        ASSERT_EQ(out[0], static_cast<uint8_t>((block * 1024) % 300));
    }
    EXPECT_FALSE(channel->finished);
    channel->Stop();
    EXPECT_TRUE(Fill(1024).empty());
    EXPECT_FALSE(channel->HasQueue());
}

TEST_F(SoundChannelTest, EndlessLoopOfAnEmptySoundEndsInsteadOfSpinning) {
    // Less than one 16-bit frame: the decoder gives nothing on every pass.
    Start(NewSource(mix16, Bytes(1, 0x55), -1));
    const Bytes out = Fill(1024, mix16);
    // The call still hands back a whole block of silence, 1024 frames of 2 bytes, and the channel
    // is finished after this single call.
    EXPECT_EQ(out, Bytes(2048, 0));
    EXPECT_TRUE(channel->finished);
}

TEST_F(SoundChannelTest, ReadErrorEndsTheSoundWhateverItsLoopCount) {
    auto* source = NewSource(mix8, Ramp(2000, 1), 3);
    // The first read brings the 100 good bytes and the next one fails. Silence follows at once,
    // although two passes are left.
    source->failAt = 100;
    source->maxChunk = 100;
    Start(source);
    const Bytes out = Fill(1024);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), Ramp(100, 1));
    EXPECT_EQ(Bytes(out.begin() + 100, out.end()), Bytes(924, 0x80));
    EXPECT_TRUE(channel->finished);
}

TEST_F(SoundChannelTest, DataNotThereYetIsPaddedNotDropped) {
    auto* source = NewSource(mix8, Ramp(2048, 1));
    source->available = 100;
    source->AddRef();
    Start(source);
    Bytes out = Fill(1024);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), Ramp(100, 1));
    EXPECT_EQ(Bytes(out.begin() + 100, out.end()), Bytes(924, 0x80));
    EXPECT_FALSE(channel->finished);
    // Nothing at all yet: no block.
    EXPECT_TRUE(Fill(1024).empty());
    source->available = -1;
    out = Fill(1024);
    // Playback resumes at the 101st byte: the silence given meanwhile was not counted as sound, so
    // nothing is skipped.
    EXPECT_EQ(out, Ramp(1024, 101));
    source->Release();
}

TEST_F(SoundChannelTest, LowerKeyReplacesTheSoundAndOthersAreIgnored) {
    auto* first = NewSource(mix8, Bytes(4096, 0x11));
    auto* second = NewSource(mix8, Bytes(4096, 0x22));
    auto* third = NewSource(mix8, Bytes(4096, 0x33));
    Start(first);
    EXPECT_EQ(Fill(16), Bytes(16, 0x11));
    // An equal key is refused just as a higher one is. A refused source gets no playing entry, and
    // the test's own reference is the one to release at the end.
    EXPECT_FALSE(channel->Queue(third, SoundSource::DefaultKey));
    EXPECT_FALSE(channel->Queue(third, SoundSource::DefaultKey + 1));
    EXPECT_EQ(third->playingEntries, 0);
    Start(second, 5);
    EXPECT_EQ(Fill(16), Bytes(16, 0x22));
    EXPECT_EQ(second->playingEntries, 1);
    third->Release();
}

TEST_F(SoundChannelTest, VolumeZeroHoldsThePlaceAndScalesOtherwise) {
    Start(NewSource(mix8, Ramp(2048, 0x80)));
    EXPECT_EQ(Fill(4), Ramp(4, 0x80));
    EXPECT_EQ(channel->SetVolume(0), 0);
    // Muting returns no block and does not advance the sound, so after the volume is raised it
    // goes on at frame 4, value 0x84. Volumes above 100 are cut to 100.
    EXPECT_TRUE(Fill(100).empty());
    EXPECT_EQ(channel->framesPlayed, 4);
    EXPECT_EQ(channel->SetVolume(250), 100);
    EXPECT_EQ(Fill(4), Ramp(4, 0x84));
    channel->SetVolume(50);
    // Level 8 of 16: (0x88 - 128) / 2 + 128 and (0x89 - 128) / 2 + 128, truncated.
    EXPECT_EQ(Fill(2), (Bytes{0x84, 0x84}));
}

TEST_F(SoundChannelTest, SourceWithoutADecoderIsDroppedAndTheChannelEnds) {
    PcmFormat adpcm(22050, 4, false, SampleEncoding::MsAdpcm, PcmFormat::LittleEndian, 8);
    // Queueing succeeds because the decoder is not looked up until Fill, which then drops the
    // entry.
    Start(NewSource(adpcm, Bytes(256, 1)));
    EXPECT_TRUE(Fill(1024).empty());
    EXPECT_FALSE(channel->HasQueue());
    EXPECT_TRUE(channel->finished);
}

TEST_F(SoundChannelTest, PositionFollowsTheDecodersFormat) {
    EXPECT_EQ(channel->PositionMs(), -1);
    const PcmFormat slow(11025, 8, false, SampleEncoding::Unsigned);
    Start(NewSource(slow, Bytes(20000, 0x80)));
    Fill(2205 * 2);
    // Played frames are counted at the source's rate: 4410 output frames consume 2205, and 2205 *
    // 1000 / 11025 = 200 ms.
    EXPECT_EQ(channel->framesPlayed, 2205);
    EXPECT_EQ(channel->PositionMs(), 200);
}

TEST_F(SoundChannelTest, QueueEntriesCountAsPlayingAndHoldTheSource) {
    auto* source = NewSource(mix8, Bytes(100, 0x90));
    source->AddRef();
    Start(source);
    EXPECT_EQ(source->playingEntries, 1);
    // One reference is the test's and one the queue entry's. The 100 frames run out inside the
    // first block, so that same Fill already gives the entry's reference back.
    EXPECT_EQ(source->Count(), 2);
    Fill(1024);
    EXPECT_EQ(source->playingEntries, 0);
    EXPECT_EQ(source->Count(), 1);
    source->Release();
}

} // namespace
