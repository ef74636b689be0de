#pragma once

// The one rect and point of the whole program live at the bottom, in the platform layer.
#include "platform/Geometry.h"
