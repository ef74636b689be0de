/*
 * Decodes an MPEG audio file to headerless samples. DecodeAudioFile loads the whole input with
 * ReadFile, lets the decoder fill a block frame by frame and writes the block whenever the next
 * frame might not fit. Messages go to stderr because stdout may carry the samples.
 */
#include "tools/mpeg-decode/AudioDecode.h"

#include "movie/audio/MpegAudioFileDecoder.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

// On an unknown name the result is false and *output keeps its value.
bool ParseAudioOutput(const std::string& text, AudioOutput* output) {
    if (text == "pcm") {
        *output = AudioOutput::Pcm;
    } else if (text == "f32") {
        *output = AudioOutput::F32;
    } else if (text == "null") {
        *output = AudioOutput::Null;
    } else {
        return false;
    }
    return true;
}

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    // Read in place, the buffer sized from a regular file once (a pipe grows it as it goes).
    struct stat info;
    size_t size = fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) ? size_t(info.st_size) : 0;
    // The spare byte lets a regular file end without growing the buffer: 1000 bytes go into 1001,
    // and the next read returns 0. A pipe starts at one byte and doubles.
    bytes->resize(size + 1);
    size_t used = 0, n;
    while ((n = std::fread(bytes->data() + used, 1, bytes->size() - used, f)) > 0) {
        used += n;
        // The buffer must have room before each read, because a request for 0 bytes returns 0 and
        // would look like the end.
        if (used == bytes->size()) {
            bytes->resize(2 * bytes->size());
        }
    }
    bytes->resize(used);
    // A read of 0 means either end or error; the stream has to be asked before it is closed.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

int DecodeAudioFile(const std::string& inputPath, const std::string& outputPath, AudioOutput output) {
    std::vector<uint8_t> bytes;
    // The input is read before the output is opened, so an unreadable input does not truncate an
    // existing output file.
    if (!ReadFile(inputPath, &bytes)) {
        std::fprintf(stderr, "mpeg-decode: cannot read '%s'\n", inputPath.c_str());
        return 1;
    }
    FILE* out = nullptr;
    if (output != AudioOutput::Null) {
        out = outputPath == "-" ? stdout : std::fopen(outputPath.c_str(), "wb");
        if (!out) {
            std::fprintf(stderr, "mpeg-decode: cannot write '%s'\n", outputPath.c_str());
            return 1;
        }
    }
    MpegAudioFileDecoder decoder(bytes.data(), bytes.size());
    // Frames are decoded straight into blocks of about a megabyte, each written with one call.
    constexpr size_t kBlockFrames = 64;
    constexpr size_t kFrameValues = 2 * MpegAudioFileDecoder::FrameSamples;
    // Only one of the two buffers has any size. Null output also uses pcm, so the decoding still
    // takes place.
    std::vector<int16_t> pcm(output == AudioOutput::F32 ? 0 : kBlockFrames * kFrameValues);
    std::vector<float> sums(output == AudioOutput::F32 ? kBlockFrames * kFrameValues : 0);
    bool ok = true;
    size_t used = 0; // values of the block filled
    auto flush = [&] {
        // Little-endian hosts only write the samples as they are.
        if (output == AudioOutput::Pcm) {
            // A failed write clears ok for good, but decoding runs on and the failure is reported
            // at the end.
            ok &= std::fwrite(pcm.data(), sizeof(int16_t), used, out) == used;
        } else if (output == AudioOutput::F32) {
            ok &= std::fwrite(sums.data(), sizeof(float), used, out) == used;
        }
        used = 0;
    };
    for (;;) {
        int16_t* pcmAt = pcm.empty() ? nullptr : pcm.data() + used;
        float* sumsAt = sums.empty() ? nullptr : sums.data() + used;
        int frames = decoder.DecodeNextFrame(pcmAt, sumsAt);
        if (frames == 0) {
            break;
        }
        used += size_t(frames) * size_t(decoder.Channels());
        // Keeps room for a full stereo frame before each decode. With frames of FrameSamples,
        // stereo flushes after 64 of them and mono after 127.
        if (used + kFrameValues > kBlockFrames * kFrameValues) {
            flush();
        }
    }
    // Writes the last, partly filled block.
    flush();
    if (out && out != stdout) {
        // Closing can be what reveals a failed write of buffered data, so its result counts too.
        ok &= std::fclose(out) == 0;
    }
    if (!ok) {
        std::fprintf(stderr, "mpeg-decode: write to '%s' failed\n", outputPath.c_str());
        return 1;
    }
    if (decoder.FramesDecoded() == 0) {
        std::fprintf(stderr, "mpeg-decode: no MPEG-1 audio frame in '%s'\n", inputPath.c_str());
        return 1;
    }
    std::fprintf(stderr, "mpeg-decode: %d frames, %d Hz, %d channel(s), layer %d, %d bad\n",
                 decoder.FramesDecoded(), decoder.SamplingRate(), decoder.Channels(), decoder.Layer(),
                 decoder.FrameErrors());
    return 0;
}
