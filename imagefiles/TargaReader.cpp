/*
 * Loads type 2 and type 10 Targa pixels in two stages. ReadHeader checks the fixed header, steps
 * over the ID and colour map, and leaves size, row order, packing and data offset in members;
 * Decode relies on these, so it must follow a successful ReadHeader. Raw rows are read straight
 * into the locked surface, while packed data is taken whole and run through TargaRleUnpacker. When
 * surface and file differ in layout, rows are placed one at a time.
 */
#include "imagefiles/TargaReader.h"

#include "framework/Stream.h"
#include "imagefiles/EntryData.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kHeader = 18;

} // namespace

int TargaReader::ReadHeader() {
    stream->Seek(0, true);
    uint8_t h[kHeader];
    if (stream->Read(h, kHeader) != kHeader) {
        return -1;
    }
    uint8_t id[255];
    if (stream->Read(id, h[0]) != h[0]) {
        return -1;
    }
    const int mapLength = h[5] | h[6] << 8;
    if (mapLength != 0) {
        // Entry sizes round up to whole bytes: 256 entries of 15 bits skip 256 * 2 = 512 bytes.
        const int skip = mapLength * ((h[7] + 7) / 8);
        if (stream->Tell() + skip > stream->Size()) {
            return -1;
        }
        stream->Seek(stream->Tell() + skip, true);
    }
    // Only bit 0x20 (top row first) may be set in the descriptor; a value such as 0x28 is refused.
    const int type = h[2], bits = h[16], descriptor = h[17];
    if ((type != 2 && type != 10) || (bits != 15 && bits != 16 && bits != 24 && bits != 32) ||
        (descriptor != 0 && descriptor != 0x20)) {
        return -1;
    }
    width = h[12] | h[13] << 8;
    height = h[14] | h[15] << 8;
    if (width == 0 || height == 0) {
        return -1;
    }
    pixelBits = bits;
    // A 16-bit pixel is treated as 15 bits of colour; both take two bytes, so the row length is
    // unaffected.
    depth = bits == 16 ? 15 : bits;
    bottomUp = !(descriptor & 0x20);
    compressed = type == 10;
    dataStart = stream->Tell();
    return 0;
}

int TargaReader::Decode(Surface& target, int flags, int, int) {
    if (!(flags & LoadFlag::Pixels)) {
        return 0;
    }
    const int64_t rowLength = int64_t(width) * ((pixelBits + 7) / 8);
    const int64_t n = rowLength * height;
    // The product is 64-bit, so a huge size fails here instead of wrapping. A surface with longer,
    // padded rows is refused, but a taller one is accepted.
    if (height <= 0 || n > Surface::kMaxPixelBytes || rowLength != target.RowBytes() ||
        target.Height() < height || target.Depth() != depth) {
        return -1;
    }
    SurfaceLock lock(&target);
    if (!lock.HasPixels()) {
        return -1;
    }
    stream->Seek(dataStart, true);
    // The rows go where the file's order puts them whatever the surface's own storage order.
    std::vector<uint8_t*> rows(static_cast<size_t>(height));
    for (int r = 0; r < height; ++r) {
        rows[size_t(r)] = target.Row(bottomUp ? height - 1 - r : r);
    }
    // A single block read needs equal heights too, because in a taller surface the image need not
    // start at the first stored row.
    const bool sameOrder = target.BottomUp() == bottomUp && target.Height() == height;
    if (!compressed) {
        if (sameOrder) {
            return stream->Read(target.Pixels(), int(n)) == n ? 0 : -1;
        }
        for (uint8_t* row : rows) {
            if (stream->Read(row, int(rowLength)) != rowLength) {
                return -1;
            }
        }
        return 0;
    }
    EntryData packed;
    if (!packed.ReadRest(*stream)) {
        return -1;
    }
    uint8_t* out = sameOrder ? target.Pixels() : static_cast<uint8_t*>(nullptr);
    std::vector<uint8_t> unpacked;
    if (!out) {
        unpacked.resize(size_t(n));
        out = unpacked.data();
    }
    if (TargaRleUnpacker(pixelBits, packed.Data(), packed.Size(), out).Run(int(n)) == 0) {
        return -1;
    }
    if (!sameOrder) {
        for (int r = 0; r < height; ++r) {
            std::memcpy(rows[size_t(r)], out + r * rowLength, size_t(rowLength));
        }
    }
    return 0;
}

int TargaRleUnpacker::Run(int n) {
    if (!input || !output || (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)) {
        return 0;
    }
    const int b = (depth + 7) / 8;
    int written = 0, at = 0;
    while (written < n) {
        if (at >= inputSize) {
            return 0;
        }
        // The low seven bits hold the pixel count less one. At 24 bits, 0x83 repeats one 3-byte
        // pixel four times (12 bytes out), and 0x02 copies three pixels (9 bytes).
        const int h = input[at++];
        const int count = (h & 0x7F) + 1;
        const int bytes = count * b;
        // Checked before anything is written, so a packet can't run past the output.
        if (written + bytes > n) {
            return 0;
        }
        if (h < 0x80) {
            if (at + bytes > inputSize) {
                return 0;
            }
            std::memcpy(output + written, input + at, size_t(bytes));
            at += bytes;
        } else {
            if (at + b > inputSize) {
                return 0;
            }
            for (int i = 0; i < count; ++i) {
                std::memcpy(output + written + i * b, input + at, size_t(b));
            }
            at += b;
        }
        written += bytes;
    }
    return written;
}
