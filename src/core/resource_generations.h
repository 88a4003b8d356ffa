#pragma once

// The sets of the renderer's GPU resources that are recreated together, and how often each has been
// recreated. A bind group kept between frames records the stamp of the sets it binds when it is made
// and is stale once that stamp has changed. Pure code.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexa
{

enum class ResourceSet : uint8_t
{
    Fixed,         // uniform and counter buffers, dispatch_meta, the sampler: made once by Renderer::create
    Splats,        // the bound SplatData's buffers: Renderer::bindSplats
    SplatBuffers,  // the ten per-splat buffers: Renderer::ensureSplatBuffers
    Intersections, // the four intersection buffers: Renderer::ensureIntersectionCapacity
    Output,        // rasterize_output, tile_offsets, render_output, fxaa_output: Renderer::ensureOutputSize
    Environment,   // the environment map's view: Renderer::setEnvironmentMap
};
inline constexpr size_t kResourceSetCount = 6;

using ResourceSetMask = uint32_t; // bit i: ResourceSet i

constexpr ResourceSetMask resourceSetBit(ResourceSet set)
{
    return ResourceSetMask(1) << static_cast<uint32_t>(set);
}

class ResourceGenerations
{
public:
    // The resources of `set` are about to be, or have been, recreated.
    void bump(ResourceSet set) { ++generations[static_cast<size_t>(set)]; }

    // A value that changes whenever a set in `sets` is bumped: generations only grow, so their sum does.
    uint64_t stamp(ResourceSetMask sets) const
    {
        uint64_t sum = 0;
        for (size_t i = 0; i < kResourceSetCount; ++i)
            if (sets & (ResourceSetMask(1) << i))
                sum += generations[i];
        return sum;
    }

private:
    std::array<uint64_t, kResourceSetCount> generations{};
};

} // namespace vexa
