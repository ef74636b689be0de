#include "movie/audio/Filterbank.h"

#include "movie/audio/Dct32.h"

#include "movie/audio/FilterbankKernels.h"
#include "movie/audio/LayerDecoder.h"
#include "movie/audio/MpegAudioHeader.h"
#include "movie/audio/MpegAudioTables.h"

#include <algorithm>
#include <cmath>

namespace {

// 1 / (2 cos((2k + 1) pi / (2n))) for the butterflies of an n-point stage.
template <int N> struct DctCoefficients {
    double v[N / 2];
    DctCoefficients() {
        for (int k = 0; k < N / 2; ++k) {
            long double t = (2 * k + 1) * 3.14159265358979323846264338327950288L / (2 * N);
            v[k] = double(1.0L / (2.0L * std::cos(t)));
        }
    }
};

// The window regrouped for the row loop: entry [i][j] is D[64 i + j] for the even vector and
// [i][32 + j] is D[64 i + 32 + j] for the odd one.
struct RowWindow {
    alignas(32) double v[8][64];
    RowWindow() {
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 64; ++j) {
                v[i][j] = MpegAudioTables::kSynthesisWindow[64 * i + j];
            }
        }
    }
};

const RowWindow& Window() {
    static const RowWindow window;
    return window;
}

} // namespace

const double* const* Dct32Form::Coefficients() {
    static const DctCoefficients<32> c32;
    static const DctCoefficients<16> c16;
    static const DctCoefficients<8> c8;
    static const DctCoefficients<4> c4;
    static const DctCoefficients<2> c2;
    static const double* const coefficients[5] = {c32.v, c16.v, c8.v, c4.v, c2.v};
    return coefficients;
}

SynthesisFilterbank::SynthesisFilterbank(int channels) : Filterbank(std::clamp(channels, 1, 2)) {
    Window();
    Dct32Form::Coefficients();
}

void SynthesisFilterbank::Dct32(const double* in, double* out) {
    Dct32Form::Dct<double, 32>::Run(in, out, Dct32Form::Coefficients());
}

// V[i] = Y[16 + i] folded by the symmetries of cos((16 + i)(2k + 1) pi / 64).
void SynthesisFilterbank::StoreVector(const double* y, double* v) {
    for (int i = 0; i < 16; ++i) {
        v[i] = y[16 + i];
    }
    v[16] = 0.0;
    for (int i = 17; i < 48; ++i) {
        v[i] = -y[48 - i];
    }
    for (int i = 48; i < 64; ++i) {
        v[i] = -y[i - 48];
    }
}

void SynthesisFilterbank::SynthesiseRow(int channel, const double* samples, double* sums) {
    int p = phase[channel] = (phase[channel] + 1) & 15;
    double y[32];
    Dct32(samples, y);
    StoreVector(y, history[channel][p]);
    FilterbankKernels::WindowRow(history[channel], p, Window().v, sums);
}

void SynthesisFilterbank::SynthesiseRowScalar(int channel, const double* samples, double* sums) {
    int p = phase[channel] = (phase[channel] + 1) & 15;
    double y[32];
    Dct32(samples, y);
    StoreVector(y, history[channel][p]);
    double acc[32] = {};
    for (int i = 0; i < 8; ++i) {
        const double* even = history[channel][(p - 2 * i) & 15];
        const double* odd = history[channel][(p - 2 * i - 1) & 15] + 32;
        const double* d = MpegAudioTables::kSynthesisWindow + 64 * i;
        for (int j = 0; j < 32; ++j) {
            acc[j] += d[j] * even[j] + d[32 + j] * odd[j];
        }
    }
    for (int j = 0; j < 32; ++j) {
        sums[j] = acc[j];
    }
}

int16_t SynthesisFilterbank::ToPcm(double sum) {
    double v = sum * 32768.0 + 0.5;
    // Clamped in double (converting an out-of-range value or NaN to int is undefined), in a form
    // without branches so that the row loop vectorises.
    v = v == v ? v : 0.5;
    v = v < 32767.0 ? v : 32767.0;
    v = v > -32768.0 ? v : -32768.0;
    return int16_t(int(v));
}

int SynthesisFilterbank::Store(int channel, const double* y) {
    int p = phase[channel] = (phase[channel] + 1) & 15;
    FilterbankKernels::FoldVector(y, history[channel][p]);
    return p;
}

int SynthesisFilterbank::Run(LayerDecoder* decoder, int16_t* output) {
    int n = std::min(decoder->Channels(), int(channels));
    int rows = decoder->Header()->layer == 1 ? 12 : LayerDecoder::Rows;
    // The DCTs of four rows at a time; each row's vector then goes through the window in turn.
    alignas(32) double y[2][4][36];
    alignas(32) double sums[2][32];
    for (int r0 = 0; r0 < rows; r0 += 4) {
        for (int c = 0; c < n; ++c) {
            FilterbankKernels::Dct32x4(decoder->Output(c) + r0 * 32, y[c]);
        }
        for (int r = r0; r < r0 + 4; ++r) {
            int left = Store(0, y[0][r - r0]);
            if (n == 2) {
                int right = Store(1, y[1][r - r0]);
                FilterbankKernels::WindowRowPair(history[0], left, history[1], right, Window().v, sums[0],
                                                 sums[1]);
            } else {
                FilterbankKernels::WindowRow(history[0], left, Window().v, sums[0]);
            }
            if (output) {
                FilterbankKernels::ToPcmRow(sums[0], sums[1], n, output + r * 32 * n);
            }
            if (sumOutput) {
                FilterbankKernels::ToFloatRow(sums[0], sums[1], n, sumOutput + r * 32 * n);
            }
        }
    }
    return rows * 32;
}
