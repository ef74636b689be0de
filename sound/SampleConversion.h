#pragma once

#include "sound/SampleFormat.h"

// Converts `srcFrames` frames into exactly `dstFrames` frames written at dst + *dstOffset (bytes)
// and advances *dstOffset by the bytes written, which it returns. Byte order, sample size, sign,
// channels and rate are converted in that order. `step` is the resampling step in 1/1024 of a
// source frame per output frame; 0 is allowed only when the rates and the frame counts are equal.
// `phase` (may be null) carries the fractional source position between calls. 0 means nothing
// was written: equal buffers, empty counts, a rate of 0, a bad step or a pair of formats that
// cannot be converted.
int ConvertSamples(const void* src, const PcmFormat& srcFormat, int srcFrames, void* dst,
                   const PcmFormat& dstFormat, int dstFrames, int* dstOffset, int step, int* phase);

// Writes `frames` frames of silence at buffer + *offset and advances *offset. False for sample
// sizes other than 8 and 16 bits.
bool FillSilence(void* buffer, const PcmFormat& format, int frames, int* offset);

// Scales the samples by `volume` percent (8-bit through the volume tables). Null for sample sizes
// other than 8 and 16 bits.
void* ApplyVolume(void* samples, const PcmFormat& format, int frames, int volume);
