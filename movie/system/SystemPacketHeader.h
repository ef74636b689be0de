#pragma once

#include "movie/StreamPlayer.h"

#include <cstdint>

class BitReader;

// The header of one packet of a system stream, from its stream id to the first payload byte. It is a
// PacketTime, so a child player can queue it for its time stamps.
class SystemPacketHeader : public PacketTime {
public:
    // The standard allows no more stuffing than this.
    static constexpr int MaxStuffing = 16;

    ~SystemPacketHeader() override = default;

    // Reads the header after the 24-bit start-code prefix. False when it cannot be a packet header
    // of an MPEG-1 system stream: an unknown form, too much stuffing, or more header bytes than
    // packet_length holds. `headerBytes` then tells how much of the packet was read.
    virtual bool Parse(BitReader* reader);

    int32_t error = 0;
    int32_t stream_id = 0;
    int32_t packet_length = 0;
    // packet_length less the header bytes after the length field; never negative once Parse passed.
    int32_t payloadLength = 0;
    int32_t STD_buffer_scale = 0;
    int32_t STD_buffer_size = 0;
    // Bytes read after the length field.
    int32_t headerBytes = 0;
};

// A 33-bit time stamp or clock reference: 3 bits, marker, 15 bits, marker, 15 bits, marker.
int64_t ReadTimeStamp(BitReader* reader, int32_t* error);
