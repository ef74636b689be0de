#pragma once

#include "framework/Geometry.h"

#include <cstdint>

// Modifier bits of the input records. Alt and Shift each set two bits.
enum ModifierKeys : uint16_t {
    ModifierControl = 1,
    ModifierAlt = 6,
    ModifierShift = 0x18,
};

// Mouse buttons held while the message was sent.
enum MouseButtons : uint16_t {
    ButtonLeft = 1,
    ButtonMiddle = 2,
    ButtonRight = 4,
};

// A mouse record in window coordinates.
struct InputEvent {
    InputEvent() = default;
    // From a mouse message's key flags (MK_*) and point; coordinates are signed 16-bit values.
    InputEvent(uint32_t keyFlags, Point point);

    Point Where() const { return Point{x, y}; }

    uint16_t modifiers = 0; // Control and Shift only
    int32_t x = 0;
    int32_t y = 0;
    uint16_t buttons = 0;
};

// A key record: a character (0 when none) or a virtual key.
struct KeyEvent {
    KeyEvent() = default;
    // A character of 0 becomes the key's unshifted character; the modifiers come from the keyboard
    // state of the moment.
    KeyEvent(uint8_t character, int32_t virtualKey);

    uint16_t modifiers = 0;
    uint8_t character = 0;
    int32_t virtualKey = 0;
};

// The numbered messages of the view tree; the data is an InputEvent* or KeyEvent*.
enum class ViewMessage : int {
    MouseDown = 5,
    MouseUp = 6,
    MouseMove = 7,
    KeyDown = 8,
    KeyUp = 9,
    ShownChanged = 10,
    SetCursor = 11,
};
