/*
 * Takes a multiplexed system stream apart and gets its first video or audio stream decoded. The
 * video and f32 paths collect whole payloads with DemuxPayloads and write one to a file, which a
 * bare-stream decoder then reads. The pcm and null paths step a PayloadDemux unit by unit instead
 * and empty the audio child's ring as they go. Failures go through Fail, which gives the exit
 * code. A ScratchFile has to outlive the decode that reads it, since its destructor deletes the
 * file.
 */
#include "tools/mpeg-decode/SystemDecode.h"

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/audio/MpegAudioStream.h"
#include "movie/system/PayloadSink.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

// Bounds both the parsing loop and the final drain in DecodeSystemAudio, so neither can run
// forever on a stream that does not report its end.
constexpr int MaxUnits = 1 << 28;

const char* RefusalText(SystemStreamDemux::Refusal refusal) {
    switch (refusal) {
    case SystemStreamDemux::Refusal::Mpeg2Pack:
        return "an MPEG-2 program stream, which is not supported (only MPEG-1 system streams are)";
    case SystemStreamDemux::Refusal::None:
        break;
    }
    return "not a system stream this player takes";
}

int Fail(const std::string& path, const char* what) {
    std::fprintf(stderr, "mpeg-decode: '%s': %s\n", path.c_str(), what);
    return 1;
}

// A null file means null output and counts as success; a short write counts as failure.
bool WriteSamples(FILE* out, const int16_t* samples, size_t n) {
    return !out || std::fwrite(samples, sizeof(int16_t), n, out) == n;
}

// Everything the audio child's ring hands out, read as the mixer reads it.
bool DrainRing(MpegAudioDecoder* decoder, FILE* out) {
    bool ok = true;
    for (;;) {
        // Set again on each round: Read gets its address, and the value afterwards is taken as the
        // number of frames handed out.
        int frames = 1 << 16;
        bool error = false;
        const void* block = decoder->Read(nullptr, &frames, decoder->format, &error);
        if (!block || frames <= 0) {
            return ok;
        }
        // A failed write is remembered but does not end the loop, so the ring is still emptied.
        // Frames times channels gives the count of interleaved samples.
        ok &= WriteSamples(out, static_cast<const int16_t*>(block), size_t(frames) * decoder->Channels());
    }
}

} // namespace

ScratchFile::ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/mpeg-decode-XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable buffer ending in a zero byte. It
    // also creates the file; only the name is kept, and Write opens it again.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd >= 0) {
        close(fd);
        path = name.data();
    }
}

ScratchFile::~ScratchFile() {
    if (!path.empty()) {
        std::remove(path.c_str());
    }
}

bool ScratchFile::Write(const std::vector<uint8_t>& bytes) const {
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and an error while
    // flushing counts too.
    return std::fclose(f) == 0 && ok;
}

InputKind ClassifyInput(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return InputKind::Unreadable;
    }
    unsigned char head[4] = {};
    size_t n = std::fread(head, 1, 4, f);
    std::fclose(f);
    if (n == 4 && head[0] == 0 && head[1] == 0 && head[2] == 1) {
        // Only 00 00 01 BA is a system stream; a different fourth byte, such as B3, makes it
        // video. Files shorter than four bytes end up as Other.
        return head[3] == 0xBA ? InputKind::SystemStream : InputKind::ElementaryVideo;
    }
    return InputKind::Other;
}

int ExtractSystemVideo(const std::string& inputPath, const std::string& videoPath) {
    std::map<int32_t, std::vector<uint8_t>> payloads;
    SystemStreamDemux::Refusal refusal = SystemStreamDemux::Refusal::None;
    if (!DemuxPayloads(inputPath, &payloads, &refusal)) {
        return Fail(inputPath, RefusalText(refusal));
    }
    // The map runs in ascending id order, so the first video stream is the one with the lowest id,
    // not the one met first in the file.
    for (const auto& [id, bytes] : payloads) {
        if (id >= 0xE0 && id <= 0xEF) {
            FILE* f = std::fopen(videoPath.c_str(), "wb");
            if (!f) {
                return Fail(videoPath, "cannot be written");
            }
            bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            ok = std::fclose(f) == 0 && ok;
            return ok ? 0 : Fail(videoPath, "cannot be written");
        }
    }
    return Fail(inputPath, "the system stream has no video stream");
}

int DecodeSystemAudio(const std::string& inputPath, const std::string& outputPath, AudioOutput output) {
    if (output == AudioOutput::F32) {
        std::map<int32_t, std::vector<uint8_t>> payloads;
        SystemStreamDemux::Refusal refusal = SystemStreamDemux::Refusal::None;
        if (!DemuxPayloads(inputPath, &payloads, &refusal)) {
            return Fail(inputPath, RefusalText(refusal));
        }
        for (const auto& [id, bytes] : payloads) {
            if (id >= 0xC0 && id <= 0xDF) {
                ScratchFile audio;
                if (!audio.Write(bytes)) {
                    return Fail(audio.Path(), "cannot be written");
                }
                // The result is computed before the scratch file is destroyed, so the file exists
                // for the whole decode.
                return DecodeAudioFile(audio.Path(), outputPath, output);
            }
        }
        return Fail(inputPath, "the system stream has no audio stream");
    }
    Stream stream(FileSpec(String(inputPath.c_str())), TypeCode::Unknown, TypeCode::Unknown);
    if (!stream.File() || !stream.File()->Open(FileAccessRead)) {
        return Fail(inputPath, "cannot be read");
    }
    FILE* out = nullptr;
    if (output == AudioOutput::Pcm) {
        out = outputPath == "-" ? stdout : std::fopen(outputPath.c_str(), "wb");
        if (!out) {
            return Fail(outputPath, "cannot be written");
        }
    }
    // The audio children are the movie's own; video payloads are counted and dropped.
    PayloadDemux demux(new StreamBitReader(&stream, 0, 4096), false, true);
    bool ok = true;
    bool more = true;
    for (int units = 0; more && units < MaxUnits; ++units) {
        // When this returns false the body still runs to its end, so whatever the last call
        // delivered is ticked and drained as well.
        more = demux.ParseNextUnit(demux.Reader());
        // The children are walked afresh after each unit, so a stream that turns up late also gets
        // its sink told not to keep payloads.
        for (auto* c = demux.Children(); c; c = static_cast<StreamPlayer*>(c->next)) {
            if (PayloadSink* sink = demux.Sink(c->streamId)) {
                sink->keep = false;
            }
            c->Tick(demux.MuxTime(), nullptr, nullptr);
        }
        if (MpegAudioStream* audio = demux.FirstAudioChild()) {
            ok &= DrainRing(audio->Decoder(), out);
        }
    }
    MpegAudioStream* audio = demux.FirstAudioChild();
    // The rest of the ring, until the stream has nothing more to decode.
    for (int round = 0; audio && round < MaxUnits; ++round) {
        audio->Tick(demux.MuxTime(), nullptr, nullptr);
        ok &= DrainRing(audio->Decoder(), out);
        // Both conditions are needed: input may be used up while samples still wait in the ring,
        // and the ring may be empty while input remains.
        if (audio->InputDone() && audio->Decoder()->Available() == 0) {
            break;
        }
    }
    // A file is closed and stdout only flushed; either way, errors held back by buffering reach ok
    // before it is tested.
    if (out && out != stdout) {
        ok &= std::fclose(out) == 0;
    } else if (out) {
        ok &= std::fflush(out) == 0;
    }
    if (demux.RefusalReason() != SystemStreamDemux::Refusal::None) {
        return Fail(inputPath, RefusalText(demux.RefusalReason()));
    }
    if (!ok) {
        return Fail(outputPath, "write failed");
    }
    if (!audio) {
        return Fail(inputPath, "the system stream has no audio stream");
    }
    MpegAudioDecoder* decoder = audio->Decoder();
    if (decoder->FramesDecoded() == 0) {
        return Fail(inputPath, "no MPEG-1 audio frame in its audio stream");
    }
    // The summary goes to stderr because stdout may be carrying the samples.
    std::fprintf(stderr, "mpeg-decode: stream 0x%02X: %d frames, %d Hz, %d channel(s), %d bad\n",
                 audio->streamId, decoder->FramesDecoded(), decoder->NominalRate(), decoder->Channels(),
                 decoder->FrameErrors());
    return 0;
}
