/*
 * Turns a scene name into a seeded cloud by testing it against the fixed names first and then
 * against a small table of grids, passing size, degree and seed on to the matching generator. The
 * list handed to callers is separate from these tests, so a new scene has to be entered both there
 * and in a branch or the grid table.
 */
#include "tests/support/named_scenes.h"

#include <array>
#include <cmath>

#include "tests/support/capture_scenes.h"
#include "tests/support/sparse_clouds.h"
#include "tests/support/test_clouds.h"

namespace vexa::test
{

namespace
{

constexpr std::array<std::string_view, 7> kNames = {"random",       "room",          "object",     "grid-4-opaque",
                                                    "grid-2-faint", "grid-6-opaque", "tiny-opaque"};

struct GridKind
{
    std::string_view name;
    float spacingSigmas;
    float opacity;
};

constexpr std::array<GridKind, 3> kGrids = {
    {{"grid-4-opaque", 4.0f, 0.9f}, {"grid-2-faint", 2.0f, 0.15f}, {"grid-6-opaque", 6.0f, 0.99f}}};

} // namespace

std::span<const std::string_view> sceneNames()
{
    return kNames;
}

std::optional<tes::SplatCloud> makeNamedScene(std::string_view name, int numPoints, int shDegree, uint64_t seed)
{
    if (name == "random")
        return makeTestCloud(numPoints, shDegree, seed);
    if (name == "room" || name == "object")
    {
        CaptureSceneOptions options;
        options.numPoints = numPoints;
        options.shDegree = shDegree;
        options.seed = seed;
        return makeCaptureScene(name == "room" ? CaptureScene::Room : CaptureScene::Object, options);
    }
    if (name == "tiny-opaque")
        return makeTinyOpaqueCloud(numPoints, shDegree, seed);
    for (const GridKind& grid : kGrids)
        if (name == grid.name)
        {
            SplatGridOptions options;
            // The side is the rounded cube root: 20,000 has the root 27.14, so the side is 27 and
            // the grid holds 19,683 splats. It never drops below 2, so a request for 1 splat still
            // gives 8.
            options.side = std::max(2, static_cast<int>(std::lround(std::cbrt(static_cast<double>(numPoints)))));
            options.spacingSigmas = grid.spacingSigmas;
            options.opacity = grid.opacity;
            options.shDegree = shDegree;
            options.seed = seed;
            return makeSplatGrid(options);
        }
    return std::nullopt;
}

} // namespace vexa::test
