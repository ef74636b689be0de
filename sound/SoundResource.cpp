/*
 * Connects a container entry to the reader for its type and serves its data as a sound source.
 * Open finds the entry, and AttachReader parses the header, copies the sizes and format, and
 * preloads small sounds. After that, reads and end checks go to the preload block if there is one,
 * otherwise to the reader.
 */
#include "sound/SoundResource.h"

#include "framework/MsfFile.h"
#include "sound/SoundFileReader.h"

SoundResource::SoundResource(int id) {
    Open(id);
}

SoundResource::~SoundResource() {
    delete reader;
}

int SoundResource::Open(int id) {
    // A failed open stays failed, and says so.
    if (loadFailed) {
        return loadFailed;
    }
    entryId = id;
    // Only the low 16 bits select the entry, so 0x30000 is refused like 0. This does not set
    // loadFailed, so a later Open can still succeed.
    if ((id & 0xFFFF) == 0) {
        return -1;
    }
    TypeCode type;
    if (!theMsfFile || !theMsfFile->OpenEntry(static_cast<uint16_t>(id), entryStream, &type)) {
        loadFailed = -1;
        return -1;
    }
    entryType = type;
    return AttachReader(entryStream, entryType);
}

int SoundResource::AttachReader(Stream& stream, TypeCode type) {
    delete reader;
    reader = CreateSoundFileReader(stream, type);
    if (!reader) {
        return -1;
    }
    if (const int parsed = reader->ParseHeader(); parsed != 0) {
        delete reader;
        reader = nullptr;
        return parsed;
    }
    frameCount = reader->LengthFrames();
    byteSize = reader->dataEnd - reader->dataStart;
    format = reader->format;
    // Preload needs byteSize and the reader in place. If it fails, `preloaded` stays false and
    // ReadChunk keeps using the reader.
    if (byteSize <= PreloadLimit) {
        Preload();
    }
    return 0;
}

CodecParams* SoundResource::GetCodecParams() {
    return reader ? reader->GetCodecParams() : nullptr;
}

const void* SoundResource::ReadChunk(void* dst, int* bytes, bool* error) {
    if (preloaded) {
        return ReadPreloaded(dst, bytes, error);
    }
    if (!reader) {
        *bytes = 0;
        *error = false;
        return nullptr;
    }
    const void* data = reader->Read(dst, bytes, error);
    // The reader may deliver less than was asked, so the cursor is copied from it rather than
    // added up.
    cursor = reader->Position();
    return data;
}

bool SoundResource::IsPastEnd(int pos) {
    if (preloaded) {
        return pos >= preloadedBytes;
    }
    return reader ? reader->WouldPassEnd(pos) : true;
}

bool SoundResource::AtEnd() {
    if (preloaded) {
        return cursor >= preloadedBytes;
    }
    return !reader || reader->AtEnd();
}

void SoundResource::SetCursor(int pos) {
    cursor = pos;
    if (reader) {
        reader->SetPosition(pos);
    }
}
