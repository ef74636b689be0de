#include "movie/BitReader.h"
#include "movie/VlcTable.h"
#include "movie/video/MpegVideoDecoder.h"
#include "movie/video/MpegVideoTables.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace MpegVideoTables;

namespace {

enum Flags { Quant = 0x80, Forward = 0x40, Backward = 0x20, Pattern = 0x10, Intra = 0x08 };

constexpr uint32_t kStuffing = 0x00F; // 0000 0001 111
constexpr uint32_t kEscape = 0x008;   // 0000 0001 000
// Far beyond any legal predictor; keeps a damaged run of differentials from overflowing.
constexpr int32_t kDcPredictorLimit = 1 << 14;

// Codes of up to nine bits take one look-up of ten window bits with their sign; the longer codes all
// begin with six zeros, and a second look-up of the eleven bits after those finds them.
constexpr int kFirstBits = 10;
constexpr int kLongPrefix = 6;
constexpr int kSecondBits = 11;
constexpr int kFirstSize = 1 << kFirstBits;
// Kinds of the entries whose level is 0.
enum { kTrie = 0, kEndOfBlock = 1, kEscapeCode = 2, kLong = 3 };

} // namespace

// A code with its sign bit, or (level 0) one of the kinds above, its length set for the end of block
// and the escape.
struct MpegVideoFastCoefficient {
    uint8_t length;
    uint8_t run;
    int16_t level;
};

namespace {

// first[kFirstSize], then second[1 << kSecondBits]; the decoder holds a pointer to the start.
using FastCoefficientTable = MpegVideoFastCoefficient[kFirstSize + (1 << kSecondBits)];

struct FastCoefficientTables {
    FastCoefficientTable zero;
    FastCoefficientTable one;
};

// The entry for a window, from the trie; codes too long for the bits the look-up sees stay with it.
MpegVideoFastCoefficient FastEntry(const VlcTable* trie, uint32_t window, int bitsSeen) {
    const VlcTable::Entry* e = trie ? trie->Lookup(window) : nullptr;
    if (!e) {
        return {0, kTrie, 0};
    }
    int value = uint16_t(e->value);
    if (value == VlcTableSet::EndOfBlock) {
        return {uint8_t(e->length), kEndOfBlock, 0};
    }
    if (value == VlcTableSet::Escape) {
        return {uint8_t(e->length), kEscapeCode, 0};
    }
    if (e->length + 1 > bitsSeen) {
        return {0, kTrie, 0};
    }
    bool negative = (window << e->length) >> 31;
    int level = value & 0xFF;
    return {uint8_t(e->length + 1), uint8_t(value >> 8), int16_t(negative ? -level : level)};
}

void BuildFastCoefficients(const VlcTable* trie, MpegVideoFastCoefficient* out) {
    for (int prefix = 0; prefix < kFirstSize; ++prefix) {
        uint32_t window = uint32_t(prefix) << (32 - kFirstBits);
        out[prefix] = window >> (32 - kLongPrefix) == 0 ? MpegVideoFastCoefficient{0, kLong, 0}
                                                        : FastEntry(trie, window, kFirstBits);
    }
    for (int suffix = 0; suffix < 1 << kSecondBits; ++suffix) {
        uint32_t window = uint32_t(suffix) << (32 - kLongPrefix - kSecondBits);
        out[kFirstSize + suffix] = FastEntry(trie, window, kLongPrefix + kSecondBits);
    }
}

// The code tables are constant and shared, so their fast forms are built once.
const FastCoefficientTables& FastTables(const VlcTableSet* set) {
    static const FastCoefficientTables* tables = [set] {
        auto* t = new FastCoefficientTables;
        BuildFastCoefficients(set->Get(VlcTableSet::DctCoefficientsZero), t->zero);
        BuildFastCoefficients(set->Get(VlcTableSet::DctCoefficientsOne), t->one);
        return t;
    }();
    return *tables;
}

// An escape's run and level read from the cursor; false (failed set) for a forbidden level.
[[gnu::always_inline]] inline bool ReadFastEscape(BitCursor& bits, bool mpeg2, int32_t* failed, int* run,
                                                  int* level) {
    uint32_t w = bits.Window();
    *run = int(w >> 26);
    if (mpeg2) {
        int l = int(w >> 14) & 0xFFF;
        bits.Consume(18, failed);
        *level = l >= 2048 ? l - 4096 : l;
        if (l == 0 || l == 2048) {
            *failed |= 1;
            return false;
        }
        return true;
    }
    int l = int(w >> 18) & 0xFF;
    int extended = int(w >> 10) & 0xFF;
    if (l == 0 || l == 128) {
        bits.Consume(22, failed);
        *level = l == 0 ? extended : extended - 256;
    } else {
        bits.Consume(14, failed);
        *level = l >= 128 ? l - 256 : l;
    }
    if (*level == 0) {
        *failed |= 1;
        return false;
    }
    return true;
}

// One coefficient by the fast tables, failed being clear: 1 with run and level set, 0 at the end of the
// block (or with failed set), -1 when the trie must read it.
// Inlined, so that the cursor stays in registers.
[[gnu::always_inline]] inline int ReadFastCoefficient(BitCursor& bits, const MpegVideoFastCoefficient* fast,
                                                      bool mpeg2, int32_t* failed, int* run, int* level) {
    uint32_t window = bits.Window();
    MpegVideoFastCoefficient c = fast[window >> (32 - kFirstBits)];
    if (c.level == 0 && c.run == kLong) {
        c = fast[kFirstSize + ((window << kLongPrefix) >> (32 - kSecondBits))];
    }
    if (c.level != 0) {
        *run = c.run;
        *level = c.level;
        bits.ConsumeClear(c.length, failed);
        return 1;
    }
    if (c.run == kEndOfBlock) {
        bits.ConsumeClear(c.length, failed);
        return 0;
    }
    if (c.run == kEscapeCode) {
        bits.ConsumeClear(c.length, failed);
        return ReadFastEscape(bits, mpeg2, failed, run, level) ? 1 : 0;
    }
    return -1;
}

// Bit r: byte r of the occupancy (row r of the block) is not zero.
inline unsigned OccupiedRows(uint64_t occupied) {
    uint64_t x = occupied;
    x |= x >> 4;
    x |= x >> 2;
    x |= x >> 1;
    x &= 0x0101010101010101u;
    return unsigned((x * 0x0102040810204080u) >> 56);
}

// Vector stores: a memset of this size becomes a string store, slow to start, whose bytes the
// transform's loads cannot take from the store queue.
inline void ClearCoefficients(int32_t* coefficients) {
    typedef int32_t Quad __attribute__((vector_size(16)));
    Quad* quads = reinterpret_cast<Quad*>(__builtin_assume_aligned(coefficients, 32));
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        quads[i] = Quad{};
    }
}

inline unsigned OccupiedColumns(uint64_t occupied) {
    uint64_t x = occupied;
    x |= x >> 32;
    x |= x >> 16;
    x |= x >> 8;
    return unsigned(x & 0xFF);
}

} // namespace

// occupied: bit pos for each coefficient the loop stored; the DC (stored or not) counts as one and
// its row and column are always marked. The baseline processor has no population count instruction,
// so a clone for processors with one is chosen at load time (not under ThreadSanitizer, whose runtime
// is not ready when the choice runs).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("popcnt", "default")))
#endif
void MpegVideoDecoder::FinishBlock(uint64_t occupied) {
    block.rows = uint8_t(OccupiedRows(occupied) | 1);
    block.columns = uint8_t(OccupiedColumns(occupied) | 1);
    block.count = 1 + std::popcount(occupied);
}

void MpegVideoDecoder::ResetDcPredictors() {
    dc_dct_pred[0] = dc_dct_pred[1] = dc_dct_pred[2] = 0;
}

void MpegVideoDecoder::ResetMotionPredictors() {
    std::memset(PMV, 0, sizeof PMV);
}

void MpegVideoDecoder::DecodeSlice() {
    const FastCoefficientTables& fast = FastTables(tables);
    fastNonIntraTable = fast.zero;
    fastIntraTable = intraDctTable == tables->Get(VlcTableSet::DctCoefficientsOne) ? fast.one : fast.zero;
    uint32_t position = Bits(8);
    ResetDcPredictors();
    ResetMotionPredictors();
    int row = int(position) - 1;
    if (mpegVersion == 2 && Height() > 2800) {
        row += int(Bits(3)) << 7;
    }
    if (row < 0 || row >= pictureRows) {
        Fail();
        return;
    }
    macroblockAddress = row * setUpColumns - 1;
    firstInSlice = true;
    quantiser_scale_code = int32_t(Bits(5));
    if (quantiser_scale_code == 0) {
        Fail();
        return;
    }
    UpdateQuantiserScale();
    if (reader->PeekBits(1)) {
        Skip(1);
        Skip(1); // intra_slice
        Skip(7);
        while (!error && reader->PeekBits(1)) {
            Skip(9);
        }
    }
    Skip(1);
    while (!error && reader->PeekBits(23) != 0) {
        if (!DecodeMacroblock()) {
            break;
        }
    }
    NextStartCode();
}

bool MpegVideoDecoder::DecodeMacroblock() {
    int increment = 0;
    if (mpegVersion == 1) {
        while (!error && reader->PeekBits(11) == kStuffing) {
            Skip(11);
        }
    }
    while (!error && reader->PeekBits(11) == kEscape) {
        Skip(11);
        increment += 33;
    }
    int code = DecodeVlc(tables->Get(VlcTableSet::MacroblockAddressIncrement));
    if (error || code == 0) {
        Fail();
        return false;
    }
    increment += code;
    if (!firstInSlice && increment > 1) {
        SkipMacroblocks(increment - 1);
        if (error) {
            return false;
        }
    }
    firstInSlice = false;
    macroblockAddress += increment;
    if (macroblockAddress >= macroblockLimit) {
        Fail();
        return false;
    }
    macroblockColumn = macroblockAddress % setUpColumns;
    macroblockRow = macroblockAddress / setUpColumns;

    ReadMacroblockModes();
    if (error) {
        return false;
    }
    if (macroblock_quant) {
        quantiser_scale_code = int32_t(Bits(5));
        if (quantiser_scale_code == 0) {
            Fail();
            return false;
        }
        UpdateQuantiserScale();
    }
    if (macroblock_intra) {
        if (concealment_motion_vectors) {
            ReadMotionVectors(0);
            Skip(1);
        } else {
            ResetMotionPredictors();
        }
        DecodeBlocks(true, 0);
        if (picture_coding_type == 4) {
            Skip(1);
        }
        return !error;
    }
    ResetDcPredictors();
    if (macroblock_motion_forward) {
        ReadMotionVectors(0);
    } else if (picture_coding_type == 2) {
        ResetMotionPredictors();
        bool frame = picture_structure == 3;
        motion_type = frame ? MotionFrame : MotionField;
        motion_vector_count = 1;
        mv_field = !frame;
        dmv = 0;
        macroblock_motion_forward = 1;
        motion_vertical_field_select[0][0] = motion_vertical_field_select[1][0] = bottomField;
    }
    if (macroblock_motion_backward) {
        ReadMotionVectors(1);
    }
    if (error) {
        return false;
    }
    FormPrediction();
    if (macroblock_pattern) {
        int cbp = DecodeVlc(tables->Get(VlcTableSet::CodedBlockPattern));
        if (chroma_format == 2) {
            cbp = cbp << 2 | int(Bits(2));
        }
        DecodeBlocks(false, cbp);
    }
    return !error;
}

// Skipped macroblocks repeat the prediction of a zero vector (P) or of the previous macroblock's
// directions and vectors (B), frame-based in frame pictures and from the own-parity field in field
// pictures.
void MpegVideoDecoder::SkipMacroblocks(int n) {
    if (picture_coding_type != 2 && picture_coding_type != 3) {
        Fail();
        return;
    }
    if (macroblockAddress + n >= macroblockLimit) {
        Fail();
        return;
    }
    ResetDcPredictors();
    bool frame = picture_structure == 3;
    if (picture_coding_type == 2) {
        ResetMotionPredictors();
        macroblock_motion_forward = 1;
        macroblock_motion_backward = 0;
    } else if (!macroblock_motion_forward && !macroblock_motion_backward) {
        Fail();
        return;
    }
    motion_type = frame ? MotionFrame : MotionField;
    motion_vector_count = 1;
    mv_field = !frame;
    dmv = 0;
    for (int s = 0; s < 2; ++s) {
        motion_vertical_field_select[0][s] = bottomField;
    }
    if (picture_coding_type == 2 && frame) {
        CopyMacroblocks(macroblockAddress + 1, n);
        return;
    }
    for (int i = 1; i <= n; ++i) {
        int address = macroblockAddress + i;
        macroblockColumn = address % setUpColumns;
        macroblockRow = address / setUpColumns;
        FormPrediction();
    }
}

void MpegVideoDecoder::ReadMacroblockModes() {
    int flags = 0;
    switch (picture_coding_type) {
    case 1:
        flags = DecodeVlc(tables->Get(VlcTableSet::MacroblockTypeI));
        break;
    case 2:
        flags = DecodeVlc(tables->Get(VlcTableSet::MacroblockTypeP));
        break;
    case 3:
        flags = DecodeVlc(tables->Get(VlcTableSet::MacroblockTypeB));
        break;
    default:
        Skip(1);
        flags = Intra;
        break;
    }
    macroblock_quant = (flags & Quant) != 0;
    macroblock_motion_forward = (flags & Forward) != 0;
    macroblock_motion_backward = (flags & Backward) != 0;
    macroblock_pattern = (flags & Pattern) != 0;
    macroblock_intra = (flags & Intra) != 0;
    bool frame = picture_structure == 3;
    if (macroblock_motion_forward || macroblock_motion_backward) {
        if (frame) {
            motion_type = frame_pred_frame_dct ? MotionFrame : int32_t(Bits(2));
        } else {
            motion_type = int32_t(Bits(2));
        }
        if (motion_type == 0) {
            Fail();
            return;
        }
    } else if (macroblock_intra && concealment_motion_vectors) {
        motion_type = frame ? MotionFrame : MotionField;
    }
    if (frame) {
        motion_vector_count = motion_type == MotionField ? 2 : 1;
        mv_field = motion_type != MotionFrame;
    } else {
        motion_vector_count = motion_type == Motion16x8 ? 2 : 1;
        mv_field = 1;
    }
    dmv = motion_type == MotionDualPrime;
    dct_type =
        frame && !frame_pred_frame_dct && (macroblock_intra || macroblock_pattern) ? int32_t(Bits(1)) : 0;
}

// The top-left byte of block `index` of the macroblock in its plane, with the line step between its
// rows. Field pictures address the lines of their own field.
uint8_t* MpegVideoDecoder::BlockAddress(int plane, int index, int* stride) const {
    bool field = picture_structure != 3;
    if (plane == 0) {
        int s = current->lumaStride;
        int fieldStride = field ? 2 * s : s;
        uint8_t* mb = current->planes[0] + (field && bottomField ? s : 0) + macroblockRow * 16 * fieldStride +
                      macroblockColumn * 16;
        int x = (index & 1) * 8;
        if (dct_type) {
            *stride = 2 * s;
            return mb + (index >> 1) * s + x;
        }
        *stride = fieldStride;
        return mb + (index >> 1) * 8 * fieldStride + x;
    }
    int s = current->chromaStride;
    int fieldStride = field ? 2 * s : s;
    int height = chroma_format == 2 ? 16 : 8;
    uint8_t* mb = current->planes[plane] + (field && bottomField ? s : 0) +
                  macroblockRow * height * fieldStride + macroblockColumn * 8;
    if (chroma_format == 2 && dct_type) {
        *stride = 2 * s;
        return mb + index * s;
    }
    *stride = fieldStride;
    return mb + index * 8 * fieldStride;
}

void MpegVideoDecoder::DecodeBlocks(bool intra, int cbp) {
    int chromaBlocks = chroma_format == 2 ? 4 : 2;
    int total = 4 + chromaBlocks;
    for (int i = 0; i < total && !error; ++i) {
        if (!intra && !(cbp & (1 << (total - 1 - i)))) {
            continue;
        }
        int plane = i < 4 ? 0 : 1 + ((i - 4) & 1);
        int index = i < 4 ? i : (i - 4) >> 1;
        if (intra) {
            DecodeIntraBlock(plane);
        } else if (plane == 0) {
            DecodeNonIntraBlock(lumaNonIntra, lumaNonIntraDefault);
        } else {
            DecodeNonIntraBlock(chromaNonIntra, chromaNonIntraDefault);
        }
        if (error) {
            return;
        }
        inverseDct(block);
        int stride;
        uint8_t* dst = BlockAddress(plane, index, &stride);
        if (intra) {
            storeBlock(block.coefficients, dst, stride);
        } else {
            addBlock(block.coefficients, dst, stride);
        }
    }
}

// An escape's run and signed level.
int MpegVideoDecoder::ReadEscape(int* run) {
    *run = int(Bits(6));
    if (mpegVersion == 2) {
        int level = int(Bits(12));
        if (level == 0 || level == 2048) {
            Fail();
            return 0;
        }
        return level >= 2048 ? level - 4096 : level;
    }
    int level = int(Bits(8));
    if (level == 0) {
        return int(Bits(8));
    }
    if (level == 128) {
        return int(Bits(8)) - 256;
    }
    return level >= 128 ? level - 256 : level;
}

void MpegVideoDecoder::DecodeIntraBlock(int cc) {
    int32_t* coefficients = block.coefficients;
    ClearCoefficients(coefficients);
    int size =
        DecodeVlc(tables->Get(cc == 0 ? VlcTableSet::DctDcSizeLuminance : VlcTableSet::DctDcSizeChrominance));
    if (size > 0) {
        int diff = int(Bits(size));
        if (!(diff >> (size - 1))) {
            diff -= (1 << size) - 1;
        }
        dc_dct_pred[cc] = std::clamp(dc_dct_pred[cc] + diff, -kDcPredictorLimit, kDcPredictorLimit);
    }
    int32_t dc = std::clamp(dc_dct_pred[cc] * (1 << (3 - intra_dc_precision)), -2048, 2047);
    coefficients[0] = dc * 8192;
    uint64_t occupied = 0;
    if (picture_coding_type != 4) {
        occupied = DecodeCoefficients<true>(fastIntraTable, intraDctTable, cc == 0 ? lumaIntra : chromaIntra,
                                            mpegVersion + 2);
    }
    FinishBlock(occupied);
}

void MpegVideoDecoder::DecodeNonIntraBlock(const int32_t* matrix, bool flat) {
    ClearCoefficients(block.coefficients);
    const int32_t* m = flat ? kPrescale : matrix;
    int shift = flat ? mpegVersion : mpegVersion + 3;
    FinishBlock(DecodeCoefficients<false>(fastNonIntraTable, tables->Get(VlcTableSet::DctCoefficientsZero), m,
                                          shift));
}

// The run-level codes of a block up to its end, dequantised into the block; the occupancy of what was
// stored. Intra blocks scale level by the matrix and begin after the DC; the others scale
// 2 * level + 1 and have a short form for their first code (1s: run 0, level 1). Coefficients go
// through a restrict pointer and the bits and error word through locals, so that stores to the block
// cannot touch them and they stay in registers across the loop.
template <bool Intra>
uint64_t MpegVideoDecoder::DecodeCoefficients(const MpegVideoFastCoefficient* fast, const VlcTable* table,
                                              const int32_t* m, int shift) {
    int32_t* __restrict coefficients = block.coefficients;
    const uint8_t* scan = alternate_scan ? kAlternateScan : kZigzagScan;
    const int64_t scale = quantiser_scale;
    const bool mpeg2 = mpegVersion == 2;
    if (error) {
        return 0;
    }
    uint64_t occupied = 0;
    BitCursor bits(reader);
    int32_t failed = 0;
    int run = 0, level = 0, got;
    uint32_t window = bits.Window();
    if (!Intra && int32_t(window) < 0) {
        level = (window >> 30) & 1 ? -1 : 1;
        bits.ConsumeClear(2, &failed);
        got = 1;
    } else {
        got = ReadFastCoefficient(bits, fast, mpeg2, &failed, &run, &level);
    }
    for (int index = Intra ? 1 : 0;;) {
        if (got <= 0) {
            if (got == 0) {
                break;
            }
            bits.Store();
            int packed = ReadCoefficientSlow(table);
            bits.Load();
            failed = error;
            if (packed < 0) {
                break;
            }
            run = packed >> 16;
            level = int16_t(packed);
        }
        // A read past the end of the data (failed) goes on over zero bits and ends within the block's 64
        // places, so only the index is tested here.
        index += run;
        if (index > 63) {
            failed |= 1;
            break;
        }
        int pos = scan[index];
        int64_t magnitude = Intra ? std::abs(level) : 2 * std::abs(level) + 1;
        int64_t mag = (magnitude * m[pos] * scale) >> shift;
        int32_t f = int32_t(std::min<int64_t>(mag, kCoefficientLimit[pos]));
        coefficients[pos] = level < 0 ? -f : f;
        occupied |= uint64_t(1) << pos;
        ++index;
        got = ReadFastCoefficient(bits, fast, mpeg2, &failed, &run, &level);
    }
    bits.Store();
    error |= failed;
    return occupied;
}

// Out of line, so that nothing of the block loop's state has to live in memory for it.
int MpegVideoDecoder::ReadCoefficientSlow(const VlcTable* table) {
    int run, level;
    if (!ReadCoefficient(table, &run, &level)) {
        return -1;
    }
    if (level == 0) {
        Fail();
        return -1;
    }
    return run << 16 | (level & 0xFFFF);
}
