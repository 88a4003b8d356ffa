#pragma once

// The seeded clouds of the benchmarks and tools, by name, so that make_bench_cloud writes the very
// cloud a benchmark measures.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formats/splat_cloud.h"

namespace vexa::test
{

// "random" (makeTestCloud), the capture-like "room" and "object" (makeCaptureScene), the sparse
// "grid-4-opaque", "grid-2-faint" and "grid-6-opaque" (makeSplatGrid: sigma 0.01, neighbours 4 sigma
// apart at opacity 0.9, 2 apart at 0.15, 6 apart at 0.99) and "tiny-opaque" (makeTinyOpaqueCloud).
std::span<const std::string_view> sceneNames();

// The scene `name` with about `numPoints` splats (a grid has the cube nearest to it) at `shDegree`;
// nothing for an unknown name.
std::optional<tes::SplatCloud> makeNamedScene(std::string_view name, int numPoints, int shDegree, uint64_t seed);

} // namespace vexa::test
