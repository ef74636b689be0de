#pragma once

#include "graphics/kernels/PixelKernel.h"

namespace kernels {

// The SSE2 form of a reference kernel, or null when it has none.
PixelKernel Sse2Form(PixelKernel reference);

} // namespace kernels
