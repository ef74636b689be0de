#pragma once

#include "framework/Rgb.h"

// The plain colours used wherever one is needed (text defaults, the identity fix-up).
struct NamedColors {
    Rgb black;
    Rgb white;
    Rgb grey;
    Rgb red;
    Rgb green;
    Rgb blue;
    Rgb yellow;
    Rgb magenta;
    Rgb cyan;
};

extern const NamedColors theNamedColors;
