#pragma once

#include <cstdint>

namespace vexa
{

// Estimated GPU memory of one model slot in MiB (rounded up): splat buffers, per-splat work buffers,
// tile intersections and the render targets at width x height. All arithmetic is 64-bit, so
// millions of splats at degree 3 cannot wrap.
uint64_t estimateGpuMemoryMb(uint64_t splatCount, uint32_t shDegree, uint64_t intersectionCapacity, uint32_t width,
                             uint32_t height);

} // namespace vexa
