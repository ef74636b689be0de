#pragma once

#include "framework/Stream.h"
#include "framework/TypeCode.h"
#include "sound/SoundSource.h"

#include <cstdint>

class SoundFileReader;

// A sound read from an entry of the media container through the reader for its type. Sounds of
// at most PreloadLimit bytes are read into memory at once, so that the mixer thread plays them
// without touching the file; larger ones are read from the file while they play.
class SoundResource : public SoundSource {
public:
    static constexpr int32_t PreloadLimit = 65536;

    explicit SoundResource(int entryId);
    ~SoundResource() override;

    CodecParams* GetCodecParams() override;
    const void* ReadChunk(void* dst, int* bytes, bool* error) override;
    bool IsPastEnd(int pos) override;
    bool AtEnd() override;
    void SetCursor(int pos) override;

    // 0, or negative when the entry is missing or does not parse.
    virtual int Open(int entryId);
    virtual int AttachReader(Stream& stream, TypeCode type);

    Stream entryStream;
    TypeCode entryType;
    int32_t entryId = 0;
    SoundFileReader* reader = nullptr;
};
