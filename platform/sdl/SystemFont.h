#pragma once

#include "platform/GdiFont.h"

#include <memory>

namespace platform {

// The system font fontconfig matches for the request, rasterised by FreeType; null when none
// matches or it cannot be opened.
std::unique_ptr<GdiFont> OpenSystemFont(const FontRequest& request);

} // namespace platform
