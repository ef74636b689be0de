/*
 * Builds the decoder's table of four function pointers, starting from the scalar forms and
 * replacing those the reported processor features allow.
 */
#include "movie/video/MpegVideoKernels.h"

#include "platform/CpuFeatures.h"

MpegVideoKernels ScalarMpegVideoKernels() {
    return {MpegVideoDecoder::InverseDct, MpegVideoDecoder::StoreBlock, MpegVideoDecoder::AddBlock,
            PredictArea};
}

MpegVideoKernels SelectMpegVideoKernels(const platform::CpuFeatures& features) {
    MpegVideoKernels k = ScalarMpegVideoKernels();
    if (!HaveVideoKernelsSimd()) {
        return k;
    }
    if (features.sse2) {
        k.storeBlock = StoreBlockSse2;
        k.addBlock = AddBlockSse2;
        k.predictArea = PredictAreaSse2;
    }
    // Only the transform has an AVX2 form here; the other entries keep their earlier choice.
    if (features.avx2) {
        k.inverseDct = InverseDctAvx2;
    }
    return k;
}
