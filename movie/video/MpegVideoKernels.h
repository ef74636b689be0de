#pragma once

#include "movie/video/MpegVideoDecoder.h"
#include "movie/video/MpegVideoPredict.h"

namespace platform {
struct CpuFeatures;
}

// The per-pixel work of the decoder, as scalar reference forms and vector forms that give the same
// bytes, chosen once per decoder by what the processor has.
struct MpegVideoKernels {
    void (*inverseDct)(MpegVideoDecoder::Block& block);
    void (*storeBlock)(const int32_t* values, uint8_t* dst, int stride);
    void (*addBlock)(const int32_t* values, uint8_t* dst, int stride);
    bool (*predictArea)(const MpegVideoPlaneView& src, uint8_t* dst, int dstStride, int w, int h, int sx,
                        int sy, int halfY, bool average);
};

MpegVideoKernels ScalarMpegVideoKernels();
MpegVideoKernels SelectMpegVideoKernels(const platform::CpuFeatures& features);

// The vector forms (x86 only; null elsewhere through the selector).
void StoreBlockSse2(const int32_t* values, uint8_t* dst, int stride);
void AddBlockSse2(const int32_t* values, uint8_t* dst, int stride);
bool PredictAreaSse2(const MpegVideoPlaneView& src, uint8_t* dst, int dstStride, int w, int h, int sx, int sy,
                     int halfY, bool average);
void InverseDctAvx2(MpegVideoDecoder::Block& block);
bool HaveVideoKernelsSimd();
