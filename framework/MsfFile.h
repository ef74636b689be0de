#pragma once

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "framework/TypeCode.h"

#include <cstdint>

// One record of the container's directory (22 bytes in the file).
struct MsfEntry {
    static constexpr int Size = 22;

    uint16_t id = 0;
    TypeCode type;
    uint8_t extra[8] = {}; // copied with the entry, not interpreted
    uint32_t offset = 0;   // absolute in the container file
    uint32_t length = 0;
};

// The reader of the media container: a directory of entries sorted by id, each served as a
// stream whose window is exactly the entry. An 'MSF ' entry is a nested directory of variants of
// one resource. Entries whose data would pass the end of the file are cut to it when the directory
// is read, so every entry stream stays inside the file.
class MsfFile {
public:
    MsfFile() = default;
    MsfFile(const MsfFile&) = delete;
    MsfFile& operator=(const MsfFile&) = delete;
    virtual ~MsfFile();

    // The index of the first variant whose id equals variantSelector, else 0.
    virtual int SelectVariant(const MsfEntry* entries, int count) const;

    bool Open(const FileSpec& file);
    void Close();
    bool IsOpen() const { return open; }

    // The index of the entry for `id`, preferring the type `wanted`; -1 when absent.
    int FindIndex(uint16_t id, TypeCode wanted) const;
    // The entry, or for an 'MSF ' entry looked up for another type, its chosen variant.
    bool FindEntry(uint16_t id, MsfEntry* out, TypeCode wanted) const;
    // Narrows `out` to the entry's data; `*type` is the wanted type on entry and the found one after.
    bool OpenEntry(uint16_t id, Stream& out, TypeCode* type, MsfEntry* entry = nullptr) const;
    // Appends the text of the first entry of `id` up to its first NUL; true when a byte came.
    bool ReadText(uint16_t id, String& out) const;

    int Count() const { return count; }
    const MsfEntry* EntryAt(int index) const;

    int16_t variantSelector = 0;

private:
    bool ReadDirectory();
    bool ReadVariant(const MsfEntry& nested, MsfEntry* out) const;
    MsfEntry FitToFile(const uint8_t* record) const;

    Stream mainStream;
    MsfEntry* directory = nullptr;
    int16_t count = 0;
    int64_t fileSize = 0;
    bool open = false;
};

// The one container of the program; constructed closed before main.
extern MsfFile* theMsfFile;
