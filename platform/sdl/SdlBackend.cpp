#include "platform/sdl/SdlBackend.h"

namespace platform {

std::unique_ptr<Backend> CreateSdlBackend() { return nullptr; }

} // namespace platform
