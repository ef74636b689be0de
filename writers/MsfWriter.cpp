/*
 * Builds a container in memory from queued entries and can fill that queue from a text manifest.
 * Layout does the building: it reserves the header and one record per entry, appends each entry's
 * data behind them, then fills in that entry's record. Build, Records and WriteTo all go through
 * it, so the reported offsets match the bytes written. ReadManifest loads a manifest and hands it
 * to ParseManifest, which reads the named files and queues them through Add and AddDirectory.
 * Duplicates, total size and entry count are checked by the parser, not by the Add methods.
 */
#include "writers/MsfWriter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

namespace {

// The record's bytes must already exist in `out`: the puts would grow it, but the copy of `extra`
// writes straight through an iterator.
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

// `data` stays empty here; Layout tells the two kinds of entry apart by the final flag, not by the
// type, so a ready-made 'MSF ' block passed to Add is written as plain data.
MsfWriter& MsfWriter::AddDirectory(uint16_t id, std::vector<Variant> variants, Extra extra) {
    entries.push_back(Entry{id, TypeCode("MSF "), extra, {}, std::move(variants), true});
    return *this;
}

// Read only when the container is laid out, so it may be called before or after the entries are
// added.
MsfWriter& MsfWriter::KeepOrder(bool keep) {
    keepOrder = keep;
    return *this;
}

// The pointers lead into `entries`, so they hold only until the next entry is added.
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
    // The record table has to be full size before data is appended, because every offset counts
    // from the container's start. Two entries give 8 + 2 * 22 = 52, so the first data lands at 52;
    // if it is 3 bytes long, the second starts at 55, with no padding between.
    Bytes out(HeaderSize + RecordSize * ordered.size(), 0);
    PutU16(out, 2, uint16_t(ordered.size()));
    for (size_t i = 0; i < ordered.size(); ++i) {
        const Entry& entry = *ordered[i];
        // Taken before the append, so it marks where this entry's data begins. An empty entry gets
        // length 0 and the same offset as whatever follows it.
        uint32_t offset = uint32_t(out.size());
        if (entry.directory) {
            // The count and the variant records, then each variant's data.
            size_t table = out.size();
            out.resize(table + 4 + RecordSize * entry.variants.size(), 0);
            PutU32(out, table, uint32_t(entry.variants.size()));
            for (size_t v = 0; v < entry.variants.size(); ++v) {
                const Variant& variant = entry.variants[v];
                // Variant offsets are absolute too, not relative to the nested table.
                uint32_t at = uint32_t(out.size());
                Append(out, variant.data);
                PutRecord(out, table + 4 + RecordSize * v, variant.id, variant.type, variant.extra, at,
                          uint32_t(variant.data.size()));
            }
            // The outer length covers the count and the variant records but not the variants'
            // data: two variants give 4 + 2 * 22 = 48, however large they are.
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

// Runs a full layout and drops the bytes, so it costs as much as Build.
std::vector<MsfWriter::Record> MsfWriter::Records() const {
    std::vector<Record> records;
    Layout(&records);
    return records;
}

bool MsfWriter::WriteTo(const std::string& path) const {
    Bytes bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open or write leaves the stream in a failed state that flush does not reset, so
    // this one test covers all three steps.
    return bool(out.flush());
}

// Little-endian. A write past the end grows the buffer with zeros instead of failing.
void MsfWriter::PutU16(Bytes& bytes, size_t at, uint16_t value) {
    if (bytes.size() < at + 2) {
        bytes.resize(at + 2, 0);
    }
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

void MsfWriter::PutU32(Bytes& bytes, size_t at, uint32_t value) {
    if (bytes.size() < at + 4) {
        bytes.resize(at + 4, 0);
    }
    for (int i = 0; i < 4; ++i) {
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

// Bytes beyond the end count as zero: with only 01 02 left, the result is 0x0201.
uint32_t MsfWriter::GetU32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4 && at + size_t(i) < bytes.size(); ++i) {
        value |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
    }
    return value;
}

// Adds up the size Layout would produce without copying data; it must change along with Layout.
// For a directory entry `data` is empty, so adding it first does no harm.
size_t MsfWriter::BuiltSize() const {
    size_t size = HeaderSize + RecordSize * entries.size();
    for (const Entry& entry : entries) {
        size += entry.data.size();
        if (entry.directory) {
            size += 4 + RecordSize * entry.variants.size();
            for (const Variant& variant : entry.variants) {
                size += variant.data.size();
            }
        }
    }
    return size;
}

namespace {

// One manifest line cut into its id, type and file.
struct ManifestLine {
    uint16_t id = 0;
    TypeCode type;
    std::string file;
};

std::string_view Trimmed(std::string_view s) {
    // The cast matters: std::isspace is undefined for negative values, which a plain char above
    // 127 may have.
    while (!s.empty() && std::isspace(uint8_t(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(uint8_t(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// Cuts the first word off `rest` and leaves the remainder, leading blanks included, for the next
// call. A blank `rest` yields an empty word, which the callers reject.
std::string_view NextWord(std::string_view& rest) {
    rest = Trimmed(rest);
    size_t end = 0;
    while (end < rest.size() && !std::isspace(uint8_t(rest[end]))) {
        ++end;
    }
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

bool ParseId(std::string_view word, uint16_t& id) {
    int base = 10;
    // A bare "0x" is too short for this branch and then fails as decimal at the 'x'.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    // Six digits at most keep the sum below within 32 bits, even in hex (0xFFFFFF), so the range
    // test after the loop sees the true value. Leading zeros count towards the six.
    if (word.empty() || word.size() > 6) {
        return false;
    }
    uint32_t value = 0;
    for (char c : word) {
        int digit = std::isdigit(uint8_t(c))                    ? c - '0'
                    : (base == 16 && std::isxdigit(uint8_t(c))) ? std::tolower(uint8_t(c)) - 'a' + 10
                                                                : -1;
        if (digit < 0) {
            return false;
        }
        // For "0x80" this goes 0, 8, then 8 * 16 + 0 = 128.
        value = value * uint32_t(base) + uint32_t(digit);
    }
    if (value > 0xFFFF) {
        return false;
    }
    id = uint16_t(value);
    return true;
}

// A type of one to four characters, padded with blanks, or quoted ("MF  ").
bool ParseType(std::string_view& rest, TypeCode& type) {
    rest = Trimmed(rest);
    std::string_view chars;
    if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
        // The closing quote must be the same character as the opening one. For "MF  " in double
        // quotes it is found at index 5, leaving four characters with both blanks kept; empty
        // quotes leave none and are refused below.
        size_t close = rest.find(rest[0], 1);
        if (close == std::string_view::npos) {
            return false;
        }
        chars = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
    } else {
        chars = NextWord(rest);
    }
    if (chars.empty() || chars.size() > 4) {
        return false;
    }
    // Blanks are laid down first so that a short code is padded: MSF becomes 'MSF ' and equals the
    // nested type in ParseManifest.
    char text[5] = {' ', ' ', ' ', ' ', 0};
    std::copy(chars.begin(), chars.end(), text);
    type = TypeCode(text);
    return true;
}

bool ReadFileBytes(const std::string& path, MsfWriter::Bytes& out) {
    std::error_code error;
    // With an error_code a missing path gives false instead of an exception. Folders are refused
    // here as well, while an empty file is read as zero bytes.
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

// Works through the text line by line, holding a nested directory's variants back until its "}"
// and adding other entries at once. On failure `out` keeps the entries added before the faulty
// line, so the caller should discard it.
bool MsfWriter::ParseManifest(std::string_view text, const std::string& baseFolder, MsfWriter& out,
                              std::string& error) {
    const TypeCode nestedType("MSF ");
    // Keys of top-level entries only: the same id may occur with different types, and variants are
    // not entered here.
    std::set<std::pair<uint16_t, uint32_t>> seen;
    bool inDirectory = false;
    uint16_t directoryId = 0;
    int directoryLine = 0;
    std::vector<Variant> variants;
    size_t total = HeaderSize;
    int lineNumber = 0;
    auto fail = [&](int line, const std::string& message) {
        error = "line " + std::to_string(line) + ": " + message;
        return false;
    };
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++lineNumber;
        // Trimming also removes the '\r' of Windows line ends, so the comparison with "}" still
        // works.
        std::string_view rest = Trimmed(line);
        if (rest.empty() || rest[0] == '#') {
            continue;
        }
        if (rest == "}") {
            if (!inDirectory) {
                return fail(lineNumber, "'}' without an open directory");
            }
            if (variants.empty()) {
                return fail(lineNumber, "empty nested directory");
            }
            // Counts the directory's own record, the count field and the variant records: three
            // variants add 22 + 4 + 66 = 92. Their data was added line by line.
            total += RecordSize + 4 + RecordSize * variants.size();
            out.AddDirectory(directoryId, std::move(variants));
            // Brings the moved-from vector to a known empty state before another directory
            // collects into it.
            variants.clear();
            inDirectory = false;
            continue;
        }
        ManifestLine entry;
        if (!ParseId(NextWord(rest), entry.id)) {
            return fail(lineNumber, "bad id (0 to 65535, decimal or 0x-hex)");
        }
        if (!ParseType(rest, entry.type)) {
            return fail(lineNumber, "bad type code (one to four characters)");
        }
        // The whole remainder is the file name, so it may contain blanks without quotes.
        entry.file = std::string(Trimmed(rest));
        if (entry.type == nestedType && entry.file == "{") {
            if (inDirectory) {
                return fail(lineNumber, "nested directories go one level deep");
            }
            if (!seen.insert({entry.id, entry.type.value}).second) {
                return fail(lineNumber, "duplicate entry " + std::to_string(entry.id) + " 'MSF '");
            }
            inDirectory = true;
            directoryId = entry.id;
            // Kept so that a missing "}" is reported at the opening line rather than at the end of
            // the text.
            directoryLine = lineNumber;
            continue;
        }
        if (entry.file.empty()) {
            return fail(lineNumber, "no file named");
        }
        std::filesystem::path file(entry.file);
        if (file.is_relative()) {
            file = std::filesystem::path(baseFolder) / file;
        }
        Bytes data;
        if (!ReadFileBytes(file.string(), data)) {
            return fail(lineNumber, "cannot read " + file.string());
        }
        total += data.size() + (inDirectory ? 0 : RecordSize); // variant records count at the "}"
        if (total > MaxContainerSize) {
            return fail(lineNumber, "the container would pass 1 GiB");
        }
        if (inDirectory) {
            variants.push_back(Variant{entry.id, entry.type, std::move(data), {}});
            continue;
        }
        if (!seen.insert({entry.id, entry.type.value}).second) {
            return fail(lineNumber, "duplicate entry " + std::to_string(entry.id) + " '" +
                                        entry.type.ToText().chars + "'");
        }
        out.Add(entry.id, entry.type, std::move(data));
    }
    if (inDirectory) {
        return fail(directoryLine, "nested directory not closed with '}'");
    }
    if (out.EntryCount() > 0x7FFF) {
        return fail(lineNumber, "more than 32767 entries");
    }
    return true;
}

bool MsfWriter::ReadManifest(const std::string& manifestPath, MsfWriter& out, std::string& error) {
    Bytes text;
    if (!ReadFileBytes(manifestPath, text)) {
        error = "cannot read the manifest";
        return false;
    }
    // A bare file name has no parent folder; the base then becomes "." below.
    std::string base = std::filesystem::path(manifestPath).parent_path().string();
    // The view borrows from `text`, which must live until ParseManifest returns.
    std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    return ParseManifest(view, base.empty() ? "." : base, out, error);
}
