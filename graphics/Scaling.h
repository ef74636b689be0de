#pragma once

#include "framework/Geometry.h"

#include <cstdint>

class Palette;
class Surface;

// The kernel families of the scalers.
namespace ScaleMode {
enum : int {
    Nearest = 1,
    BoxAverage = 2,   // shrinking only
    Linear = 3,       // enlarging only
    Double = 9,       // pixel doubling
    DoubleSmooth = 10 // doubling with averaged in-between pixels
};
}

// The family used for each kind of ratio (destination length / source length of a pass).
extern int theShrinkScaleMode;  // ratio <= 1
extern int theDoubleScaleMode;  // ratio exactly 2
extern int theEnlargeScaleMode; // any other ratio above 1

// Stores 1, 3, 9 or 10 (others are ignored); answers the setting as it was.
int SetDoubleScaleMode(int mode);

// Scales `lines` lines of sourceCount pixels into destinationCount pixels each. A row kernel walks
// each row and steps to the next by the strides; a column kernel walks down each column (the stride
// is the step between two pixels of a column) and moves one pixel right per line. Answers whether it
// drew: an indexed kernel without a palette and its inverse table, or a shrink beyond what the
// box average can hold, draws nothing and answers false.
using ScaleKernel = bool (*)(const uint8_t* source, int sourceStride, int sourceCount, uint8_t* destination,
                             int destinationStride, int destinationCount, int lines, uint16_t format,
                             Palette* palette);

// The kernel for the current mode settings, or null.
ScaleKernel SelectRowScaler(int sourceCount, int destinationCount, int depth, int pixelFormat);
ScaleKernel SelectColumnScaler(int sourceCount, int destinationCount, int depth, int pixelFormat);

// One pass between surfaces of one format (at 8 bits also one palette object), stretching along one
// axis; the rects are clipped to their surfaces with the scale factor. False for refused input (and
// when the kernel could draw nothing); true when the kernel ran or the clipped rects are empty.
bool ScaleHorizontal(Surface* source, Surface* destination, Rect sourceRect, Rect destinationRect);
bool ScaleVertical(Surface* source, Surface* destination, Rect sourceRect, Rect destinationRect);
