#pragma once

// Pixel access by depth for the row converters: Raw gives a value that compares equal exactly when
// two pixels hold the same colour, Form the raw value of a colour, FlipBlue the same colour one blue
// step away (the lowest bit of blue inverted).

#include "framework/Rgb.h"
#include "graphics/Surface.h"

#include <cstdint>
#include <cstring>

namespace pixelio {

struct Channels {
    int r, g, b;
};

struct Io8 {
    uint32_t Raw(const uint8_t* row, int x) const { return row[x]; }
    void Write(uint8_t* row, int x, uint32_t v) const { row[x] = uint8_t(v); }
};

inline uint16_t LoadWord(const uint8_t* row, int x) {
    uint16_t w;
    std::memcpy(&w, row + 2 * x, 2);
    return w;
}

inline void StoreWord(uint8_t* row, int x, uint32_t v) {
    const uint16_t w = uint16_t(v);
    std::memcpy(row + 2 * x, &w, 2);
}

// 15-bit words: red 10-14, green 5-9, blue 0-4; bit 15 holds no channel.
struct Io15 {
    uint32_t Raw(const uint8_t* row, int x) const { return LoadWord(row, x) & 0x7FFF; }
    void Write(uint8_t* row, int x, uint32_t v) const { StoreWord(row, x, v); }
    static uint32_t Pack(int r, int g, int b) {
        return uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3);
    }
    uint32_t Form(const Rgb& c) const { return Pack(c.red, c.green, c.blue); }
    uint32_t FlipBlue(uint32_t v) const { return v ^ 1; }
};

// 16-bit words: red 11-15, green 5-10, blue 0-4.
struct Io16 {
    uint32_t Raw(const uint8_t* row, int x) const { return LoadWord(row, x); }
    void Write(uint8_t* row, int x, uint32_t v) const { StoreWord(row, x, v); }
    static uint32_t Pack(int r, int g, int b) {
        return uint32_t(r >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(b >> 3);
    }
    uint32_t Form(const Rgb& c) const { return Pack(c.red, c.green, c.blue); }
    uint32_t FlipBlue(uint32_t v) const { return v ^ 1; }
};

// Three bytes: red, green, blue for code 5; blue, green, red otherwise.
struct Io24 {
    explicit Io24(PixelFormat format) : rPos(format == Rgb24 ? 0 : 2), bPos(format == Rgb24 ? 2 : 0) {}
    Channels Read(const uint8_t* row, int x) const {
        const uint8_t* p = row + 3 * x;
        return {p[rPos], p[1], p[bPos]};
    }
    uint32_t Raw(const uint8_t* row, int x) const {
        const uint8_t* p = row + 3 * x;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    void Write(uint8_t* row, int x, uint32_t v) const {
        uint8_t* p = row + 3 * x;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
    uint32_t Pack(int r, int g, int b) const {
        return uint32_t(r) << (8 * rPos) | uint32_t(g) << 8 | uint32_t(b) << (8 * bPos);
    }
    uint32_t Form(const Rgb& c) const { return Pack(c.red, c.green, c.blue); }
    uint32_t FlipBlue(uint32_t v) const { return v ^ (1u << (8 * bPos)); }
    int rPos, bPos;
};

// 32-bit words laid out by PackRgb; Raw leaves the fourth byte out, Write stores it as 0.
struct Io32 {
    explicit Io32(PixelFormat format) {
        ChannelShifts32(format, rs, gs, bs);
        mask = 0xFFu << rs | 0xFFu << gs | 0xFFu << bs;
    }
    Channels Read(const uint8_t* row, int x) const {
        uint32_t w;
        std::memcpy(&w, row + 4 * x, 4);
        return {int(w >> rs & 0xFF), int(w >> gs & 0xFF), int(w >> bs & 0xFF)};
    }
    uint32_t Raw(const uint8_t* row, int x) const {
        uint32_t w;
        std::memcpy(&w, row + 4 * x, 4);
        return w & mask;
    }
    void Write(uint8_t* row, int x, uint32_t v) const { std::memcpy(row + 4 * x, &v, 4); }
    uint32_t Pack(int r, int g, int b) const {
        return uint32_t(r) << rs | uint32_t(g) << gs | uint32_t(b) << bs;
    }
    uint32_t Form(const Rgb& c) const { return Pack(c.red, c.green, c.blue); }
    uint32_t FlipBlue(uint32_t v) const { return v ^ (1u << bs); }
    int rs, gs, bs;
    uint32_t mask;
};

} // namespace pixelio
