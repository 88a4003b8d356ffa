#pragma once

// Seeded scenes that look like trained captures: flat splats lying on textured surfaces, oriented
// along the surface normals, mostly opaque, with a little view-dependent colour, and a small share of
// floaters scattered through the volume. Like trained captures they are y-down (the ground is at
// y = 0 and everything stands towards -y), so the viewer's framing looks at them from above.

#include <array>
#include <cstdint>

#include "formats/splat_cloud.h"
#include "tests/support/test_clouds.h"

namespace vexa::test
{

enum class CaptureScene
{
    Room,   // a floor, three walls and two pieces of furniture, 6 m across
    Object, // a sphere, a box and a cylinder on a ground plane, 8 m across
};

struct CaptureSceneOptions
{
    int numPoints = 200000;     // surface splats plus floaters
    int shDegree = 3;           // 0..3
    double floaterShare = 0.01; // of numPoints, uniform in the scene's box
    uint64_t seed = 1;
};

tes::SplatCloud makeCaptureScene(CaptureScene scene, const CaptureSceneOptions& options);

// One flat rectangle `uEdge` by `vEdge` (metres, perpendicular) from `corner`, for the scene builders
// and for tests that want a single textured surface.
struct TexturedRect
{
    std::array<float, 3> corner{};
    std::array<float, 3> uEdge{};
    std::array<float, 3> vEdge{};
    uint32_t pattern = 0; // picks the texture and its palette
};

// Appends `count` splats covering `rect` at the given mean spacing (metres) to `cloud` (sized for
// them by the caller from index `first`), as makeCaptureScene lays its surfaces.
void fillTexturedRect(tes::SplatCloud& cloud, size_t first, size_t count, const TexturedRect& rect, float spacing,
                      SeededRandom& random);

} // namespace vexa::test
