/*
 * Builds a resource file in memory: a header with the entry count, a table of fixed-size records,
 * then the data those records point at. The Add calls append to one entry list and return the
 * writer so that they chain. Layout does the real work: it takes the entries in the order Ordered
 * gives, reserves the table, then appends data and fills in records as offsets become known.
 * Build, Records and WriteTo each run it afresh, so their results agree as long as no entry or
 * setting changes in between. Numbers are stored low byte first.
 */
#include "tests/support/MsfWriter.h"

#include <algorithm>
#include <fstream>

namespace {

// The record's bytes must already exist in `out`: the extra bytes are copied without growing the
// buffer, unlike the numbers around them.
void PutRecord(MsfWriter::Bytes& out, size_t at, uint16_t id, TypeCode type, const MsfWriter::Extra& extra,
               uint32_t offset, uint32_t length) {
    MsfWriter::PutU16(out, at + MsfWriter::RecordId, id);
    MsfWriter::PutU32(out, at + MsfWriter::RecordType, type.value);
    std::copy(extra.begin(), extra.end(), out.begin() + long(at + MsfWriter::RecordExtra));
    MsfWriter::PutU32(out, at + MsfWriter::RecordOffset, offset);
    MsfWriter::PutU32(out, at + MsfWriter::RecordLength, length);
}

void Append(MsfWriter::Bytes& out, const MsfWriter::Bytes& data) {
    out.insert(out.end(), data.begin(), data.end());
}

} // namespace

MsfWriter& MsfWriter::Add(uint16_t id, TypeCode type, Bytes data, Extra extra) {
    entries.push_back(Entry{id, type, extra, std::move(data), {}, false});
    return *this;
}

MsfWriter& MsfWriter::AddText(uint16_t id, std::string_view text, TypeCode type) {
    return Add(id, type, Bytes(text.begin(), text.end()));
}

// The directory flag, not the type, is what makes Layout write a nested table here instead of
// plain data.
MsfWriter& MsfWriter::AddDirectory(uint16_t id, std::vector<Variant> variants, Extra extra) {
    entries.push_back(Entry{id, TypeCode("MSF "), extra, {}, std::move(variants), true});
    return *this;
}

MsfWriter& MsfWriter::KeepOrder(bool keep) {
    keepOrder = keep;
    return *this;
}

// The pointers refer into `entries`, so they hold only until the next entry is added.
std::vector<const MsfWriter::Entry*> MsfWriter::Ordered() const {
    std::vector<const Entry*> ordered;
    for (const Entry& entry : entries) {
        ordered.push_back(&entry);
    }
    if (!keepOrder) {
        // Equal ids keep the order they were added in: the first is the one any type falls back to.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const Entry* a, const Entry* b) { return a->id < b->id; });
    }
    return ordered;
}

MsfWriter::Bytes MsfWriter::Layout(std::vector<Record>* records) const {
    std::vector<const Entry*> ordered = Ordered();
    // The whole table is reserved zeroed before any data goes in, so the first entry's data starts
    // right behind it and records can be filled in later.
    Bytes out(HeaderSize + RecordSize * ordered.size(), 0);
    PutU16(out, 2, uint16_t(ordered.size()));
    for (size_t i = 0; i < ordered.size(); ++i) {
        const Entry& entry = *ordered[i];
        uint32_t offset = uint32_t(out.size());
        if (entry.directory) {
            // The count and the variant records, then each variant's data.
            size_t table = out.size();
            // Room for the count and the variant records comes first, because the data appended
            // below must land after them. With the table at 100, the records start at 104.
            out.resize(table + 4 + RecordSize * entry.variants.size(), 0);
            PutU32(out, table, uint32_t(entry.variants.size()));
            for (size_t v = 0; v < entry.variants.size(); ++v) {
                const Variant& variant = entry.variants[v];
                // Variant offsets count from the start of the file, not of the directory.
                uint32_t at = uint32_t(out.size());
                Append(out, variant.data);
                PutRecord(out, table + 4 + RecordSize * v, variant.id, variant.type, variant.extra, at,
                          uint32_t(variant.data.size()));
            }
            // A directory's length covers the count and its records but not the variants' data:
            // two variants give 4 + 2 * RecordSize.
            uint32_t length = uint32_t(4 + RecordSize * entry.variants.size());
            PutRecord(out, RecordAt(i), entry.id, entry.type, entry.extra, offset, length);
            if (records) {
                records->push_back(Record{entry.id, entry.type, entry.extra, offset, length});
            }
            continue;
        }
        Append(out, entry.data);
        uint32_t length = uint32_t(entry.data.size());
        PutRecord(out, RecordAt(i), entry.id, entry.type, entry.extra, offset, length);
        if (records) {
            records->push_back(Record{entry.id, entry.type, entry.extra, offset, length});
        }
    }
    return out;
}

MsfWriter::Bytes MsfWriter::Build() const {
    return Layout(nullptr);
}

// One record per entry in table order; the variants inside a directory are not listed.
std::vector<MsfWriter::Record> MsfWriter::Records() const {
    std::vector<Record> records;
    Layout(&records);
    return records;
}

bool MsfWriter::WriteTo(const std::string& path) const {
    Bytes bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing pushes out buffered bytes, so a late write error shows in the result; a file that
    // did not open fails here too.
    return bool(out.flush());
}

void MsfWriter::PutU16(Bytes& bytes, size_t at, uint16_t value) {
    if (bytes.size() < at + 2) {
        bytes.resize(at + 2, 0);
    }
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

// Grows the buffer with zeros when the value would pass its end. 0x11223344 is stored as 44 33 22
// 11.
void MsfWriter::PutU32(Bytes& bytes, size_t at, uint32_t value) {
    if (bytes.size() < at + 4) {
        bytes.resize(at + 4, 0);
    }
    for (int i = 0; i < 4; ++i) {
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

// Bytes past the end count as zero: a buffer holding only 01 02 reads as 0x0201 from offset 0.
uint32_t MsfWriter::GetU32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4 && at + size_t(i) < bytes.size(); ++i) {
        value |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
    }
    return value;
}
