/*
 * Copies a window's framebuffer into a plain pixel list and compares such pixels exactly or within
 * a tolerance.
 */
#include "tests/support/WindowPixels.h"

#include "platform/Window.h"

std::vector<uint32_t> WindowPixels(platform::Window& window) {
    const platform::Framebuffer fb = window.GetFramebuffer();
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(fb.width) * size_t(fb.height));
    for (int y = 0; y < fb.height; ++y) {
        for (int x = 0; x < fb.width; ++x) {
            // The top byte is dropped so that it cannot count as a difference when pixels are
            // compared.
            pixels.push_back(fb.Row(y)[x] & 0xFFFFFF);
        }
    }
    return pixels;
}

int PixelDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) {
        return -1;
    }
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        n += a[i] != b[i];
    }
    return n;
}

uint32_t Through555(const Rgb& c) {
    // Keeps the top five bits and adds half a step of 8, the middle of the range they stand for: 0
    // becomes 4, 203 becomes 204 and 255 becomes 252.
    const auto level = [](uint8_t v) { return uint32_t(((v >> 3) << 3) + 4); };
    return level(c.red) << 16 | level(c.green) << 8 | level(c.blue);
}

bool NearColour(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
        if (d > 12 || d < -12) {
            return false;
        }
    }
    return true;
}
