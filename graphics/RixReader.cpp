/*
 * Decodes a layered picture whose stream starts with a table of fixed-size records, one per layer.
 * ReadHeader loads and checks the table and must succeed before Decode draws anything; Decode then
 * takes either one layer or the visible layers composed in table order. Each layer passes through
 * DecodeRecord, which sets its draw mode, reads its pixels and then attaches alpha, mask and
 * palette as the flags ask. Offsets in a record count from the start of the stream and are checked
 * against its size before use. Alpha and mask objects are cached per record, so records naming the
 * same one share a single object.
 */
#include "graphics/RixReader.h"

#include "framework/Stream.h"
#include "graphics/Palette.h"
#include "graphics/PaletteReader.h"

#include <algorithm>

namespace {

// Little-endian and signed: the bytes FE FF give 65534 as an unsigned word and so -2.
int16_t S16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

int32_t S32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift, since moving a set top bit into the sign
    // of an int would not be well defined.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

bool ValidDepth(int depth) {
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// The record's format code, or NoFormat when it does not describe pixels of the record's depth.
PixelFormat DataFormat(int depth, uint16_t code) {
    // Both codes mean that the record leaves the choice open, so the depth alone decides.
    if (code == NoFormat || code == DefaultFormat) {
        return DefaultFormatOf(depth);
    }
    switch (depth) {
    case 8:
        return (code == Indexed8 || code == Alpha8) ? PixelFormat(code) : NoFormat;
    case 15:
        return (code == Rgb555 || code == Rgb555Swapped) ? PixelFormat(code) : NoFormat;
    case 16:
        return (code == Rgb565 || code == Rgb565Swapped) ? PixelFormat(code) : NoFormat;
    case 24:
        return (code == Rgb24 || code == Bgr24) ? PixelFormat(code) : NoFormat;
    case 32:
        // This is a range test, so it relies on the 32-bit codes being numbered consecutively from
        // Xbgr32 to Rgbx32.
        return (code >= Xbgr32 && code <= Rgbx32) ? PixelFormat(code) : NoFormat;
    default:
        return NoFormat;
    }
}

// Container ids are 16 bits: a larger one names no entry rather than the one of its low bits.
bool IsEntryId(int32_t id) {
    return id >= 1 && id <= 0xFFFF;
}

Rect Extend(const Rect& a, const Rect& b) {
    return Rect::FromLtrb(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                          std::max(a.bottom, b.bottom));
}

} // namespace

// Fields are assembled byte by byte because the 32-bit ones start at offset 14, which is not a
// multiple of four, so the record cannot simply be overlaid with a struct. The caller must supply
// kSize bytes.
RixRecord RixRecord::Parse(const uint8_t* b) {
    RixRecord r;
    r.count = S16(b + 0);
    r.width = S16(b + 2);
    r.height = S16(b + 4);
    r.x = S16(b + 6);
    r.y = S16(b + 8);
    r.visible = S16(b + 10);
    r.depth = S16(b + 12);
    r.pixelBytes = S32(b + 14);
    r.pixelOffset = S32(b + 18);
    r.alphaBytes = S32(b + 22);
    r.alphaOffset = S32(b + 26);
    r.maskBytes = S32(b + 30);
    r.maskOffset = S32(b + 34);
    r.paletteBytes = S32(b + 38);
    r.paletteOffset = S32(b + 42);
    r.modeFlags = b[46];
    r.level = b[47];
    r.keyIndex = b[48];
    r.keyColor = Rgb{b[49], b[50], b[51]};
    r.frameCount = S16(b + 52);
    r.format = uint16_t(b[54] | b[55] << 8);
    return r;
}

Rect RixRecord::Bounds() const {
    return Rect::FromLtrb(x, y, x + width, y + Rows());
}

// Returns 0 on success and -1 on failure. The flag and the records are reset first, so after a
// failed read Decode does nothing instead of working from an older table.
int RixReader::ReadHeader() {
    headerRead = false;
    records.clear();
    if (!stream) {
        return -1;
    }
    stream->Seek(0, true);
    uint8_t first[RixRecord::kSize];
    if (stream->Read(first, RixRecord::kSize) != RixRecord::kSize) {
        return -1;
    }
    const int n = S16(first);
    // The whole table must lie in the entry before it is allocated.
    if (n <= 0 || int64_t(n) * RixRecord::kSize > stream->Size()) {
        return -1;
    }
    std::vector<uint8_t> table(size_t(n) * RixRecord::kSize);
    std::copy(first, first + RixRecord::kSize, table.begin());
    // The first record is already in the table, so only the others are read. With a 16-bit count
    // the product stays below two million and fits an int.
    const int rest = (n - 1) * RixRecord::kSize;
    if (rest > 0 && stream->Read(table.data() + RixRecord::kSize, rest) != rest) {
        return -1;
    }
    records.resize(size_t(n));
    unionRect = Rect{};
    bool any = false;
    for (int i = 0; i < n; ++i) {
        records[size_t(i)] = RixRecord::Parse(table.data() + size_t(i) * RixRecord::kSize);
        const Rect r = records[size_t(i)].Bounds();
        // Records without area are left out of the union. The first one with area replaces the
        // starting rect instead of extending it, otherwise the empty rect's own corner would be
        // drawn into the result.
        if (!r.IsEmpty()) {
            unionRect = any ? Extend(unionRect, r) : r;
            any = true;
        }
    }
    // One empty slot per record, indexed like the table. Assigning also drops the masks cached for
    // a table read earlier.
    alphaMasks.assign(size_t(n), RefPtr<AlphaMask>());
    maskImages.assign(size_t(n), RefPtr<MaskImage>());
    const RixRecord& r0 = records[0];
    width = unionRect.right - unionRect.left;
    height = unionRect.bottom - unionRect.top;
    depth = r0.depth;
    layerCount = n;
    // A count of zero or less is read as a single frame.
    frameCount = r0.frameCount > 0 ? r0.frameCount : 1;
    format = DataFormat(r0.depth, r0.format);
    headerRead = true;
    return 0;
}

// Index -2 gives the union of all layers with area, hidden ones included, and -1 that of the
// visible ones only, both in picture coordinates. An index from 0 gives the layer's size placed at
// the origin, and any other index an empty rect.
void RixReader::GetBounds(Rect* out, int index) {
    *out = Rect{};
    if (index == -2) {
        *out = unionRect;
    } else if (index == -1) {
        bool any = false;
        for (const RixRecord& r : records) {
            const Rect b = r.Bounds();
            if (r.visible != 0 && !b.IsEmpty()) {
                *out = any ? Extend(*out, b) : b;
                any = true;
            }
        }
    } else if (index >= 0 && index < int(records.size())) {
        const RixRecord& r = records[size_t(index)];
        *out = Rect::FromXywh(0, 0, r.width, r.Rows());
    }
}

bool RixReader::InEntry(int32_t offset, int32_t bytes) const {
    // The sum is formed in 64 bits, as two large 32-bit values could wrap to a small or negative
    // end and pass the test.
    return offset >= 0 && bytes >= 0 && int64_t(offset) + bytes <= stream->Size();
}

// Returns 0 without touching the target when pixels are not asked for or no header was read, and
// -1 for an index that names no layer.
int RixReader::Decode(Surface& target, int flags, int index, int) {
    if (!(flags & LoadFlag::Pixels) || !headerRead) {
        return 0;
    }
    const int n = int(records.size());
    if (index == -1) {
        // Composed layers are placed in the union of the visible ones, the rect the target was made
        // for; hidden layers, which are not drawn, must not move the others.
        GetBounds(&composeRect, -1);
        target.offset = Point{composeRect.left, composeRect.top};
        // Table order is drawing order, so later layers land on top of earlier ones. The first
        // failure ends the loop and leaves the layers drawn so far in the target.
        for (int i = 0; i < n; ++i) {
            const int result = DecodeRecord(i, target, true, flags);
            if (result != 0) {
                return result;
            }
        }
    } else if (index >= 0 && index < n) {
        // A layer decoded alone fills the target from its corner, and the offset records where it
        // belongs in the picture.
        target.offset = Point{records[size_t(index)].x, records[size_t(index)].y};
        const int result = DecodeRecord(index, target, false, flags);
        if (result != 0) {
            return result;
        }
    } else {
        return -1;
    }
    // Done once, after the last layer has been written, so that the indices of all layers are
    // covered.
    if (target.Depth() == 8) {
        if (Palette* p = target.PaletteAttachment(); p && p->IdentityFixed()) {
            target.FixIdentityIndices();
        }
    }
    return 0;
}

// With compose set, the layer is placed relative to composeRect, which Decode must have filled
// beforehand. Without it, the target itself receives the layer.
int RixReader::DecodeRecord(int i, Surface& target, bool compose, int flags) {
    const RixRecord& r = records[size_t(i)];
    if (r.visible == 0) {
        // A hidden layer decoded alone still becomes a surface: keep it blank and hidden, never drawn
        // with whatever its memory held.
        if (!compose) {
            target.Clear();
            target.visible = false;
        }
        return 0;
    }
    // Rejecting a height of 0 here also keeps ReadLayerPixels from dividing by zero rows.
    if (r.width < 1 || r.height == 0 || !ValidDepth(r.depth) || DataFormat(r.depth, r.format) == NoFormat) {
        return -1;
    }
    const Rect layer = r.Bounds();
    // Pixels are read to the surface's top left corner, so only a first layer that starts at the
    // composed corner can go straight into the target. With that corner at (10, 5), a layer at
    // (12, 5) is decoded into a temporary surface and drawn at (2, 0).
    const bool direct =
        !compose || (i == 0 && layer.top == composeRect.top && layer.left == composeRect.left);
    Surface* temp = nullptr;
    if (!direct) {
        // At the target's depth and format, so that the layer can be drawn into it whatever its data.
        temp = new Surface(Rect::FromXywh(0, 0, r.width, r.Rows()), target.Depth(),
                           target.PaletteAttachment(), target.Kind(), target.Format());
        if (!temp->HasPixels()) {
            delete temp;
            return -1;
        }
    }
    Surface& surface = temp ? *temp : target;
    DrawMode mode;
    // A level of 63 or more needs no blending, so the flag is then left off even though the record
    // asks for it.
    if ((r.modeFlags & 4) && r.level < 63) {
        mode.flags |= DrawModeFlag::Blend;
        mode.level = r.level;
    }
    if (r.modeFlags & 1) {
        mode.flags |= DrawModeFlag::KeyIndex;
        mode.keyIndex = r.keyIndex;
    }
    if (r.modeFlags & 2) {
        mode.flags |= DrawModeFlag::KeyColor;
        mode.keyColor = r.keyColor;
    }
    surface.SetDrawMode(mode);
    surface.visible = true;
    // A failure skips the attachments and the drawing but still reaches the delete below. The
    // attachments come before the draw because the draw makes use of them.
    int result = ReadLayerPixels(r, surface);
    if (result == 0) {
        if (flags & LoadFlag::AlphaMasks) {
            AttachAlpha(i, surface);
        }
        if (flags & LoadFlag::MaskImages) {
            AttachMaskImage(i, surface);
        }
        if (flags & LoadFlag::Palettes) {
            AttachPalette(r, surface);
        }
        if (temp) {
            const Rect to = Rect::FromLtrb(layer.left - composeRect.left, layer.top - composeRect.top,
                                           layer.right - composeRect.left, layer.bottom - composeRect.top);
            // The draw lays the layer's alpha over the target's alpha map as well.
            temp->DrawToSurface(target, Rect::FromXywh(0, 0, r.width, r.Rows()), to);
        }
    }
    delete temp;
    return result;
}

// Needs a row count above zero, which DecodeRecord has checked. A negative height is passed on as
// the bottom-up flag.
int RixReader::ReadLayerPixels(const RixRecord& r, Surface& surface) {
    const int rows = r.Rows();
    // The row length is derived from the byte count, so rows may carry padding: 80 bytes over 10
    // rows give 8 per row, enough for 5 pixels of 8 bits.
    const int rowBytes = r.pixelBytes > 0 ? r.pixelBytes / rows : 0;
    // Rows must hold the whole width, and every row must lie in the entry.
    const int64_t minimum = (int64_t(r.width) * (r.depth == 15 ? 16 : r.depth) + 7) / 8;
    if (rowBytes < minimum || !InEntry(r.pixelOffset, r.pixelBytes)) {
        return -1;
    }
    stream->Seek(r.pixelOffset, true);
    const int read = surface.ReadPixels(*stream, r.width, rows, rowBytes, r.depth,
                                        DataFormat(r.depth, r.format), r.height < 0);
    return read > 0 ? 0 : -1;
}

// Zero bytes turn the offset field into an entry id; otherwise the map lies in this stream. A map
// that cannot be loaded is left off without failing the layer.
void RixReader::AttachAlpha(int i, Surface& surface) {
    const RixRecord& r = records[size_t(i)];
    const bool byId = r.alphaBytes == 0 && IsEntryId(r.alphaOffset);
    const bool embedded = r.alphaBytes >= 1 && r.alphaOffset >= 1;
    if (!byId && !embedded) {
        return;
    }
    // Earlier records are searched for the same size and offset, so that a map used by several
    // layers is loaded once and shared.
    for (int j = 0; j < i; ++j) {
        const RixRecord& e = records[size_t(j)];
        if (alphaMasks[size_t(j)] && e.alphaBytes == r.alphaBytes && e.alphaOffset == r.alphaOffset) {
            alphaMasks[size_t(i)] = alphaMasks[size_t(j)];
            break;
        }
    }
    if (!alphaMasks[size_t(i)]) {
        if (byId) {
            alphaMasks[size_t(i)].Reset(new AlphaMask(r.alphaOffset));
        } else {
            RefPtr<AlphaMask> mask(new AlphaMask(Rect::FromXywh(0, 0, r.width, r.Rows())));
            const int64_t size = int64_t(mask->surface.RowBytes()) * mask->surface.Height();
            // The stored size must match the new map's rows exactly, since the values are read
            // into it as one block.
            if (size != r.alphaBytes || !InEntry(r.alphaOffset, r.alphaBytes) || !mask->HasSurface()) {
                return;
            }
            stream->Seek(r.alphaOffset, true);
            if (!mask->ReadValues(*stream, r.alphaBytes)) {
                return;
            }
            // The slot is filled only after a complete read, so a half-read map is never shared
            // with later records.
            alphaMasks[size_t(i)] = mask;
        }
    }
    AlphaMask* mask = alphaMasks[size_t(i)].Get();
    // A mask of another size would be read outside its rows.
    if (mask->HasSurface() && mask->surface.Width() == r.width && mask->surface.Height() == r.Rows()) {
        surface.SetAlphaMask(mask);
    }
}

void RixReader::AttachMaskImage(int i, Surface& surface) {
    const RixRecord& r = records[size_t(i)];
    const bool byId = r.maskBytes == 0 && IsEntryId(r.maskOffset);
    const bool embedded = r.maskBytes > 0 && r.maskOffset > 0;
    if (!byId && !embedded) {
        return;
    }
    // The pair of size and offset identifies a mask, just as it does for alpha maps.
    for (int j = 0; j < i; ++j) {
        const RixRecord& e = records[size_t(j)];
        if (maskImages[size_t(j)] && e.maskBytes == r.maskBytes && e.maskOffset == r.maskOffset) {
            maskImages[size_t(i)] = maskImages[size_t(j)];
            break;
        }
    }
    if (!maskImages[size_t(i)] && byId) {
        maskImages[size_t(i)].Reset(new MaskImage(r.maskOffset));
    }
    if (maskImages[size_t(i)]) {
        surface.SetMaskImage(maskImages[size_t(i)].Get());
    }
}

// A missing or unreadable palette leaves the surface with the one it has, and the layer still
// counts as decoded.
void RixReader::AttachPalette(const RixRecord& r, Surface& surface) {
    if (r.paletteBytes <= 0 || r.paletteOffset <= 0 || r.paletteOffset >= stream->Size()) {
        return;
    }
    // The offset counts from the entry's start, like every other offset of the record.
    Stream window(*stream);
    window.SetStart(stream->Start() + r.paletteOffset);
    // The window ends with the entry at the latest: at offset 900 of a 1000-byte entry, a stated
    // size of 200 is cut to 100.
    window.SetLength(std::min(r.paletteBytes, stream->Size() - r.paletteOffset));
    window.Seek(0, true);
    RcxPaletteReader reader(&window);
    PaletteRef palette(new Palette());
    if (reader.Load(*palette, PaletteFlag::Entries | PaletteFlag::InverseTable | PaletteFlag::LevelTable) ==
            0 &&
        palette->Count() > 0) {
        palette->BuildHandle();
        surface.SetPalette(palette.Get(), false);
    }
}
