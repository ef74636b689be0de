#pragma once

#include "movie/BitReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class BitReader;
class HybridFilterbank;
class LayerDecoder;
class MpegAudioBitReader;
class MpegAudioHeader;
class SoundSource;
class SynthesisFilterbank;

// Decodes a bare MPEG-1 audio stream held in memory, frame by frame: the decode path of the tools,
// tests and benchmarks. Frames whose header is bad are passed over; frames that fail to decode give
// 1152 frames of silence.
class MpegAudioFileDecoder {
public:
    static constexpr int FrameSamples = 1152;

    MpegAudioFileDecoder(const uint8_t* data, size_t size);
    ~MpegAudioFileDecoder();

    // Decodes the next frame into pcm (1152 x Channels() samples; none when it is null) and, when sums
    // is given, the synthesis sums before rounding. Returns the frames written (1152), or 0 at the end of the
    // data.
    int DecodeNextFrame(int16_t* pcm, float* sums = nullptr);

    // Of the first decodable frame; later frames of another channel count are mixed down or doubled.
    int Channels() const { return outputChannels; }
    int SamplingRate() const { return samplingRate; }
    int Layer() const { return layer; }
    int FramesDecoded() const { return framesDecoded; }
    // Frames that were found but not decoded (bad header or layer data), silent ones included.
    int FrameErrors() const { return frameErrors; }
    int LastResult() const { return lastResult; }

private:
    bool NeedsNewDecoder() const;
    void DropReservoir();
    void SkipTo(int64_t bit);
    void Convert(int from, int to, const int16_t* pcm, const float* sums, int16_t* outPcm, float* outSums);

    SoundSource* source = nullptr;
    std::unique_ptr<MpegAudioBitReader> reader;
    std::unique_ptr<MpegAudioHeader> header;
    std::unique_ptr<LayerDecoder> decoder;
    std::unique_ptr<HybridFilterbank> hybrid;
    std::unique_ptr<SynthesisFilterbank> synthesis;
    std::vector<int16_t> framePcm;
    std::vector<float> frameSums;
    int32_t outputChannels = 0;
    int32_t samplingRate = 0;
    int32_t layer = 0;
    int32_t decoderLayer = 0;
    int32_t decoderMode = -1;
    int32_t decoderRate = -1;
    int32_t framesDecoded = 0;
    int32_t frameErrors = 0;
    int32_t lastResult = 0;
};

// Decodes a whole stream: interleaved 16-bit PCM and, when sums is given, the float sums. False when
// no frame could be decoded.
bool DecodeMpegAudio(const uint8_t* data, size_t size, std::vector<int16_t>* pcm, std::vector<float>* sums,
                     int* channels, int* samplingRate);
