/*
 * Fills the table of desktop services with functions that create or return the SDL parts; it calls
 * none of them itself, so installing does not start SDL's video.
 */
#include "platform/sdl/SdlDesktop.h"

#include "platform/DesktopServices.h"
#include "platform/sdl/SdlBackend.h"
#include "platform/sdl/SdlSoundOutput.h"
#include "platform/sdl/SystemFont.h"

namespace platform {
namespace {

SoundOutput& SdlOutput() {
    return TheSdlSoundOutput();
}

} // namespace

void UseSdlDesktop() {
    DesktopServices services;
    services.createBackend = &CreateSdlBackend;
    services.soundOutput = &SdlOutput;
    services.openFont = &OpenSystemFont;
    InstallDesktopServices(services);
}

} // namespace platform
