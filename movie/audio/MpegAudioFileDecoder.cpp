/*
 * Turns a bare MPEG audio stream in memory into 16-bit PCM and, on request, float sums, one frame
 * of 1152 samples per channel at a time. Each call finds a header, lets a layer decoder read the
 * frame, moves the reader to the frame's end and runs both filterbanks. The layer decoder is kept
 * between calls and rebuilt when the stream changes; the output's channel count stays that of the
 * first accepted frame.
 */
#include "movie/audio/MpegAudioFileDecoder.h"

#include "movie/audio/Filterbank.h"
#include "movie/audio/LayerIIDecoder.h"
#include "movie/audio/LayerIIIDecoder.h"
#include "movie/audio/MemorySoundSource.h"
#include "movie/audio/MpegAudioBitReader.h"
#include "movie/audio/MpegAudioHeader.h"

#include <algorithm>
#include <cstring>

MpegAudioFileDecoder::MpegAudioFileDecoder(const uint8_t* data, size_t size)
    : source(new MemorySoundSource(data, size)), reader(new MpegAudioBitReader(source)),
      header(new MpegAudioHeader), hybrid(new HybridFilterbank(2)), synthesis(new SynthesisFilterbank(2)),
      framePcm(2 * FrameSamples), frameSums(2 * FrameSamples) {
    // The reader holds its own reference.
    source->Release();
}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares.
MpegAudioFileDecoder::~MpegAudioFileDecoder() = default;

bool MpegAudioFileDecoder::NeedsNewDecoder() const {
    // The Layer III band tables belong to one sampling rate.
    return !decoder || header->layer != decoderLayer || header->mode != decoderMode ||
           header->sampling_frequency != decoderRate;
}

void MpegAudioFileDecoder::SkipTo(int64_t bit) {
    int32_t error = 0;
    // The distance is measured anew after each step of at most 32 bits. A target already passed
    // gives a negative distance, so the reader never moves back.
    for (int64_t left = bit - reader->BitPosition(); left > 0 && !error; left = bit - reader->BitPosition()) {
        reader->SkipBits(int(std::min<int64_t>(left, 32)), &error);
    }
}

int MpegAudioFileDecoder::DecodeNextFrame(int16_t* pcm, float* sums) {
    for (;;) {
        int found = header->Peek(reader.get());
        if (found == 0) {
            return 0;
        }
        // Peek has left the reader on the sync word, so this is the frame's first bit, from which
        // its end is counted below.
        int64_t start = reader->BitPosition();
        int32_t frameLength = header->frameLength;
        int left = reader->BytesLeft();
        // A last frame that is cut short ends the stream. Only a result of 1 has set frameLength
        // for this header; after a reserved one it still belongs to an earlier frame.
        if (found == 1 && header->layer != 1 && left < frameLength) {
            return 0;
        }
        int code = header->Parse(reader.get());
        if (code != 0 || header->layer == 1) {
            // Passed over: the search goes on after the header, and main data of later frames can no
            // longer refer back across it.
            lastResult = code;
            ++frameErrors;
            DropReservoir();
            continue;
        }
        if (NeedsNewDecoder()) {
            decoder.reset();
            if (header->layer == 2) {
                decoder.reset(new LayerIIDecoder(header.get()));
            } else {
                decoder.reset(new LayerIIIDecoder(header.get()));
            }
            decoderLayer = header->layer;
            decoderMode = header->mode;
            decoderRate = header->sampling_frequency;
        }
        // Set once: the caller's sample layout must not change between calls, so later frames are
        // converted to this channel count.
        if (outputChannels == 0) {
            outputChannels = header->Channels();
            samplingRate = header->SamplingRate();
            layer = header->layer;
        }
        if (header->layer == 2) {
            // Layer II reads a copy of exactly its frame's data: damaged allocations asking for more
            // bits find zeros, never the next frame.
            DropReservoir();
        }
        code = decoder->Decode(reader.get());
        lastResult = code;
        // A failed frame is counted but not dropped: it still passes through the filterbanks and
        // returns 1152 frames, so what follows keeps its place in time.
        if (code != 0) {
            ++frameErrors;
        }
        // Layer II has no reservoir: the next frame starts where this one's length says, whatever the
        // data consumed.
        SkipTo(start + 8LL * frameLength);
        hybrid->Run(decoder.get(), nullptr);
        // A frame of the first frame's channel count goes straight to the caller's buffers.
        bool direct = decoder->Channels() == outputChannels;
        // Three cases: the caller's buffer when the layout fits, the scratch buffer when Convert
        // must follow, and null when the caller wants no sums.
        synthesis->SetSumOutput(direct ? sums : sums ? frameSums.data() : nullptr);
        synthesis->Run(decoder.get(), direct ? pcm : pcm ? framePcm.data() : nullptr);
        ++framesDecoded;
        if (!direct) {
            Convert(decoder->Channels(), outputChannels, framePcm.data(), frameSums.data(), pcm, sums);
        }
        return FrameSamples;
    }
}

void MpegAudioFileDecoder::DropReservoir() {
    if (RingBitReader* ring = reader->Reservoir()) {
        ring->Seek(ring->BytesAvailable());
    }
}

void MpegAudioFileDecoder::Convert(int from, int to, const int16_t* in, const float* inSums, int16_t* out,
                                   float* outSums) {
    for (int i = 0; i < FrameSamples; ++i) {
        for (int c = 0; c < to; ++c) {
            // The source channel is capped at the last one present. From 1 to 2 channels, frame 5
            // reads sample 5 twice; from 2 to 1 it reads sample 10, channel 0, and the other
            // channel is left out.
            int src = i * from + std::min(c, from - 1);
            if (out) {
                out[i * to + c] = in[src];
            }
            if (outSums) {
                outSums[i * to + c] = inSums[src];
            }
        }
    }
}

bool DecodeMpegAudio(const uint8_t* data, size_t size, std::vector<int16_t>* pcm, std::vector<float>* sums,
                     int* channels, int* samplingRate) {
    MpegAudioFileDecoder decoder(data, size);
    std::vector<int16_t> framePcm(2 * MpegAudioFileDecoder::FrameSamples);
    std::vector<float> frameSums(2 * MpegAudioFileDecoder::FrameSamples);
    pcm->clear();
    if (sums) {
        sums->clear();
    }
    while (int frames = decoder.DecodeNextFrame(framePcm.data(), sums ? frameSums.data() : nullptr)) {
        // Channels() is known only once a frame has been decoded, so it is read after the call:
        // 1152 samples for mono, 2304 for stereo, which is what the buffers hold at most.
        int n = frames * decoder.Channels();
        pcm->insert(pcm->end(), framePcm.begin(), framePcm.begin() + n);
        if (sums) {
            sums->insert(sums->end(), frameSums.begin(), frameSums.begin() + n);
        }
    }
    *channels = decoder.Channels();
    *samplingRate = decoder.SamplingRate();
    return decoder.FramesDecoded() > 0;
}
