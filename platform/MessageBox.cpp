#include "platform/MessageBox.h"

#include "platform/Backend.h"
#include "platform/Runtime.h"

namespace platform {

int MessageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t type) {
    detail::SetModalBoxOpen(true);
    int result = CurrentBackend().ShowMessageBox(owner, text, caption, type);
    detail::SetModalBoxOpen(false);
    return result;
}

} // namespace platform
