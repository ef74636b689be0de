#include "platform/MessageBox.h"

#include "platform/Backend.h"
#include "platform/Cp1252.h"
#include "platform/Runtime.h"

#include <cstdio>

namespace platform {
namespace {

// Where no box can be shown (no display, or the window system lacks what its boxes need), the
// message still reaches whoever started the program.
void WriteToStandardError(const std::string& text, const std::string& caption) {
    std::string line = Cp1252ToUtf8(caption) + ": " + Cp1252ToUtf8(text);
    std::erase(line, '\r');
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace

int MessageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t type) {
    detail::SetModalBoxOpen(true);
    int result = CurrentBackend().ShowMessageBox(owner, text, caption, type);
    detail::SetModalBoxOpen(false);
    if (result == 0)
        WriteToStandardError(text, caption);
    return result;
}

} // namespace platform
