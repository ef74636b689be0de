#pragma once

#include <cstdint>

class LayerDecoder;
class LayerIIIDecoder;

// The last stages of the decoder, run after each frame.
class Filterbank {
public:
    explicit Filterbank(int channels) : channels(channels) {}
    Filterbank(const Filterbank&) = delete;
    Filterbank& operator=(const Filterbank&) = delete;
    virtual ~Filterbank() = default;

    virtual int Run(LayerDecoder* decoder, int16_t* output) = 0;

protected:
    int32_t channels;
};

// Layer III: frequency lines to subband samples (IMDCT, overlap-add, frequency inversion), written to
// the decoder's outputs.
class HybridFilterbank : public Filterbank {
public:
    static constexpr int Lines = 576;

    explicit HybridFilterbank(int channels);

    int Run(LayerDecoder* decoder, int16_t* output) override;

    // One subband's 18 lines through the transform of block type b (0 normal, 1 start, 2 short,
    // 3 stop) into 36 windowed values.
    static void Imdct(const double* lines, int blockType, double* out);
    // The forms without the fast paths, held as the reference.
    static void ImdctLongScalar(const double* lines, int blockType, double* out);
    static void ImdctShortScalar(const double* lines, double* out);

private:
    void Transform(const double* lines, int blockType, bool mixed, double* overlap, double* rows);

    double overlap[2][Lines] = {};
    double work[36] = {};
};

// Every layer: rows of 32 subband samples to PCM through the polyphase synthesis filter.
class SynthesisFilterbank : public Filterbank {
public:
    explicit SynthesisFilterbank(int channels);

    // Writes 32 x channels interleaved samples per row at output (none when it is null).
    int Run(LayerDecoder* decoder, int16_t* output) override;
    // When set, the sums before scaling and rounding are written there too, laid out as the PCM.
    void SetSumOutput(float* sums) { sumOutput = sums; }

    // One row of 32 subband samples of one channel; 32 sums out.
    void SynthesiseRow(int channel, const double* samples, double* sums);
    // The same without the vector kernel, held as the reference.
    void SynthesiseRowScalar(int channel, const double* samples, double* sums);
    static int16_t ToPcm(double sum);
    // The 32-point DCT (Y[m] = sum x[k] cos(m (2k + 1) pi / 64)) by its fast form.
    static void Dct32(const double* in, double* out);

private:
    static void StoreVector(const double* y, double* v);
    // Stores a row's vector V from its DCT (36 values, the vector kernels' layout); returns its slot.
    int Store(int channel, const double* y);

    // The last 16 vectors V of each channel, 64 values each; slot `phase` is the newest.
    alignas(32) double history[2][16][64] = {};
    int32_t phase[2] = {15, 15};
    float* sumOutput = nullptr;
};
