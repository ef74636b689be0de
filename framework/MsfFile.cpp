/*
 * Reads a container file's directory into memory and serves its entries as streams over the one
 * shared file. Open loads and bounds the directory through ReadDirectory and FitToFile; lookups
 * then go from FindIndex to FindEntry, which steps into a nested directory through ReadVariant.
 * OpenEntry sets a caller's stream to the result, and ReadText builds on that. Lookups do not
 * change the object, but Open and Close replace the directory and must not overlap with them.
 */
#include "framework/MsfFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr int HeaderSize = 8;
const TypeCode nestedType("MSF ");

// Low byte first, whatever the host's order or the pointer's alignment: 34 12 gives 0x1234.
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t U32(const uint8_t* p) {
    // Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a
    // signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

MsfFile theMsfFileObject;

} // namespace

MsfFile* theMsfFile = &theMsfFileObject;

MsfFile::~MsfFile() {
    Close();
}

int MsfFile::SelectVariant(const MsfEntry* entries, int n) const {
    for (int i = 0; entries && i < n; ++i) {
        // Ids are unsigned, so the selector is cast to match: -1 selects id 65535.
        if (entries[i].id == uint16_t(variantSelector)) {
            return i;
        }
    }
    return 0;
}

bool MsfFile::Open(const FileSpec& file) {
    // An open container stays as it is, whatever `file` names; call Close first to switch to
    // another.
    if (open) {
        return true;
    }
    FileHandle* handle = mainStream.AttachNewFile(file);
    mainStream.SetStart(0);
    mainStream.Seek(0, true);
    if (!handle->Open(FileAccessRead)) {
        mainStream.AttachFile(nullptr);
        return false;
    }
    if (!ReadDirectory()) {
        // A failed open closes and detaches the file, so a later Open starts from nothing.
        handle->Close();
        mainStream.AttachFile(nullptr);
        return false;
    }
    open = true;
    return true;
}

bool MsfFile::ReadDirectory() {
    // Cleared before anything is read, so each failure below leaves an empty directory and not a
    // stale one.
    delete[] directory;
    directory = nullptr;
    count = 0;
    fileSize = mainStream.File()->Size();

    uint8_t header[HeaderSize];
    mainStream.Seek(0, true);
    if (mainStream.Read(header, HeaderSize) != HeaderSize) {
        return false;
    }
    int16_t stored = int16_t(U16(header + 2));
    // The count is a signed 16-bit number at byte 2, and the records follow the header at once.
    // Three records need 8 + 3 * 22 = 74 bytes, and a shorter file is refused before anything is
    // allocated.
    if (stored < 0 || int64_t(HeaderSize) + int64_t(stored) * MsfEntry::Size > fileSize) {
        return false;
    }
    // A container without entries is valid. `directory` stays null, which EntryAt and FindIndex
    // check for.
    if (stored == 0) {
        return true;
    }
    int bytes = stored * MsfEntry::Size;
    std::unique_ptr<uint8_t[]> records(new (std::nothrow) uint8_t[size_t(bytes)]);
    auto* entries = new (std::nothrow) MsfEntry[size_t(stored)];
    if (!records || !entries || mainStream.Read(records.get(), bytes) != bytes) {
        delete[] entries;
        return false;
    }
    for (int i = 0; i < stored; ++i) {
        entries[i] = FitToFile(records.get() + i * MsfEntry::Size);
    }
    // Published only when every record has been read and fitted; until then the array belongs to
    // this function.
    directory = entries;
    count = stored;
    return true;
}

// With a file of 1000 bytes, offset 900 and length 300 become 900 and 100, while offset 5000
// becomes 1000 with length 0. `fileSize` must be set before this is called.
MsfEntry MsfFile::FitToFile(const uint8_t* record) const {
    MsfEntry entry;
    entry.id = U16(record);
    entry.type = TypeCode(U32(record + 2));
    std::memcpy(entry.extra, record + 6, sizeof entry.extra);
    // In 64 bits, so that an offset and a length that together wrap are caught too.
    int64_t offset = std::min<int64_t>(U32(record + 14), fileSize);
    int64_t length = std::min<int64_t>(U32(record + 18), fileSize - offset);
    entry.offset = uint32_t(offset);
    entry.length = uint32_t(length);
    return entry;
}

void MsfFile::Close() {
    if (mainStream.File()) {
        // Refused while entry streams share the handle; it then closes with the last of them.
        mainStream.File()->Close();
        mainStream.AttachFile(nullptr);
    }
    delete[] directory;
    directory = nullptr;
    count = 0;
    open = false;
}

// The pointer leads into the directory and is dead after Close.
const MsfEntry* MsfFile::EntryAt(int index) const {
    return directory && index >= 0 && index < count ? &directory[index] : nullptr;
}

int MsfFile::FindIndex(uint16_t id, TypeCode wanted) const {
    if (!open || !directory || count <= 0) {
        return -1;
    }
    // The leftmost entry of the id.
    int low = 0;
    int high = count;
    int found = -1;
    // Needs the directory sorted by id. For 7 in 5, 7, 7, 9 it hits index 2, then index 1, and
    // stops at index 0, so the leftmost 7 is found. A hit moves `high` down to itself, which
    // excludes it but keeps searching to its left.
    while (low < high) {
        int middle = (low + high) / 2;
        uint16_t at = directory[middle].id;
        if (at == id) {
            found = middle;
            high = middle;
        } else if (at < id) {
            // `low` moves to `middle` and not past it, so a range of one element would repeat
            // forever without this exit.
            if (low == middle) {
                break;
            }
            low = middle;
        } else {
            high = middle;
        }
    }
    if (found < 0) {
        return -1;
    }
    // The leftmost entry is the answer when no later one has the wanted type, so its own type is
    // not tested. Callers that need an exact type must compare the type they get back.
    for (int i = found + 1; i < count && directory[i].id == id; ++i) {
        if (directory[i].type == wanted) {
            return i;
        }
    }
    return found;
}

bool MsfFile::FindEntry(uint16_t id, MsfEntry* out, TypeCode wanted) const {
    int index = FindIndex(id, wanted);
    if (index < 0) {
        return false;
    }
    const MsfEntry& entry = directory[index];
    // Asking for the nested type itself returns the raw directory entry instead of one of its
    // variants.
    if (entry.type == nestedType && wanted != nestedType) {
        return ReadVariant(entry, out);
    }
    if (out) {
        *out = entry;
    }
    return true;
}

bool MsfFile::ReadVariant(const MsfEntry& nested, MsfEntry* out) const {
    // A stream of its own: lookups may run on two threads at once.
    Stream reader(mainStream);
    reader.SetStart(int(nested.offset));
    reader.SetLength(int(nested.length));
    reader.Seek(0, true);
    uint8_t countBytes[4];
    if (reader.Read(countBytes, 4) != 4) {
        return false;
    }
    // The nested data is a 32-bit count followed by records of the main directory's layout. Two
    // variants need exactly 4 + 2 * 22 = 48 bytes. Only one level is resolved: a chosen variant is
    // returned as it is, whatever its type.
    uint32_t variants = U32(countBytes);
    // The length was cut to the file, so a count that matches it is bounded by the file too.
    if (variants == 0 || int64_t(nested.length) != 4 + int64_t(variants) * MsfEntry::Size) {
        return false;
    }
    int bytes = int(variants) * MsfEntry::Size;
    std::unique_ptr<uint8_t[]> records(new (std::nothrow) uint8_t[size_t(bytes)]);
    std::unique_ptr<MsfEntry[]> entries(new (std::nothrow) MsfEntry[variants]);
    if (!records || !entries || reader.Read(records.get(), bytes) != bytes) {
        return false;
    }
    for (uint32_t i = 0; i < variants; ++i) {
        // Variant offsets count from the start of the container, not of the nested entry, so they
        // are fitted to the whole file.
        entries[i] = FitToFile(records.get() + i * MsfEntry::Size);
    }
    int chosen = SelectVariant(entries.get(), int(variants));
    // SelectVariant can be overridden, so its index is checked, and one out of range falls back to
    // the first variant.
    if (chosen < 0 || uint32_t(chosen) >= variants) {
        chosen = 0;
    }
    if (out) {
        *out = entries[size_t(chosen)];
    }
    return true;
}

bool MsfFile::OpenEntry(uint16_t id, Stream& out, TypeCode* type, MsfEntry* entry) const {
    MsfEntry local;
    MsfEntry* found = entry ? entry : &local;
    // On failure the caller's stream, type and entry all keep their values.
    if (!FindEntry(id, found, type ? *type : TypeCode())) {
        return false;
    }
    if (type) {
        *type = found->type;
    }
    // The stream shares the container's file and does not open it again.
    out.AttachFile(mainStream.File());
    out.SetStart(int(found->offset));
    out.SetLength(int(found->length));
    out.Seek(0, true);
    return true;
}

bool MsfFile::ReadText(uint16_t id, String& out) const {
    Stream entry(nullptr);
    TypeCode any;
    if (!OpenEntry(id, entry, &any)) {
        return false;
    }
    // An entry without text gives false, just as a missing id does.
    return entry.AppendToString(out, entry.Size()) > 0;
}
