/*
 * Converts between frames, samples, bytes and milliseconds. Products are formed in a wider type
 * and clamped by Saturate, so a large count gives the int32 limit instead of wrapping.
 */
#include "sound/SampleFormat.h"

#include <cstdint>
#include <limits>

namespace {

int Saturate(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int>(v);
}

} // namespace

int SampleFormat::FramesToSamples(int frames) const {
    return Saturate(int64_t{frames} * Channels());
}

int SampleFormat::FramesToBytes(int frames) const {
    return Saturate(int64_t{BytesPerSample()} * Channels() * frames);
}

int SampleFormat::FramesToMs(int frames) const {
    if (rate <= 0) {
        return 0;
    }
    // The 1000.0 makes this a double calculation, so a large frame count does not overflow int.
    // The fraction is cut off.
    return Saturate(static_cast<int64_t>(frames * 1000.0 / rate));
}

// A partial frame is not counted: 7 bytes of 16-bit stereo are 1 frame.
int SampleFormat::BytesToFrames(int bytes) const {
    const int perFrame = Channels() * BytesPerSample();
    return perFrame > 0 ? bytes / perFrame : 0;
}

int SampleFormat::BytesToSamples(int bytes) const {
    const int perSample = BytesPerSample();
    return perSample > 0 ? bytes / perSample : 0;
}

// The result need not be whole frames: 5 ms of 16-bit stereo at 22050 is 441 bytes, or 110 frames
// and one byte.
int SampleFormat::MsToBytes(int ms) const {
    return Saturate(int64_t{FramesToBytes(1)} * rate * ms / 1000);
}

int SampleFormat::BytesPerFrame() const {
    return FramesToBytes(1);
}

int SampleFormat::BytesPerSecond() const {
    return Saturate(int64_t{FramesToBytes(1)} * rate);
}

PcmFormat::PcmFormat(const SampleFormat& f) : SampleFormat(f.rate, f.bits, f.stereo) {
    encoding = f.bits == 8    ? SampleEncoding::Unsigned
               : f.bits == 16 ? SampleEncoding::Signed
                              : SampleEncoding::Other;
}
