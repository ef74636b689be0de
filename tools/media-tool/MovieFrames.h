#pragma once

#include <cstdio>
#include <string>

// Draws the frames of the computed movies (320 x 240 at 25 frames a second, rgb24, top-down) to
// `out`. Every moving term completes whole cycles over the length, so the last frame leads into the
// first. False for an unknown name.
bool WriteMovieFrames(const std::string& name, int seconds, std::FILE* out);
