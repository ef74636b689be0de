#include "graphics/kernels/KernelSimd.h"

namespace kernels {

PixelKernel FastForm(PixelKernel reference) { return reference; }

} // namespace kernels
