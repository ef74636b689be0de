/*
 * Reads BMP images, with or without a file header, into a surface. ReadHeader has to succeed
 * first: it fills the size, format and colour table fields and leaves the stream at the pixel
 * data, where Decode goes on reading. Decode then takes one of three paths: raw rows of 8 bits or
 * more go straight to the surface, 1- and 4-bit rows are widened to bytes, and run-length data
 * goes through RleUnpacker. Both headers and decoding report 0 for success and -1 for failure.
 */
#include "imagefiles/BmpReader.h"

#include "framework/Stream.h"
#include "graphics/Palette.h"
#include "imagefiles/EntryData.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Sizes in bytes of the file header and the two basic info headers; the info header's own size
// field tells which one follows.
constexpr int kFileHeader = 14;
constexpr int kCoreHeader = 12;
constexpr int kInfoHeader = 40;

// Little-endian and signed, so values of 2^31 and above come out negative. The top byte is shifted
// as unsigned because shifting it into an int's sign bit could overflow.
int32_t U32(const uint8_t* p) {
    return int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24);
}
int U16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}

} // namespace

int BmpReader::ReadHeader() {
    stream->Seek(0, true);
    uint8_t file[kFileHeader];
    if (stream->Read(file, kFileHeader) != kFileHeader) {
        return -1;
    }
    int32_t bitsOffset = 0;
    int headerStart = kFileHeader;
    // The bytes B and M read as 0x4D42. Without them the data is taken to start at the info
    // header, and bitsOffset stays 0.
    if (U16(file) == 0x4D42) {
        bitsOffset = U32(file + 10);
    } else {
        headerStart = 0;
        stream->Seek(0, true);
    }
    uint8_t info[kInfoHeader]{};
    // The size field is read alone first, since it decides how many more bytes to read.
    if (stream->Read(info, 4) != 4) {
        return -1;
    }
    const int32_t headerSize = U32(info);
    const bool core = headerSize == kCoreHeader;
    // The header lies inside the file (a huge size would also overflow the seek past it).
    if (!core && (headerSize < kInfoHeader || headerSize > stream->Size() - headerStart)) {
        return -1;
    }
    const int rest = core ? kCoreHeader - 4 : kInfoHeader - 4;
    if (stream->Read(info + 4, rest) != rest) {
        return -1;
    }
    int32_t rawHeight = 0;
    int32_t colorsUsed = 0;
    if (core) {
        // The core header stores its dimensions in 16 bits and has no compression, data size or
        // colour count.
        width = U16(info + 4);
        rawHeight = U16(info + 6);
        bits = U16(info + 10);
        compression = 0;
        pixelBytes = 0;
    } else {
        width = U32(info + 4);
        rawHeight = U32(info + 8);
        bits = U16(info + 14);
        compression = U32(info + 16);
        pixelBytes = U32(info + 20);
        colorsUsed = U32(info + 32);
        // Longer headers (V4, V5) have their palette after all of their fields.
        stream->Seek(headerStart + headerSize, true);
    }
    // A positive height means that the bottom row is stored first, a negative one the top row.
    bottomUp = rawHeight > 0;
    // INT32_MIN is refused because its negation doesn't fit the type.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) {
        return -1;
    }
    height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24) {
        return -1;
    }
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, giving 151 /
    // 32 = 4 words or 16 bytes.
    const int64_t stride = (int64_t(bits) * width + 31) / 32 * 4;
    if (stride * height > Surface::kMaxPixelBytes) {
        return -1;
    }
    rowBytes = int32_t(stride);
    if (pixelBytes == 0) {
        pixelBytes = int32_t(stride * height);
    }
    // Deeper pixels are not indices: a colours-used field there only sizes an optional table.
    colorCount = bits <= 8 ? (colorsUsed > 0 ? std::min(colorsUsed, 256) : 1 << bits) : 0;
    if (bits <= 8) {
        // 1- and 4-bit pixels are handed out as one byte each.
        depth = 8;
        format = Indexed8;
        // Core tables have three bytes per colour, the others four.
        const int entry = core ? 3 : 4;
        const int tableStart = stream->Tell();
        // Pixel data that starts before the full table would end shortens the table. With the
        // table at 54, pixels at 118 and 4-byte entries, only 64 / 4 = 16 colours are read.
        if (bitsOffset > tableStart && (bitsOffset - tableStart) / entry < colorCount) {
            colorCount = (bitsOffset - tableStart) / entry;
        }
        uint8_t table[256 * 4];
        if (stream->Read(table, colorCount * entry) != colorCount * entry) {
            return -1;
        }
        for (int i = 0; i < colorCount; ++i) {
            const uint8_t* p = table + i * entry;
            // Entries are stored blue first, hence the reversed order.
            colorTable[i] = Rgb{p[2], p[1], p[0]};
        }
    } else {
        depth = bits == 16 ? 15 : 24;
        format = bits == 16 ? Rgb555 : Bgr24;
    }
    // A zero offset means that the pixels follow the header and table directly, where the stream
    // already stands.
    if (bitsOffset != 0) {
        if (bitsOffset < 0 || bitsOffset > stream->Size()) {
            return -1;
        }
        stream->Seek(bitsOffset, true);
    }
    return 0;
}

// Succeeds without touching the surface when pixels aren't asked for.
int BmpReader::Decode(Surface& target, int flags, int, int) {
    if (!(flags & LoadFlag::Pixels)) {
        return 0;
    }
    int result = -1;
    if (compression == 0) {
        if (bits >= 8) {
            const int read = target.ReadPixels(*stream, width, height, rowBytes, depth, format, bottomUp);
            result = read > 0 ? 0 : -1;
        } else {
            result = DecodeIndexedRows(target);
        }
    } else if (compression == 1 || compression == 2) {
        result = DecodeRle(target);
    }
    if (result == 0 && target.Depth() == 8) {
        Palette* p = target.PaletteAttachment();
        if (p && p->IdentityFixed()) {
            target.FixIdentityIndices();
        }
    }
    return result;
}

// 1- and 4-bit rows, each pixel widened to a byte.
int BmpReader::DecodeIndexedRows(Surface& target) {
    // The loop below writes the full width and height without clipping, so a smaller surface is
    // refused.
    if (target.Depth() != 8 || target.Width() < width || target.Height() < height) {
        return -1;
    }
    SurfaceLock lock(&target);
    EntryData rows;
    if (!lock.HasPixels() || !rows.Read(*stream, rowBytes * height)) {
        return -1;
    }
    const int perByte = 8 / bits;
    const int mask = (1 << bits) - 1;
    for (int r = 0; r < height; ++r) {
        const uint8_t* in = rows.Data() + int64_t(r) * rowBytes;
        uint8_t* out = target.Row(bottomUp ? height - 1 - r : r);
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bits: at 4 bits x = 0 shifts by 4 and x = 1
            // by 0; at 1 bit x = 0 shifts by 7.
            const int shift = 8 - bits * (x % perByte + 1);
            out[x] = uint8_t(in[x / perByte] >> shift & mask);
        }
    }
    return 0;
}

int BmpReader::DecodeRle(Surface& target) {
    if (target.Depth() != 8) {
        return -1;
    }
    SurfaceLock lock(&target);
    if (!lock.HasPixels()) {
        return -1;
    }
    EntryData packed;
    if (!packed.ReadRest(*stream)) {
        return -1;
    }
    // Unlike the indexed rows, a smaller surface is accepted and the picture is cut to fit.
    const int rows = std::min(height, target.Height());
    const int columns = std::min(width, target.Width());
    int done;
    if (compression == 1) {
        done = Rle8Unpacker(packed.Data(), packed.Size(), target.Pixels(), target.RowBytes(), columns, rows)
                   .Run();
    } else {
        done = Rle4Unpacker(packed.Data(), packed.Size(), target.Pixels(), target.RowBytes(), columns, rows)
                   .Run();
    }
    // The unpacker returns the position it reached, so 0 means that it never moved past the first
    // pixel.
    if (done == 0) {
        return -1;
    }
    // The unpacker wrote the first stored row first in memory: stored rows run bottom-up unless the
    // height was negative.
    if (target.BottomUp() != bottomUp) {
        target.FlipRows();
    }
    return 0;
}

// Works through two-byte codes: a nonzero first byte repeats the second, a zero one makes the
// second an escape or a count of literal pixels. Returns the offset reached, y x pitch + x.
int RleUnpacker::Unpack(bool nibbles) {
    int x = 0, y = 0;
    int at = 0;
    // Computed in 64 bits and clamped to 0 through INT_MAX. Row 2, column 5 at a pitch of 100
    // gives 205.
    auto position = [&]() {
        const int64_t p = int64_t(y) * pitch + x;
        return p > 0 && p < INT_MAX ? int(p) : (p <= 0 ? 0 : INT_MAX);
    };
    while (at + 1 < inputSize) {
        const int n = input[at];
        const int v = input[at + 1];
        at += 2;
        if (n > 0) {
            for (int i = 0; i < n; ++i, ++x) {
                // In the 4-bit form a run alternates the two halves of its byte, high half first:
                // 0x12 for three pixels gives 1, 2, 1.
                Put(x, y, uint8_t(nibbles ? ((i & 1) ? v & 15 : v >> 4) : v));
            }
            continue;
        }
        // Escape 0 ends the row, 1 ends the bitmap, and 2 moves the position by the next two
        // bytes, right and then by rows, drawing nothing on the way.
        if (v == 0) {
            ++y;
            x = 0;
            if (y >= rows) {
                return position();
            }
        } else if (v == 1) {
            return position();
        } else if (v == 2) {
            if (at + 1 >= inputSize) {
                break;
            }
            x += input[at];
            y += input[at + 1];
            at += 2;
        } else {
            const int bytes = nibbles ? (v + 1) / 2 : v;
            // A literal run cut short by the end of the input is dropped whole.
            if (at + bytes > inputSize) {
                break;
            }
            for (int i = 0; i < v; ++i, ++x) {
                const uint8_t b = input[at + (nibbles ? i / 2 : i)];
                Put(x, y, uint8_t(nibbles ? ((i & 1) ? b & 15 : b >> 4) : b));
            }
            // Literal runs are padded to an even length: five 4-bit pixels take three bytes plus
            // one of padding.
            at += bytes + (bytes & 1);
        }
        // Runs and deltas past the row or the last row draw nothing more; keep the counters small.
        x = std::min(x, width);
        // Reached after a move past the last row; the position returned is then the end of the
        // picture.
        if (y >= rows) {
            y = rows;
            x = 0;
            break;
        }
    }
    // Data that ends without the end-of-bitmap code keeps what it drew.
    return position();
}
