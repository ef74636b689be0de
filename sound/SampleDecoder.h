#pragma once

#include "framework/Memory.h"
#include "sound/SampleFormat.h"

#include <cstdint>

class SoundSource;

// Turns a source's raw bytes into PCM frames for a channel. Decoders are found by the 16-bit format
// tag of the source's format, in a registry of prototypes.
class SampleDecoder {
public:
    SampleDecoder() = default;
    SampleDecoder(const SampleDecoder&) = delete;
    SampleDecoder& operator=(const SampleDecoder&) = delete;
    virtual ~SampleDecoder();

    // Drops the previous source's reference and takes one on the new source.
    virtual void Attach(SoundSource* newSource);
    // Up to *frames frames in `wanted` format, written to `dst` or handed out from memory of the
    // decoder's or the source's; *frames is set to the frames delivered. Null when none came.
    virtual const void* Read(void* dst, int* frames, const PcmFormat& wanted, bool* error) = 0;
    virtual bool IsPastEnd();
    virtual bool Rewind();
    virtual SampleDecoder* Create() const = 0;
    virtual uint16_t FormatKey() const = 0;

    SoundSource* source = nullptr;
    PcmFormat format;
    int32_t position = 0;
    GrowableBuffer buffer;
};

// Plain PCM data, delivered as the source stores it.
class PcmDecoder : public SampleDecoder {
public:
    void Attach(SoundSource* newSource) override;
    const void* Read(void* dst, int* frames, const PcmFormat& wanted, bool* error) override;
    SampleDecoder* Create() const override { return new PcmDecoder; }
    uint16_t FormatKey() const override { return 0; }
};

// The registry owns the prototypes. Null is ignored.
void RegisterSampleDecoder(SampleDecoder* prototype);
// A new decoder from the first prototype with `key`; null when there is none.
SampleDecoder* CreateSampleDecoder(uint16_t key);
// Deletes every prototype (at exit, and between tests).
void ClearSampleDecoders();
