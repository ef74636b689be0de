// The system-stream demultiplexer on arbitrary bytes, with both children decoding: the multiplex is
// played for a bounded number of ticks on the test clock while the audio ring is drained as the mixer
// would. Nothing may read outside its buffers or fail to end.
#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/VideoStreamPlayer.h"
#include "movie/VlcTable.h"
#include "movie/audio/MpegAudioStream.h"
#include "movie/system/SystemStreamDemux.h"
#include "movie/video/MpegVideoDecoder.h"
#include "platform/Clock.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr int kMaxTicks = 400;

// Huge pictures only make the run slow: every size allocates the same way.
bool TooLarge(SystemStreamDemux& demux) {
    VideoStreamPlayer* video = demux.VideoChild();
    return video && video->prepared && video->Decoder() &&
           int64_t(video->Decoder()->Width()) * video->Decoder()->Height() > 512 * 512;
}

void DrainAudio(SystemStreamDemux& demux) {
    for (auto* c = demux.Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
        if (c->Kind() != StreamPlayer::AudioKind) {
            continue;
        }
        MpegAudioDecoder* decoder = static_cast<MpegAudioStream*>(c)->Decoder();
        for (int reads = 0; reads < 64; ++reads) {
            int frames = 4096;
            bool error = false;
            if (!decoder->Read(nullptr, &frames, decoder->format, &error)) {
                break;
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VlcTableSet* tables = VlcTableSet::Acquire();
    (void)tables;
    if (!platform::TestClock::IsInstalled()) {
        platform::TestClock::Install();
    }
    static const std::string path = "/tmp/fuzz-demux-" + std::to_string(getpid()) + ".mpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return 0;
    }
    if (size) {
        std::fwrite(data, 1, size, f);
    }
    std::fclose(f);
    Stream stream(FileSpec(String(path.c_str())), TypeCode::Unknown, TypeCode::Unknown);
    const bool opened = stream.File() && stream.File()->Open(FileAccessRead);
    unlink(path.c_str()); // an open file stays readable; none is left behind when the run ends
    if (!opened) {
        return 0;
    }
    SystemStreamDemux demux(0, new StreamBitReader(&stream, 0, 4096));
    demux.Prepare();
    if (TooLarge(demux)) {
        return 0;
    }
    demux.SetTime(demux.CurrentTime());
    demux.SetRunning(true);
    for (int tick = 0; tick < kMaxTicks; ++tick) {
        platform::TestClock::Advance(20);
        bool more = demux.Tick(platform::PerformanceCounter(), nullptr, nullptr);
        demux.TakeNewFrame();
        DrainAudio(demux);
        if (!more || TooLarge(demux)) {
            break;
        }
    }
    return 0;
}
