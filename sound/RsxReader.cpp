/*
 * Checks the fixed header at the start of an entry and turns it into the reader's sample format
 * and the byte range of the sample data. The little-endian fields are put together byte by byte,
 * so the host's byte order and alignment do not matter. A failed check returns -1.
 */
#include "sound/RsxReader.h"

#include <cstring>

int RsxReader::ParseHeader() {
    uint8_t header[HeaderSize];
    if (stream.Size() < HeaderSize) {
        return -1;
    }
    stream.Seek(0, true);
    if (stream.Read(header, HeaderSize) != HeaderSize || std::memcmp(header, "RSX ", 4) != 0) {
        return -1;
    }
    const uint32_t rate = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
                          static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
    const uint16_t bits = static_cast<uint16_t>(header[8] | header[9] << 8);
    const uint16_t channels = static_cast<uint16_t>(header[10] | header[11] << 8);
    const uint16_t compression = static_cast<uint16_t>(header[12] | header[13] << 8);
    if (compression != 0 || rate == 0 || rate > MaxRate) {
        return -1;
    }
    format.rate = static_cast<int32_t>(rate);
    format.bits = bits;
    format.stereo = channels == 2;
    format.byteOrder = PcmFormat::LittleEndian;
    format.formatTag = 0;
    dataStart = HeaderSize;
    dataEnd = stream.Size();
    // Other sample sizes still leave the rate, size and data range filled in, but the result is
    // -1.
    if (bits != 8 && bits != 16) {
        format.encoding = SampleEncoding::Other;
        return -1;
    }
    format.encoding = bits == 8 ? SampleEncoding::Unsigned : SampleEncoding::Signed;
    return 0;
}
