#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

#include "platform/Messages.h"

namespace platform {

// What one SDL event becomes: messages to queue or to send, and window state changes.
struct InputAction {
    enum Kind { Queue, Send, Expose, FocusGained, FocusLost, Moved, Minimized, Restored };
    Kind kind = Queue;
    Message msg;
    int32_t x = 0;
    int32_t y = 0;
};

// Turns SDL events into the messages a Windows program gets: the held-button mask after the event,
// only left and right buttons as messages, Windows virtual-key codes, key-down then a separate
// character, cp1252 characters, control characters made from keys, nothing typed with Alt held.
// Both backends feed it, so scripted input takes the same road as real input.
class InputTranslator {
public:
    void Translate(const SDL_Event& event, std::vector<InputAction>& out);
    // Carries the actions out; answers whether focus was lost (deactivation is the caller's call).
    static bool Apply(const std::vector<InputAction>& actions);
    uint32_t KeyState() const { return keyState; }
    // Takes the held modifiers and buttons from the system, for when events were missed (input that
    // ended while another program had the focus).
    void Resync(uint16_t sdlModifiers, uint32_t sdlButtons);
    void Reset() { keyState = 0; }

private:
    void Mouse(const SDL_Event& event, std::vector<InputAction>& out);
    void Key(const SDL_Event& event, std::vector<InputAction>& out);
    void Text(const SDL_Event& event, std::vector<InputAction>& out);
    void WindowEvent(const SDL_Event& event, std::vector<InputAction>& out);
    void SetModifiers(uint16_t mod);
    uint32_t MouseFlags() const;

    uint32_t keyState = 0;
};

// Windows' virtual-key code of an SDL key; 0 when it has none.
int VirtualKeyFromSdl(const SDL_Keysym& keysym);

} // namespace platform
