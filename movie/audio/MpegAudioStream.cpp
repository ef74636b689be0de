#include "movie/audio/MpegAudioStream.h"

#include "framework/Mutex.h"
#include "movie/BitReader.h"
#include "movie/audio/Filterbank.h"
#include "movie/audio/LayerIIDecoder.h"
#include "movie/audio/LayerIIIDecoder.h"
#include "movie/audio/MpegAudioBitReader.h"
#include "movie/audio/MpegAudioHeader.h"
#include "platform/Clock.h"
#include "sound/SoundChannel.h"
#include "sound/SoundMixer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int RingChannels = 2;
constexpr int QueuedDeviceBuffers = 4;
constexpr int StandAloneBufferBytes = 4096;

} // namespace

// MpegAudioDecoder

MpegAudioDecoder::MpegAudioDecoder(BitReader* in)
    // The task is never stepped by its group, and the decoder belongs to its stream (or, stand-alone,
    // to its channel), so the group must not delete it as well.
    : Task(0, false, true, false, theRootTasks), input(in), header(new MpegAudioHeader),
      ring(new (std::nothrow) int16_t[size_t(RingFrames) * RingChannels]), standAlone(in == nullptr),
      synthesis(new SynthesisFilterbank(2)), hybrid(new HybridFilterbank(2)),
      framePcm(new int16_t[size_t(FrameSamples) * RingChannels]) {
    format = PcmFormat(44100, 16, false, SampleEncoding::Signed, PcmFormat::LittleEndian, 0);
}

MpegAudioDecoder::~MpegAudioDecoder() = default;

bool MpegAudioDecoder::HasRoom() const {
    if (!ring) {
        return false;
    }
    return Channels() == 0 || available.load(std::memory_order_acquire) + FrameSamples < RingFrames;
}

bool MpegAudioDecoder::Resync() {
    if (!header || !input) {
        return false;
    }
    // A sync word with reserved fields is passed over, or every later search would stop on it.
    for (;;) {
        int found = header->Peek(input);
        if (found == 1) {
            frameLength = header->frameLength;
            return true;
        }
        if (found == 0) {
            return false;
        }
        int32_t error = 0;
        input->SkipBits(8, &error);
        if (error) {
            return false;
        }
    }
}

void MpegAudioDecoder::SetOutputFormat(int outputRate, bool stereo) {
    ScopedLock hold(formatLock);
    format.rate = outputRate;
    format.stereo = stereo;
}

void MpegAudioDecoder::SetRate(double factor) {
    rateFactor = factor;
    if (nominalRate > 0) {
        SetOutputFormat(int(TruncateToInt64(nominalRate * factor)), Channels() == 2);
    }
}

// The ring keeps the layout of the first frame: the channel count never changes under the reader.
void MpegAudioDecoder::TakeHeaderFormat() {
    layer = header->layer;
    mode = header->mode;
    samplingFrequency = header->sampling_frequency;
    frameDuration = header->FrameDuration();
    nominalRate = header->SamplingRate();
    int ringChannels = Channels();
    if (ringChannels == 0) {
        ringChannels = header->Channels();
    }
    SetOutputFormat(int(TruncateToInt64(nominalRate * rateFactor)), ringChannels == 2);
    channels.store(ringChannels, std::memory_order_release);
}

bool MpegAudioDecoder::MakeLayerDecoder() {
    layerDecoder.reset();
    if (layer == 2) {
        layerDecoder.reset(new (std::nothrow) LayerIIDecoder(header.get()));
    } else if (layer == 3) {
        layerDecoder.reset(new (std::nothrow) LayerIIIDecoder(header.get()));
    }
    return layerDecoder != nullptr;
}

bool MpegAudioDecoder::DecodeFrame() {
    if (!input || !ring) {
        return false;
    }
    const int before = input->BytesLeft();
    if (before <= 0 || before < frameLength) {
        return false;
    }
    if (header->Parse(input) != 0) {
        ++frameErrors;
        return false;
    }
    frameLength = header->frameLength;
    if (header->layer == 1) {
        // Layer I has no decoder here: its frames are passed over whole and change nothing, so no
        // pattern inside one is taken for the next frame's sync word.
        SkipRestOfFrame(before);
        return true;
    }
    if (header->layer != layer || header->mode != mode || header->sampling_frequency != samplingFrequency) {
        TakeHeaderFormat();
        MakeLayerDecoder();
    }
    if (!layerDecoder) {
        return false;
    }
    RingBitReader* reservoir = input->Reservoir();
    if (layer == 2 && reservoir) {
        reservoir->Seek(reservoir->BytesAvailable());
    }
    ++framesDecoded;
    if (layerDecoder->Decode(input) != 0) {
        // The layer decoder leaves silence: the frame keeps its place in time.
        ++frameErrors;
    }
    SkipRestOfFrame(before);
    if (layer == 3) {
        hybrid->Run(layerDecoder.get(), nullptr);
    }
    synthesis->Run(layerDecoder.get(), framePcm.get());
    WriteFrame(framePcm.get(), layerDecoder->Channels());
    return true;
}

// The next frame starts where this one's length says, whatever the layer data read. before: the
// bytes left when the frame's header began.
void MpegAudioDecoder::SkipRestOfFrame(int before) {
    int32_t skipError = 0;
    input->SkipBits(input->BitsToByteBoundary(), &skipError);
    for (int rest = frameLength - (before - input->BytesLeft()); rest > 0 && !skipError; --rest) {
        input->SkipBits(8, &skipError);
    }
}

void MpegAudioDecoder::WriteFrame(const int16_t* pcm, int frameChannels) {
    if (Channels() == 0) {
        channels.store(frameChannels == 1 ? 1 : 2, std::memory_order_release);
    }
    const int ringChannels = Channels();
    int16_t* to = ring.get() + size_t(writePos) * ringChannels;
    if (frameChannels == ringChannels) {
        std::memcpy(to, pcm, sizeof(int16_t) * size_t(FrameSamples) * ringChannels);
    } else {
        for (int i = 0; i < FrameSamples; ++i) {
            for (int c = 0; c < ringChannels; ++c) {
                to[i * ringChannels + c] = pcm[i * frameChannels + std::min(c, frameChannels - 1)];
            }
        }
    }
    writePos = (writePos + FrameSamples) % RingFrames;
    // Publishes the samples: the reader sees them once it sees the count.
    available.fetch_add(FrameSamples, std::memory_order_release);
}

void MpegAudioDecoder::Attach(SoundSource* newSource) {
    SampleDecoder::Attach(newSource);
    if (!input && newSource) {
        ownInput.reset(new (std::nothrow) MpegAudioBitReader(newSource, StandAloneBufferBytes));
        input = ownInput.get();
    }
}

// The block handed out last is given back only now, when the channel has converted it.
void MpegAudioDecoder::ReleaseHandedOut() {
    if (handedOut > 0) {
        available.fetch_sub(handedOut, std::memory_order_release);
        handedOut = 0;
    }
}

const void* MpegAudioDecoder::Read(void*, int* frames, const PcmFormat&, bool* error) {
    *error = false;
    ReleaseHandedOut();
    lastRequest.store(*frames, std::memory_order_relaxed);
    if (standAlone && available.load(std::memory_order_acquire) == 0) {
        if (Resync()) {
            DecodeFrame();
        }
    }
    const int ready = available.load(std::memory_order_acquire);
    const int ringChannels = Channels();
    if (*frames <= 0 || ready <= 0 || ringChannels == 0) {
        *frames = 0;
        return nullptr;
    }
    syncFlag.store(true, std::memory_order_release);
    const int n = std::min({*frames, ready, RingFrames - readPos});
    const int16_t* block = ring.get() + size_t(readPos) * ringChannels;
    handedOut = n;
    readPos = (readPos + n) % RingFrames;
    *frames = n;
    return block;
}

SampleDecoder* MpegAudioDecoder::Create() const {
    return new (std::nothrow) MpegAudioDecoder(nullptr);
}

bool MpegAudioDecoder::Step(int) {
    const int64_t now = platform::PerformanceCounter();
    if (decodeStartCounter < 0) {
        decodeStartCounter = now;
    }
    const double frequency = double(platform::PerformanceFrequency());
    while (HasRoom() && double(now - decodeStartCounter) >= framesDecoded * frameDuration * frequency &&
           Resync() && DecodeFrame()) {
    }
    return true;
}

// MpegAudioSource

MpegAudioSource::MpegAudioSource(MpegAudioDecoder* owner) : decoder(owner) {
    format = owner->format;
    format.formatTag = MpegAudioDecoder::Key;
    owner->Attach(this);
}

SampleDecoder* MpegAudioSource::CreateDecoder() {
    return decoder;
}

// MpegAudioStream

MpegAudioStream::MpegAudioStream(int32_t id, BitReader* in)
    : StreamPlayer(id, in), startTime(std::numeric_limits<int64_t>::max()), decoder(new MpegAudioDecoder(in)),
      source(new MpegAudioSource(decoder)) {
    decoder->SetActive(false);
}

MpegAudioStream::~MpegAudioStream() {
    if (channel) {
        channel->Stop();
        channel->finished = true;
        channel->Release();
        channel = nullptr;
    }
    source.Reset();
    delete decoder;
}

bool MpegAudioStream::Prepare() {
    StreamPlayer::Prepare();
    PopPacketTime();
    startTime = due;
    prepared = true;
    return false;
}

bool MpegAudioStream::Tick(int64_t, Surface*, Rect*) {
    if (!prepared) {
        return true;
    }
    while (PacketTimeCount() > 0) {
        PopPacketTime();
    }
    // A first packet without a time stamp: the sound starts at the first one that has one.
    if (startTime == std::numeric_limits<int64_t>::max()) {
        startTime = due;
    }
    if (running && source->playingEntries.load() < 1 && Clock() > startTime) {
        if (channel) {
            // The old channel lost its sound; it is not kept alongside the new one.
            channel->Stop();
            channel->finished = true;
            channel->Release();
            channel = nullptr;
            decoder->SetFormatLock(nullptr);
        }
        SoundChannel* made = nullptr;
        if (!source->PlayOnNewChannel(&made, SoundSource::DefaultKey)) {
            return true;
        }
        channel = made;
        decoder->SetFormatLock(&channel->lock);
    }
    DecodeAhead();
    if (running && !theSoundMixer) {
        // Playing without a mixer, nothing takes the samples: they are dropped, so that the ring never
        // stops the multiplex and the stream still reaches its end.
        DropDecoded();
    }
    // The end of the data ends the stream once the mixer has taken every frame.
    return !(ended && InputDone() && decoder->Available() == 0);
}

void MpegAudioStream::DropDecoded() {
    for (;;) {
        int frames = MpegAudioDecoder::RingFrames;
        bool error = false;
        if (!decoder->Read(nullptr, &frames, decoder->format, &error)) {
            return;
        }
        DecodeAhead();
    }
}

void MpegAudioStream::DecodeAhead() {
    while (decoder->HasRoom() && decoder->Resync() && reader->BytesLeft() >= decoder->FrameLength() &&
           decoder->DecodeFrame()) {
    }
}

bool MpegAudioStream::InputDone() {
    return !(decoder->Resync() && reader->BytesLeft() >= decoder->FrameLength());
}

int64_t MpegAudioStream::AudioClock() {
    if (!channel || !decoder) {
        return 0;
    }
    const int positionMs = channel->PositionMs();
    if (positionMs < 0) {
        return 0;
    }
    const int nominal = decoder->NominalRate();
    const double queued = nominal > 0 ? double(QueuedDeviceBuffers) * decoder->LastRequest() / nominal : 0.0;
    const double seconds = positionMs / 1000.0 - queued;
    return AddTimes(startTime,
                    TruncateToInt64(seconds * double(platform::PerformanceFrequency()) * clockScale * rate));
}

void MpegAudioStream::SetVolume(int percent) {
    source->volume = std::clamp(percent, 0, 100);
    if (channel) {
        channel->SetVolume(percent);
    }
}

bool MpegAudioStream::SetRunning(bool run) {
    if (channel) {
        channel->playing = run;
    }
    return StreamPlayer::SetRunning(run);
}

void MpegAudioStream::SetRate(double newRate) {
    StreamPlayer::SetRate(newRate);
    decoder->SetRate(newRate);
}
