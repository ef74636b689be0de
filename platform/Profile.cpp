/*
 * Reads and edits INI text in place and maps settings names to files on disk. SplitLines cuts the
 * text into classified lines that hold offsets and views into it; Find and Set walk those lines,
 * and Set splices the new bytes straight into the text, so whatever it does not touch stays as it
 * was. The file functions resolve a path, load the file into a ProfileText and query or change it.
 * Writers do the whole load, change and replace under one process-wide lock, while readers take no
 * part in that lock.
 */
#include "platform/Profile.h"

#include "platform/File.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Settings files are small; anything bigger is not one of ours and is not read.
constexpr size_t MaxProfileBytes = size_t(16) << 20;

// Guards programName only. Held just long enough to copy or assign the string, never during file
// work.
std::mutex programNameLock;
std::string programName = "tessra";
// Covers the whole read-change-replace of a write. Without it two threads could load the same old
// text, and the later replacement would drop the earlier one's keys. It does not reach other
// processes.
std::mutex writeLock;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// ASCII only and independent of the locale: bytes of 0x80 and above must match exactly, so UTF-8
// names compare byte by byte.
char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

enum class LineKind { Other, Section, Key };

// One line of the text: its content [start, contentEnd) and its ending [contentEnd, end).
struct Line {
    size_t start = 0;
    size_t contentEnd = 0;
    size_t end = 0;
    LineKind kind = LineKind::Other;
    std::string_view name;  // the section's or the key's, trimmed
    std::string_view value; // the key's, trimmed, quotes kept
    // For "k = v" at the start of the text this is 4, the offset of "v", so a new value keeps the
    // blanks after the '='. For an empty value it is the offset just after the '='.
    size_t valueStart = 0;  // offset in the text where a replacement value goes
};

// The views in the result point into the given text, so they die with any change to it. Blank
// lines, lines starting with ';' and lines without '=' stay Other, which Find skips and Set leaves
// alone.
Line Classify(std::string_view text, size_t start, size_t contentEnd, size_t end) {
    Line line;
    line.start = start;
    line.contentEnd = contentEnd;
    line.end = end;
    const std::string_view content = text.substr(start, contentEnd - start);
    const std::string_view body = Trim(content);
    if (body.empty() || body.front() == ';') {
        return line;
    }
    if (body.front() == '[') {
        std::string_view name = body.substr(1);
        // A section line without a closing bracket still counts: "[main" names the section "main".
        // Text after the first ']' is ignored.
        const size_t close = name.find(']');
        if (close != std::string_view::npos) {
            name = name.substr(0, close);
        }
        line.kind = LineKind::Section;
        line.name = Trim(name);
        return line;
    }
    const size_t eq = content.find('=');
    if (eq == std::string_view::npos) {
        return line;
    }
    line.kind = LineKind::Key;
    line.name = Trim(content.substr(0, eq));
    std::string_view after = content.substr(eq + 1);
    size_t lead = 0;
    while (lead < after.size() && IsBlank(after[lead])) {
        ++lead;
    }
    line.value = Trim(after);
    // Blanks are skipped only when a value follows them. In "k=  " the offset stays right after
    // the '=', so a replacement also swallows the two blanks.
    line.valueStart = start + eq + 1 + (line.value.empty() ? 0 : lead);
    return line;
}

// Every line of the text; CR, LF and CRLF all end a line.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t stop = pos;
        while (stop < text.size() && text[stop] != '\n' && text[stop] != '\r') {
            ++stop;
        }
        size_t end = stop;
        if (end < text.size()) {
            // CRLF is taken as one ending of two bytes, so it does not yield an extra empty line.
            // A last line without an ending gets end equal to contentEnd, which Set checks before
            // it appends.
            end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        }
        lines.push_back(Classify(text, pos, stop, end));
        pos = end;
    }
    return lines;
}

std::string_view Unquote(std::string_view value) {
    // The size check keeps a lone quote from matching itself as both ends. One pair is removed at
    // most, and mixed quotes stay.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool HasLineBreakOrNul(std::string_view s) {
    // The explicit length 3 is needed: a view made from the bare literal would stop before the NUL
    // and never look for it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The first line ending of the text, for lines that are added; LF for a text without one.
std::string_view LineEndingOf(std::string_view text) {
    const size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos) {
        return "\n";
    }
    if (text[at] == '\r') {
        return (at + 1 < text.size() && text[at + 1] == '\n') ? "\r\n" : "\r";
    }
    return "\n";
}

bool IsBareName(std::string_view name) {
    return name.find_first_of("/\\") == std::string_view::npos;
}

std::string ReadProfileFile(const std::string& path, bool* readable = nullptr) {
    std::vector<uint8_t> bytes;
    const bool ok = ReadWholeFile(path, bytes, PathRule::AllowParent, MaxProfileBytes);
    if (readable) {
        *readable = ok;
    }
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Keys above the first section line are not seen. Trimming comes before unquoting, so blanks
// inside quotes survive: k=" x " gives " x " with its blanks.
std::optional<std::string> ProfileText::Find(std::string_view section, std::string_view key) const {
    section = Trim(section);
    key = Trim(key);
    bool inSection = false;
    for (const Line& line : SplitLines(text)) {
        if (line.kind == LineKind::Section) {
            if (inSection) {
                break; // only the first section of the name counts
            }
            inSection = SameName(line.name, section);
        } else if (inSection && line.kind == LineKind::Key && SameName(line.name, key)) {
            return std::string(Unquote(line.value));
        }
    }
    return std::nullopt;
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // Names are checked after trimming, in the form they would be written. Each refused character
    // would make the line read back as something else: a key "a=b" with value "c" would return as
    // key "a" with value "b=c".
    if (section.empty() || key.empty() || HasLineBreakOrNul(section) || HasLineBreakOrNul(key) ||
        HasLineBreakOrNul(value) || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';') {
        return false;
    }
    const std::vector<Line> lines = SplitLines(text);
    const std::string eol(LineEndingOf(text));
    size_t sectionLine = lines.size();
    size_t insertAt = std::string::npos; // after the last non-empty line of the section
    // One pass does both jobs: it replaces the key if the first matching section has it, and
    // otherwise leaves insertAt on that section's last non-blank line. A second section of the
    // same name is not searched.
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section) {
            if (sectionLine < lines.size()) {
                break;
            }
            if (SameName(line.name, section)) {
                sectionLine = i;
                insertAt = i;
            }
            continue;
        }
        if (sectionLine == lines.size()) {
            continue;
        }
        if (line.kind == LineKind::Key && SameName(line.name, key)) {
            // The lines' offsets and views are stale after this, hence the immediate return.
            // Everything up to the contentEnd goes, including old quotes and trailing blanks, but
            // the line ending stays.
            text.replace(line.valueStart, line.contentEnd - line.valueStart, value);
            return true;
        }
        // Comments count as content and blank lines do not, so a new key lands above the blank
        // lines that separate this section from the next.
        if (!Trim(std::string_view(text).substr(line.start, line.contentEnd - line.start)).empty()) {
            insertAt = i;
        }
    }
    std::string added;
    size_t at = text.size();
    if (insertAt != std::string::npos) {
        const Line& after = lines[insertAt];
        at = after.end;
        // Setting y to 2 in "[a]\nx=1" inserts at offset 7 and must close the old line first: the
        // added text is "\ny=2\n".
        if (after.end == after.contentEnd) {
            added += eol; // the last line had no ending
        }
    } else {
        if (!text.empty() && !lines.empty() && lines.back().end == lines.back().contentEnd) {
            added += eol;
        }
        added += "[";
        added += section;
        added += "]";
        added += eol;
    }
    added += key;
    added += "=";
    added += value;
    added += eol;
    text.insert(at, added);
    return true;
}

std::string ProfileDirectory() {
    // Used exactly as given, without the program name appended, unlike the two fallbacks below.
    if (const char* dir = std::getenv("TESSRA_PROFILE_DIR"); dir && *dir) {
        return dir;
    }
    std::string program;
    {
        std::lock_guard<std::mutex> lock(programNameLock);
        program = programName;
    }
    // A relative value is ignored and HOME is tried instead.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return std::string(config) + "/" + program;
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.config/" + program;
    }
    return {};
}

// The name becomes one directory component, so an empty name, one with a slash or backslash, "."
// and ".." are ignored and the previous name stays.
void SetProfileProgramName(std::string_view name) {
    if (name.empty() || !IsBareName(name) || name == "." || name == "..") {
        return;
    }
    std::lock_guard<std::mutex> lock(programNameLock);
    programName = name;
}

std::string ProfileFilePath(std::string_view fileName) {
    if (fileName.empty() || fileName.find('\0') != std::string_view::npos) {
        return {};
    }
    if (!IsBareName(fileName)) {
        return NativePath(fileName, PathRule::AllowParent);
    }
    if (fileName == "." || fileName == "..") {
        return {};
    }
    const std::string dir = ProfileDirectory();
    return dir.empty() ? std::string() : dir + "/" + std::string(fileName);
}

std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              std::string_view fileName) {
    const std::string path = ProfileFilePath(fileName);
    // An unreadable file yields whatever bytes were read, normally none, so it ends in the default
    // like a missing key does. A key that is present but empty returns an empty string, not the
    // default.
    if (!path.empty() && !section.empty() && !key.empty()) {
        if (auto value = ProfileText(ReadProfileFile(path)).Find(section, key)) {
            return *value;
        }
    }
    while (!defaultValue.empty() && IsBlank(defaultValue.back())) {
        defaultValue.remove_suffix(1);
    }
    return std::string(defaultValue);
}

size_t ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                         char* out, size_t outSize, std::string_view fileName) {
    if (!out || outSize == 0) {
        return 0;
    }
    const std::string value = ReadProfileString(section, key, defaultValue, fileName);
    // One byte is kept for the NUL: a 10-byte value in an 8-byte buffer gives 7 bytes and returns
    // 7. The cut is by bytes and may split a UTF-8 character.
    const size_t n = value.size() < outSize - 1 ? value.size() : outSize - 1;
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return n;
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view fileName) {
    const ProfileEntry entry{std::string(key), std::string(value)};
    return WriteProfileStrings(section, &entry, 1, fileName);
}

bool WriteProfileStrings(std::string_view section, const ProfileEntry* entries, size_t count,
                         std::string_view fileName) {
    const std::string path = ProfileFilePath(fileName);
    if (path.empty() || count == 0 || !entries) {
        return false;
    }
    std::lock_guard<std::mutex> lock(writeLock);
    bool readable = false;
    ProfileText profile(ReadProfileFile(path, &readable));
    if (!readable && FileExists(path, PathRule::AllowParent)) {
        return false; // there but unreadable (or too big): never overwrite what we could not read
    }
    // The entries change only the copy in memory, so a refusal at any of them returns before the
    // file is touched. When a key repeats in the list, the later entry wins.
    for (size_t i = 0; i < count; ++i) {
        if (!profile.Set(section, entries[i].key, entries[i].value)) {
            return false;
        }
    }
    // Only the profile directory is created on demand. For a name that carries its own directory,
    // that directory must already exist.
    if (IsBareName(fileName) && !CreateDirectories(ProfileDirectory(), PathRule::AllowParent)) {
        return false;
    }
    return ReplaceFileContents(path, profile.Bytes().data(), profile.Bytes().size(), PathRule::AllowParent);
}

} // namespace platform
