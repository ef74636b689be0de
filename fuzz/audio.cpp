// MPEG audio on arbitrary bytes: the stream is searched for frames and every frame found runs through
// the Layer II or Layer III decoder and both filterbanks. Nothing may read outside its buffers, hang
// or produce a sample that is not a number.
#include "movie/audio/MpegAudioFileDecoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MpegAudioFileDecoder decoder(data, size);
    std::vector<int16_t> pcm(2 * MpegAudioFileDecoder::FrameSamples);
    std::vector<float> sums(2 * MpegAudioFileDecoder::FrameSamples);
    while (int frames = decoder.DecodeNextFrame(pcm.data(), sums.data())) {
        for (int i = 0; i < frames * decoder.Channels(); ++i) {
            if (!std::isfinite(sums[size_t(i)])) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
