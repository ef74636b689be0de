/*
 * Checks font requests before handing them to the installed desktop services, and measures text
 * from the per-character widths table.
 */
#include "platform/GdiFont.h"

#include "platform/DesktopServices.h"

#include <algorithm>

namespace platform {
namespace {

// Sizes beyond this are refused rather than rasterised into absurd pictures.
constexpr int MaxHeight = 2048;

} // namespace

std::unique_ptr<GdiFont> GdiFont::Create(const FontRequest& request) {
    if (request.height <= 0 || request.height > MaxHeight)
        return nullptr;
    const DesktopServices& desktop = InstalledDesktopServices();
    return desktop.openFont ? desktop.openFont(request) : nullptr;
}

int GdiFont::TextWidth(const uint8_t* text, int count) const {
    if (!text || count <= 0)
        return 0;
    // The sum is kept in a wider type and capped at 1 << 30, so a very long text cannot overflow
    // the int result.
    long long width = 0;
    for (int i = 0; i < count; ++i)
        width += widths[text[i]];
    return static_cast<int>(std::min<long long>(width, 1 << 30));
}

} // namespace platform
