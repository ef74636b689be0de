#include "movie/audio/Filterbank.h"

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

template <int N> const double* Coefficients() {
    static const DctCoefficients<N> table;
    return table.v;
}

// Splits an n-point DCT into two of n / 2 points: the sums give the even outputs, the scaled
// differences the odd ones.
template <int N> struct Dct {
    __attribute__((always_inline)) static void Run(const double* in, double* out,
                                                   const double* const* coefficients) {
        constexpr int H = N / 2;
        const double* c = coefficients[0];
        double a[H], b[H], evens[H], odds[H];
        for (int k = 0; k < H; ++k) {
            a[k] = in[k] + in[N - 1 - k];
            b[k] = (in[k] - in[N - 1 - k]) * c[k];
        }
        Dct<H>::Run(a, evens, coefficients + 1);
        Dct<H>::Run(b, odds, coefficients + 1);
        for (int m = 0; m < H - 1; ++m) {
            out[2 * m] = evens[m];
            out[2 * m + 1] = odds[m] + odds[m + 1];
        }
        out[N - 2] = evens[H - 1];
        out[N - 1] = odds[H - 1];
    }
};

template <> struct Dct<1> {
    static void Run(const double* in, double* out, const double* const*) { out[0] = in[0]; }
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

SynthesisFilterbank::SynthesisFilterbank(int channels) : Filterbank(std::clamp(channels, 1, 2)) {
    Window();
    double dummy[32] = {}, out[32];
    Dct32(dummy, out);
}

void SynthesisFilterbank::Dct32(const double* in, double* out) {
    static const double* const coefficients[5] = {Coefficients<32>(), Coefficients<16>(), Coefficients<8>(),
                                                  Coefficients<4>(), Coefficients<2>()};
    Dct<32>::Run(in, out, coefficients);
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
    const RowWindow& window = Window();
    const double* even[8];
    const double* odd[8];
    for (int i = 0; i < 8; ++i) {
        even[i] = history[channel][(p - 2 * i) & 15];
        odd[i] = history[channel][(p - 2 * i - 1) & 15];
    }
    FilterbankKernels::WindowRow(even, odd, window.v, sums);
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

int SynthesisFilterbank::Run(LayerDecoder* decoder, int16_t* output) {
    int n = std::min(decoder->Channels(), int(channels));
    int rows = decoder->Header()->layer == 1 ? 12 : LayerDecoder::Rows;
    double sums[32];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < n; ++c) {
            SynthesiseRow(c, decoder->Output(c) + r * 32, sums);
            int16_t* out = output + c + r * 32 * n;
            for (int s = 0; s < 32; ++s) {
                out[s * n] = ToPcm(sums[s]);
            }
            if (sumOutput) {
                float* f = sumOutput + c + r * 32 * n;
                for (int s = 0; s < 32; ++s) {
                    f[s * n] = float(sums[s]);
                }
            }
        }
    }
    return rows * 32;
}
