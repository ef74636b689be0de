// Settings text: reads and writes on arbitrary bytes. The input is section NUL key NUL value NUL
// followed by the file's text.
#include "platform/Profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string_view NextField(std::string_view& rest) {
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) {
        const std::string_view field = rest;
        rest = {};
        return field;
    }
    const std::string_view field = rest.substr(0, nul);
    rest.remove_prefix(nul + 1);
    return field;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view section = NextField(rest);
    const std::string_view key = NextField(rest);
    const std::string_view value = NextField(rest);

    platform::ProfileText profile{std::string(rest)};
    (void)profile.Find(section, key);
    const size_t before = profile.Bytes().size();
    if (profile.Set(section, key, value)) {
        // What was written reads back, quotes and outer blanks dropped.
        std::string_view expected = Trimmed(value);
        if (expected.size() >= 2 && (expected.front() == '"' || expected.front() == '\'') &&
            expected.back() == expected.front()) {
            expected = expected.substr(1, expected.size() - 2);
        }
        const auto back = profile.Find(section, key);
        if (!back || *back != expected) {
            std::abort();
        }
    } else if (profile.Bytes().size() != before) {
        std::abort(); // a refused write changes nothing
    }
    return 0;
}
