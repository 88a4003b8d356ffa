/*
 * Builds small splat scenes in memory and encodes a finished one as a PLY file. A cloud is a set
 * of parallel flat arrays: three floats per splat for position, scale and colour, four for
 * rotation and one for opacity. A splat added to one array therefore has to be added to all of
 * them and counted in numPoints. Scales go in as natural logs, opacities as logits and colours
 * through sh0.
 */
#include "tests/viewer/viewer_scenes.h"

#include <cmath>
#include <fstream>

#include "formats/ply_writer.h"

namespace vexa::test
{
namespace
{

// The SH degree-0 coefficient that shows `colour`.
float sh0(float colour)
{
    // Inverts colour = 0.5 + kShC0 * coefficient, so 0.5 gives 0 and darker channels go negative.
    return (colour - 0.5f) / tes::kShC0;
}

} // namespace

tes::SplatCloud orientationCloud()
{
    tes::SplatCloud cloud;
    cloud.numPoints = 3;
    cloud.positions = {0.0f, 50.0f, 0.0f, -1.0f, 50.0f, 0.0f, 0.0f, 51.0f, 0.0f};
    // Scales are stored as logs: 0.6 becomes about -0.51.
    const float big = std::log(0.6f);
    const float small = std::log(0.22f);
    cloud.scales = {big, big, big, small, small, small, small, small, small};
    // Identity quaternions, real part first.
    cloud.rotations = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // As a logit, 4.6 means an opacity of 1 / (1 + exp(-4.6)), about 0.99.
    cloud.alphas = {4.6f, 4.6f, 4.6f};
    cloud.colors = {sh0(0.2f), sh0(0.4f), sh0(1.0f), sh0(1.0f), sh0(0.0f), sh0(0.0f), sh0(0.0f), sh0(1.0f), sh0(0.0f)};
    cloud.shDegree = 0;
    return cloud;
}

tes::SplatCloud blobCloud()
{
    tes::SplatCloud cloud;
    cloud.numPoints = 2;
    cloud.positions = {0.0f, 50.0f, 0.0f, -0.8f, 50.0f, 0.0f};
    const float big = std::log(0.3f);
    const float small = std::log(0.15f);
    cloud.scales = {big, big, big, small, small, small};
    cloud.rotations = {1, 0, 0, 0, 1, 0, 0, 0};
    cloud.alphas = {4.6f, 4.6f};
    cloud.colors = {sh0(0.2f), sh0(0.4f), sh0(1.0f), sh0(1.0f), sh0(0.0f), sh0(0.0f)};
    cloud.shDegree = 0;
    return cloud;
}

tes::SplatCloud wallCloud(glm::vec3 colour)
{
    tes::SplatCloud cloud;
    // 1.5 is wider than the grid step of 1, so neighbours overlap.
    const float scale = std::log(1.5f);
    for (int y = -1; y <= 1; ++y)
    {
        for (int x = -1; x <= 1; ++x)
        {
            cloud.positions.insert(cloud.positions.end(), {float(x), 50.0f + float(y), 0.0f});
            cloud.scales.insert(cloud.scales.end(), {scale, scale, scale});
            cloud.rotations.insert(cloud.rotations.end(), {1.0f, 0.0f, 0.0f, 0.0f});
            cloud.alphas.push_back(6.0f); // nearly opaque
            cloud.colors.insert(cloud.colors.end(), {sh0(colour.r), sh0(colour.g), sh0(colour.b)});
            ++cloud.numPoints;
        }
    }
    cloud.shDegree = 0;
    return cloud;
}

tes::SplatCloud surfaceCloud()
{
    tes::SplatCloud cloud;
    // Appends one unrotated splat to every array, which keeps their lengths in step with
    // numPoints.
    const auto add = [&](glm::vec3 position, glm::vec3 logScale, float logit, glm::vec3 colour)
    {
        cloud.positions.insert(cloud.positions.end(), {position.x, position.y, position.z});
        cloud.scales.insert(cloud.scales.end(), {logScale.x, logScale.y, logScale.z});
        cloud.rotations.insert(cloud.rotations.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        cloud.alphas.push_back(logit);
        cloud.colors.insert(cloud.colors.end(), {sh0(colour.r), sh0(colour.g), sh0(colour.b)});
        ++cloud.numPoints;
    };
    // the floor: flat discs that overlap their neighbours, a checker of 10 x 10 splat squares
    const glm::vec3 flat(std::log(0.07f), std::log(0.004f), std::log(0.07f));
    for (int z = 0; z < 100; ++z)
        for (int x = 0; x < 100; ++x)
        {
            // Integer division groups ten splats per square: (x, z) = (9, 0) gives 0, light; (10,
            // 0) gives 1, dark; (10, 10) gives 2, light again.
            const bool light = ((x / 10) + (z / 10)) % 2 == 0;
            add({(x - 50) * 0.1f, 0.0f, (z - 50) * 0.1f}, flat, 4.0f,
                light ? glm::vec3(0.8f, 0.75f, 0.6f) : glm::vec3(0.3f, 0.35f, 0.45f));
        }
    // floaters: small, faint, anywhere above the floor
    uint64_t state = 12345;
    const auto unit = [&]
    {
        // Linear congruential step; unsigned arithmetic wraps modulo 2^64, which the generator
        // relies on.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
        return static_cast<float>(state >> 40) / static_cast<float>(1ull << 24);
    };
    for (int i = 0; i < 400; ++i)
    {
        const float size = std::log(0.02f + 0.05f * unit());
        // Logits from -1 to 0 give opacities of about 0.27 to 0.5.
        add({unit() * 10.0f - 5.0f, 0.2f + unit() * 3.0f, unit() * 10.0f - 5.0f}, glm::vec3(size), -1.0f + unit(),
            glm::vec3(unit(), unit(), unit()));
    }
    cloud.shDegree = 0;
    return cloud;
}

bool writePlyScene(const tes::SplatCloud& cloud, const std::filesystem::path& path)
{
    // Encoding comes before the file is opened, so a failed encode leaves an existing file
    // untouched.
    const tes::WriteResult written = tes::PlyWriter().write(cloud, tes::WriteOptions{});
    if (!written.bytes)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(written.bytes->data()),
              static_cast<std::streamsize>(written.bytes->size()));
    // A failed open also ends here as false: the stream keeps its fail state and the write does
    // nothing.
    return static_cast<bool>(out);
}

} // namespace vexa::test
