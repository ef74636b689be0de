/*
 * Holds the entire GIF in memory and walks it by byte offset. ReadHeader checks the start, merges
 * a global colour table into the palette, notes where the blocks begin and counts the frames.
 * Decode walks the same blocks again, reading a frame's header and decoding its pixels before it
 * moves to the next. The two index maps link the stages: merging a table fills a map, and decoding
 * sends file indices through it. ReadHeader must succeed before Decode, which relies on its block
 * offset and frame count.
 */
#include "imagefiles/GifReader.h"

#include "framework/Stream.h"
#include "graphics/Palette.h"
#include "imagefiles/LzwCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kGraphicControl = 0xF9;

int U16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}

// The low three bits give a power of two from 2 to 256: packed 0xF7 has 7 there, and 2 << 7 is
// 256.
int TableEntries(uint8_t packed) {
    return 2 << (packed & 7);
}

// An index's merged colour after the identity fix-up swapped black and white into 0 and 255.
int FixedIndex(int index, const Palette& palette) {
    // Each step swaps one pair. With white in slot 3 and black in slot 5, index 3 becomes 255, 255
    // becomes 3, 5 becomes 0 and 0 becomes 5.
    const int white = palette.WhiteSlot(), black = palette.BlackSlot();
    index = index == white ? 255 : index == 255 ? white : index;
    return index == black ? 0 : index == 0 ? black : index;
}

} // namespace

// Decode makes a fresh one for each frame, so transparency from one graphic control does not carry
// over to a later frame.
struct GifReader::Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int transparent = -1; // the file index, -1 without transparency
    int codeSize = 0;
    int data = 0; // the first sub-block's length byte
    bool local = false;
};

GifReader::GifReader(Stream* stream) : ImageReader(stream) {
    if (stream && stream->Size() > 0) {
        data.Read(*stream, stream->Size());
    }
}

GifReader::~GifReader() = default;

// Returns the offset just past the zero-length terminator, or the data size if the chain is cut
// short. From offset 10, the bytes 2, a, b, 0 lead to 14.
int GifReader::SkipSubBlocks(int at) const {
    const uint8_t* d = data.Data();
    while (at < data.Size()) {
        const int length = d[at];
        ++at;
        if (length == 0) {
            return at;
        }
        at += length;
    }
    return data.Size();
}

// The 2 covers the introducer and the label. Callers also use this on bytes that start no known
// block; as the result is always further on, their loops end.
int GifReader::SkipExtension(int at) const {
    return SkipSubBlocks(at + 2);
}

int GifReader::ReadHeader() {
    const uint8_t* d = data.Data();
    // Thirteen bytes make up the signature, version and logical screen descriptor; the version is
    // not checked.
    if (!d || data.Size() < 13 || d[0] != 'G' || d[1] != 'I' || d[2] != 'F') {
        return -1;
    }
    width = U16(d + 6);
    height = U16(d + 8);
    depth = 8;
    format = Indexed8;
    colorCount = 0;
    transparentSlot = -1;
    blocks = 13;
    if (d[10] & 0x80) {
        const int count = TableEntries(d[10]);
        if (13 + 3 * count > data.Size()) {
            return -1;
        }
        bool local = false;
        const int t = FirstFrameTransparency(&local);
        MergeColors(reinterpret_cast<const Rgb*>(d + 13), count, true, local ? -1 : t);
        blocks = 13 + 3 * count;
    }
    frameCount = CountFrames();
    // The frames are stacked in one surface; one too large to hold would also overflow its height.
    if (int64_t(width) * height * std::max(frameCount, 1) > Surface::kMaxPixelBytes) {
        return -1;
    }
    return 0;
}

void GifReader::GetBounds(Rect* out, int) {
    *out = Rect::FromXywh(0, 0, width, height * (frameCount > 0 ? frameCount : 1));
}

int GifReader::Height(int) {
    return height * (frameCount > 0 ? frameCount : 1);
}

int GifReader::CountFrames() const {
    const uint8_t* d = data.Data();
    int count = 0;
    int at = blocks;
    while (d && at > 0 && at < data.Size()) {
        if (d[at] == kTrailer) {
            break;
        }
        if (d[at] != kImage) {
            at = SkipExtension(at);
            continue;
        }
        // An image needs its 10-byte descriptor and the code size byte after it; the + 1 further
        // down steps over that byte to the first sub-block.
        if (at + 11 > data.Size()) {
            break;
        }
        ++count;
        const uint8_t packed = d[at + 9];
        at += 10;
        if (packed & 0x80) {
            at += 3 * TableEntries(packed);
        }
        at = SkipSubBlocks(at + 1);
    }
    return count;
}

int GifReader::FirstFrameTransparency(bool* local) const {
    const uint8_t* d = data.Data();
    int transparent = -1;
    int at = blocks;
    while (at < data.Size() && d[at] != kTrailer) {
        if (d[at] == kImage) {
            *local = at + 9 < data.Size() && (d[at + 9] & 0x80);
            return transparent;
        }
        if (d[at] == kExtension && at + 6 < data.Size() && d[at + 1] == kGraphicControl && d[at + 2] >= 4) {
            transparent = (d[at + 3] & 1) ? d[at + 6] : -1;
        }
        at = SkipExtension(at);
    }
    return -1;
}

void GifReader::MergeColors(const Rgb* table, int count, bool global, int reserved) {
    uint8_t* map = global ? globalMap : localMap;
    count = std::clamp(count, 0, 256);
    auto append = [this](const Rgb& c) {
        colorTable[colorCount] = c;
        return colorCount++;
    };
    // The transparent colour first, so that it has a slot even when the table fills the palette.
    if (reserved >= 0 && reserved < count && colorCount < 256) {
        map[reserved] = uint8_t(append(table[reserved]));
        transparentSlot = map[reserved];
    }
    // An exact match is shared. Otherwise the colour is appended or, once 256 slots are used,
    // mapped to the nearest by squared distance: (10, 20, 30) against (12, 20, 29) gives 4 + 0 + 1
    // = 5.
    for (int i = 0; i < count; ++i) {
        if (i == reserved && transparentSlot >= 0) {
            continue;
        }
        const Rgb& c = table[i];
        int best = -1;
        int bestDistance = 0;
        for (int k = 0; k < colorCount; ++k) {
            // Sharing the transparent slot would make opaque pixels of the same colour count as
            // transparent.
            if (k == transparentSlot) {
                continue;
            }
            const int dr = c.red - colorTable[k].red, dg = c.green - colorTable[k].green,
                      db = c.blue - colorTable[k].blue;
            const int distance = dr * dr + dg * dg + db * db;
            if (best < 0 || distance < bestDistance) {
                best = k;
                bestDistance = distance;
                if (distance == 0) {
                    break;
                }
            }
        }
        if ((best < 0 || bestDistance != 0) && colorCount < 256) {
            best = append(c);
        }
        map[i] = uint8_t(best < 0 ? 0 : best);
    }
}

// Walks to the next image descriptor (taking the graphic control on the way) and reads it; false at
// the trailer or the end of the data.
bool GifReader::ReadFrameHeader(int* at, Frame* frame, int flags, bool first) {
    const uint8_t* d = data.Data();
    int p = *at;
    while (p < data.Size() && d[p] != kImage) {
        if (d[p] == kTrailer) {
            return false;
        }
        // Offset 3 holds the flags, whose bit 0 marks transparency, and offset 6 the index. The
        // last graphic control before the image wins.
        if (d[p] == kExtension && p + 6 < data.Size() && d[p + 1] == kGraphicControl && d[p + 2] >= 4) {
            frame->transparent = (d[p + 3] & 1) ? d[p + 6] : -1;
        }
        p = SkipExtension(p);
    }
    if (p + 11 > data.Size()) {
        return false;
    }
    frame->left = U16(d + p + 1);
    frame->top = U16(d + p + 3);
    frame->width = U16(d + p + 5);
    frame->height = U16(d + p + 7);
    const uint8_t packed = d[p + 9];
    frame->interlaced = packed & 0x40;
    p += 10;
    if (packed & 0x80) {
        const int count = TableEntries(packed);
        // Equality fails too, because the code size byte must still follow the table.
        if (p + 3 * count >= data.Size()) {
            return false;
        }
        frame->local = true;
        // localMap is overwritten by the next local table, so a frame has to be decoded before the
        // next header is read.
        if (flags & LoadFlag::Palettes) {
            MergeColors(reinterpret_cast<const Rgb*>(d + p), count, false, first ? frame->transparent : -1);
        }
        p += 3 * count;
    }
    frame->codeSize = d[p];
    frame->data = p + 1;
    *at = SkipSubBlocks(p + 1);
    return true;
}

namespace {

// The image row that the n-th decoded row fills.
int FrameRow(int n, int height, bool interlaced) {
    if (!interlaced) {
        return n;
    }
    // The passes start at rows 0, 4, 2 and 1 with steps of 8, 8, 4 and 2. For height 10 they hold
    // 2, 1, 2 and 5 rows, so the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    const int pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
    if (n < pass1) {
        return n * 8;
    }
    n -= pass1;
    if (n < pass2) {
        return 4 + n * 8;
    }
    n -= pass2;
    if (n < pass3) {
        return 2 + n * 4;
    }
    return 1 + (n - pass3) * 2;
}

} // namespace

bool GifReader::DecodeFrame(Surface& target, const Frame& frame, int index, int flags) {
    const int screenTop = index * height;
    if (index > 0) {
        // The frame is laid over the one above it.
        const int bytes = std::min(width, target.Width());
        for (int y = 0; y < height; ++y) {
            uint8_t* to = target.Row(screenTop + y);
            const uint8_t* from = target.Row(screenTop - height + y);
            if (to && from) {
                std::memcpy(to, from, size_t(bytes));
            }
        }
    }
    std::vector<uint8_t> row(size_t(frame.width) + 1);
    uint8_t* rowStart = row.data();
    LzwCodec codec(const_cast<uint8_t*>(data.Data()) + frame.data, data.Data() + data.Size(), &rowStart,
                   frame.codeSize);
    if (!codec.IsValid()) {
        return false;
    }
    // A null map stores the file's own indices, for callers that did not ask for the merged
    // palette.
    const uint8_t* map = (flags & LoadFlag::Palettes) ? (frame.local ? localMap : globalMap) : nullptr;
    // Frame 0 has no frame beneath it, so its transparent pixels are written, to be picked out by
    // the surface's key index. The value -1 matches no byte.
    const int keep = index > 0 ? frame.transparent : -1;
    // Only the part of the frame inside the logical screen and the surface is written.
    const int right = std::min({frame.left + frame.width, width, target.Width()});
    for (int n = 0; n < frame.height; ++n) {
        const bool last = n + 1 == frame.height;
        // Rows outside the surface are decoded too, because the code stream runs on from row to
        // row.
        const int got = codec.Decode(frame.width, last);
        const int y = frame.top + FrameRow(n, frame.height, frame.interlaced);
        uint8_t* out = y < height ? target.Row(screenTop + y) : nullptr;
        if (out) {
            const int end = std::min(right, frame.left + got);
            for (int x = frame.left; x < end; ++x) {
                const uint8_t raw = row[size_t(x - frame.left)];
                if (raw == keep) {
                    continue;
                }
                out[x] = map ? map[raw] : raw;
            }
        }
        if (got < frame.width) {
            break; // an early end code: the rest of the frame keeps what lies below it
        }
    }
    return true;
}

int GifReader::Decode(Surface& target, int flags, int, int) {
    if (!(flags & LoadFlag::Pixels)) {
        return 0;
    }
    if (!blocks || frameCount < 1 || target.Depth() != 8) {
        return -1;
    }
    SurfaceLock lock(&target);
    if (!lock.HasPixels()) {
        return -1;
    }
    DrawMode mode;
    int at = blocks;
    for (int i = 0; i < frameCount; ++i) {
        Frame frame;
        if (!ReadFrameHeader(&at, &frame, flags, i == 0)) {
            if (i == 0) {
                return -1;
            }
            break;
        }
        // The surface has a single key index, taken from frame 0; it must use the same numbering
        // as the stored pixels, merged or raw.
        if (i == 0 && frame.transparent >= 0) {
            mode.flags |= DrawModeFlag::KeyIndex;
            int key = frame.transparent;
            if (flags & LoadFlag::Palettes) {
                key = transparentSlot >= 0 ? transparentSlot : (frame.local ? localMap : globalMap)[key];
            }
            mode.keyIndex = uint8_t(key);
        }
        // A failure in a later frame keeps the frames already decoded; in the first it fails the
        // call.
        if (int64_t(i) * height >= target.Height() || !DecodeFrame(target, frame, i, flags)) {
            if (i == 0) {
                return -1;
            }
            break;
        }
    }
    if (flags & LoadFlag::Palettes) {
        if (Palette* merged = GetPalette(false)) {
            target.SetPalette(merged, false);
            merged->Release();
        }
    }
    // The fix-up renumbers stored pixels, so it waits until the last frame is written, and the key
    // index goes through the same swap.
    Palette* surfacePalette = target.PaletteAttachment();
    if (surfacePalette && surfacePalette->IdentityFixed()) {
        target.FixIdentityIndices();
        mode.keyIndex = uint8_t(FixedIndex(mode.keyIndex, *surfacePalette));
    }
    target.SetDrawMode(mode);
    return 0;
}
