/*
 * Derives a settings file name from a program or base name and reads and writes single values
 * under it. The object is itself the name string, and each call hands it to the platform as the
 * last argument. Integers travel as text: WriteInt goes through WriteString, and ReadInt parses
 * what it reads. No values are kept between calls.
 */
#include "framework/IniFile.h"

#include "platform/AppShell.h"
#include "platform/File.h"
#include "platform/Profile.h"

#include <string>
#include <vector>

namespace {

// Leaves `name` as it was when nothing remains of the base after its extension is stripped, so no
// file is ever called just ".ini".
void MakeName(String& name, const char* baseText) {
    String base(baseText);
    base.StripExtension();
    if (base.IsEmpty()) {
        return;
    }
    name.Assign(base);
    name.AppendText(".ini");
    name.MakeLower();
}

// The view borrows the string's characters and is good only while that string lives unchanged.
std::string_view View(const String& s) {
    return std::string_view(s.Text(), static_cast<size_t>(s.Length()));
}

} // namespace

IniFile::IniFile() {
    if (!platform::AppShell::Instance()) {
        return;
    }
    const std::string exe = platform::ExecutablePath();
    Assign(ForExecutable(exe.c_str()));
}

IniFile::IniFile(const String& base) {
    MakeName(*this, base.Text());
}

IniFile IniFile::ForExecutable(const char* path) {
    // Built through the other constructor, because the default one calls this function and would
    // recurse.
    IniFile file(String(""));
    if (!path) {
        return file;
    }
    const char* base = path;
    // Both separators count, so "C:\apps/Tool.exe" leaves "Tool.exe". A path that ends in a
    // separator leaves an empty base.
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    MakeName(file, base);
    return file;
}

bool IniFile::ReadString(const String& section, const String& key, String& out,
                         const String* defaultValue) const {
    // One more than the longest value, for the closing NUL; the same size is passed to the read
    // below.
    char* buffer = out.GetBuffer(MaxValueLength + 1);
    if (!buffer) {
        return false;
    }
    platform::ReadProfileString(View(section), View(key), defaultValue ? View(*defaultValue) : "", buffer,
                                MaxValueLength + 1, View(*this));
    out.ReleaseBuffer();
    return true;
}

bool IniFile::ReadInt(const String& section, const String& key, int* out, int defaultValue) const {
    char buffer[32];
    platform::ReadProfileString(View(section), View(key), "", buffer, sizeof buffer, View(*this));
    int value = 0;
    // The empty default makes a missing key show up as an empty buffer, which keeps it apart from
    // a stored 0. With a null `out` the call only tests for a number.
    const bool ok = buffer[0] != '\0' && String(buffer).ParseInt(&value);
    if (out) {
        *out = ok ? value : defaultValue;
    }
    return ok;
}

bool IniFile::WriteString(const String& section, const String& key, const String& value) const {
    return platform::WriteProfileString(View(section), View(key), View(value), View(*this));
}

bool IniFile::WriteInt(const String& section, const String& key, int value) const {
    String text(32);
    text.AppendInt(value);
    return WriteString(section, key, text);
}

bool IniFile::WriteStrings(const String& section, const String* keys, const String* values, int count) const {
    // An empty batch counts as a failure and leaves the file untouched.
    if (!keys || !values || count <= 0) {
        return false;
    }
    std::vector<platform::ProfileEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        entries.push_back({std::string(View(keys[i])), std::string(View(values[i]))});
    }
    return platform::WriteProfileStrings(View(section), entries.data(), entries.size(), View(*this));
}
