#pragma once

#include <cstdint>
#include <string>

namespace platform {

class Window;

enum : uint32_t {
    MB_OK = 0x00,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONMASK = 0xF0,
};
enum : int { IDOK = 1 };

// A modal OK box. Texts are cp1252; "\r\n" breaks lines. Does not count as the application losing
// activation. Answers IDOK, or 0 when no box could be shown; then the caption and text go to
// standard error instead.
int MessageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t type);

} // namespace platform
