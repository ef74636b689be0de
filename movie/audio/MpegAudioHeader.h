#pragma once

#include <cstdint>

class BitReader;

// The 32-bit header of an MPEG-1 audio frame with its CRC word and the lengths derived from it.
class MpegAudioHeader {
public:
    static constexpr int ErrorNoSync = -1001;
    static constexpr int ErrorLayer = -1002;   // also for frames of the lower sampling rates (ID bit 0)
    static constexpr int ErrorBitRate = -1003; // bitrate_index 15, and free format
    static constexpr int ErrorSamplingFrequency = -1004;
    static constexpr int ErrorWrongLayer = -1005;
    static constexpr int ErrorBitRateMode = -1006;

    MpegAudioHeader() = default;
    virtual ~MpegAudioHeader() = default;

    // Finds the sync word, reads the header and the CRC word. 0 or an error code; the fields change
    // only when the header is good, so a bad header never leaves a half-updated one behind.
    int Parse(BitReader* reader);
    // Looks for a header at the reader's position without consuming it (bytes before it are skipped).
    // 1 for a good header (its fields taken), 0x14-0x16 for one with reserved values, 0 for none.
    int Peek(BitReader* reader);

    double FrameDuration() const;
    int SamplingRate() const;
    int BitRate() const;
    int Channels() const { return mode == 3 ? 1 : 2; }

    int32_t error = 0;
    int32_t version = 1;
    int32_t layer = 0;
    int32_t protection_bit = 1;
    int32_t bitrate_index = 0;
    int32_t sampling_frequency = 0;
    int32_t unused = 0;
    int32_t padding_bit = 0;
    int32_t private_bit = 0;
    int32_t mode = 0;
    int32_t mode_extension = 0;
    int32_t copyright = 0;
    int32_t original = 0;
    int32_t emphasis = 0;
    uint16_t crc = 0;
    int32_t frameLength = 0;
    int32_t payloadLength = 0;

private:
    // Checks the 20 bits after the sync word (ID bit and the 19 fields); 0 or an error code.
    static int Check(uint32_t bits);
    void Take(uint32_t bits);
    void ComputeLengths();
};
