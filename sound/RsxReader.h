#pragma once

#include "sound/SoundFileReader.h"

// RSX entries: a 14-byte header and uncompressed samples to the end of the entry.
class RsxReader : public SoundFileReader {
public:
    static constexpr int HeaderSize = 14;

    RsxReader() = default;
    explicit RsxReader(const Stream& entry) : SoundFileReader(entry) {}

    int ParseHeader() override;
    SoundFileReader* Create(const Stream& entry) const override { return new RsxReader(entry); }
    TypeCode GetTypeCode() const override { return TypeCode("RSX "); }
};
