#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The settings engine behind the framework's INI files: "[section]" lines and "key=value" lines,
// names matched without regard to ASCII case, blanks around names and values dropped, a value in
// matching quotes given without them, CRLF and LF both read. A write changes one line (or adds the
// key, or the section and the key) and keeps every other byte of the file as it was; the file is
// replaced through a temporary file, so that a crash never leaves half a file.
namespace platform {

// The text of one settings file, read and changed in memory.
class ProfileText {
public:
    ProfileText() = default;
    explicit ProfileText(std::string bytes) : text(std::move(bytes)) {}

    // The value of `key` in `section` (the first of each when a name repeats), or none.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // Sets `key` of `section` to `value`, adding the key or the section as needed. Refused (false,
    // nothing changed) for an empty section or key, a CR, LF or NUL anywhere, a ']' in the section,
    // or an '=' in the key or a key that would read back as a section or comment line.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    const std::string& Bytes() const { return text; }

private:
    std::string text;
};

// Where a settings file lives: a name without a directory goes into the profile directory
// (TESSRA_PROFILE_DIR when set, else $XDG_CONFIG_HOME/<program>, else ~/.config/<program>); a name
// with one is used as it stands. Empty when the name is empty or there is no profile directory.
std::string ProfileFilePath(std::string_view fileName);
std::string ProfileDirectory();
// The <program> of the profile directory; "tessra" unless set.
void SetProfileProgramName(std::string_view name);

// The value of `key` in `section` of the file, or `defaultValue` (without its trailing blanks) when
// the file, section or key is missing; copied into `out` cut to `outSize` - 1 bytes and ended by a
// NUL. Returns the bytes copied without the NUL (0 for a null or empty buffer).
size_t ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                         char* out, size_t outSize, std::string_view fileName);

// The same, whole.
std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              std::string_view fileName);

// Writes `key` of `section`, creating the profile directory, the file, the section and the key as
// needed. False when refused (see ProfileText::Set) or when the file could not be written; the old
// file is then unchanged.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view fileName);

// One key and its value, for a write of several keys at once.
struct ProfileEntry {
    std::string key;
    std::string value;
};

// Writes the keys of one section in one replacement of the file: afterwards the file holds all of
// them or, when refused or failed, none (the old file is then unchanged).
bool WriteProfileStrings(std::string_view section, const ProfileEntry* entries, size_t count,
                         std::string_view fileName);

} // namespace platform
