/*
 * Keeps the registry of decoder prototypes and implements the plain PCM decoder. A caller gets a
 * fresh decoder from CreateSampleDecoder, attaches a source and then reads, each read going on
 * from the decoder's own byte position. The decoder holds a reference on its source until another
 * replaces it or the decoder is destroyed.
 */
#include "sound/SampleDecoder.h"

#include "framework/LinkedList.h"
#include "sound/SoundSource.h"

namespace {

class DecoderNode : public ListNode {
public:
    explicit DecoderNode(SampleDecoder* prototype) : prototype(prototype), key(prototype->FormatKey()) {}
    ~DecoderNode() override { delete prototype; }

    SampleDecoder* prototype;
    uint16_t key;
};

// Built on first use, so a registration made during static initialisation finds it ready.
LinkedList& Registry() {
    static LinkedList registry;
    return registry;
}

} // namespace

SampleDecoder::~SampleDecoder() {
    if (source) {
        source->Release();
    }
}

void SampleDecoder::Attach(SoundSource* newSource) {
    // The new reference is taken before the old one is dropped, so attaching the same source again
    // cannot release its last reference.
    if (newSource) {
        newSource->AddRef();
    }
    if (source) {
        source->Release();
    }
    source = newSource;
}

bool SampleDecoder::IsPastEnd() {
    return source ? source->IsPastEnd(position) : true;
}

bool SampleDecoder::Rewind() {
    position = 0;
    return true;
}

void PcmDecoder::Attach(SoundSource* newSource) {
    SampleDecoder::Attach(newSource);
    if (newSource) {
        format = newSource->format;
    }
}

const void* PcmDecoder::Read(void* dst, int* frames, const PcmFormat& wanted, bool* error) {
    *error = false;
    if (!source) {
        *error = true;
        *frames = 0;
        return nullptr;
    }
    if (*frames <= 0 || format.BytesPerFrame() <= 0) {
        *frames = 0;
        return nullptr;
    }
    // The cursor belongs to the source, so it is set to this decoder's position before the read.
    source->SetCursor(position);
    int bytes = format.FramesToBytes(*frames);
    // dst is offered only when the formats match. bytes goes in as the request and comes back as
    // the amount delivered.
    const void* data = source->ReadChunk(wanted == format ? dst : nullptr, &bytes, error);
    if (!data || bytes <= 0) {
        *frames = 0;
        return nullptr;
    }
    position += bytes;
    *frames = format.BytesToFrames(bytes);
    return *frames > 0 ? data : nullptr;
}

void RegisterSampleDecoder(SampleDecoder* prototype) {
    if (prototype) {
        Registry().Append(new DecoderNode(prototype));
    }
}

SampleDecoder* CreateSampleDecoder(uint16_t key) {
    for (ListNode* node = Registry().head; node; node = node->next) {
        auto* entry = static_cast<DecoderNode*>(node);
        if (entry->key == key) {
            return entry->prototype->Create();
        }
    }
    return nullptr;
}

void ClearSampleDecoders() {
    Registry().Clear();
}
