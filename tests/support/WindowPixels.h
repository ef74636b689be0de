#pragma once

#include "framework/Rgb.h"

#include <cstdint>
#include <vector>

namespace platform {
class Window;
}

// A window's framebuffer as 0x00RRGGBB pixels, row after row.
std::vector<uint32_t> WindowPixels(platform::Window& window);
// How many pixels differ; -1 when the sizes differ.
int PixelDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// What a colour becomes through a 15-bit buffer on its way to the window.
uint32_t Through555(const Rgb& c);
// Every channel within 12 of the wanted one (dithering on the way to 15 bits).
bool NearColour(uint32_t got, uint32_t want);
