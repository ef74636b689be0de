#pragma once

#include "framework/TypeCode.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Writes MSF containers: an 8-byte header, the directory of 22-byte records sorted by id, and the
// entries' data behind it. Entry formats are made elsewhere and handed in as ready bytes.
class MsfWriter {
public:
    using Bytes = std::vector<uint8_t>;
    using Extra = std::array<uint8_t, 8>; // the record's eight uninterpreted bytes

    static constexpr size_t HeaderSize = 8;
    static constexpr size_t RecordSize = 22;
    // Field offsets inside a record.
    static constexpr size_t RecordId = 0;
    static constexpr size_t RecordType = 2;
    static constexpr size_t RecordExtra = 6;
    static constexpr size_t RecordOffset = 14;
    static constexpr size_t RecordLength = 18;

    // One variant of a nested 'MSF ' directory; its id is the value the selector picks it by.
    struct Variant {
        uint16_t id = 0;
        TypeCode type;
        Bytes data;
        Extra extra{};
    };

    // A record as written, with its data's absolute offset and length.
    struct Record {
        uint16_t id = 0;
        TypeCode type;
        Extra extra{};
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    MsfWriter& Add(uint16_t id, TypeCode type, Bytes data, Extra extra = {});
    MsfWriter& AddText(uint16_t id, std::string_view text, TypeCode type = TypeCode("TEXT"));
    // An 'MSF ' entry: a u32 count and the variants' records; their data follows elsewhere.
    MsfWriter& AddDirectory(uint16_t id, std::vector<Variant> variants, Extra extra = {});

    // Entries keep the order they were added in instead of being sorted by id.
    MsfWriter& KeepOrder(bool keep = true);

    // The whole container.
    Bytes Build() const;
    // The top-level records as Build lays them out, in directory order.
    std::vector<Record> Records() const;
    bool WriteTo(const std::string& path) const;

    // Reads a packing manifest: one entry a line, "<id> <type> <file>", where the id is decimal or
    // 0x-hex, the type has one to four characters (padded with blanks; quote it to keep inner
    // blanks) and the file is relative to the manifest's folder; "<id> MSF {" opens a nested
    // directory whose lines "<selector-id> <type> <file>" end at a line "}". Blank lines and lines
    // starting with '#' are skipped. False with a one-line message naming the line on any fault.
    static bool ReadManifest(const std::string& manifestPath, MsfWriter& out, std::string& error);
    static bool ParseManifest(std::string_view text, const std::string& baseFolder, MsfWriter& out,
                              std::string& error);

    // The largest container the reader's 32-bit windows serve whole.
    static constexpr size_t MaxContainerSize = 0x3FFFFFFF;
    size_t BuiltSize() const;
    size_t EntryCount() const { return entries.size(); }

    // Helpers for damaging a built container in tests.
    static size_t RecordAt(size_t index) { return HeaderSize + RecordSize * index; }
    static void PutU16(Bytes& bytes, size_t at, uint16_t value);
    static void PutU32(Bytes& bytes, size_t at, uint32_t value);
    static uint32_t GetU32(const Bytes& bytes, size_t at);

private:
    struct Entry {
        uint16_t id = 0;
        TypeCode type;
        Extra extra{};
        Bytes data;
        std::vector<Variant> variants;
        bool directory = false;
    };

    std::vector<const Entry*> Ordered() const;
    Bytes Layout(std::vector<Record>* records) const;

    std::vector<Entry> entries;
    bool keepOrder = false;
};
