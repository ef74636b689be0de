/*
 * Pins the arithmetic that turns frames, samples, bytes and milliseconds into one another, then
 * the encoding and equality rules of the fuller PCM format. The expected values are literals that
 * follow from rate, bits and channel count. Formats are local to each test, so no state passes
 * between them and they can run in any order.
 */
#include "sound/SampleFormat.h"

#include <gtest/gtest.h>

#include <climits>

TEST(SampleFormatTest, ConversionsFollowTheFormat) {
    const SampleFormat stereo16(44100, 16, true);
    EXPECT_EQ(stereo16.FramesToBytes(10), 40);
    // A frame is 4 bytes, so the odd byte of 41 is dropped: 41 / 4 gives 10 whole frames.
    EXPECT_EQ(stereo16.BytesToFrames(41), 10);
    EXPECT_EQ(stereo16.FramesToSamples(10), 20);
    EXPECT_EQ(stereo16.BytesToSamples(41), 20);
    EXPECT_EQ(stereo16.BytesPerFrame(), 4);
    EXPECT_EQ(stereo16.BytesPerSecond(), 176400);

    const SampleFormat mono8(22050, 8, false);
    EXPECT_EQ(mono8.FramesToMs(22050), 1000);
    // Truncated, not rounded: 22049 * 1000 / 22050 is 999.95.
    EXPECT_EQ(mono8.FramesToMs(22049), 999);
    EXPECT_EQ(mono8.MsToBytes(1000), 22050);
    // 46 ms is 1014.3 bytes at this rate, cut to 1014.
    EXPECT_EQ(mono8.MsToBytes(46), 1014);
}

TEST(SampleFormatTest, FileValuesNeitherDivideByZeroNorOverflow) {
    const SampleFormat noRate(0, 16, false);
    EXPECT_EQ(noRate.FramesToMs(1000), 0);
    // With 0 bits a frame has no bytes, so both conversions answer 0 instead of dividing.
    const SampleFormat noBits(22050, 0, true);
    EXPECT_EQ(noBits.BytesToFrames(100), 0);
    EXPECT_EQ(noBits.BytesToSamples(100), 0);
    // About 3.4 hours of 44.1 kHz 16-bit stereo is past 2^31 bytes.
    const SampleFormat cd(44100, 16, true);
    EXPECT_EQ(cd.MsToBytes(60 * 1000), 10584000);
    // The true result, about 3.8 * 10^11 bytes, does not fit an int and is held at INT_MAX.
    EXPECT_EQ(cd.MsToBytes(INT_MAX), INT_MAX);
}

TEST(SampleFormatTest, PcmFormatDefaultsAndEquality) {
    const PcmFormat def;
    EXPECT_EQ(def.rate, 22050);
    EXPECT_EQ(def.bits, 16);
    EXPECT_FALSE(def.stereo);
    EXPECT_EQ(def.encoding, SampleEncoding::Signed);
    EXPECT_EQ(def.byteOrder, PcmFormat::LittleEndian);
    EXPECT_EQ(def.formatTag, 0);

    // Without an explicit encoding the bit count decides: 8 is unsigned, 16 is signed, other
    // widths are Other.
    EXPECT_EQ(PcmFormat(SampleFormat(22050, 8, false)).encoding, SampleEncoding::Unsigned);
    EXPECT_EQ(PcmFormat(SampleFormat(22050, 16, false)).encoding, SampleEncoding::Signed);
    EXPECT_EQ(PcmFormat(SampleFormat(22050, 24, false)).encoding, SampleEncoding::Other);

    PcmFormat other = def;
    EXPECT_EQ(other, def);
    other.byteOrder = PcmFormat::BigEndian;
    EXPECT_NE(other, def);
    other = def;
    other.formatTag = 8;
    EXPECT_NE(other, def);
    // The sample format alone still matches.
    EXPECT_TRUE(static_cast<const SampleFormat&>(other) == def);
}

TEST(SampleFormatTest, EncodingClasses) {
    EXPECT_TRUE(AreSignVariants(SampleEncoding::Signed, SampleEncoding::Unsigned));
    EXPECT_FALSE(AreSignVariants(SampleEncoding::Signed, SampleEncoding::Other));
    EXPECT_FALSE(AreSignVariants(SampleEncoding::MsAdpcm, SampleEncoding::Signed));
    EXPECT_TRUE(IsCompressed(SampleEncoding::MsAdpcm));
    EXPECT_FALSE(IsCompressed(SampleEncoding::Unsigned));
    EXPECT_TRUE(IsOffsetBinary(SampleEncoding::Unsigned));
    EXPECT_FALSE(IsOffsetBinary(SampleEncoding::Signed));
}
