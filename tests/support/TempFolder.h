#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A fresh folder under the system's temporary directory, removed with everything in it when the
// object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path; }
    std::string PathOf(std::string_view name) const;

    bool WriteBytes(std::string_view name, const std::vector<uint8_t>& bytes) const;
    bool WriteText(std::string_view name, std::string_view text) const;
    std::vector<uint8_t> ReadBytes(std::string_view name) const;

private:
    std::string path;
};
