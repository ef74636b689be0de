/*
 * Swaps a reference kernel for its SSE2 form when the processor has SSE2 and a form exists,
 * passing null through.
 */
#include "graphics/kernels/KernelSimd.h"

#include "graphics/kernels/KernelsSse2.h"
#include "platform/CpuFeatures.h"

namespace kernels {

PixelKernel FastForm(PixelKernel reference) {
    if (!reference) {
        return nullptr;
    }
    if (platform::DetectCpuFeatures().sse2) {
        if (PixelKernel fast = Sse2Form(reference)) {
            return fast;
        }
    }
    return reference;
}

} // namespace kernels
