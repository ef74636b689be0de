#pragma once

#include <memory>

#include "platform/Backend.h"

namespace platform {

// Null when SDL's video cannot start (no display).
std::unique_ptr<Backend> CreateSdlBackend();

} // namespace platform
