#pragma once

#include "graphics/kernels/PixelKernel.h"

namespace kernels {

// The fast form of a reference kernel that this processor can run, or the kernel itself.
PixelKernel FastForm(PixelKernel reference);

} // namespace kernels
