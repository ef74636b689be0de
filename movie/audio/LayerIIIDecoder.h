#pragma once

#include "movie/audio/LayerDecoder.h"

#include <cstdint>
#include <vector>

class RingBitReader;

// The side information and working state of one granule and channel.
struct Layer3Channel {
    int32_t error = 0;
    int32_t part2_3_length = 0;
    int32_t part2_length = 0;
    int32_t big_values = 0;
    int32_t global_gain = 0;
    int32_t scalefac_compress = 0;
    int32_t window_switching_flag = 0;
    int32_t block_type = 0;
    int32_t mixed_block_flag = 0;
    int32_t table_select[3] = {};
    int32_t subblock_gain[3] = {};
    int32_t region1Start = 0;
    int32_t region2Start = 0;
    int32_t preflag = 0;
    int32_t scalefac_scale = 0;
    int32_t count1table_select = 0;
    int32_t scalefac_l[22] = {};
    // Band 12 is never sent: its row stays 0.
    int32_t scalefac_s[13][3] = {};
    int32_t values[576] = {};
    int32_t decodedLines = 0;
    int32_t firstBandAbove = 0;
};

// One of the 34 Layer III code tables, decoded by at most two table lookups: the first on up to 10
// bits, the second, for longer codes, on the bits their prefix still needs.
class HuffmanTree {
public:
    HuffmanTree() = default;
    HuffmanTree(const HuffmanTree&) = delete;
    HuffmanTree& operator=(const HuffmanTree&) = delete;
    ~HuffmanTree() = default;

    // False when the table's codes collide (a slip in the table data).
    bool Build(int table);
    // Bits of the code at the window's start, its value in *value; 0 for the tables that read nothing,
    // -1 when no code has the window's prefix.
    int Decode(uint32_t window, int* value) const {
        if (entries.empty()) {
            *value = 0;
            return 0;
        }
        uint32_t e = Entry(entries.data(), firstBits, window);
        *value = int(e & 0xFFFF);
        return e ? int(e >> 16) : -1;
    }

    // For a decoding loop that keeps the table in registers: the entry of the window's code, 0 for none
    // (length << 16 | value otherwise). Only for a table that reads something.
    bool ReadsNothing() const { return entries.empty(); }
    const uint32_t* Entries() const { return entries.data(); }
    int FirstBits() const { return firstBits; }
    static uint32_t Entry(const uint32_t* entries, int firstBits, uint32_t window) {
        uint32_t e = entries[window >> (32 - firstBits)];
        if (e & Link) {
            int bits = int(e >> 24) & 31;
            e = entries[(e & 0xFFFFFF) + ((window << firstBits) >> (32 - bits))];
        }
        return e;
    }

private:
    // An entry: 0 for no code; length << 16 | value for a code; Link | bits << 24 | offset for the
    // table of a prefix's longer codes, indexed by their next bits.
    static constexpr uint32_t Link = 0x80000000u;

    std::vector<uint32_t> entries;
    int firstBits = 0;
};

class LayerIIIDecoder : public LayerDecoder {
public:
    static constexpr int ErrorNoReservoir = -1;
    static constexpr int Lines = 576;

    explicit LayerIIIDecoder(MpegAudioHeader* header);

    // 0, -1005 (not Layer III) or -1 (no reservoir). A frame whose side information is invalid or
    // whose main data was never received decodes as silence (still 0, counted in MutedFrames()).
    int Decode(BitReader* reader) override;
    double* Output(int channel) override { return outputs[channel & 1]; }

    const Layer3Channel& Channel(int granule, int channel) const { return records[granule & 1][channel & 1]; }
    Layer3Channel& Channel(int granule, int channel) { return records[granule & 1][channel & 1]; }
    // The requantised lines (580 doubles) of one granule and channel.
    double* Spectrum(int granule, int channel) { return lines[granule & 1][channel & 1]; }
    int MutedFrames() const { return mutedFrames; }

    // The stages after the side information and main data, for tests that hand-make both.
    void Requantise(int granule, int channel);
    void Stereo(int granule);
    void AliasReduce(int granule, int channel);

private:
    struct MainData;

    bool ReadSideInformation(BitReader* reader);
    void ReadScaleFactors(MainData& in, int granule, int channel);
    void ReadHuffman(MainData& in, int granule, int channel, int64_t end);
    void IntensityLong(int granule, int startBand, int lastBand);
    void IntensityShort(int granule, int startBand);
    void SetBandTables();
    void Silence();
    int Mute();

    int32_t main_data_begin = 0;
    int32_t private_bits = 0;
    int32_t scfsi[2] = {};
    Layer3Channel records[2][2];
    double lines[2][2][580] = {};
    int32_t isPos[Lines + 1] = {};
    double isRatio[Lines] = {};
    double outputs[2][SamplesPerChannel] = {};
    const int16_t* longBands = nullptr;
    const int16_t* shortBands = nullptr;
    int32_t mutedFrames = 0;
    std::vector<uint8_t> mainData;
};
