#pragma once

#include <cstdint>

// A colour as three bytes, red, green, blue, in that order in memory and in files.
struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

static_assert(sizeof(Rgb) == 3, "Rgb is stored as three bytes");
