/*
 * Reads a packet header field by field, peeking at the leading bits to tell which optional part
 * comes next. Parse adds each part's size to headerBytes, from which it derives the payload
 * length, and the demultiplexer uses the same count to skip the rest of a refused packet.
 */
#include "movie/system/SystemPacketHeader.h"

#include "movie/BitReader.h"

namespace {

constexpr int32_t PrivateStream2 = 0xBF;

} // namespace

int64_t ReadTimeStamp(BitReader* reader, int32_t* error) {
    int64_t high = reader->GetBits(3, error);
    reader->SkipBits(1, error);
    int64_t middle = reader->GetBits(15, error);
    reader->SkipBits(1, error);
    int64_t low = reader->GetBits(15, error);
    reader->SkipBits(1, error);
    // The parts are 64-bit, so the top three bits survive the shift: high 1, middle 0 and low 5
    // give 1073741829.
    return high << 30 | middle << 15 | low;
}

bool SystemPacketHeader::Parse(BitReader* reader) {
    error = 0;
    headerBytes = 0;
    hasTimeStamps = false;
    stream_id = int32_t(reader->GetBits(8, &error));
    packet_length = int32_t(reader->GetBits(16, &error));
    if (error) {
        return false;
    }
    // This stream's packets carry none of the optional fields, so the payload starts right after
    // the length.
    if (stream_id != PrivateStream2) {
        int stuffing = 0;
        while (reader->PeekBits(8) == 0xFF && headerBytes < packet_length && !error) {
            if (++stuffing > MaxStuffing) {
                return false;
            }
            reader->SkipBits(8, &error);
            ++headerBytes;
        }
        if (reader->PeekBits(2) == 1) {
            reader->SkipBits(2, &error);
            STD_buffer_scale = int32_t(reader->GetBits(1, &error));
            STD_buffer_size = int32_t(reader->GetBits(13, &error));
            headerBytes += 2;
        }
        switch (reader->PeekBits(4)) {
        case 0x0:
            reader->SkipBits(8, &error);
            headerBytes += 1;
            break;
        case 0x2:
            reader->SkipBits(4, &error);
            pts = ReadTimeStamp(reader, &error);
            dts = pts;
            hasTimeStamps = true;
            // The 4-bit prefix and the 36-bit time stamp make five bytes.
            headerBytes += 5;
            break;
        case 0x3:
            reader->SkipBits(4, &error);
            pts = ReadTimeStamp(reader, &error);
            if (reader->PeekBits(4) != 0x1) {
                // The second prefix was only peeked at, so just the first five bytes count as
                // read.
                headerBytes += 5;
                return false;
            }
            reader->SkipBits(4, &error);
            dts = ReadTimeStamp(reader, &error);
            hasTimeStamps = true;
            headerBytes += 10;
            break;
        default:
            // Another form (an MPEG-2 header among them) has no length this parser knows.
            return false;
        }
    }
    // With packet_length 2000, three stuffing bytes, the buffer field and one time stamp, 2000 -
    // (3 + 2 + 5) leaves 1990.
    payloadLength = packet_length - headerBytes;
    return !error && payloadLength >= 0;
}
