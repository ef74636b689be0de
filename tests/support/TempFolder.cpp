/*
 * Gives a test its own temporary folder and reads and writes whole files in it by name, deleting
 * the folder in the destructor.
 */
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "tessra-XXXXXX").string();
    // mkdtemp replaces the X characters in place. On failure `path` stays empty, which tells the
    // destructor to remove nothing.
    if (mkdtemp(pattern.data())) {
        path = pattern;
    }
}

TempFolder::~TempFolder() {
    if (!path.empty()) {
        std::error_code error;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path, error);
    }
}

// Pass relative names: an absolute one would replace the folder when the paths are joined.
std::string TempFolder::PathOf(std::string_view name) const {
    return (fs::path(path) / fs::path(name)).string();
}

bool TempFolder::WriteBytes(std::string_view name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool TempFolder::WriteText(std::string_view name, std::string_view text) const {
    return WriteBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty result, just like an empty file.
std::vector<uint8_t> TempFolder::ReadBytes(std::string_view name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
