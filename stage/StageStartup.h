#pragma once

// Connects graphics to the stage through the hooks graphics leaves open: surfaces draw through ports
// and onto windows, and the main window's buffer and the windows' palettes are found. The
// application calls it as it starts; test programs that draw without an application call it
// themselves. Calling it again does no harm.
void StartStage();
