/*
 * Decodes a baseline JPEG, read whole into memory, onto a surface of 8, 15, 16, 24 or 32 bits.
 * ReadHeader walks the segments, fills the quantization and Huffman tables and leaves the cursor
 * at the entropy-coded data. Decode then works through one row of MCUs at a time: DecodeBlock
 * turns bits into clamped samples in the planes, GatherRow assembles them into image rows and
 * OutputRow converts these to the target's format. The cursor, bit buffer and DC predictors are
 * members that run on from block to block, and Decode does not rewind them, so ReadHeader must
 * come before each Decode.
 */
#include "imagefiles/JpegReader.h"

#include "framework/Memory.h"
#include "framework/Stream.h"
#include "graphics/ColorConverter.h"
#include "graphics/Dither.h"
#include "graphics/Palette.h"
#include "imagefiles/JpegKernels.h"
#include "movie/VlcTable.h"
#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// These are the second bytes of markers, the first being 0xFF.
enum Marker : int {
    Sof0 = 0xC0,
    Dht = 0xC4,
    Jpg = 0xC8,
    Dac = 0xCC,
    Rst0 = 0xD0,
    Rst7 = 0xD7,
    Soi = 0xD8,
    Eoi = 0xD9,
    Sos = 0xDA,
    Dqt = 0xDB,
};

// Natural (row-major) position of each zigzag index.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Big-endian, as JPEG stores its 16-bit fields: bytes 0x01 0x40 give 320. The caller checks that
// both bytes exist.
int U16(const uint8_t* p) {
    return p[0] << 8 | p[1];
}

int Clamp255(int v) {
    return std::min(std::max(v, 0), 255);
}

} // namespace

// Colour helpers for one Decode call. Those the target depth does not need stay null, and the
// destructor gives the others back on whichever return path is taken.
struct JpegReader::Output {
    Palette* palette = nullptr;
    ColorConverter* converter = nullptr;
    CubeDiffusion* cubeDiffusion = nullptr;
    PaletteDither* paletteDither = nullptr;
    ~Output() {
        // The dithers go first because they were built from the converter and palette released
        // after them.
        delete cubeDiffusion;
        delete paletteDither;
        if (converter) {
            converter->Release();
        }
        if (palette) {
            palette->Release();
        }
    }
};

// The four slots get empty tables at once, so a stream that defines no Huffman table still leaves
// DecodeBlock a valid object to search.
JpegReader::JpegReader(Stream* stream)
    : ImageReader(stream), kernels(&JpegKernelsFor(platform::DetectCpuFeatures())) {
    for (VlcTable*& t : tables) {
        t = new VlcTable();
    }
}

JpegReader::~JpegReader() {
    for (VlcTable* t : tables) {
        delete t;
    }
    for (float* p : planes) {
        FreeMemory(p);
    }
    FreeMemory(chromaRows[0]);
    FreeMemory(chromaRows[1]);
    FreeMemory(rowY);
    FreeMemory(rowCb);
    FreeMemory(rowCr);
    FreeMemory(rowRgb);
}

// Returns -1 only when the data cannot be read. A stream without a usable frame and scan returns 0
// and is told apart by a width and height of 0.
int JpegReader::ReadHeader() {
    stream->Seek(0, true);
    if (!data.Read(*stream, stream->Size(), 1)) {
        return -1;
    }
    stream->Seek(0, true);
    width = height = 0;
    componentCount = scanComponents = 0;
    unsupportedFrame = false;
    std::memset(predictors, 0, sizeof predictors);
    const uint8_t* d = data.Data();
    const int size = data.Size();
    int at = 0;
    // Without a scan the cursor starts at the end, so there is nothing to decode.
    int scanStart = size;
    while (at + 1 < size) {
        const int marker = d[at + 1];
        // Fill bytes, stuffed zeros and markers that carry no length are stepped over one byte at
        // a time. For FF D8 FF DB the walk passes offsets 0 and 1 and stops at 2, on Dqt.
        if (d[at] != 0xFF || marker == 0xFF || marker == 0x00 || marker == Soi ||
            (marker >= Rst0 && marker <= Rst7) || marker == 0x01) {
            ++at;
            continue;
        }
        if (marker == Eoi) {
            break;
        }
        if (at + 4 > size) {
            break;
        }
        // The stored length counts its own two bytes: 67 means 65 bytes of payload, and the next
        // marker is sought 69 bytes on.
        const int n = U16(d + at + 2) - 2;
        // Every segment is skipped by its length, so nothing inside one is taken for a marker.
        if (n < 0 || at + 4 + n > size) {
            break;
        }
        const bool stop = HandleMarker(marker, d + at + 4, n);
        at += 4 + n;
        if (stop) {
            scanStart = at;
            break;
        }
    }
    if (!scanComponents || unsupportedFrame) {
        width = height = 0;
    }
    // The cursor points into the buffer owned by data, which must stay unchanged until decoding is
    // over.
    cursor = d + scanStart;
    end = d + size;
    bitBuffer = 0;
    bitCount = realBits = 0;
    markerPending = exhausted = false;
    return 0;
}

// Takes one segment's payload of n bytes and returns true only for Sos, after which entropy-coded
// data follows instead of segments. A frame or scan that cannot be decoded is recorded in
// unsupportedFrame, and the walk goes on unless the segment was Sos.
bool JpegReader::HandleMarker(int marker, const uint8_t* s, int n) {
    switch (marker) {
    case Sof0: {
        if (n < 6) {
            unsupportedFrame = true;
            return false;
        }
        precision = s[0];
        height = U16(s + 1);
        width = U16(s + 3);
        const int nf = s[5];
        // Six fixed bytes are followed by three per component, so three components need 15.
        if (precision != 8 || nf == 0 || nf > kMaxComponents || n < 6 + 3 * nf) {
            unsupportedFrame = true;
            return false;
        }
        componentCount = int16_t(nf);
        for (int i = 0; i < nf; ++i) {
            Component& c = components[i];
            c.id = s[6 + 3 * i];
            // The horizontal factor is the high half and the vertical one the low half: 0x22 is
            // 2x2.
            c.h = s[7 + 3 * i] >> 4;
            c.v = s[7 + 3 * i] & 15;
            c.quantTable = s[8 + 3 * i];
            // Ids past 3 belong to other colour spaces: 'R', 'G', 'B' marks samples stored untransformed.
            if (c.id > kMaxComponentId) {
                unsupportedFrame = true;
            }
        }
        return false;
    }
    case Dht: {
        int at = 0;
        // A segment may hold several tables, each a class and id byte, 16 counts and then the
        // symbols. A table that is not kept still advances by its full size, so the next one is
        // found.
        while (at + 17 <= n) {
            const int tableClass = s[at] >> 4, id = s[at] & 15;
            int total = 0;
            for (int i = 0; i < 16; ++i) {
                total += s[at + 1 + i];
            }
            if (at + 17 + total > n) {
                break;
            }
            if (tableClass <= 1 && id <= 1 && total <= 256) {
                BuildTable(tableClass, id, s + at + 1, s + at + 17);
            }
            at += 17 + total;
        }
        return false;
    }
    case Dqt: {
        int at = 0;
        while (at < n) {
            const int p = s[at] >> 4, id = s[at] & 15;
            // Tables of 16-bit entries take 128 bytes; they are skipped by that size and not
            // stored.
            const int bytes = p == 0 ? 64 : 128;
            if (at + 1 + bytes > n) {
                break;
            }
            if (p == 0 && id <= 2) {
                for (int i = 0; i < 64; ++i) {
                    // Entries arrive in zigzag order and are stored in natural order, which is how
                    // DecodeBlock indexes them.
                    quantTables[id][kZigzag[i]] = s[at + 1 + i];
                }
                quantDefined[id] = true;
            }
            at += 1 + bytes;
        }
        return false;
    }
    case Sos: {
        const int ns = n >= 1 ? s[0] : 0;
        // A scan that comes before its frame fails here too, since componentCount is still 0.
        if (ns == 0 || ns > componentCount || n < 1 + 2 * ns) {
            unsupportedFrame = true;
            return true;
        }
        // The scan's pairs go to the frame's components in frame order.
        for (int i = 0; i < ns; ++i) {
            // The high half of the byte selects the DC table and the low half the AC table. The id
            // byte ahead of it is not consulted.
            components[i].dcTable = s[2 + 2 * i] >> 4;
            components[i].acTable = s[2 + 2 * i] & 15;
        }
        scanComponents = int16_t(ns);
        return true;
    }
    default:
        // Other frame types (extended, progressive, lossless, arithmetic) are not decoded.
        if (marker > Sof0 && marker <= 0xCF && marker != Dht && marker != Jpg && marker != Dac) {
            unsupportedFrame = true;
        }
        return false;
    }
}

// Assigns canonical codes: consecutive values within a length, and a doubling when the length
// grows. Counts 0, 1, 5 give 00 for the first symbol and then 010 to 110. Each code goes into the
// trie, short ones also into the fast table, and AC codes whose extra bits fit into the combined
// table. DC tables use slots 0 and 1, AC tables 2 and 3.
void JpegReader::BuildTable(int tableClass, int id, const uint8_t* counts, const uint8_t* symbols) {
    VlcTable*& table = tables[tableClass * 2 + id];
    delete table;
    table = new VlcTable();
    uint16_t* fast = fastTables[tableClass * 2 + id];
    std::fill(fast, fast + (1 << kFastBits), uint16_t(0));
    CombinedEntry* combined = tableClass == 1 ? combinedTables[id] : nullptr;
    if (combined) {
        std::fill(combined, combined + (1 << kCombinedBits), CombinedEntry{});
    }
    uint32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i, ++k, ++code) {
            // A count table that overflows its lengths yields codes that are refused here, and the
            // lookup tables take only what the trie took.
            if (!table->AddCode(code, length, symbols[k])) {
                continue;
            }
            if (length <= kFastBits) {
                // A short code owns every index that begins with it; one two bits shorter than
                // kFastBits fills 4 entries. An entry packs the length above the symbol, and as
                // lengths start at 1, zero can mark an empty entry.
                const uint32_t first = code << (kFastBits - length);
                std::fill(fast + first, fast + first + (1u << (kFastBits - length)),
                          uint16_t(length << 8 | symbols[k]));
            }
            const int size = symbols[k] & 15;
            // Symbols without extra bits, such as end of block and the run of 16 zeros, are left
            // out, so their entries keep bits at 0 and DecodeBlock handles them on the slow path.
            if (combined && size > 0 && length + size <= kCombinedBits) {
                const int spare = kCombinedBits - length - size;
                const uint32_t first = code << (kCombinedBits - length);
                for (uint32_t w = first; w < first + (1u << (kCombinedBits - length)); ++w) {
                    const int extra = int(w >> spare) & ((1 << size) - 1);
                    // Same sign rule as Receive, worked out in advance: with size 3, extra bits
                    // 010 give 2 - 8 + 1 = -5 and 101 give 5.
                    const int value = extra < (1 << (size - 1)) ? extra - (1 << size) + 1 : extra;
                    combined[w] =
                        CombinedEntry{int16_t(value), uint8_t(symbols[k] >> 4), uint8_t(length + size)};
                }
            }
        }
        code <<= 1;
    }
}

// Finds the slot of a table so that its lookup arrays can be used with it. A table that is not in
// a slot gives -1, and DecodeBlock then relies on the trie.
int JpegReader::TableIndex(const VlcTable* table) const {
    for (int i = 0; i < 4; ++i) {
        if (tables[i] == table) {
            return i;
        }
    }
    return -1;
}

// ---- entropy-coded data ----

void JpegReader::Fill() {
    // The next bit to read is the top bit of bitBuffer. Filling stops with 57 to 64 bits, made up
    // with zero bytes once a marker or the end is reached. bitCount includes that padding, while
    // realBits counts only bits that came from the data.
    while (bitCount <= 56) {
        uint32_t byte = 0;
        bool real = false;
        if (!markerPending && cursor < end) {
            if (cursor[0] != 0xFF) {
                byte = *cursor++;
                real = true;
            } else if (cursor + 1 < end && cursor[1] == 0x00) {
                // A 0xFF data byte is followed by a stuffed zero, and both are consumed for one
                // byte of data.
                byte = 0xFF;
                cursor += 2;
                real = true;
            } else if (cursor + 1 < end) {
                // The cursor stays on the marker, and no more data is taken until Interrupt moves
                // past it.
                markerPending = true;
            } else {
                cursor = end;
            }
        }
        bitBuffer |= uint64_t(byte) << (56 - bitCount);
        bitCount += 8;
        if (real) {
            // Padding comes only after the last real byte until the buffer is emptied, so the real
            // bits are the leading ones.
            realBits = bitCount;
        }
    }
}

// A marker met while bits were needed: it is passed over and the block starts again after it.
void JpegReader::Interrupt() {
    if (markerPending) {
        // A marker may be preceded by extra 0xFF bytes; the run is skipped and then the marker's
        // code byte.
        while (cursor < end && *cursor == 0xFF) {
            ++cursor;
        }
        if (cursor < end) {
            ++cursor;
        }
        markerPending = false;
    }
    // Bits left over from before the marker are dropped, and DC prediction starts from 0 again, as
    // after a restart marker.
    bitBuffer = 0;
    bitCount = realBits = 0;
    std::memset(predictors, 0, sizeof predictors);
    markerSeen = true;
}

// A code missing from its table drops the bits of the current byte; with none left the data is done.
void JpegReader::InvalidCode() {
    std::memset(predictors, 0, sizeof predictors);
    markerSeen = true;
    if (realBits == 0) {
        if (markerPending) {
            Interrupt();
        } else {
            exhausted = true;
        }
        return;
    }
    // Data enters in whole bytes, so realBits % 8 is what remains of the current one. With 13 bits
    // left 5 are dropped; with 16 a whole byte goes, so that a retry makes progress.
    const int drop = realBits % 8 ? realBits % 8 : 8;
    bitBuffer <<= drop;
    bitCount -= drop;
    realBits -= drop;
}

// Returns the next n bits, first bit highest. If a marker cuts them short the result is 0 and
// markerSeen is set, so callers must test that flag before using the value. Past the end of the
// data the missing bits read as zeros.
inline uint32_t JpegReader::GetBits(int n) {
    // Shifting a 64-bit value by 64 is undefined, so zero bits are answered early.
    if (n == 0) {
        return 0;
    }
    if (bitCount < n) {
        Fill();
    }
    if (n > realBits && markerPending) {
        Interrupt();
        return 0;
    }
    const uint32_t v = uint32_t(bitBuffer >> (64 - n));
    bitBuffer <<= n;
    bitCount -= n;
    realBits = std::max(0, realBits - n);
    return v;
}

// Returns a symbol of 0 to 255, or -1 with markerSeen set when a marker or an unknown code got in
// the way. The fast table is tried first, and the trie handles long codes and those near the end
// of the real bits.
inline int JpegReader::DecodeSymbol(const VlcTable* table, const uint16_t* fast) {
    if (bitCount < 32) {
        Fill();
    }
    const int hit = fast[bitBuffer >> (64 - kFastBits)];
    if (hit != 0 && (hit >> 8) <= realBits) {
        const int length = hit >> 8;
        bitBuffer <<= length;
        bitCount -= length;
        realBits -= length;
        return hit & 0xFF;
    }
    const VlcTable::Entry* entry = table->Lookup(uint32_t(bitBuffer >> 32));
    if (!entry) {
        InvalidCode();
        return -1;
    }
    const int length = entry->length;
    if (length > realBits) {
        if (markerPending) {
            Interrupt();
            return -1;
        }
        // The code ran into the zero padding with no marker waiting. Its symbol is still returned,
        // but the data is noted as used up.
        exhausted = cursor >= end;
    }
    bitBuffer <<= length;
    bitCount -= length;
    realBits = std::max(0, realBits - length);
    return entry->value;
}

// Reads s extra bits as a signed value: a leading 0 bit means negative. With s = 3 the range is
// -7..-4 and 4..7.
inline int JpegReader::Receive(int s) {
    if (s == 0) {
        return 0;
    }
    const int v = int(GetBits(s));
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}

void JpegReader::DecodeBlock(const VlcTable* dc, const VlcTable* ac, const int32_t* quant, float* block,
                             int k) {
    // An all-zero fast table has no hits, so each lookup falls through to the trie.
    static const uint16_t kNone[1 << kFastBits]{};
    const int dcIndex = TableIndex(dc), acIndex = TableIndex(ac);
    const uint16_t* dcFast = dcIndex >= 0 ? fastTables[dcIndex] : kNone;
    const uint16_t* acFast = acIndex >= 0 ? fastTables[acIndex] : kNone;
    const CombinedEntry* combined = acIndex >= 2 ? combinedTables[acIndex - 2] : nullptr;
    // The last zigzag position written, so that only the terms set are cleared again.
    int last = 0;
    // Decides between the full transform and a flat fill from the DC term.
    bool acSeen = false;
    auto clear = [&] {
        for (int t = 0; t <= last; ++t) {
            coefficients[kZigzag[t]] = 0;
        }
        last = 0;
    };
    // Each pass tries the block from its DC term. A marker or bad code starts it again, and the
    // loop ends when the block is complete or the data has run out.
    for (;;) {
        markerSeen = false;
        acSeen = false;
        clear();
        const int s = DecodeSymbol(dc, dcFast);
        // A failed symbol is -1 and must not reach Receive. The limit of 16 bounds the bit count
        // when a table holds larger symbols.
        const int diff = markerSeen ? 0 : Receive(std::min(s, 16));
        if (markerSeen) {
            // The coefficients are still zero here, so luma comes out as 128 and chroma as 0.
            if (exhausted) {
                break;
            }
            continue;
        }
        // The DC term is coded as a difference from the previous block of the same component:
        // predictor 50 and difference -3 give 47. The sum is kept to 16 bits.
        const int16_t value = int16_t(predictors[k] + diff);
        predictors[k] = value;
        coefficients[0] = value * quant[0];
        for (int t = 1; t < 64; ++t) {
            if (combined) {
                if (bitCount < 32) {
                    Fill();
                }
                // One lookup yields the run, the value and the length of code and extra bits
                // together.
                const CombinedEntry& step = combined[bitBuffer >> (64 - kCombinedBits)];
                // Only real bits: what is left to a marker or the end takes the slow path.
                if (step.bits != 0 && step.bits <= realBits) {
                    bitBuffer <<= step.bits;
                    bitCount -= step.bits;
                    realBits -= step.bits;
                    t += step.run;
                    // A run that leads past position 63 stores nothing and ends the loop.
                    if (t < 64) {
                        coefficients[kZigzag[t]] = step.value * quant[kZigzag[t]];
                        last = t;
                        acSeen = true;
                    }
                    continue;
                }
            }
            const int symbol = DecodeSymbol(ac, acFast);
            if (markerSeen || symbol == 0x00) {
                break;
            }
            // Sixteen zeros: 15 are added here and the loop's own step adds the last.
            if (symbol == 0xF0) {
                t += 15;
                continue;
            }
            // The high half counts the zeros to skip: symbol 0x21 at t = 1 stores its value at
            // position 3.
            t += symbol >> 4;
            const int v = Receive(symbol & 15);
            if (markerSeen) {
                break;
            }
            if (t < 64) {
                coefficients[kZigzag[t]] = v * quant[kZigzag[t]];
                last = t;
                acSeen = true;
            }
        }
        // When the data is exhausted, the terms read so far are kept and transformed.
        if (!markerSeen || exhausted) {
            break;
        }
    }
    markerSeen = false;
    // Most of the transform can be skipped for a flat block: a DC term of 80 gives 10 in all 64
    // places, which is 138 for luma after the shift.
    if (acSeen) {
        kernels->idct(coefficients, block);
    } else {
        // The transform of a lone DC term, as the butterflies compute it.
        std::fill(block, block + 64, float(coefficients[0]) * 0.125f);
    }
    // coefficients has to be zero between calls, because the next call starts with last = 0 and
    // would clear just the first term.
    clear();
    // Luma to 0..255, chroma centred on 0.
    if (k == 0) {
        kernels->shiftAndClamp(block, 128.0f, 0.0f, 255.0f);
    } else {
        kernels->shiftAndClamp(block, 0.0f, -128.0f, 127.0f);
    }
}

// Uses the scalar transform whichever kernels the reader has picked.
void JpegReader::Idct(const int32_t* coefficients, float* out) {
    JpegScalarKernels().idct(coefficients, out);
}

// ---- output ----

bool JpegReader::CheckFrame() const {
    // Components must all come in the one scan, because Decode reads the blocks of an MCU
    // interleaved.
    if (width <= 0 || height <= 0 || unsupportedFrame || (componentCount != 1 && componentCount != 3) ||
        scanComponents != componentCount) {
        return false;
    }
    for (int i = 0; i < componentCount; ++i) {
        const Component& c = components[i];
        // Limits the ids to the slots that exist before Decode uses them as indexes; the range
        // test must precede the look into quantDefined.
        if (c.quantTable > 2 || !quantDefined[c.quantTable] || c.dcTable > 1 || c.acTable > 1) {
            return false;
        }
        // Chroma is sampled once per MCU.
        if (i > 0 && (c.h != 1 || c.v != 1)) {
            return false;
        }
    }
    const Component& luma = components[0];
    return componentCount == 1 || (luma.h == 1 && luma.v == 1) || (luma.h == 2 && luma.v == 2);
}

// The samples of image row `r` of the current MCU row, which the blocks hold clamped. Chroma of 2x2
// MCUs is smoothed with the previous row's sample to the left.
void JpegReader::GatherRow(int r) {
    const bool twoByTwo = mcuWidth == 16;
    const bool colour = componentCount == 3;
    // Rounded up, so a width of 20 with 16-wide MCUs gives 2.
    const int mcus = (width + mcuWidth - 1) / mcuWidth;
    // Each MCU's row is one (1x1) or two (2x2) runs of 8 luma samples and one run of chroma samples.
    const int lumaRow = twoByTwo ? ((r >> 3) & 1) * 128 + (r & 7) * 8 : r * 8;
    // For r = 10 in a 2x2 MCU, luma starts at 128 + 16 = 144, row 2 of the third block, and chroma
    // at 40, row 5 of its single block.
    const int chromaRow = (twoByTwo ? r >> 1 : r) * 8;
    // Smoothed chroma is gathered into this row's raw buffers first, which the next row reads.
    float* cbRow = colour && twoByTwo ? chromaRows[0] + (imageRow & 1) * width : rowCb;
    // The parity of imageRow picks one of two row buffers, so the previous row's raw chroma
    // survives in the other.
    float* crRow = colour && twoByTwo ? chromaRows[1] + (imageRow & 1) * width : rowCr;
    for (int j = 0; j < mcus; ++j) {
        const int x0 = j * mcuWidth;
        // The last MCU may reach past the right edge: at width 20 the second one supplies 4
        // pixels.
        const int count = std::min<int>(mcuWidth, width - x0);
        const float* luma = planes[0] + j * mcuWidth * mcuHeight + lumaRow;
        float* y = rowY + x0;
        if (count == mcuWidth) {
            // Whole MCUs: runs of eight.
            for (int b = 0; b < mcuWidth / 8; ++b) {
                std::memcpy(y + b * 8, luma + b * 64, 8 * sizeof(float));
            }
        } else {
            for (int xm = 0; xm < count; ++xm) {
                // Horizontally adjacent blocks lie 64 samples apart, so pixel 8 comes from the
                // start of the next block.
                y[xm] = luma[(xm >> 3) * 64 + (xm & 7)];
            }
        }
        if (!colour) {
            continue;
        }
        const float* cbIn = planes[1] + j * 64 + chromaRow;
        const float* crIn = planes[2] + j * 64 + chromaRow;
        float* cb = cbRow + x0;
        float* cr = crRow + x0;
        if (count == mcuWidth && !twoByTwo) {
            std::memcpy(cb, cbIn, 8 * sizeof(float));
            std::memcpy(cr, crIn, 8 * sizeof(float));
        } else if (count == mcuWidth) {
            // Each chroma sample covers two pixels across; the row index halved above makes it
            // cover two rows as well.
            for (int k = 0; k < 8; ++k) {
                cb[2 * k] = cb[2 * k + 1] = cbIn[k];
                cr[2 * k] = cr[2 * k + 1] = crIn[k];
            }
        } else {
            const int shift = twoByTwo ? 1 : 0;
            for (int xm = 0; xm < count; ++xm) {
                cb[xm] = cbIn[xm >> shift];
                cr[xm] = crIn[xm >> shift];
            }
        }
    }
    if (!colour || !twoByTwo) {
        return;
    }
    const float* cbAbove = chromaRows[0] + ((imageRow - 1) & 1) * width;
    const float* crAbove = chromaRows[1] + ((imageRow - 1) & 1) * width;
    // Column 0 has no left neighbour and is copied, and so is the whole first row, which has none
    // above it.
    if (imageRow > 0) {
        rowCb[0] = cbRow[0];
        rowCr[0] = crRow[0];
        kernels->smoothDiagonal(rowCb, cbRow, cbAbove, width);
        kernels->smoothDiagonal(rowCr, crRow, crAbove, width);
    } else {
        std::copy(cbRow, cbRow + width, rowCb);
        std::copy(crRow, crRow + width, rowCr);
    }
}

// Writes the given number of image rows from the current MCU row. imageRow counts on across calls,
// even past a row the target does not supply, and pixels beyond the narrower of image and target
// are dropped.
void JpegReader::OutputRow(Output& out, Surface& target, int firstRow, int rows) {
    const int mcus = (width + mcuWidth - 1) / mcuWidth;
    const int targetDepth = target.Depth();
    const int columns = std::min(width, target.Width());
    for (int r = 0; r < rows; ++r, ++imageRow) {
        uint8_t* row = target.Row(firstRow + r);
        if (!row) {
            continue;
        }
        GatherRow(r);
        if (targetDepth == 8) {
            // Error diffusion happens in YCbCr, so the members named red, green and blue carry the
            // errors of Y, Cb and Cr.
            CubeDiffusion& cube = *out.cubeDiffusion;
            cube.SelectRow(firstRow + r);
            for (int x = 0; x < columns; ++x) {
                const int yi = Clamp255(cube.red.TakeError(int(rowY[x])));
                const int cbi = Clamp255(cube.green.TakeError(int(rowCb[x] + 128.0f)));
                const int cri = Clamp255(cube.blue.TakeError(int(rowCr[x] + 128.0f)));
                // The clamped samples form a 16-bit index of 5 bits Cb, 5 bits Cr and 6 bits Y:
                // 128, 128 and 130 give 33824.
                const uint8_t index = cube.paletteTable[(cbi >> 3) << 11 | (cri >> 3) << 6 | (yi >> 2)];
                const uint8_t* stored = cube.paletteYCbCr + index * 3;
                // What the chosen palette entry misses in each channel is passed on to later
                // pixels.
                cube.red.Diffuse(yi - stored[0]);
                cube.green.Diffuse(cbi - stored[1]);
                cube.blue.Diffuse(cri - stored[2]);
                row[x] = index;
            }
            continue;
        }
        // Clamping before the truncation gives what truncating and then clamping gives.
        if (targetDepth == 24) {
            kernels->yccToRgb(rowY, rowCb, rowCr, row, columns, true);
            continue;
        }
        if (targetDepth == 15 || targetDepth == 16) {
            const int32_t* level5 = out.paletteDither->level5->base;
            const int32_t* level6 = out.paletteDither->level6->base;
            // The matrix is 4 by 4. MCU heights are multiples of 4, so using r instead of the
            // image row keeps the pattern continuous.
            const int* dither = theOrderedDither + (r & 3) * 4;
            // The columns of the matrix run backwards from each block row's end: the end of a whole
            // MCU is a multiple of 4, that of the last one the image's width.
            const int lastStart = std::min(columns, mcuWidth * (mcus - 1));
            const bool sixteen = targetDepth == 16;
            // At width 20 with 16-wide MCUs the calls cover 0..16 and 16..20. When a narrow target
            // ends before the last MCU, the second range is empty.
            kernels->yccToDithered(rowY, rowCb, rowCr, row, 0, lastStart, 0, dither, level5, level6, sixteen);
            kernels->yccToDithered(rowY, rowCb, rowCr, row, lastStart, columns, width, dither, level5, level6,
                                   sixteen);
            continue;
        }
        kernels->yccToRgb(rowY, rowCb, rowCr, rowRgb, columns, false);
        const uint8_t* c = rowRgb;
        if (targetDepth == 32) {
            for (int x = 0; x < columns; ++x, c += 3) {
                const uint32_t word = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
                // Copied bytewise, so the row need not be aligned for 32-bit writes.
                std::memcpy(row + 4 * x, &word, 4);
            }
        }
    }
}

// Returns -1 if the frame, the target's depth or palette, or an allocation rules decoding out, and
// this is settled before the first pixel is written. Data that ends early still returns 0.
int JpegReader::Decode(Surface& target, int, int, int) {
    if (!CheckFrame()) {
        return -1;
    }
    const int targetDepth = target.Depth();
    Output out;
    if (targetDepth == 8) {
        out.palette = target.GetPalette();
        // Without the inverse table there is no way to get from a colour to a palette index.
        if (!out.palette || !out.palette->InverseTable()) {
            return -1;
        }
        out.converter = new ColorConverter(5, out.palette);
        out.cubeDiffusion = new CubeDiffusion(width, out.converter);
        if (!out.cubeDiffusion->IsValid()) {
            return -1;
        }
    } else if (targetDepth == 15 || targetDepth == 16) {
        out.palette = target.GetPalette();
        out.paletteDither = new PaletteDither(out.palette);
        if (!out.paletteDither->IsValid()) {
            return -1;
        }
    } else if (targetDepth != 24 && targetDepth != 32) {
        return -1;
    }
    // A single component is coded one block per MCU whatever its factors say.
    const bool twoByTwo = componentCount == 3 && components[0].h == 2;
    mcuWidth = mcuHeight = twoByTwo ? 16 : 8;
    const int mcus = (width + mcuWidth - 1) / mcuWidth;
    const int mcuRows = (height + mcuHeight - 1) / mcuHeight;
    const int lumaBlocks = twoByTwo ? 4 : 1;
    for (int i = 0; i < componentCount; ++i) {
        FreeMemory(planes[i]);
        // Room for one MCU row of floats: at width 20 with 2x2 sampling, luma takes 2 * 4 * 64 * 4
        // = 2048 bytes and each chroma plane 512. Buffers from an earlier call are freed first, as
        // the size may differ.
        planes[i] = static_cast<float*>(AllocateMemory(mcus * (i == 0 ? lumaBlocks : 1) * 64 * 4));
        if (!planes[i]) {
            return -1;
        }
    }
    if (twoByTwo) {
        for (float*& rowBuffer : chromaRows) {
            FreeMemory(rowBuffer);
            // Two rows per channel, the current and the previous one, for the smoothing in
            // GatherRow.
            rowBuffer = static_cast<float*>(AllocateMemory(2 * width * 4));
            if (!rowBuffer) {
                return -1;
            }
        }
    }
    // An initializer list copies its elements, so std::ref is needed for the new pointers to land
    // in the members.
    for (float*& buffer : {std::ref(rowY), std::ref(rowCb), std::ref(rowCr)}) {
        FreeMemory(buffer);
        buffer = static_cast<float*>(AllocateMemory(width * 4));
        if (!buffer) {
            return -1;
        }
    }
    FreeMemory(rowRgb);
    rowRgb = static_cast<uint8_t*>(AllocateMemory(width * 3));
    if (!rowRgb) {
        return -1;
    }
    SurfaceLock lock(&target);
    if (!lock.HasPixels()) {
        return -1;
    }
    imageRow = 0;
    for (int row = 0; row < mcuRows; ++row) {
        // Data that ended before the image did leaves the rest of the picture as it is.
        if (row > 0 && cursor >= end && realBits == 0) {
            break;
        }
        for (int j = 0; j < mcus; ++j) {
            // Blocks come interleaved: a 2x2 MCU holds four luma blocks, then one Cb and one Cr.
            for (int k = 0; k < componentCount; ++k) {
                const Component& c = components[k];
                const VlcTable* dc = tables[c.dcTable];
                const VlcTable* ac = tables[2 + c.acTable];
                const int blocks = k == 0 ? lumaBlocks : 1;
                for (int b = 0; b < blocks; ++b) {
                    // The blocks of an MCU are stored one after another, the layout GatherRow
                    // reads: MCU 1, block 2 of 2x2 luma starts at sample 384.
                    DecodeBlock(dc, ac, quantTables[c.quantTable], planes[k] + (j * blocks + b) * 64, k);
                }
            }
        }
        // The bottom MCU row may be partial: a height of 50 with 16-high MCUs leaves 2 rows for
        // the fourth.
        const int rows = std::min<int>(mcuHeight, height - row * mcuHeight);
        OutputRow(out, target, row * mcuHeight, rows);
    }
    return 0;
}
