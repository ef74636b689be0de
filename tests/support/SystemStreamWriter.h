#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes MPEG-1 system streams for tests, field by field: packs, system headers and packets in any
// form (damaged ones too), and a plain multiplexer of access units.
class SystemStreamWriter {
public:
    struct PacketFields {
        bool std = false;
        int64_t pts = -1; // none when negative
        int64_t dts = -1; // with a PTS: written when it differs from it
        int stuffing = 0;
        // Added to the packet_length written (a damaged length).
        int lengthDelta = 0;
    };

    void Pack(int64_t scr, int muxRate);
    void SystemHeader(const std::vector<int>& streamIds);
    void Packet(int streamId, const uint8_t* data, size_t size, const PacketFields& fields);
    void Packet(int streamId, const std::vector<uint8_t>& data, const PacketFields& fields) {
        Packet(streamId, data.data(), data.size(), fields);
    }
    void EndCode();
    void Raw(const std::vector<uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }

    std::vector<uint8_t> bytes;

private:
    void Put(uint32_t value, int n);
    void TimeStamp(int prefix, int64_t value);
    void Flush();

    uint64_t acc = 0;
    int accBits = 0;
};

// One picture or audio frame of a stream with its time stamps (90 kHz).
struct AccessUnit {
    int streamId = 0;
    std::vector<uint8_t> data;
    int64_t pts = 0;
    int64_t dts = 0;
};

struct MultiplexOptions {
    int muxRate = 2000; // x 50 bytes per second
    int packetPayload = 2000;
    // How long before its decoding time a unit's first byte goes into the multiplex.
    int64_t lead = 36000;
    bool endCode = true;
    // The system header is repeated in every pack (as some multiplexers do) instead of the first only.
    bool systemHeaderEveryPack = false;
};

// Packs the units (in decoding order across streams) into one packet per pack, with the time stamps on
// each unit's first packet and the clock reference never behind the byte count nor further than
// `lead` ahead of the next unit's decoding time.
std::vector<uint8_t> Multiplex(const std::vector<AccessUnit>& units, const MultiplexOptions& options);

// The pictures of a video elementary stream, each from its picture start code; the headers before a
// picture go with it.
std::vector<std::vector<uint8_t>> SplitPictures(const std::vector<uint8_t>& video);

// A Layer II frame (44.1 kHz, 192 kbit/s, no CRC) whose bit allocations are all 0: silence.
std::vector<uint8_t> SilentLayerIIFrame(bool mono);
// A small movie's units in decoding order: 32x32 MPEG-1 pictures at 25 per second (I and P, a GOP of
// 12) as stream 0xE0 and silent stereo Layer II frames as stream 0xC0, both from time `start`.
// With `headerPerGop` every GOP has a sequence header before it, as ffmpeg writes them.
std::vector<AccessUnit> TestMovieUnits(int pictures, int audioFrames, int64_t start,
                                       bool headerPerGop = false);

// A 44.1 kHz Layer II stream of `frames` such frames as units of stream `id` from time `start`.
std::vector<AccessUnit> SilentAudioUnits(int id, int frames, bool mono, int64_t start);
