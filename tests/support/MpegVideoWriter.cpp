/*
 * Writes a pseudo-random MPEG-1 or MPEG-2 video stream bit by bit, as test input for a decoder. A
 * caller writes the sequence header, then groups and pictures, and takes the bytes at the end;
 * each picture runs down through slices, macroblocks and blocks, and all of them append to one bit
 * accumulator. The DC predictors, motion predictors, quantiser scale and last prediction
 * directions follow the state a decoder would hold at the same point, so every change to them must
 * match the bitstream's rules. Random choices come from one seeded generator, so the same options
 * and calls give the same bytes, and adding or removing a draw changes everything after it.
 */
#include "tests/support/MpegVideoWriter.h"

#include "movie/VlcTableData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The code string of `value` in one of the decoder's code tables.
const char* CodeOf(VlcTableSet::Table table, int value) {
    VideoVlcRows rows = VideoVlcTableRows(table);
    for (int i = 0; i < rows.count; ++i) {
        if (rows.codes && rows.codes[i].value == value) {
            return rows.codes[i].code;
        }
    }
    // Reached when the table has no code strings or lacks the value. Callers hand the result
    // straight to Code, which reads it untested, so they must ask only for values the table holds.
    return nullptr;
}

// Counts the bits of the magnitude, which is the size class of a DC difference: -5 gives 3 and 0
// gives 0.
int SizeOf(int v) {
    int size = 0;
    for (v = std::abs(v); v; v >>= 1) {
        ++size;
    }
    return size;
}

// Halves with ties going away from zero, relying on an arithmetic right shift: 3 gives (3 + 1) >>
// 1 = 2, and -3 gives -3 >> 1 = -2.
int Half(int v) {
    return (v + (v >= 0)) >> 1;
}

// One and a half times v, with ties away from zero like Half: 3 gives 10 >> 1 = 5, and -3 gives -9
// >> 1 = -5.
int ThreeHalves(int v) {
    return (3 * v + (v >= 0)) >> 1;
}

} // namespace

// A xorshift state of zero would stay zero for good, so seed 0 is replaced by 1.
MpegVideoWriter::MpegVideoWriter(const MpegVideoWriterOptions& o) : options(o), rng(o.seed ? o.seed : 1) {
    // MPEG-1 has no syntax for other chroma formats or for interlace, so those options are
    // overridden before the row count is worked out.
    if (options.mpeg1) {
        options.chromaFormat = 1;
        options.progressiveSequence = true;
    }
    columns = (options.width + 15) / 16;
    // Interlaced heights round up to 32 lines so that each field has whole macroblock rows: 240
    // lines make 15 rows when progressive, but 2 * (271 / 32) = 16 when interlaced.
    rows = options.progressiveSequence ? (options.height + 15) / 16 : 2 * ((options.height + 31) / 32);
}

// Returns 0 to n - 1. The state moves on even when n is 1 or less, so such a call still uses up a
// draw.
int MpegVideoWriter::Random(int n) {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return n <= 1 ? 0 : int(rng % uint32_t(n));
}

// Writes the low n bits, highest first, and ignores bits above them, which lets callers pass
// negative numbers cast to unsigned. Only full bytes reach `out`; the rest waits in `acc`.
void MpegVideoWriter::Bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        acc = acc << 1 | ((value >> i) & 1);
        if (++accBits == 8) {
            out.push_back(uint8_t(acc));
            acc = 0;
            accBits = 0;
        }
    }
}

void MpegVideoWriter::Code(const char* code) {
    for (const char* c = code; *c; ++c) {
        Bits(uint32_t(*c - '0'), 1);
    }
}

void MpegVideoWriter::ByteAlign() {
    while (accBits) {
        Bits(0, 1);
    }
}

// A decoder looks for start codes on byte boundaries, so the partial byte is first filled with
// zero bits.
void MpegVideoWriter::StartCode(uint8_t value) {
    ByteAlign();
    Bits(0x000001, 24);
    Bits(value, 8);
}

void MpegVideoWriter::BeginSequence() {
    StartCode(0xB3);
    // Only the low 12 bits of each dimension are sent, and the extension below writes its upper
    // size bits as zero, so both must stay below 4096.
    Bits(uint32_t(options.width & 0xFFF), 12);
    Bits(uint32_t(options.height & 0xFFF), 12);
    Bits(1, 4); // square samples
    Bits(3, 4); // 25 frames per second
    Bits(20000, 18);
    Marker();
    Bits(112, 10);
    Bits(0, 1);
    Bits(0, 1); // default intra matrix
    Bits(0, 1); // default non-intra matrix
    // The sequence extension is what tells a decoder that the stream is MPEG-2; without it the
    // same header reads as MPEG-1.
    if (!options.mpeg1) {
        StartCode(0xB5);
        Bits(1, 4);
        // Main profile does not allow 4:2:2 chroma, so that format needs another profile and level
        // byte.
        Bits(options.chromaFormat == 2 ? 0x85 : 0x48, 8);
        Bits(options.progressiveSequence ? 1 : 0, 1);
        Bits(uint32_t(options.chromaFormat), 2);
        Bits(0, 2);
        Bits(0, 2);
        Bits(0, 12);
        Marker();
        Bits(0, 8);
        Bits(0, 1);
        Bits(0, 2);
        Bits(0, 5);
    }
}

void MpegVideoWriter::Gop(bool closed) {
    StartCode(0xB8);
    Bits(0, 1);
    Bits(0, 5);
    Bits(0, 6);
    Marker();
    Bits(0, 6);
    Bits(0, 6);
    Bits(closed ? 1 : 0, 1);
    Bits(0, 1);
}

// Alignment pushes out the last partial byte, which would otherwise be left in `acc`. The result
// is a copy, and with sequenceEnd set each further call appends another end code.
std::vector<uint8_t> MpegVideoWriter::Finish() {
    if (options.sequenceEnd) {
        StartCode(0xB7);
    }
    ByteAlign();
    return out;
}

void MpegVideoWriter::ResetPredictors() {
    // 128 is the reset value for 8-bit DC precision, the precision Picture declares; the two must
    // change together.
    dcPred[0] = dcPred[1] = dcPred[2] = 128;
    std::memset(pmv, 0, sizeof pmv);
}

void MpegVideoWriter::Picture(Type t, Structure s, int temporalReference, int allowed) {
    type = t;
    structure = options.mpeg1 ? Frame : s;
    motions = allowed;
    framePredFrameDct = options.progressiveSequence;
    // Code 3 leaves two residual bits, so differences up to 64 half samples fit. Vectors reach 12
    // and a doubled field predictor 24, so the largest difference here is 36.
    fCode = 3;
    StartCode(0x00);
    Bits(uint32_t(temporalReference & 1023), 10);
    Bits(uint32_t(t), 3);
    Bits(0xFFFF, 16);
    // MPEG-2 requires 7 in the old header fields and carries the real range codes in the picture
    // coding extension.
    int headerCode = options.mpeg1 ? fCode : 7;
    if (t == P || t == B) {
        Bits(0, 1);
        Bits(uint32_t(headerCode), 3);
    }
    if (t == B) {
        Bits(0, 1);
        Bits(uint32_t(headerCode), 3);
    }
    Bits(0, 1);
    if (!options.mpeg1) {
        StartCode(0xB5);
        Bits(8, 4);
        int forward = t == P || t == B || options.concealment ? fCode : 15;
        int backward = t == B ? fCode : 15;
        Bits(uint32_t(forward), 4);
        Bits(uint32_t(forward), 4);
        Bits(uint32_t(backward), 4);
        Bits(uint32_t(backward), 4);
        Bits(0, 2); // intra_dc_precision: 8 bits
        Bits(uint32_t(structure), 2);
        Bits(structure == Frame && options.topFieldFirst ? 1 : 0, 1);
        Bits(framePredFrameDct ? 1 : 0, 1);
        Bits(options.concealment ? 1 : 0, 1);
        Bits(0, 1); // q_scale_type
        Bits(0, 1); // intra_vlc_format
        Bits(0, 1); // alternate_scan
        Bits(0, 1); // repeat_first_field
        Bits(options.progressiveSequence ? 1 : 0, 1);
        Bits(options.progressiveSequence ? 1 : 0, 1);
        Bits(0, 1);
    }
    int pictureRows = structure == Frame ? rows : rows / 2;
    if (options.mpeg1) {
        // MPEG-1 lets a slice run over row ends, so one slice covers the picture. An MPEG-2 slice
        // must stay within its row, hence the loop below.
        Slice(0, 0, columns * pictureRows);
    } else {
        for (int row = 0; row < pictureRows; ++row) {
            // Now and then a row is cut into two slices.
            int cut = columns > 2 && Random(3) == 0 ? 1 + Random(columns - 1) : columns;
            // A cut lies between 1 and columns - 1, so neither slice is empty: 10 columns give 1 +
            // Random(9), which is 1 to 9.
            Slice(row, 0, cut);
            if (cut < columns) {
                Slice(row, cut, columns - cut);
            }
        }
    }
    // Fields come in pairs, and a reference counts as complete only after its second field. This
    // runs after the slices because they still need the old flags: during the second field of the
    // first pair, havePriorReference must be false.
    bool complete = structure == Frame || secondField;
    if (complete && (t == I || t == P)) {
        havePriorReference = true;
    }
    secondField = structure != Frame && !secondField;
}

void MpegVideoWriter::Slice(int row, int firstColumn, int count) {
    StartCode(uint8_t(row + 1));
    // This scale holds until a macroblock sends its own, and IntraBlock reads it to decide whether
    // a large level fits.
    qscale = 2 + Random(10);
    Bits(uint32_t(qscale), 5);
    if (options.mpeg1 && Random(2)) {
        Bits(1, 1); // extra information, passed over
        Bits(uint32_t(Random(256)), 8);
    }
    Bits(0, 1);
    ResetPredictors();
    lastForward = lastBackward = false;
    int skipped = 0;
    int start = row * columns + firstColumn;
    for (int i = 0; i < count; ++i) {
        int address = start + i;
        mbColumn = address % columns;
        mbRow = address / columns;
        // The first and last macroblocks of a slice must be coded, so neither may be skipped.
        bool canSkip = i > 0 && i < count - 1 && (type == P || type == B) && Random(4) == 0;
        if (canSkip && type == B) {
            // A skipped B macroblock repeats the previous vectors at its own place.
            bool frame = structure == Frame;
            int planeHeight = (frame ? 16 * rows : 8 * rows);
            for (int s = 0; s < 2 && canSkip; ++s) {
                if (s == 0 ? lastForward : lastBackward) {
                    Vector v{pmv[0][s][0], pmv[0][s][1]};
                    canSkip = Inside(16 * mbColumn, 16 * mbRow, 16, 16, v, planeHeight);
                }
            }
            // With no direction left from the previous macroblock, as after an intra one, there is
            // nothing for a skipped B macroblock to repeat.
            canSkip = canSkip && (lastForward || lastBackward);
        }
        // A skipped P macroblock in a field picture copies from the reference field of the same
        // parity, which does not exist yet in the second field of the first pair.
        if (canSkip && type == P && structure != Frame && secondField && !havePriorReference) {
            canSkip = false;
        }
        if (canSkip) {
            ++skipped;
            // Skipping resets the DC prediction in both picture types, but clears the vectors only
            // in P pictures; B pictures keep them for the next macroblock.
            dcPred[0] = dcPred[1] = dcPred[2] = 128;
            if (type == P) {
                std::memset(pmv, 0, sizeof pmv);
            }
            continue;
        }
        // The first increment counts from the row's left edge, so a slice starting in column 3
        // sends 4. Later ones count from the last coded macroblock, so two skips send 3.
        Macroblock(address, i == 0 ? firstColumn + 1 : skipped + 1);
        skipped = 0;
    }
}

void MpegVideoWriter::Macroblock(int, int increment) {
    if (options.mpeg1 && Random(6) == 0) {
        Code("00000001111"); // stuffing
    }
    // The code table ends at 33, and each escape adds 33: an increment of 70 becomes two escapes
    // and the code for 4.
    while (increment > 33) {
        Code("00000001000");
        increment -= 33;
    }
    Code(CodeOf(VlcTableSet::MacroblockAddressIncrement, increment));
    bool intra = type == I || type == D || Random(8) == 0;
    if (intra) {
        IntraMacroblock(type != D && Random(4) == 0);
    } else {
        InterMacroblock();
    }
}

void MpegVideoWriter::IntraMacroblock(bool quant) {
    switch (type) {
    case I:
        Code(quant ? "01" : "1");
        break;
    case P:
        Code(quant ? "000001" : "00011");
        break;
    case B:
        Code(quant ? "000001" : "00011");
        break;
    default:
        Code("1");
        break;
    }
    if (structure == Frame && !framePredFrameDct) {
        Bits(uint32_t(Random(2)), 1); // dct_type
    }
    if (quant) {
        qscale = 2 + Random(20);
        Bits(uint32_t(qscale), 5);
    }
    // Intra macroblocks clear the motion predictors unless they carry concealment vectors, in
    // which case the vector becomes the predictor for both rows.
    if (options.concealment && !options.mpeg1 && type != D) {
        // Concealment vectors: a forward vector of the picture's own kind, then a marker bit.
        if (structure != Frame) {
            Bits(uint32_t(Random(2)), 1);
        }
        Vector v{Random(9) - 4, Random(9) - 4};
        EncodeVector(0, 0, v, false);
        pmv[1][0][0] = pmv[0][0][0];
        pmv[1][0][1] = pmv[0][0][1];
        Marker();
    } else {
        std::memset(pmv, 0, sizeof pmv);
    }
    lastForward = lastBackward = false;
    int chromaBlocks = options.chromaFormat == 2 ? 4 : 2;
    for (int i = 0; i < 4; ++i) {
        IntraBlock(0);
    }
    // The chroma blocks alternate between the two components: 1, 2 for 4:2:0 and 1, 2, 1, 2 for
    // 4:2:2.
    for (int i = 0; i < chromaBlocks; ++i) {
        IntraBlock(1 + (i & 1));
    }
    if (type == D) {
        Bits(1, 1);
    }
}

void MpegVideoWriter::IntraBlock(int cc) {
    int dc = std::clamp(dcPred[cc] + Random(61) - 30, 0, 255);
    int diff = dc - dcPred[cc];
    dcPred[cc] = dc;
    int size = SizeOf(diff);
    Code(CodeOf(cc == 0 ? VlcTableSet::DctDcSizeLuminance : VlcTableSet::DctDcSizeChrominance, size));
    if (size) {
        // A negative difference is sent offset by 2^size - 1, so its top bit is 0: with size 3, 5
        // is sent as 101 and -5 as -5 + 7 = 2, or 010.
        Bits(uint32_t(diff > 0 ? diff : diff + (1 << size) - 1), size);
    }
    // D pictures carry DC values alone, with no AC codes and no end-of-block code.
    if (type == D) {
        return;
    }
    int index = 0;
    for (int n = Random(5); n > 0; --n) {
        int run = Random(6);
        if (index + run + 1 > 63) {
            break;
        }
        index += run + 1;
        // Levels stay small enough that no dequantised value needs saturating; MPEG-1's long escape
        // form gets a level of 128 or more where the scale allows it.
        int level = 1 + Random(10);
        // The default matrix has 16 at this position, so level 139 at scale 4 dequantises to 2 *
        // 139 * 4 * 16 / 16 = 1112, well under 2047; at scale 8 it would pass that limit.
        if (options.mpeg1 && index == 1 && qscale <= 4) {
            level = 128 + Random(12);
        }
        Escape(run, Random(2) ? level : -level);
    }
    Code("10");
}

void MpegVideoWriter::NonIntraBlock() {
    // Starting at -1 lets a run of 0 land on coefficient 0, which in an intra block belongs to the
    // DC value. At least one coefficient is written, since a block marked as coded may not be
    // empty.
    int index = -1;
    for (int n = 1 + Random(3); n > 0; --n) {
        int run = Random(8);
        if (index + run + 1 > 63) {
            break;
        }
        index += run + 1;
        int level = 1 + Random(8);
        Escape(run, Random(2) ? level : -level);
    }
    Code("10");
}

// Every coefficient uses the escape form, which avoids the run and level table. MPEG-2 sends 12
// bits in two's complement. MPEG-1 sends 8 bits, or 16 for magnitudes of 128 and more: 130 becomes
// 0x00 0x82 and -130 becomes 0x80 0x7E. The level must not be 0.
void MpegVideoWriter::Escape(int run, int level) {
    Code("000001");
    Bits(uint32_t(run), 6);
    if (!options.mpeg1) {
        Bits(uint32_t(level) & 0xFFF, 12);
    } else if (level >= 128) {
        Bits(0, 8);
        Bits(uint32_t(level), 8);
    } else if (level <= -128) {
        Bits(0x80, 8);
        Bits(uint32_t(level + 256), 8);
    } else {
        Bits(uint32_t(level) & 0xFF, 8);
    }
}

// Splits a difference into a table code and f - 1 residual bits. For -7 with f = 3, a = 6, the
// code is -((6 >> 2) + 1) = -2 and the residual is 6 & 3 = 2. Nothing wraps, so the caller must
// keep differences in range.
void MpegVideoWriter::MotionDelta(int delta, int f) {
    int rSize = f - 1;
    if (delta == 0) {
        Code("1");
        return;
    }
    int a = std::abs(delta) - 1;
    int code = (a >> rSize) + 1;
    Code(CodeOf(VlcTableSet::MotionCode, delta < 0 ? -code : code));
    if (rSize) {
        Bits(uint32_t(a & ((1 << rSize) - 1)), rSize);
    }
}

void MpegVideoWriter::EncodeVector(int r, int s, const Vector& v, bool fieldVectorInFrame) {
    MotionDelta(v.x - pmv[r][s][0], fCode);
    pmv[r][s][0] = v.x;
    // Vertical predictors are kept in frame lines, while a field vector in a frame picture counts
    // field lines. With predictor 10 and v.y = 3, the difference is 3 - 5 = -2 and the predictor
    // becomes 6.
    if (fieldVectorInFrame) {
        MotionDelta(v.y - (pmv[r][s][1] >> 1), fCode);
        pmv[r][s][1] = 2 * v.y;
    } else {
        MotionDelta(v.y - pmv[r][s][1], fCode);
        pmv[r][s][1] = v.y;
    }
}

// Luma and chroma reads of a w x h area at (x, y) with vector v stay within a plane of planeHeight
// luma lines.
bool MpegVideoWriter::Inside(int x, int y, int w, int h, const Vector& v, int planeHeight) const {
    int width = 16 * columns;
    // Vectors are in half samples, and an odd one reads one extra sample to interpolate: size 16
    // at position 0 with vector 5 starts at 2 and ends at 2 + 16 + 1 = 19.
    auto fits = [](int pos, int size, int vec, int limit) {
        int start = pos + (vec >> 1);
        return start >= 0 && start + size + (vec & 1) <= limit;
    };
    if (!fits(x, w, v.x, width) || !fits(y, h, v.y, planeHeight)) {
        return false;
    }
    // Only 4:2:0 halves the chroma vertically. Vector division truncates towards zero, as in the
    // standard's chroma vectors, so -3 becomes -1.
    int cy = options.chromaFormat == 1 ? y / 2 : y;
    int ch = options.chromaFormat == 1 ? h / 2 : h;
    int cvy = options.chromaFormat == 1 ? v.y / 2 : v.y;
    int cHeight = options.chromaFormat == 1 ? planeHeight / 2 : planeHeight;
    return fits(x / 2, w / 2, v.x / 2, width / 2) && fits(cy, ch, cvy, cHeight);
}

MpegVideoWriter::Vector MpegVideoWriter::RandomVector(int x, int y, int w, int h, int planeHeight) {
    for (int tries = 0; tries < 8; ++tries) {
        Vector v{Random(25) - 12, Random(25) - 12};
        if (Inside(x, y, w, h, v, planeHeight)) {
            return v;
        }
    }
    // The zero vector reads just the block's own area, so it fits wherever the block does.
    return Vector{};
}

// Dual prime: a same-parity vector and a small differential whose derived vectors stay inside too.
bool MpegVideoWriter::FindDualPrime(int x, int y, int h) {
    bool frame = structure == Frame;
    int fieldLines = 8 * rows;
    for (int tries = 0; tries < 16; ++tries) {
        Vector c{Random(13) - 6, Random(13) - 6};
        Vector dm{Random(3) - 1, Random(3) - 1};
        bool ok = Inside(x, y, 16, h, c, fieldLines);
        int derived = frame ? 2 : 1;
        for (int k = 0; k < derived && ok; ++k) {
            // The opposite-parity vector is scaled by field distance: half for the adjacent field,
            // three halves for the farther one. With the top field first and c.x = 5, the top
            // field gets 3 and the bottom field 8, before dm.x is added. A field picture has just
            // the adjacent case.
            bool nearField = frame ? (k == 0) == options.topFieldFirst : true;
            // Corrects for the vertical offset between the lines of the two parities: -1 when
            // predicting a top field, 1 for a bottom field.
            int e = frame ? (k == 0 ? -1 : 1) : (structure == BottomField ? 1 : -1);
            Vector d{(nearField ? Half(c.x) : ThreeHalves(c.x)) + dm.x,
                     (nearField ? Half(c.y) : ThreeHalves(c.y)) + dm.y + e};
            ok = Inside(x, y, 16, h, d, fieldLines);
        }
        if (ok) {
            // Results pass through members to InterMacroblock, which writes them later; they are
            // meaningful only after a true return.
            dualPrimeVector = c;
            dualPrimeDelta = dm;
            return true;
        }
    }
    return false;
}

void MpegVideoWriter::InterMacroblock() {
    bool frame = structure == Frame;
    bool forward = true, backward = false;
    if (type == B) {
        // 0 means forward, 1 backward and 2 both.
        int d = Random(3);
        forward = d != 1;
        backward = d != 0;
    }
    bool pattern = Random(3) != 0;
    // No inter macroblock type carries a new scale without coefficients, so quant depends on
    // pattern.
    bool quant = pattern && Random(5) == 0;
    // The prediction form: frame pictures choose frame, field or dual prime; field pictures field,
    // 16x8 or dual prime. Dual prime is P only.
    int choices[3];
    int n = 0;
    if (frame) {
        if (motions & FrameMotion) {
            choices[n++] = 2;
        }
        if (!framePredFrameDct && (motions & FieldMotion)) {
            choices[n++] = 1;
        }
        if (!framePredFrameDct && type == P && (motions & DualPrime)) {
            choices[n++] = 3;
        }
    } else {
        if (motions & FieldMotion) {
            choices[n++] = 1;
        }
        if (motions & Motion16x8) {
            choices[n++] = 2;
        }
        // Dual prime also reads the field of the same parity, so the second field needs a
        // completed earlier reference.
        if (type == P && (motions & DualPrime) && (!secondField || havePriorReference)) {
            choices[n++] = 3;
        }
    }
    // These numbers are the transmitted codes, and 2 means frame prediction in a frame picture but
    // 16x8 in a field picture. If no allowed form applies, the plain one is used.
    int motionType = n ? choices[Random(n)] : (frame ? 2 : 1);
    // The search must come before any type bits are written, because a failure changes the motion
    // type sent below.
    if (motionType == 3 && !FindDualPrime(16 * mbColumn, frame ? 8 * mbRow : 16 * mbRow, frame ? 8 : 16)) {
        motionType = frame ? 2 : 1;
    }

    // macroblock_type
    if (type == P) {
        Code(quant ? "00010" : pattern ? "1" : "001");
    } else if (forward && backward) {
        Code(quant ? "00010" : pattern ? "11" : "10");
    } else if (backward) {
        Code(quant ? "000010" : pattern ? "011" : "010");
    } else {
        Code(quant ? "000011" : pattern ? "0011" : "0010");
    }
    // When only frame prediction is permitted the motion type is implied, so sending it would
    // shift every later bit.
    if (!options.mpeg1 && (!frame || !framePredFrameDct)) {
        Bits(uint32_t(motionType), 2);
    }
    if (frame && !framePredFrameDct && pattern) {
        Bits(uint32_t(Random(2)), 1);
    }
    if (quant) {
        qscale = 2 + Random(20);
        Bits(uint32_t(qscale), 5);
    }
    int x = 16 * mbColumn;
    int fieldLines = 8 * rows; // luma lines of one field
    for (int s = 0; s < 2; ++s) {
        if (!(s == 0 ? forward : backward)) {
            continue;
        }
        if (frame && motionType == 2) {
            Vector v = RandomVector(x, 16 * mbRow, 16, 16, 16 * rows);
            EncodeVector(0, s, v, false);
            // A single vector sets both predictor rows, so a following macroblock with two vectors
            // predicts from the right values.
            pmv[1][s][0] = pmv[0][s][0];
            pmv[1][s][1] = pmv[0][s][1];
        } else if (frame && motionType == 1) {
            for (int r = 0; r < 2; ++r) {
                Bits(uint32_t(Random(2)), 1); // field select
                // Position, height and limit are all in field lines here: 8 lines at 8 * mbRow in
                // a plane of half the frame's height.
                Vector v = RandomVector(x, 8 * mbRow, 16, 8, fieldLines);
                EncodeVector(r, s, v, true);
            }
        } else if (motionType == 3) {
            Vector v = dualPrimeVector, dmv = dualPrimeDelta;
            auto dmvCode = [](int d) { return d == 0 ? "0" : d > 0 ? "10" : "11"; };
            // EncodeVector cannot be used here, because each small differential code must directly
            // follow the vector component it belongs to.
            MotionDelta(v.x - pmv[0][s][0], fCode);
            Code(dmvCode(dmv.x));
            pmv[0][s][0] = v.x;
            if (frame) {
                MotionDelta(v.y - (pmv[0][s][1] >> 1), fCode);
                pmv[0][s][1] = 2 * v.y;
            } else {
                MotionDelta(v.y - pmv[0][s][1], fCode);
                pmv[0][s][1] = v.y;
            }
            Code(dmvCode(dmv.y));
            pmv[1][s][0] = pmv[0][s][0];
            pmv[1][s][1] = pmv[0][s][1];
        } else {
            // Field pictures: one 16x16 or two 16x8 field predictions.
            int parts = motionType == 2 ? 2 : 1;
            for (int r = 0; r < parts; ++r) {
                int select = Random(2);
                // The second field of the first frame has only the first field to read.
                if (secondField && type == P && !havePriorReference) {
                    // Reads the opposite parity: a bottom field selects the top field (0), and a
                    // top field selects the bottom one (1).
                    select = structure == BottomField ? 0 : 1;
                }
                Bits(uint32_t(select), 1);
                int h = 16 / parts;
                Vector v = RandomVector(x, 16 * mbRow + r * h, 16, h, fieldLines);
                EncodeVector(r, s, v, false);
            }
            // Two 16x8 vectors have each updated their own row, so only the single vector is
            // copied.
            if (parts == 1) {
                pmv[1][s][0] = pmv[0][s][0];
                pmv[1][s][1] = pmv[0][s][1];
            }
        }
    }
    // Kept for Slice, which repeats these directions when it skips the next B macroblock.
    lastForward = forward;
    lastBackward = backward;
    dcPred[0] = dcPred[1] = dcPred[2] = 128;
    if (pattern) {
        // Never 0, since the type already sent promises at least one coded block.
        int cbp = 1 + Random(63);
        Code(CodeOf(VlcTableSet::CodedBlockPattern, cbp));
        int extra = 0;
        if (options.chromaFormat == 2) {
            extra = Random(4);
            Bits(uint32_t(extra), 2);
        }
        int total = options.chromaFormat == 2 ? 8 : 6;
        // The first block is the highest bit. For 4:2:2, cbp 33 with extra 2 gives 33 << 2 | 2 =
        // 134, binary 10000110, so blocks 0, 5 and 6 are written.
        int bits = options.chromaFormat == 2 ? cbp << 2 | extra : cbp;
        for (int i = 0; i < total; ++i) {
            if (bits & (1 << (total - 1 - i))) {
                NonIntraBlock();
            }
        }
    }
}
