#pragma once

#include "tools/mpeg-decode/AudioDecode.h"

#include <cstdint>
#include <string>
#include <vector>

// The system-stream side of mpeg-decode: a multiplex (00 00 01 BA) is taken apart by the player's
// own demultiplexer, and its first video or first audio stream decoded.
enum class InputKind { SystemStream, ElementaryVideo, Other, Unreadable };

InputKind ClassifyInput(const std::string& path);

// A file of its own in the temporary folder, removed when the object goes; an empty path when none
// could be made.
class ScratchFile {
public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Path() const { return path; }
    bool Write(const std::vector<uint8_t>& bytes) const;

private:
    std::string path;
};

// Writes the first video stream's payload to videoPath; the process exit code (0, or 1 with a message).
int ExtractSystemVideo(const std::string& inputPath, const std::string& videoPath);
// The first audio stream's samples: pcm as the movie's audio stream puts them in its sample ring, f32
// from the same payload through the stand-alone decoder; the process exit code.
int DecodeSystemAudio(const std::string& inputPath, const std::string& outputPath, AudioOutput output);
