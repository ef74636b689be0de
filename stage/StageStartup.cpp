/*
 * Fills four graphics hooks with stage functions, so that surfaces can reach ports, windows, the
 * main window's buffer and the palettes of listed windows.
 */
#include "stage/StageStartup.h"

#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "stage/Application.h"
#include "stage/DrawPort.h"
#include "stage/StageWindow.h"

namespace {

Surface* MainBuffer() {
    MainWindow* main = theApp ? theApp->mainWindow : nullptr;
    return main ? main->CurrentBuffer() : nullptr;
}

void ApplyPalette(Palette* palette) {
    for (ListNode* n = theWindowList.head; n; n = n->next) {
        // Just the current buffer of a window changes; a suspended window is skipped.
        if (Surface* buffer = static_cast<StageWindow*>(n)->CurrentBuffer()) {
            buffer->SetPalette(palette, false);
        }
    }
}

} // namespace

void StartStage() {
    theSurfacePortDraw = &DrawSurface;
    theSurfaceWindowDraw = &DrawSurfaceToWindow;
    theMainBufferQuery = &MainBuffer;
    theApplyPaletteToWindows = &ApplyPalette;
}
