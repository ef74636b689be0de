#pragma once

namespace platform {

// Installs the desktop services of this library: the SDL backend, SDL's sound output and the
// system's fonts. The program and the test programs call it first thing in main.
void UseSdlDesktop();

} // namespace platform
