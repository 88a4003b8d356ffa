#include "viewer/gpu_memory_estimate.h"

namespace vexa
{

uint64_t estimateGpuMemoryMb(uint64_t splatCount, uint32_t shDegree, uint64_t intersectionCapacity, uint32_t width,
                             uint32_t height)
{
    const uint64_t coefficients = uint64_t(shDegree + 1) * uint64_t(shDegree + 1);
    // transforms (40 bytes) + opacity (4) + SH (12 per coefficient), then 64 bytes of work per splat
    uint64_t bytes = splatCount * (coefficients * 12 + 44) + splatCount * 64 + intersectionCapacity * 16;
    if (width > 0 && height > 0)
    {
        const uint64_t rowPitch = (uint64_t(width) * 4 + 255) / 256 * 256; // copy rows are 256-byte aligned
        bytes += rowPitch * height * 2 + uint64_t(width) * height * 8;
    }
    return (bytes + 1048575) / 1048576;
}

} // namespace vexa
