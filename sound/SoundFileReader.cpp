/*
 * Reads raw sound data from the range of a stream between dataStart and dataEnd, and makes readers
 * from a list of prototypes searched by type code. A read clips the request to the data left,
 * seeks, and advances the position only when every requested byte came.
 */
#include "sound/SoundFileReader.h"

#include "framework/LinkedList.h"

namespace {

class ReaderNode : public ListNode {
public:
    explicit ReaderNode(SoundFileReader* prototype) : prototype(prototype), key(prototype->GetTypeCode()) {}
    ~ReaderNode() override { delete prototype; }

    SoundFileReader* prototype;
    TypeCode key;
};

// Built on first call, so prototypes can be registered from static initialisers.
LinkedList& Registry() {
    static LinkedList registry;
    return registry;
}

} // namespace

const void* SoundFileReader::Read(void* dst, int* bytes, bool* error) {
    *error = false;
    if (*bytes < 0) {
        *bytes = 0;
        *error = true;
        return nullptr;
    }
    if (AtEnd() || position < 0) {
        *bytes = 0;
        return nullptr;
    }
    // The position counts from dataStart: data from 44 to 1044 at position 900 leaves 100 bytes.
    const int remaining = dataEnd - dataStart - position;
    if (*bytes > remaining) {
        *bytes = remaining;
    }
    if (!dst) {
        if (!buffer.Reserve(*bytes)) {
            *bytes = 0;
            *error = true;
            return nullptr;
        }
        dst = buffer.data;
    }
    // SetPosition changes only the number, so the stream is moved before each read.
    stream.Seek(dataStart + position, true);
    const int got = *bytes > 0 ? stream.Read(dst, *bytes) : 0;
    // A short read is an error and leaves the position where it was.
    if (got != *bytes) {
        *bytes = 0;
        *error = true;
        return nullptr;
    }
    position += got;
    return dst;
}

int SoundFileReader::LengthFrames() const {
    const int perFrame = format.BytesPerFrame();
    return perFrame > 0 ? (dataEnd - dataStart) / perFrame : 0;
}

bool SoundFileReader::WouldPassEnd(int pos) const {
    // The sum is taken in 64 bits, so a large position cannot wrap round to a negative one.
    return int64_t{pos} + dataStart >= dataEnd;
}

bool SoundFileReader::AtEnd() const {
    return WouldPassEnd(position);
}

void RegisterSoundFileReader(SoundFileReader* prototype) {
    if (prototype) {
        Registry().Append(new ReaderNode(prototype));
    }
}

SoundFileReader* CreateSoundFileReader(const Stream& stream, TypeCode type) {
    for (ListNode* node = Registry().head; node; node = node->next) {
        auto* entry = static_cast<ReaderNode*>(node);
        if (entry->key == type) {
            return entry->prototype->Create(stream);
        }
    }
    return nullptr;
}

void ClearSoundFileReaders() {
    Registry().Clear();
}
