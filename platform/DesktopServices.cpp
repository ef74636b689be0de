/*
 * Holds the process's one copy of the desktop function table; its pointers are null until
 * installed, so callers must test them.
 */
#include "platform/DesktopServices.h"

namespace platform {
namespace {

DesktopServices& Installed() {
    static DesktopServices services;
    return services;
}

} // namespace

void InstallDesktopServices(const DesktopServices& services) {
    Installed() = services;
}

const DesktopServices& InstalledDesktopServices() {
    return Installed();
}

} // namespace platform
