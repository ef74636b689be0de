#pragma once

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/VideoStreamPlayer.h"
#include "movie/audio/MpegAudioStream.h"
#include "movie/system/SystemStreamDemux.h"
#include "platform/Clock.h"
#include "sound/SoundMixer.h"
#include "tests/sound/FakeSoundDevice.h"

#include <cstdlib>
#include <string>

// What playing a multiplex to its end showed.
struct Playback {
    bool prepared = false;
    bool ended = false;
    int ticks = 0;
    int shown = 0;
    int64_t framesPlayed = 0;
    // The largest distance between a shown picture's time and the audio clock, once the sound runs.
    int64_t worstSync = 0;
    bool soundStarted = false;
};

// Plays a system stream file the way a movie does, on the test clock (which the caller installs), in
// ticks of `tickMs`, with the game's output device pumped by hand at `speed` times the clock.
inline Playback PlayMultiplex(const std::string& path, int maxTicks, double speed = 1.0, int tickMs = 10) {
    const PcmFormat output(22050, 8, false, SampleEncoding::Unsigned);
    FakeSoundDevice device(output);
    SoundMixer mixer(&device, 16);
    Stream stream(FileSpec(String(path.c_str())), TypeCode::Unknown, TypeCode::Unknown);
    Playback r;
    if (!stream.File() || !stream.File()->Open(FileAccessRead)) {
        return r;
    }
    SystemStreamDemux demux(0, new StreamBitReader(&stream, 0, 4096));
    r.prepared = demux.Prepare();
    demux.SetTime(demux.CurrentTime());
    demux.SetRunning(true);
    double owed = 0;
    for (; r.ticks < maxTicks; ++r.ticks) {
        platform::TestClock::Advance(uint32_t(tickMs));
        owed += output.rate * tickMs / 1000.0 * speed;
        const int frames = int(owed);
        owed -= frames;
        mixer.Fill(nullptr, output, frames, false);
        const bool more = demux.Tick(platform::PerformanceCounter(), nullptr, nullptr);
        if (demux.TakeNewFrame()) {
            ++r.shown;
            const int64_t audioClock = demux.AudioChild() ? demux.AudioChild()->AudioClock() : 0;
            if (audioClock > 0 && demux.VideoChild()) {
                r.soundStarted = true;
                // The queue time is half a field before the picture's own time.
                const int64_t due = demux.VideoChild()->ShownTime() + demux.VideoChild()->unit / 2;
                r.worstSync = std::max(r.worstSync, std::abs(due - audioClock));
            }
        }
        if (!more) {
            r.ended = true;
            break;
        }
    }
    if (MpegAudioStream* audio = demux.AudioChild()) {
        r.framesPlayed = audio->Decoder()->FramesDecoded();
    }
    return r;
}
