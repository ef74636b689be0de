#pragma once

#include "framework/Task.h"
#include "movie/StreamPlayer.h"
#include "sound/SampleDecoder.h"
#include "sound/SoundSource.h"

#include <atomic>
#include <cstdint>
#include <memory>

class BitReader;
class HybridFilterbank;
class LayerDecoder;
class MpegAudioHeader;
class Mutex;
class SoundChannel;
class SynthesisFilterbank;

// Decodes MPEG-1 Layer II/III frames into a ring of 16-bit PCM frames on the main thread; the
// mixer thread reads the ring through the SampleDecoder side. The ring is single-producer,
// single-consumer: the main thread moves only the write position, the mixer thread only the read
// position, and `available` (frames written and not yet given back) is the one count both change,
// with release/acquire ordering. A block handed out by Read stays counted until the next Read, so
// decoding ahead never overwrites samples the mixer is still converting. The ring's channel count
// is that of the first frame; later frames of the other count are doubled or cut to it.
class MpegAudioDecoder : public Task, public SampleDecoder {
public:
    static constexpr int FrameSamples = 1152;
    static constexpr int RingFrames = 0x48000;
    static constexpr uint16_t Key = 7;

    // A stream-owned decoder reads `input` (not owned); a stand-alone one (null) reads its source.
    explicit MpegAudioDecoder(BitReader* input);
    ~MpegAudioDecoder() override;

    // Room for one more frame.
    bool HasRoom() const;
    // Finds the next frame header in the input; its length becomes `frameLength`.
    bool Resync();
    // Decodes one frame into the ring. False when the input is short or the header bad.
    bool DecodeFrame();
    void SkipRestOfFrame(int before);
    // The output rate becomes the nominal rate times `factor`.
    void SetRate(double factor);
    // The producer's last step: one frame of 1152 PCM frames (interleaved, 1 or 2 channels) into the
    // ring, which must have room. The first frame sets the ring's channel count.
    void WriteFrame(const int16_t* pcm, int frameChannels);

    // The SampleDecoder side, on the mixer thread.
    void Attach(SoundSource* newSource) override;
    const void* Read(void* dst, int* frames, const PcmFormat& wanted, bool* error) override;
    SampleDecoder* Create() const override;
    uint16_t FormatKey() const override { return Key; }

    // The Task side: inactive, so never stepped; when made active it decodes on the counter's pace.
    bool Step(int counter) override;

    // Format changes are made under this lock when it is set: the channel that reads the decoder
    // holds it while it reads the format.
    void SetFormatLock(Mutex* lock) { formatLock = lock; }
    // Clears the flag that Read sets; whether it was set.
    bool TakeSyncFlag() { return syncFlag.exchange(false, std::memory_order_acq_rel); }

    int Channels() const { return channels.load(std::memory_order_acquire); }
    int NominalRate() const { return nominalRate; }
    // Frames decoded and not yet given back by the mixer (a block handed out counts until the next
    // Read).
    int Available() const { return available.load(std::memory_order_acquire); }
    int LastRequest() const { return lastRequest.load(std::memory_order_relaxed); }
    int FramesDecoded() const { return framesDecoded; }
    int FrameErrors() const { return frameErrors; }
    int FrameLength() const { return frameLength; }
    BitReader* Input() const { return input; }
    bool StandAlone() const { return standAlone; }

    std::atomic<bool> syncFlag{false};

private:
    void TakeHeaderFormat();
    void SetOutputFormat(int rate, bool stereo);
    bool MakeLayerDecoder();
    void ReleaseHandedOut();

    BitReader* input = nullptr;
    std::unique_ptr<BitReader> ownInput;
    std::unique_ptr<LayerDecoder> layerDecoder;
    std::unique_ptr<MpegAudioHeader> header;
    int32_t framesDecoded = 0;
    int32_t frameErrors = 0;
    std::unique_ptr<int16_t[]> ring;
    // Frame indexes: writePos the main thread's, readPos and handedOut the mixer thread's.
    int32_t writePos = 0;
    int32_t readPos = 0;
    int32_t handedOut = 0;
    std::atomic<int32_t> available{0};
    std::atomic<int32_t> channels{0};
    int32_t layer = 0;
    int32_t mode = -1;
    int32_t samplingFrequency = -1;
    int32_t nominalRate = 0;
    double frameDuration = 0;
    int32_t frameLength = 0;
    double rateFactor = 1.0;
    std::atomic<int32_t> lastRequest{0};
    bool standAlone = false;
    int64_t decodeStartCounter = -1;
    Mutex* formatLock = nullptr;
    std::unique_ptr<SynthesisFilterbank> synthesis;
    std::unique_ptr<HybridFilterbank> hybrid;
    std::unique_ptr<int16_t[]> framePcm;
};

// The sound source of a movie's audio stream: its decoder is the MpegAudioDecoder itself, and it
// never reaches its end, so a channel that finds the ring empty waits for more.
class MpegAudioSource : public SoundSource {
public:
    explicit MpegAudioSource(MpegAudioDecoder* decoder);

    SampleDecoder* CreateDecoder() override;
    void DestroyDecoder(SampleDecoder*) override {}
    const void* ReadChunk(void*, int*, bool*) override { return nullptr; }
    bool IsPastEnd(int) override { return false; }

    MpegAudioDecoder* decoder = nullptr; // not owned
};

// The player of one audio stream of a system stream. Its tick decodes ahead into the PCM ring and
// starts the sound on a channel of its own once its clock passes the first packet's time; the
// channel then plays until the stream is deleted. It ends once its input has ended and the mixer
// has taken every decoded frame.
class MpegAudioStream : public StreamPlayer {
public:
    // `input` is owned, as by every player.
    MpegAudioStream(int32_t streamId, BitReader* input);
    ~MpegAudioStream() override;

    bool Prepare() override;
    bool Tick(int64_t now, Surface* surface, Rect* rect) override;
    int Kind() const override { return AudioKind; }
    void FrameRect(Rect*) override {}
    bool Render(Surface*, Rect*) override { return false; }
    bool TakeNewFrame() override { return false; }
    bool HasFreePicture() override { return true; }
    void Start(int64_t) override {}
    void SetDecodeAllPictures(bool) override {}
    int64_t CurrentTime() override { return 0; }
    void SetVolume(int percent) override;
    bool SetRunning(bool run) override;
    void SetRate(double newRate) override;

    // The stream's position as the listener hears it, in clock units: startTime plus the channel's
    // play position less the sound still queued in the output device; 0 before the sound starts.
    int64_t AudioClock();

    MpegAudioDecoder* Decoder() const { return decoder; }
    MpegAudioSource* Source() const { return source.Get(); }
    SoundChannel* Channel() const { return channel; }
    // Nothing more will be decoded: the input has ended and holds no whole frame.
    bool InputDone();

    int64_t startTime;

private:
    void DecodeAhead();
    void DropDecoded();

    MpegAudioDecoder* decoder = nullptr;
    RefPtr<MpegAudioSource> source;
    SoundChannel* channel = nullptr; // one reference held
};
