#pragma once

#include <cstdint>

// A four-character code in a u32 whose bytes are the characters in reading order, so that the
// code's bytes in memory (little-endian) read as its text: 'TEXT' is 0x54584554.
struct TypeCode {
    uint32_t value = 0;

    constexpr TypeCode() = default;
    constexpr explicit TypeCode(uint32_t value) : value(value) {}
    // From a four-character literal: TypeCode("RIX ").
    constexpr TypeCode(const char (&text)[5])
        : value(uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
                uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24) {}

    constexpr bool operator==(const TypeCode&) const = default;

    // The four characters and a NUL (for messages and tests).
    struct Text {
        char chars[5];
    };
    constexpr Text ToText() const {
        return {
            {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF), char(value >> 24), 0}};
    }

    // "????": an unrecognised extension.
    static const TypeCode Unknown;
};

inline constexpr TypeCode TypeCode::Unknown{0x3F3F3F3Fu};

// Groups of file-name extensions that a type lookup may try; combined with |.
enum class TypeGroup : uint32_t {
    Text = 1,
    Picture = 2,
    Palette = 4,
    Sound = 8,
    Movie = 0x10,
    Other = 0x20,
};

constexpr TypeGroup operator|(TypeGroup a, TypeGroup b) {
    return TypeGroup(uint32_t(a) | uint32_t(b));
}

constexpr bool HasGroup(TypeGroup mask, TypeGroup group) {
    return (uint32_t(mask) & uint32_t(group)) != 0;
}

// The code of a lower-case extension (no dot) among the groups in `mask`, tried in table order;
// TypeCode::Unknown when none matches.
TypeCode TypeForExtension(const char* extension, TypeGroup mask);
