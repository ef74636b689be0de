/*
 * Turns a mouse message's flags and point, or a key and the keyboard state at that moment, into
 * input records.
 */
#include "stage/InputEvent.h"

#include "platform/Input.h"
#include "platform/Messages.h"

InputEvent::InputEvent(uint32_t keyFlags, Point point)
    : x(static_cast<int16_t>(point.x)), y(static_cast<int16_t>(point.y)) {
    if (keyFlags & platform::MK_CONTROL) {
        modifiers |= ModifierControl;
    }
    if (keyFlags & platform::MK_SHIFT) {
        modifiers |= ModifierShift;
    }
    if (keyFlags & platform::MK_LBUTTON) {
        buttons |= ButtonLeft;
    }
    if (keyFlags & platform::MK_MBUTTON) {
        buttons |= ButtonMiddle;
    }
    if (keyFlags & platform::MK_RBUTTON) {
        buttons |= ButtonRight;
    }
}

namespace {

// GetKeyState's lowest bit is the toggle state, not the key being held.
bool KeyHeld(int virtualKey) {
    // A toggled key that is not held gives 1, which the mask turns into 0.
    return (static_cast<uint16_t>(platform::GetKeyState(virtualKey)) & ~1u) != 0;
}

} // namespace

KeyEvent::KeyEvent(uint8_t character, int32_t virtualKey) : character(character), virtualKey(virtualKey) {
    if (this->character == 0) {
        // Stays 0 when the key maps to no character.
        this->character = static_cast<uint8_t>(platform::MapVirtualKeyToChar(virtualKey) & 0xFF);
    }
    if (KeyHeld(platform::VK_SHIFT)) {
        modifiers |= ModifierShift;
    }
    if (KeyHeld(platform::VK_MENU)) {
        modifiers |= ModifierAlt;
    }
    if (KeyHeld(platform::VK_CONTROL)) {
        modifiers |= ModifierControl;
    }
}
