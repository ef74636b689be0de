/*
 * Decodes motion vectors and builds the predicted pixels of macroblocks in the current picture.
 * Vectors are read as differences against PMV, which carries over from one macroblock to the next,
 * so they must be read in stream order. FormPrediction then chooses references, fields and vectors
 * from the macroblock's modes, and PredictMacroblock carries each choice out on the three planes.
 * The modes and vectors must be set before FormPrediction runs, and coded differences are added to
 * its pixels afterwards.
 */
#include "movie/BitReader.h"
#include "movie/VlcTable.h"
#include "movie/video/MpegVideoDecoder.h"
#include "movie/video/MpegVideoPredict.h"

#include <algorithm>
#include <cstring>

void MpegVideoDecoder::ReadMotionVectors(int s) {
    if (motion_vector_count == 1) {
        // A frame vector has no field select bit, and dual prime has none either, since its fields
        // follow from parity.
        if (mv_field && !dmv) {
            motion_vertical_field_select[0][s] = int32_t(Bits(1));
        }
        ReadMotionVector(0, s, 0);
        ReadMotionVector(0, s, 1);
        // The single vector also becomes the second predictor, so a later macroblock with two
        // vectors starts both from it.
        PMV[1][s][0] = PMV[0][s][0];
        PMV[1][s][1] = PMV[0][s][1];
        return;
    }
    motion_vertical_field_select[0][s] = int32_t(Bits(1));
    ReadMotionVector(0, s, 0);
    ReadMotionVector(0, s, 1);
    motion_vertical_field_select[1][s] = int32_t(Bits(1));
    ReadMotionVector(1, s, 0);
    ReadMotionVector(1, s, 1);
}

void MpegVideoDecoder::ReadMotionVector(int r, int s, int t) {
    int code = DecodeVlc(tables->Get(VlcTableSet::MotionCode));
    int rSize = f_code[s][t] - 1;
    // Accepts f_code 1 to 9 and stops before a bad size reaches the shifts and the bit reads
    // below.
    if (rSize < 0 || rSize > 8) {
        Fail();
        return;
    }
    int residual = rSize > 0 && code != 0 ? int(Bits(rSize)) : 0;
    // The dual-prime difference follows each component's residual in the stream, so it must be
    // read here, between the two components.
    if (dmv) {
        dmvector[t] = DecodeVlc(tables->Get(VlcTableSet::DmVector));
    }
    int delta = code;
    if (rSize > 0 && code != 0) {
        // With code -3, rSize 2 and residual 1, the magnitude is (2 << 2) + 1 + 1 = 10 and delta
        // is -10.
        int magnitude = ((std::abs(code) - 1) << rSize) + residual + 1;
        delta = code < 0 ? -magnitude : magnitude;
    }
    int range = 16 << rSize;
    // Wraps into -range to range - 1, relying on range being a power of two. With range 16, 17
    // becomes -15 and -18 becomes 14.
    auto wrap = [range](int v) { return ((v + range) & (2 * range - 1)) - range; };
    // In frame pictures PMV holds vertical values in frame lines, but a field vector's difference
    // counts field lines. A predictor of 10 with delta 3 becomes 5 + 3 = 8 and is stored as 16;
    // FormPrediction halves it again.
    if (mv_field && t == 1 && picture_structure == 3) {
        PMV[r][s][1] = 2 * wrap((PMV[r][s][1] >> 1) + delta);
    } else {
        PMV[r][s][t] = wrap(PMV[r][s][t] + delta);
    }
}

void MpegVideoDecoder::DeriveDualPrimeVectors(int mvx, int mvy) {
    // Both helpers round halves away from zero: half gives 2 for 3 and -2 for -3, threeHalves
    // gives 5 and -5.
    auto half = [](int v) { return (v + (v >= 0)) >> 1; };
    auto threeHalves = [](int v) { return (3 * v + (v >= 0)) >> 1; };
    if (picture_structure == 3) {
        // The unary plus turns the lambdas, which have distinct types, into function pointers that
        // can be swapped. The field shown first lies one field period from the opposite reference
        // field, the other three, so bottomFieldFirst exchanges the scales.
        int (*near)(int) = +half;
        int (*far)(int) = +threeHalves;
        if (bottomFieldFirst) {
            std::swap(near, far);
        }
        // [0]: the top field from the bottom reference field; [1]: the bottom field from the top one.
        dualPrime[0][0] = near(mvx) + dmvector[0];
        // The -1 here and the +1 for the bottom field make up for the vertical offset between
        // lines of opposite parity.
        dualPrime[0][1] = near(mvy) + dmvector[1] - 1;
        dualPrime[1][0] = far(mvx) + dmvector[0];
        dualPrime[1][1] = far(mvy) + dmvector[1] + 1;
    } else {
        // A field picture needs just one opposite-parity vector, so entry 1 is left as it was.
        dualPrime[0][0] = half(mvx) + dmvector[0];
        dualPrime[0][1] = half(mvy) + dmvector[1] + (bottomField ? 1 : -1);
    }
}

// The view of one plane of a reference (or of its half-sample copy): the whole frame, or the lines of
// one field.
inline MpegVideoDecoder::PlaneView MpegVideoDecoder::ReferenceView(const DisplayPicture* ref, int plane,
                                                                   int field, bool half) const {
    // The copy already holds horizontally averaged samples, so averaging is requested only when a
    // half sample is wanted and no copy exists.
    const DisplayPicture* p = half && ref->halfSampleCopy ? ref->halfSampleCopy : ref;
    int stride = plane == 0 ? p->lumaStride : p->chromaStride;
    int height = plane == 0 ? p->LumaHeight() : p->ChromaHeight();
    PlaneView v{p->planes[plane], stride, stride, height, half && !ref->halfSampleCopy};
    // A negative field selects the whole frame. Field 1 of a 480-line plane starts one line down
    // and has 240 lines at twice the stride.
    if (field >= 0) {
        v.base += field * stride;
        v.stride = 2 * stride;
        v.height = height / 2;
    }
    return v;
}

// Predicts the macroblock's area `height` lines high at line `y` of the destination view (the frame,
// or field dstField of the current picture) from ref with vector (vx, vy) in half samples.
void MpegVideoDecoder::PredictMacroblock(const DisplayPicture* ref, int refField, int dstField, int y,
                                         int height, int vx, int vy, bool average) {
    if (!ref || !ref->HasPlanes()) {
        Fail();
        return;
    }
    int x = 16 * macroblockColumn;
    // Unrolled, so that each plane's choices fold away.
#pragma GCC unroll 3
    for (int plane = 0; plane < 3; ++plane) {
        int px = x, py = y, w = 16, h = height, mx = vx, my = vy;
        if (plane > 0) {
            px = x / 2;
            w = 8;
            // Chroma is half as wide, and for chroma_format 1 also half as high, so the vector
            // shrinks with it. The division truncates towards zero: -3 becomes -1.
            mx = vx / 2;
            if (chroma_format == 1) {
                py = y / 2;
                h = height / 2;
                my = vy / 2;
            }
        }
        bool halfX = mx & 1;
        PlaneView src = ReferenceView(ref, plane, refField, halfX);
        int stride = plane == 0 ? current->lumaStride : current->chromaStride;
        uint8_t* dst = current->planes[plane];
        int dstStride = stride;
        if (dstField >= 0) {
            dst += dstField * stride;
            dstStride = 2 * stride;
        }
        // The shift rounds down and the low bit adds the half sample back, which also holds for
        // negative vectors: -3 splits into -2 and a half, that is -1.5 samples.
        if (!predictArea(src, dst + py * dstStride + px, dstStride, w, h, px + (mx >> 1), py + (my >> 1),
                         my & 1, average)) {
            Fail();
            return;
        }
    }
}

// n macroblocks from address on, predicted from the forward reference with a zero frame vector: a
// plain copy, taken a row's run at a time.
void MpegVideoDecoder::CopyMacroblocks(int address, int n) {
    // The range is not checked here; SkipMacroblocks tests it against macroblockLimit before
    // calling.
    const DisplayPicture* ref = pred[0];
    if (!ref || !ref->HasPlanes()) {
        Fail();
        return;
    }
    const int chromaHeight = chroma_format == 2 ? 16 : 8;
    while (n > 0) {
        int row = address / setUpColumns;
        int column = address % setUpColumns;
        // A run ends at the row's edge. With 45 columns, address 43 and n = 5, two macroblocks are
        // copied, then three from the start of the next row.
        int k = std::min(n, setUpColumns - column);
        for (int plane = 0; plane < 3; ++plane) {
            int w = plane == 0 ? 16 : 8;
            int h = plane == 0 ? 16 : chromaHeight;
            int srcStride = plane == 0 ? ref->lumaStride : ref->chromaStride;
            int dstStride = plane == 0 ? current->lumaStride : current->chromaStride;
            const uint8_t* src = ref->planes[plane] + row * h * srcStride + column * w;
            uint8_t* dst = current->planes[plane] + row * h * dstStride + column * w;
            for (int y = 0; y < h; ++y) {
                std::memcpy(dst + y * dstStride, src + y * srcStride, size_t(k * w));
            }
        }
        address += k;
        n -= k;
    }
}

void MpegVideoDecoder::FormPrediction() {
    int mby = macroblockRow;
    bool fwd = macroblock_motion_forward;
    bool bwd = macroblock_motion_backward;
    int fullPel[2] = {mpegVersion == 1 ? full_pel_forward_vector : 0,
                      mpegVersion == 1 ? full_pel_backward_vector : 0};
    // Full-pel vectors count whole samples, so they are doubled into the half samples
    // PredictMacroblock expects: 5 becomes 10.
    auto vec = [&](int r, int s, int t) { return PMV[r][s][t] * (1 << fullPel[s]); };
    if (picture_structure == 3) {
        DisplayPicture* refs[2] = {pred[0], backward};
        if (motion_type == MotionFrame) {
            for (int s = 0; s < 2; ++s) {
                if (s == 0 ? fwd : bwd) {
                    // The backward prediction is averaged only if a forward one has just been
                    // written; alone, it must overwrite the old pixels.
                    PredictMacroblock(refs[s], -1, -1, 16 * mby, 16, vec(0, s, 0), vec(0, s, 1),
                                      s == 1 && fwd);
                }
            }
        } else if (motion_type == MotionField) {
            for (int s = 0; s < 2; ++s) {
                if (!(s == 0 ? fwd : bwd)) {
                    continue;
                }
                for (int r = 0; r < 2; ++r) {
                    PredictMacroblock(refs[s], motion_vertical_field_select[r][s], r, 8 * mby, 8,
                                      PMV[r][s][0], PMV[r][s][1] >> 1, s == 1 && fwd);
                }
            }
        } else {
            int mvx = PMV[0][0][0], mvy = PMV[0][0][1] >> 1;
            DeriveDualPrimeVectors(mvx, mvy);
            for (int r = 0; r < 2; ++r) {
                // The same-parity prediction is stored first, because the opposite-parity one is
                // averaged into it.
                PredictMacroblock(refs[0], r, r, 8 * mby, 8, mvx, mvy, false);
                PredictMacroblock(refs[0], 1 - r, r, 8 * mby, 8, dualPrime[r][0], dualPrime[r][1], true);
            }
        }
        return;
    }
    int parity = bottomField;
    int y = 16 * mby;
    if (motion_type == MotionDualPrime) {
        // In a field picture PMV is already in field lines, so nothing is halved.
        int mvx = PMV[0][0][0], mvy = PMV[0][0][1];
        DeriveDualPrimeVectors(mvx, mvy);
        PredictMacroblock(pred[parity], parity, parity, y, 16, mvx, mvy, false);
        PredictMacroblock(pred[1 - parity], 1 - parity, parity, y, 16, dualPrime[0][0], dualPrime[0][1],
                          true);
        return;
    }
    // Motion16x8 splits the macroblock into an upper and a lower half of eight lines, each with
    // its own vector and field select.
    int parts = motion_type == Motion16x8 ? 2 : 1;
    int height = 16 / parts;
    for (int s = 0; s < 2; ++s) {
        if (!(s == 0 ? fwd : bwd)) {
            continue;
        }
        for (int r = 0; r < parts; ++r) {
            int select = motion_vertical_field_select[r][s];
            // Forward references are held per parity, so select picks the picture as well as the
            // lines within it; backward prediction takes both fields from one picture.
            DisplayPicture* ref = s == 0 ? pred[select] : backward;
            PredictMacroblock(ref, select, parity, y + r * height, height, PMV[r][s][0], PMV[r][s][1],
                              s == 1 && fwd);
        }
    }
}
