#pragma once

#include "framework/Memory.h"
#include "framework/Stream.h"
#include "framework/TypeCode.h"
#include "sound/CodecParams.h"
#include "sound/SampleFormat.h"

#include <cstdint>

// Understands one container format of sound entries: parses the header into a format and serves
// the raw data bytes. Readers are found by the entry's type code in a registry of prototypes; a
// prototype has no stream.
class SoundFileReader {
public:
    // Highest rate taken from a file; a larger one would overflow the resampling arithmetic.
    static constexpr uint32_t MaxRate = 384000;

    SoundFileReader() = default;
    explicit SoundFileReader(const Stream& entry) : stream(entry) {}
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;
    virtual ~SoundFileReader() = default;

    // 0, or -1 for a header that does not parse.
    virtual int ParseHeader() = 0;
    // Up to *bytes bytes from the data at the current position, into `dst` or, without one, into
    // the reader's own buffer; *bytes is set to what came. At the end: 0 bytes, null, no error.
    virtual const void* Read(void* dst, int* bytes, bool* error);
    virtual SoundFileReader* Create(const Stream& entry) const = 0;
    virtual TypeCode GetTypeCode() const = 0;
    virtual CodecParams* GetCodecParams() { return nullptr; }
    virtual int LengthFrames() const;
    virtual bool WouldPassEnd(int pos) const;
    virtual bool AtEnd() const;

    int Position() const { return position; }
    void SetPosition(int pos) { position = pos; }

    Stream stream;
    PcmFormat format;
    int32_t position = 0;
    int32_t dataStart = 0;
    int32_t dataEnd = 0;
    GrowableBuffer buffer;
};

// The registry owns the prototypes. Null is ignored.
void RegisterSoundFileReader(SoundFileReader* prototype);
// A new reader on a copy of `stream` from the first prototype for `type`; null when there is none.
SoundFileReader* CreateSoundFileReader(const Stream& stream, TypeCode type);
void ClearSoundFileReaders();
