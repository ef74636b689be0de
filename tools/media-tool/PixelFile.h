#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGBA picture read from a netpbm file (P6, or P7 with grey or RGB tuples, with or without alpha;
// 8-bit samples).
struct PixelFile {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width x height x 4, top-down

    // False with a message on anything but the forms above, or sizes that do not add up.
    bool Read(const std::string& path, std::string& error);
    const uint8_t* At(int x, int y) const {
        return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
};
