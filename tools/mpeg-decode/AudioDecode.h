#pragma once

#include <string>

// The audio side of mpeg-decode: a bare MPEG-1 audio stream (Layer II or III) decoded to raw
// interleaved samples.
enum class AudioOutput { Pcm, F32, Null };

// Parses "pcm", "f32" or "null"; false for anything else.
bool ParseAudioOutput(const std::string& text, AudioOutput* output);
// Writes s16le (pcm), f32le sums before rounding (f32) or nothing (null) to outputPath ("-" for
// stdout). Returns the process exit code: 0, or 1 with a message on stderr.
int DecodeAudioFile(const std::string& inputPath, const std::string& outputPath, AudioOutput output);
