/*
 * Loads layered documents that start with 8BPS, as one merged image or layer by layer. ReadHeader
 * walks the sections in file order, keeps the colour table and the layer records, and notes where
 * the channels and the merged image begin; Decode later seeks to those places. Samples are stored
 * as separate planes, raw or packed by rows, and ReadPlane spreads them into interleaved pixels.
 * CMYK documents pass through a buffer and CmykToRgb on the way. ComposeTransparency gives the
 * merged image a mask made from the visible layers.
 */
#include "imagefiles/PhotoshopReader.h"

#include "graphics/AlphaMask.h"
#include "graphics/LookupTables.h"
#include "graphics/Palette.h"
#include "imagefiles/EntryData.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxSide = 30000;
constexpr int kMaxLayerChannels = 56;
enum ColorMode { Bitmap = 0, Grey = 1, Indexed = 2, RgbMode = 3, CmykMode = 4 };

// The header is fetched as one block of bytes, so its numbers are turned round here; 00 03 loaded
// as 0x0300 becomes 3.
uint16_t Swap16(uint16_t v) {
    return uint16_t(v >> 8 | v << 8);
}
// Works unsigned so that the right shift brings in no sign bits. 0x58020000 becomes 0x00000258, or
// 600.
int32_t Swap32(int32_t v) {
    const uint32_t u = uint32_t(v);
    return int32_t(u >> 24 | (u >> 8 & 0xFF00) | (u << 8 & 0xFF0000) | u << 24);
}

bool ReadU32(Stream& s, int32_t* v) {
    return s.ReadLong(v) == 4;
}
bool ReadS16(Stream& s, int16_t* v) {
    return s.ReadShort(v) == 2;
}

// Skips n bytes; false when they lie past the stream's end.
bool Skip(Stream& s, int64_t n) {
    // The sum is formed in 64 bits and cannot wrap. A length with its top bit set arrives negative
    // and is refused.
    if (n < 0 || s.Tell() + n > s.Size()) {
        return false;
    }
    s.Seek(int(s.Tell() + n), true);
    return true;
}

// Where plane p of an n-plane image goes inside a pixel of the surface's format.
int PlaneOffset(int plane, int planes, PixelFormat format) {
    // Plane 0 is red, which lies in byte 2 of a blue-first pixel, and plane 2 lands in byte 0.
    if (format == Bgr24 && planes == 3) {
        return 2 - plane;
    }
    return plane;
}

// Photoshop keeps CMYK samples as 255 for no ink.
void InvertBytes(uint8_t* p, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        p[i] = uint8_t(255 - p[i]);
    }
}

// A mask at level 63, the most that ReadLayer's shift of an 8-bit sample gives. The caller owns
// it; null means the mask has no pixels.
AlphaMask* OpaqueMask(int w, int h) {
    auto* mask = new AlphaMask(Rect::FromXywh(0, 0, w, h));
    if (!mask->surface.HasPixels()) {
        mask->Release();
        return nullptr;
    }
    SurfaceLock lock(&mask->surface);
    for (int y = 0; y < h; ++y) {
        std::memset(mask->surface.Row(y), 63, size_t(w));
    }
    return mask;
}

} // namespace

PhotoshopReader::PhotoshopReader(Stream* source) : ImageReader(source), bigEndianStream(*source) {
    stream = &bigEndianStream;
}

PhotoshopReader::~PhotoshopReader() {
    FreeLayers();
}

void PhotoshopReader::FreeLayers() {
    if (layers) {
        for (int i = 0; i < layerRecords; ++i) {
            delete[] layers[i].channels;
        }
        delete[] layers;
        layers = nullptr;
    }
    layerRecords = 0;
}

int PhotoshopReader::Planes() const {
    return header.colorMode == RgbMode ? 3 : header.colorMode == CmykMode ? 4 : 1;
}

int PhotoshopReader::ReadHeader() {
    // Only a complete pass sets headerRead, so after a failure the next call starts again at byte
    // 0.
    if (headerRead) {
        return 0;
    }
    Stream& s = bigEndianStream;
    s.Seek(0, true);
    uint8_t raw[26];
    if (s.Read(raw, 26) != 26) {
        return BadHeader;
    }
    std::memcpy(header.signature, raw, 4);
    std::memcpy(&header.version, raw + 4, 2);
    std::memcpy(&header.channels, raw + 12, 2);
    std::memcpy(&header.height, raw + 14, 4);
    std::memcpy(&header.width, raw + 18, 4);
    std::memcpy(&header.bitsPerChannel, raw + 22, 2);
    std::memcpy(&header.colorMode, raw + 24, 2);
    header.version = Swap16(header.version);
    header.channels = Swap16(header.channels);
    header.height = Swap32(header.height);
    header.width = Swap32(header.width);
    header.bitsPerChannel = Swap16(header.bitsPerChannel);
    header.colorMode = Swap16(header.colorMode);
    // Samples of fewer than 8 bits (bitmap documents) are not expanded: such files are refused.
    if (std::memcmp(header.signature, "8BPS", 4) != 0 || header.version != 1 ||
        (header.bitsPerChannel != 8 && header.bitsPerChannel != 16)) {
        return BadHeader;
    }
    header.width = std::clamp(header.width, 0, kMaxSide);
    header.height = std::clamp(header.height, 0, kMaxSide);
    // With at most 30,000 rows and 24 channels the row count table stays within 720,000 entries.
    header.channels = uint16_t(std::clamp<int>(header.channels, 1, 24));
    width = header.width;
    height = header.height;
    // Modes other than RGB and CMYK are loaded as one plane of 8 bits. 16-bit samples do not
    // change the depth, since ReadPlane keeps one byte of each.
    depth = header.colorMode == RgbMode || header.colorMode == CmykMode ? 24 : 8;
    format = depth == 24 ? Rgb24 : Indexed8;

    if (int code = ReadColorData()) {
        return code;
    }
    int32_t length;
    if (!ReadU32(s, &length) || !Skip(s, length)) {
        return BadResources;
    }
    if (!ReadU32(s, &length) || length < 0) {
        return BadLayerSection;
    }
    if (length >= 1) {
        const int start = s.Tell();
        if (int code = ReadLayerInfo()) {
            return code;
        }
        // ReadLayerInfo stops wherever its records end, so the section's own length decides where
        // the merged image begins.
        s.Seek(start, true);
        if (!Skip(s, length)) {
            return BadLayerSection;
        }
    }
    imageDataStart = s.Tell();
    headerRead = true;
    return 0;
}

int PhotoshopReader::ReadColorData() {
    Stream& s = bigEndianStream;
    int32_t length;
    if (!ReadU32(s, &length) || length < 0) {
        return BadColorData;
    }
    const int start = s.Tell();
    colorCount = 0;
    if (length > 0 && header.colorMode == Indexed) {
        // The table is stored as all reds, then all greens, then all blues: with 256 colours entry
        // 5 comes from bytes 5, 261 and 517.
        const int count = std::min(length / 3, 256);
        uint8_t planes[768];
        if (s.Read(planes, count * 3) != count * 3) {
            return BadColorData;
        }
        for (int i = 0; i < count; ++i) {
            colorTable[i] = Rgb{planes[i], planes[count + i], planes[2 * count + i]};
        }
        colorCount = count;
    } else if (header.colorMode == Grey) {
        // Grey samples are levels, not indices into whatever palette is current.
        for (int i = 0; i < 256; ++i) {
            colorTable[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
        }
        colorCount = 256;
    }
    s.Seek(start, true);
    return Skip(s, length) ? 0 : BadColorData;
}

int PhotoshopReader::ReadLayerInfo() {
    Stream& s = bigEndianStream;
    int32_t infoLength;
    if (!ReadU32(s, &infoLength)) {
        return BadLayerRecord;
    }
    if (infoLength <= 0) {
        return 0;
    }
    int16_t count;
    if (!ReadS16(s, &count)) {
        return BadLayerRecord;
    }
    // A negative count stands for the same number of layers; only its size is used. Widening to
    // int first lets -32,768 turn into 32,768.
    int n = count < 0 ? -int(count) : count;
    // A record takes at least 34 bytes.
    if (n > (s.Size() - s.Tell()) / 34) {
        // That is 16 for the rect, 2 for the channel count, 12 for the blend data and 4 for the
        // extra length. The test keeps the allocation in proportion to the file.
        return BadLayerRecord;
    }
    FreeLayers();
    if (n == 0) {
        return 0;
    }
    layers = new PsdLayer[size_t(n)];
    // Set before the records are read, so that FreeLayers also frees the channel lists of an
    // unfinished pass. layerCount, which Decode tests, follows only at the end.
    layerRecords = n;
    for (int i = 0; i < n; ++i) {
        PsdLayer& layer = layers[i];
        int32_t rect[4];
        int16_t channels;
        for (int32_t& v : rect) {
            if (!ReadU32(s, &v)) {
                return BadLayerRecord;
            }
        }
        if (!ReadS16(s, &channels) || channels < 0 || channels > kMaxLayerChannels) {
            return BadLayerRecord;
        }
        layer.top = rect[0];
        layer.left = rect[1];
        layer.bottom = rect[2];
        layer.right = rect[3];
        // A rect turned inside out or larger than a document can be is taken as empty.
        if (int64_t(layer.bottom) - layer.top < 0 || int64_t(layer.right) - layer.left < 0 ||
            int64_t(layer.bottom) - layer.top > kMaxSide || int64_t(layer.right) - layer.left > kMaxSide) {
            layer.bottom = layer.top;
            layer.right = layer.left;
        }
        layer.channelCount = channels;
        layer.channels = new PsdChannel[size_t(channels) + 1];
        for (int c = 0; c < channels; ++c) {
            int32_t length;
            if (!ReadS16(s, &layer.channels[c].id) || !ReadU32(s, &length) || length < 0) {
                return BadLayerRecord;
            }
            layer.channels[c].length = length;
        }
        uint8_t blend[12];
        int32_t extra;
        if (s.Read(blend, 12) != 12 || !ReadU32(s, &extra) || !Skip(s, extra)) {
            return BadLayerRecord;
        }
        // The first eight bytes are a signature and the blend mode, which is not kept. Opacity
        // follows, then after one more byte the flags, where the bit of value 2 hides the layer.
        layer.opacity = blend[8];
        layer.visible = !(blend[10] & 2);
    }
    // Channel data follows the records, layer after layer, channel after channel.
    int64_t position = s.Tell();
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < layers[i].channelCount; ++c) {
            PsdChannel& channel = layers[i].channels[c];
            // A channel that runs past the end is marked with -1 instead of failing the file;
            // ReadLayer reports it if it needs that channel. The position still advances, in 64
            // bits.
            const bool inside = position + channel.length <= s.Size();
            channel.position = inside ? int32_t(position) : -1;
            position += channel.length;
        }
    }
    layerCount = n;
    return 0;
}

void PhotoshopReader::GetBounds(Rect* out, int index) {
    // Negative indices mean the merged image. Without layers index 0 means it too.
    if (index < 0 || (index == 0 && !layers)) {
        *out = Rect::FromXywh(0, 0, width, height);
    } else if (index < layerRecords) {
        const PsdLayer& l = layers[index];
        // Layers without pixels (groups, adjustments) get a pixel of their own and stay hidden, so that
        // the document's other layers still load.
        // The pixel moves in by one where the rect lies at the end of the range.
        const bool empty = l.Width() <= 0 || l.Height() <= 0;
        const int32_t left = std::min(l.left, INT32_MAX - 1), top = std::min(l.top, INT32_MAX - 1);
        *out = empty ? Rect::FromXywh(left, top, 1, 1) : Rect::FromLtrb(l.left, l.top, l.right, l.bottom);
    } else {
        *out = Rect{};
    }
}

int PhotoshopReader::Width(int index) {
    if (index < 0) {
        return width;
    }
    return index < layerRecords ? layers[index].Width() : 0;
}

int PhotoshopReader::Height(int index) {
    if (index < 0) {
        return height;
    }
    return index < layerRecords ? layers[index].Height() : 0;
}

int PhotoshopReader::Decode(Surface& target, int flags, int index, int) {
    if (target.Depth() != depth || index < -1 || index >= layerCount) {
        return -1;
    }
    bool transparency = (flags & LoadFlag::AlphaMasks) && depth != 8;
    if (!layers) {
        transparency = false;
        index = -1;
    }
    if (index >= 0) {
        const PsdLayer& layer = layers[index];
        target.offset = Point{layer.left, layer.top};
        target.visible = layer.visible && layer.Width() > 0 && layer.Height() > 0;
        return ReadLayer(target, layer, transparency);
    }
    target.offset = Point{0, 0};
    target.visible = true;
    if (!transparency) {
        target.SetDrawMode(DrawMode());
        return ReadMerged(target);
    }
    const int merged = ReadMerged(target);
    if (merged != 0) {
        return merged;
    }
    return ComposeTransparency(target);
}

// Reads the leading code, 0 for raw or 1 for packed rows, and for the latter the byte count of
// each row of each channel. The caller deletes the table, which is null for raw data; after a
// failure there is nothing to delete.
int PhotoshopReader::ReadCompression(int rows, int channels, int* compression, uint16_t** counts) {
    int16_t value;
    if (!ReadS16(bigEndianStream, &value) || (value != 0 && value != 1)) {
        return BadCompression;
    }
    *compression = value;
    *counts = nullptr;
    if (value == 1) {
        const int n = rows * channels;
        auto* table = new uint16_t[size_t(n) + 1];
        for (int i = 0; i < n; ++i) {
            int16_t v;
            if (!ReadS16(bigEndianStream, &v)) {
                delete[] table;
                return -1;
            }
            // Counts above 32,767 arrive negative: -25,536 is 40,000 again after the cast.
            table[i] = uint16_t(v);
        }
        *counts = table;
    }
    return 0;
}

// Reads one plane from the stream's position. Neighbouring samples go stride bytes apart in the
// output and rows rowStep bytes apart, so one call fills a single component of interleaved pixels
// and leaves the others alone.
int PhotoshopReader::ReadPlane(uint8_t* out, int w, int h, int rowStep, int stride, int compression,
                               const uint16_t* counts) {
    Stream& s = bigEndianStream;
    const int bytesPerSample = header.bitsPerChannel / 8;
    const int rowLength = w * bytesPerSample;
    std::vector<uint8_t> row(size_t(rowLength) + 1);
    EntryData packed;
    const uint8_t* in = nullptr;
    if (compression == 1) {
        // The counts are added up and held against the rest of the stream before the packed rows
        // are read in one go.
        int64_t total = 0;
        for (int y = 0; y < h; ++y) {
            total += counts[y];
        }
        if (total > s.Size() - s.Tell() || (total > 0 && !packed.Read(s, int(total)))) {
            return BadCompression;
        }
        in = packed.Data();
    }
    for (int y = 0; y < h; ++y) {
        if (compression == 0) {
            if (s.Read(row.data(), rowLength) != rowLength) {
                return ShortChannel;
            }
        } else {
            // Each row starts where its byte count says, whatever the previous row used.
            const uint8_t* rowIn = in;
            uint8_t* rowOut = row.data();
            PackBitsUnpacker unpacker(&rowIn, in + counts[y], &rowOut, 1);
            if (unpacker.Run(rowLength) != rowLength) {
                return BadCompression;
            }
            in += counts[y];
        }
        uint8_t* o = out + int64_t(y) * rowStep;
        // Of a 16-bit sample only the first byte is kept, the high one in this byte order: 0x80FF
        // becomes 0x80.
        for (int x = 0; x < w; ++x) {
            o[int64_t(x) * stride] = row[size_t(x) * bytesPerSample];
        }
    }
    return 0;
}

int PhotoshopReader::ReadMerged(Surface& target) {
    if (!headerRead) {
        return BadHeader;
    }
    if (target.Width() < width || target.Height() < height) {
        return SurfaceTooSmall;
    }
    SurfaceLock lock(&target);
    if (!lock.HasPixels()) {
        return SurfaceTooSmall;
    }
    if (width == 0 || height == 0) {
        return 0;
    }
    bigEndianStream.Seek(imageDataStart, true);
    int compression;
    uint16_t* counts;
    if (int code = ReadCompression(height, header.channels, &compression, &counts)) {
        return code;
    }
    const int planes = Planes();
    // A file with fewer channels than its colour mode needs is refused before any plane is read.
    int result = planes > header.channels ? BadCompression : 0;
    const bool cmyk = planes == 4;
    uint8_t* workPixels = nullptr;
    std::vector<uint8_t> cmykBuffer;
    if (result == 0 && cmyk) {
        // At the largest sides this is 3,600,000,000 bytes, more than a 32-bit int holds, so the
        // product starts with size_t.
        cmykBuffer.assign(size_t(width) * height * 4, 0);
        workPixels = cmykBuffer.data();
    }
    const int bpp = BytesPerPixel(depth);
    // Planes lie one after another, so each ReadPlane begins where the previous one stopped. The
    // count table covers all of them: with 600 rows plane 2 starts at entry 1,200. Channels past
    // the colour planes are not read.
    for (int p = 0; p < planes && result == 0; ++p) {
        const uint16_t* planeCounts = counts ? counts + int64_t(p) * height : nullptr;
        if (cmyk) {
            result = ReadPlane(workPixels + p, width, height, width * 4, 4, compression, planeCounts);
        } else {
            uint8_t* first = target.Row(0) + PlaneOffset(p, planes, target.Format());
            result = ReadPlane(first, width, height, target.RowStep(), bpp, compression, planeCounts);
        }
    }
    delete[] counts;
    // The conversion needs all four inks of a pixel, so it waits for the last plane. The pad is
    // what remains of a target row after three bytes per pixel.
    if (result == 0 && cmyk) {
        InvertBytes(workPixels, int64_t(width) * height * 4);
        if (!CmykToRgb(workPixels, target.Row(0), target.Format(), width, height,
                       target.RowStep() - 3 * width)) {
            result = NoMemory;
        }
    }
    if (result == 0 && depth == 8) {
        Palette* palette = target.PaletteAttachment();
        if (palette && palette->IdentityFixed()) {
            target.FixIdentityIndices();
        }
    }
    return result;
}

int PhotoshopReader::ReadLayer(Surface& target, const PsdLayer& layer, bool transparency) {
    const int w = layer.Width(), h = layer.Height();
    if (target.Width() < w || target.Height() < h) {
        return SurfaceTooSmall;
    }
    SurfaceLock lock(&target);
    if (!lock.HasPixels()) {
        return SurfaceTooSmall;
    }
    DrawMode mode;
    // Levels have 6 bits: opacity 128 becomes 32. From 252 up the shift would give 63, the full
    // level, so the mode is left without the blend flag.
    if (layer.opacity < 252) {
        mode.flags = DrawModeFlag::Blend;
        mode.level = uint8_t(layer.opacity >> 2);
    }
    target.SetDrawMode(mode);
    if (w == 0 || h == 0) {
        return 0;
    }
    const int planes = Planes();
    const bool cmyk = planes == 4;
    const bool colour = depth == 24 && (target.Format() == Rgb24 || target.Format() == Bgr24);
    std::vector<uint8_t> cmykBuffer(cmyk ? size_t(w) * h * 4 : 0);
    int planesRead = 0;
    int result = 0;
    // Channels may come in any order. Ids from 0 are colour planes and -1 is transparency; the
    // rest are skipped.
    for (int c = 0; c < layer.channelCount && result == 0; ++c) {
        const PsdChannel& channel = layer.channels[c];
        const bool alpha = channel.id == -1 && transparency;
        const bool plane = channel.id >= 0 && channel.id < planes && (colour || depth == 8);
        if (!alpha && !plane) {
            continue;
        }
        if (channel.position < 0) {
            result = ShortChannel;
            break;
        }
        bigEndianStream.Seek(channel.position, true);
        int compression;
        uint16_t* counts;
        if ((result = ReadCompression(h, 1, &compression, &counts)) != 0) {
            break;
        }
        if (alpha) {
            // The mask has the target's size, while the plane fills just the layer's part at its
            // top left.
            auto* mask = new AlphaMask(Rect::FromXywh(0, 0, target.Width(), target.Height()));
            if (mask->surface.HasPixels()) {
                Surface& m = mask->surface;
                result = ReadPlane(m.Row(0), w, h, m.RowStep(), 1, compression, counts);
                for (int y = 0; y < h && result == 0; ++y) {
                    uint8_t* r = m.Row(y);
                    for (int x = 0; x < w; ++x) {
                        // 8-bit samples become 6-bit mask levels, 255 turning into 63.
                        r[x] >>= 2;
                    }
                }
                if (result == 0) {
                    target.SetAlphaMask(mask);
                }
            }
            mask->Release();
            // A second transparency channel is ignored, and the loop may now stop once the colours
            // are complete.
            transparency = false;
        } else if (cmyk) {
            result = ReadPlane(cmykBuffer.data() + channel.id, w, h, w * 4, 4, compression, counts);
            ++planesRead;
        } else {
            const int bpp = BytesPerPixel(depth);
            uint8_t* first =
                target.Row(0) + (depth == 8 ? 0 : PlaneOffset(channel.id, planes, target.Format()));
            result = ReadPlane(first, w, h, target.RowStep(), bpp, compression, counts);
            ++planesRead;
        }
        delete[] counts;
        // Transparency stored after the colour planes is still wanted.
        if (planesRead >= planes && !transparency) {
            break;
        }
    }
    if (result == 0 && cmyk && planesRead >= planes) {
        InvertBytes(cmykBuffer.data(), int64_t(w) * h * 4);
        if (!CmykToRgb(cmykBuffer.data(), target.Row(0), target.Format(), w, h, target.RowStep() - 3 * w)) {
            result = NoMemory;
        }
    }
    return result;
}

// The merged image's transparency: the visible layers' own transparency, laid into a mask of the
// target's size.
int PhotoshopReader::ComposeTransparency(Surface& target) {
    // A mask the target already has is used again; else one of the target's size is made.
    AlphaMask* mask = target.GetAlphaMask();
    if (!mask) {
        mask = new AlphaMask(Rect::FromXywh(0, 0, target.Width(), target.Height()));
    }
    if (!mask->surface.HasPixels()) {
        mask->Release();
        return NoMemory;
    }
    // The layers are drawn onto the pixels alone: the target's own mask is being built.
    target.SetAlphaMask(nullptr);
    // One work surface serves all visible layers, so it takes the largest width and the largest
    // height: 200 by 50 and 80 by 300 need 200 by 300.
    int workWidth = 0, workHeight = 0;
    for (int i = 0; i < layerRecords; ++i) {
        if (layers[i].visible) {
            workWidth = std::max(workWidth, layers[i].Width());
            workHeight = std::max(workHeight, layers[i].Height());
        }
    }
    mask->surface.Clear();
    bool drawn = false;
    if (workWidth > 0 && workHeight > 0) {
        Surface work(Rect::FromXywh(0, 0, workWidth, workHeight), 24, nullptr, SurfaceKind::Memory,
                     target.Format());
        SurfaceLock workLock(&work);
        for (int i = 0; i < layerRecords && workLock.HasPixels(); ++i) {
            const PsdLayer& layer = layers[i];
            if (!layer.visible || layer.opacity == 0 || layer.Width() == 0 || layer.Height() == 0) {
                continue;
            }
            work.ClearDrawMode();
            // Transparency is asked for, so the layer's mask and draw mode end up on the work
            // surface. A failure ends the loop but keeps what was composed so far.
            if (ReadLayer(work, layer, true) != 0) {
                break;
            }
            const Rect from = Rect::FromXywh(0, 0, layer.Width(), layer.Height());
            const Rect to = Rect::FromLtrb(layer.left, layer.top, layer.right, layer.bottom);
            if (!drawn) {
                AlphaMask* layerMask = work.GetAlphaMask();
                // Mask and level are taken before ClearDrawMode resets the surface, because
                // Combine below still needs them.
                const int level = work.Level();
                work.ClearDrawMode();
                work.DrawToSurface(target, from, to);
                if (!layerMask) {
                    // Without a transparency channel the layer covers all it is drawn on.
                    layerMask = OpaqueMask(layer.Width(), layer.Height());
                }
                if (layerMask) {
                    layerMask->Combine(*mask, from, to, level);
                    layerMask->Release();
                }
                drawn = true;
            } else {
                work.DrawToSurface(target, from, to);
            }
        }
    }
    if (!drawn) {
        mask->surface.Clear();
    }
    target.SetAlphaMask(mask);
    mask->Release();
    return 0;
}

// Unpacks up to n bytes and moves both pointers on. Each header byte counts as signed: 2 copies
// the next 3 bytes, -2 repeats the next byte 3 times, and -128 does nothing. A result below n
// means the input ended early.
int PackBitsUnpacker::Run(int n) {
    const uint8_t* in = *input;
    uint8_t* out = *output;
    int written = 0;
    while (written < n && in < inputEnd) {
        const int h = int8_t(*in++);
        if (h >= 0) {
            const int take = std::min({h + 1, n - written, int(inputEnd - in)});
            for (int i = 0; i < take; ++i, out += stride) {
                *out = in[i];
            }
            in += take;
            written += take;
            if (take < h + 1 && written < n) {
                break; // the input ended inside the run
            }
        } else if (h != -128) {
            if (in >= inputEnd) {
                break;
            }
            const int take = std::min(1 - h, n - written);
            const uint8_t v = *in++;
            for (int i = 0; i < take; ++i, out += stride) {
                *out = v;
            }
            written += take;
        }
    }
    *input = in;
    *output = out;
    return written;
}

// Expects samples where 0 means no ink, hence the InvertBytes before each call. Each colour is 255
// less the ink scaled by what black leaves free, less black: ink 100 with black 55 gives 20,000 >>
// 8 = 78 and 255 - 78 - 55 = 122. Formats other than Rgb24 are written blue first. False means
// there was no clamp table.
bool CmykToRgb(const uint8_t* cmyk, uint8_t* rgb, int pixelFormat, int width, int height, int rowPad) {
    LookupTable* clamp = GetClampTable(0, 256, -256, 512);
    if (!clamp) {
        return false;
    }
    const int32_t* c = clamp->base;
    const bool rgbOrder = pixelFormat == Rgb24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
            const int k = cmyk[3];
            const int r = c[255 - ((cmyk[0] * (255 - k)) >> 8) - k];
            const int g = c[255 - ((cmyk[1] * (255 - k)) >> 8) - k];
            const int b = c[255 - ((cmyk[2] * (255 - k)) >> 8) - k];
            rgb[0] = uint8_t(rgbOrder ? r : b);
            rgb[1] = uint8_t(g);
            rgb[2] = uint8_t(rgbOrder ? b : r);
        }
        // Steps from the end of the pixels to the next row: 5 pixels in rows of 16 bytes leave a
        // pad of 1.
        rgb += rowPad;
    }
    clamp->Release();
    return true;
}
