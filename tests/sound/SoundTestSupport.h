#pragma once

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/Stream.h"
#include "sound/RsxReader.h"
#include "sound/SampleDecoder.h"
#include "sound/SoundFileReader.h"
#include "sound/SoundSource.h"
#include "sound/WaveReader.h"
#include "tests/support/TempFolder.h"
#include "writers/MsfWriter.h"
#include "writers/SoundWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A media container written to a temporary folder and opened as the program's container.
class MsfFixture {
public:
    explicit MsfFixture(const MsfWriter& writer) {
        EXPECT_TRUE(writer.WriteTo(folder.PathOf("media.msf")));
        FileSpec mediaFile(String(folder.PathOf("media.msf").c_str()));
        opened = theMsfFile->Open(mediaFile);
        EXPECT_TRUE(opened);
    }
    ~MsfFixture() { theMsfFile->Close(); }

    // A stream over the entry, as a sound resource opens it.
    static Stream Entry(uint16_t id) {
        Stream stream;
        TypeCode type;
        EXPECT_TRUE(theMsfFile->OpenEntry(id, stream, &type)) << id;
        return stream;
    }

    bool opened = false;

private:
    TempFolder folder;
};

// The registries as the application fills them at start-up, emptied again afterwards.
class RegisteredSoundFormats {
public:
    RegisteredSoundFormats() {
        RegisterSampleDecoder(new PcmDecoder);
        RegisterSoundFileReader(new RsxReader);
        RegisterSoundFileReader(new WaveReader);
    }
    ~RegisteredSoundFormats() {
        ClearSampleDecoders();
        ClearSoundFileReaders();
    }
};

// A source whose data is a byte vector and whose reads can be scripted: short reads, errors and
// data that is not there yet.
class FakeSource : public SoundSource {
public:
    FakeSource(const PcmFormat& f, Bytes bytes) : data(std::move(bytes)) {
        format = f;
        byteSize = static_cast<int32_t>(data.size());
        frameCount = f.BytesToFrames(byteSize);
    }

    const void* ReadChunk(void* dst, int* bytes, bool* error) override {
        *error = false;
        ++reads;
        lastAsk = *bytes;
        lastDst = dst;
        if (failAt >= 0 && cursor >= failAt) {
            *error = true;
            *bytes = 0;
            return nullptr;
        }
        const int size = static_cast<int>(data.size());
        const int end = available >= 0 && available < size ? available : size;
        int n = std::min(*bytes, end - cursor);
        if (maxChunk > 0) {
            n = std::min(n, maxChunk);
        }
        if (n <= 0) {
            *bytes = 0;
            return nullptr;
        }
        const uint8_t* from = data.data() + cursor;
        cursor += n;
        *bytes = n;
        if (dst) {
            std::memcpy(dst, from, static_cast<size_t>(n));
            return dst;
        }
        // A block of exactly the bytes delivered, so that a read past them is caught.
        chunk.reset(new uint8_t[static_cast<size_t>(n)]);
        std::memcpy(chunk.get(), from, static_cast<size_t>(n));
        return chunk.get();
    }
    bool IsPastEnd(int pos) override { return pos >= static_cast<int>(data.size()); }
    bool AtEnd() override { return cursor >= static_cast<int>(data.size()); }

    Bytes data;
    int available = -1; // bytes readable so far; -1 for all
    int failAt = -1;    // cursor from which reads report an error
    int maxChunk = 0;   // largest read served at once; 0 for any
    int reads = 0;
    int lastAsk = 0;
    void* lastDst = nullptr;
    std::unique_ptr<uint8_t[]> chunk;
};

// A channel's source made for one test: the channel's queue entry and decoder hold their own
// references, so the test's reference can go at once.
inline FakeSource* NewSource(const PcmFormat& format, Bytes bytes, int loopCount = 1) {
    auto* source = new FakeSource(format, std::move(bytes));
    source->loopCount = loopCount;
    return source;
}
