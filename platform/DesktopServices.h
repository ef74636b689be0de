#pragma once

#include <memory>

namespace platform {

class Backend;
class GdiFont;
class SoundOutput;
struct FontRequest;

// What the desktop library (windows on the screen through SDL, its sound device, the system's fonts
// through FreeType and fontconfig) lends the layer. The program and the test programs that need
// them install it where they start; without it the layer is headless: the SDL backend cannot be
// chosen, sound goes to the headless output and no system font opens. So the command-line tools
// load none of those libraries.
struct DesktopServices {
    // Null when the window system cannot start (no display).
    std::unique_ptr<Backend> (*createBackend)() = nullptr;
    SoundOutput& (*soundOutput)() = nullptr;
    // Null when no font of the system matches or it cannot be opened.
    std::unique_ptr<GdiFont> (*openFont)(const FontRequest& request) = nullptr;
};

void InstallDesktopServices(const DesktopServices& services);
const DesktopServices& InstalledDesktopServices();

} // namespace platform
