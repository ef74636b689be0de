/*
 * Holds what the sound backends share: format checks, buffer reuse, silence, and the choice of
 * output. An override comes first, then the desktop's output while the SDL backend is active, then
 * the headless one.
 */
#include "platform/sound/SoundOut.h"

#include "platform/DesktopServices.h"
#include "platform/Platform.h"
#include "platform/sound/HeadlessSoundOutput.h"

#include <cstring>

namespace platform {

namespace {

// Not owned; the output has to outlive its time as the override.
std::atomic<SoundOutput*> overrideOutput{nullptr};

} // namespace

bool PcmOutFormat::IsValid() const {
    return rate >= 1000 && rate <= 384000 && (bits == 8 || bits == 16) && (channels == 1 || channels == 2);
}

void OutBuffer::Set(const void* newData, uint32_t newBytes) {
    // While a device still holds the buffer the call is silently ignored, so the memory being
    // played is not swapped.
    if (IsDone()) {
        data = static_cast<const uint8_t*>(newData);
        bytes = newBytes;
    }
}

SoundOutput& TheSoundOutput() {
    if (SoundOutput* chosen = overrideOutput.load(std::memory_order_acquire)) {
        return *chosen;
    }
    const DesktopServices& desktop = InstalledDesktopServices();
    if (ActiveBackend() == BackendKind::Sdl && desktop.soundOutput) {
        return desktop.soundOutput();
    }
    return TheHeadlessSoundOutput();
}

void OverrideSoundOutput(SoundOutput* output) {
    overrideOutput.store(output, std::memory_order_release);
}

void SilenceFill(const PcmOutFormat& format, uint8_t* dst, size_t bytes) {
    if (!dst) {
        return;
    }
    if (format.isSigned) {
        std::memset(dst, 0, bytes);
    } else if (format.bits == 8) {
        std::memset(dst, 0x80, bytes);
    } else {
        // 0x8000 in the format's byte order.
        const uint8_t hi = 0x80;
        // Assumes dst starts on a sample: the bytes run 80 00 in big-endian and 00 80 in
        // little-endian.
        for (size_t i = 0; i < bytes; ++i) {
            const bool highByte = format.bigEndian ? (i % 2 == 0) : (i % 2 == 1);
            dst[i] = highByte ? hi : 0;
        }
    }
}

} // namespace platform
