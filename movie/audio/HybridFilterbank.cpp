/*
 * Turns the spectral lines of a decoded Layer III frame into subband samples, written to the
 * decoder's own output buffers. Run hands each channel's granules to Transform, which takes an
 * inverse MDCT of 18 lines per subband, adds the first half to what the previous granule left and
 * keeps the second half for the next. So the frame must be decoded first, and the frames of a
 * stream must pass in order through the same object. The cosine and window tables are built once
 * and shared between objects.
 */
#include "movie/audio/Filterbank.h"

#include "movie/audio/FilterbankKernels.h"
#include "movie/audio/Imdct36.h"
#include "movie/audio/LayerIIIDecoder.h"
#include "movie/audio/MpegAudioHeader.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;

struct ImdctTables {
    double window[4][36]; // by block type (2: the short window in its first 12)
    double shortCos[12][6];

    ImdctTables() {
        for (int i = 0; i < 36; ++i) {
            // Window values are rounded to single precision before widening, while the cosines
            // keep double precision; dropping the inner cast would change the low bits of the
            // output.
            double s36 = double(float(std::sin(kPi / 36 * (i + 0.5L))));
            window[0][i] = s36;
            // Type 1 ends in a short fall: entry 24 is sin(97.5 degrees), about 0.991, entry 29
            // about 0.131. Type 3 is its mirror image.
            window[1][i] = i < 18   ? s36
                           : i < 24 ? 1.0
                           : i < 30 ? double(float(std::sin(kPi / 12 * (i - 18 + 0.5L))))
                                    : 0.0;
            window[3][i] = i < 6    ? 0.0
                           : i < 12 ? double(float(std::sin(kPi / 12 * (i - 6 + 0.5L))))
                           : i < 18 ? 1.0
                                    : s36;
            window[2][i] = i < 12 ? double(float(std::sin(kPi / 12 * (i + 0.5L)))) : 0.0;
        }
        for (int i = 0; i < 12; ++i) {
            for (int k = 0; k < 6; ++k) {
                shortCos[i][k] = double(std::cos(kPi / 24 * (2 * i + 7) * (2 * k + 1)));
            }
        }
    }
};

const ImdctTables& Tables() {
    static const ImdctTables tables;
    return tables;
}

// The long transform's matrix serves only the reference form: built on its first use, not at start-up.
struct LongCosines {
    double v[36][18];
    LongCosines() {
        for (int i = 0; i < 36; ++i) {
            for (int k = 0; k < 18; ++k) {
                v[i][k] = double(std::cos(kPi / 72 * (2 * i + 19) * (2 * k + 1)));
            }
        }
    }
};

} // namespace

const Imdct36Form::Constants& Imdct36Form::TheConstants() {
    static const struct Table : Constants {
        Table() {
            for (int j = 1; j <= 8; ++j) {
                for (int n = 0; n < 4; ++n) {
                    c9[j - 1][n] = double(std::cos(kPi * j * (2 * n + 1) / 18));
                }
            }
            for (int n = 0; n < 9; ++n) {
                // No divisor reaches zero: the largest angle is 85 degrees here and 87.5 degrees
                // in s18.
                s9[n] = double(1.0L / (2.0L * std::cos(kPi * (2 * n + 1) / 36)));
            }
            for (int n = 0; n < 18; ++n) {
                s18[n] = double(1.0L / (2.0L * std::cos(kPi * (2 * n + 1) / 72)));
            }
        }
    } table;
    return table;
}

HybridFilterbank::HybridFilterbank(int channels) : Filterbank(std::clamp(channels, 1, 2)) {
    // Building the tables here keeps that cost out of the first frame.
    Tables();
    Imdct36Form::TheConstants();
}

// blockType indexes the window table unmasked, so it must be 0 to 3.
void HybridFilterbank::ImdctLongScalar(const double* lines, int blockType, double* out) {
    static const LongCosines longCos;
    const ImdctTables& t = Tables();
    for (int i = 0; i < 36; ++i) {
        double sum = 0.0;
        for (int k = 0; k < 18; ++k) {
            sum += lines[k] * longCos.v[i][k];
        }
        out[i] = sum * t.window[blockType][i];
    }
}

// Window w takes every third line from w on and lands at outputs 6 + 6w to 17 + 6w: 6-17, 12-23
// and 18-29. These overlap, hence the clearing and the adding; out must not alias lines.
void HybridFilterbank::ImdctShortScalar(const double* lines, double* out) {
    const ImdctTables& t = Tables();
    std::fill(out, out + 36, 0.0);
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < 12; ++i) {
            double sum = 0.0;
            for (int k = 0; k < 6; ++k) {
                sum += lines[3 * k + w] * t.shortCos[i][k];
            }
            out[6 + 6 * w + i] += sum * t.window[2][i];
        }
    }
}

void HybridFilterbank::Imdct(const double* lines, int blockType, double* out) {
    if (blockType == 2) {
        ImdctShortScalar(lines, out);
        return;
    }
    Imdct36Form::Run(lines, Tables().window[blockType & 3], out);
}

// The overlap is held row by row (18 x 32) so that four subbands of a row lie side by side.
void HybridFilterbank::Transform(const double* lines, int blockType, bool mixed, double* channelOverlap,
                                 double* rows) {
    const ImdctTables& t = Tables();
    for (int j0 = 0; j0 < 32; j0 += 4) {
        int types[4];
        for (int q = 0; q < 4; ++q) {
            // In a mixed block subbands 0 and 1 keep the long window, so with type 2 the first
            // group is 0, 0, 2, 2 and goes one by one.
            types[q] = mixed && j0 + q < 2 ? 0 : (blockType & 3);
        }
        if (types[0] != 2 && types[0] == types[1] && types[0] == types[2] && types[0] == types[3]) {
            FilterbankKernels::ImdctLong4(lines + 18 * j0, t.window[types[0]], channelOverlap + j0,
                                          rows + j0);
            continue;
        }
        for (int j = j0; j < j0 + 4; ++j) {
            const double* x = lines + 18 * j;
            // A subband without lines transforms to zeros: only its overlap is left.
            if (std::all_of(x, x + 18, [](double v) { return v == 0.0; })) {
                std::fill(work, work + 36, 0.0);
            } else {
                Imdct(x, types[j - j0], work);
            }
            for (int i = 0; i < 18; ++i) {
                double sample = work[i] + channelOverlap[32 * i + j];
                // Odd rows of odd subbands change sign, undoing the polyphase filterbank's
                // frequency inversion: row 5 of subband 3 is negated, row 4 is not.
                rows[i * 32 + j] = (j & i & 1) ? -sample : sample;
                // Must follow the sum above, which still needs the old overlap.
                channelOverlap[32 * i + j] = work[18 + i];
            }
        }
    }
}

int HybridFilterbank::Run(LayerDecoder* decoder, int16_t*) {
    if (decoder->Header()->layer != 3) {
        return 0;
    }
    // The cast is unchecked: a decoder with a Layer III header must be a LayerIIIDecoder.
    auto* layer3 = static_cast<LayerIIIDecoder*>(decoder);
    int n = std::min(decoder->Channels(), int(channels));
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < n; ++ch) {
            const Layer3Channel& record = layer3->Channel(gr, ch);
            bool mixed = record.window_switching_flag && record.mixed_block_flag;
            // A granule fills 18 rows of 32, so the second starts 576 doubles in, at row 18.
            Transform(layer3->Spectrum(gr, ch), record.block_type, mixed, overlap[ch],
                      decoder->Output(ch) + 576 * gr);
        }
    }
    return 0;
}
