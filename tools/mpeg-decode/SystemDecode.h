#pragma once

#include "tools/mpeg-decode/AudioDecode.h"

#include <string>

// The system-stream side of mpeg-decode: a multiplex (00 00 01 BA) is taken apart by the player's
// own demultiplexer, and its first video or first audio stream decoded.
enum class InputKind { SystemStream, ElementaryVideo, Other, Unreadable };

InputKind ClassifyInput(const std::string& path);
// Writes the first video stream's payload to videoPath; the process exit code (0, or 1 with a message).
int ExtractSystemVideo(const std::string& inputPath, const std::string& videoPath);
// The first audio stream's samples: pcm as the movie's audio stream puts them in its sample ring, f32
// from the same payload through the stand-alone decoder; the process exit code.
int DecodeSystemAudio(const std::string& inputPath, const std::string& outputPath, AudioOutput output);
