// make-demo-scene OUT.ply
// Writes the demo scene the viewer opens without a file: a ring of eight coloured spheres in front of
// a checkered wall, about 60,000 splats with SH degree 1, seeded so every run writes the same bytes.
// The viewer frames a new scene from its -z side, so the ring faces -z and the wall stands behind it.

#include <cmath>
#include <cstdio>
#include <numbers>

#include "formats/ply_writer.h"
#include "formats/splat_cloud.h"
#include "src/core/seeded_random.h"
#include "tools/file_bytes.h"

namespace
{

struct Splat
{
    float position[3];
    float scale;    // linear, isotropic
    float color[3]; // displayed colour in [0, 1]
    float opacity;  // linear
};

void append(tes::SplatCloud& cloud, const Splat& s)
{
    for (float p : s.position)
        cloud.positions.push_back(p);
    for (int a = 0; a < 3; ++a)
        cloud.scales.push_back(std::log(s.scale));
    cloud.rotations.insert(cloud.rotations.end(), {1.0f, 0.0f, 0.0f, 0.0f});
    cloud.alphas.push_back(std::log(s.opacity / (1.0f - s.opacity)));
    for (float c : s.color)
        cloud.colors.push_back((c - 0.5f) / tes::kShC0);
    // A gentle view-dependent tint through the degree-1 band.
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 3; ++c)
            cloud.sh.push_back(j == c ? 0.08f : 0.0f);
    ++cloud.numPoints;
}

void hsvToRgb(float h, float s, float v, float rgb[3])
{
    for (int i = 0; i < 3; ++i)
    {
        const float k = std::fmod(5.0f - 2.0f * float(i) + h * 6.0f, 6.0f);
        rgb[i] = v - v * s * std::fmax(0.0f, std::fmin(std::fmin(k, 4.0f - k), 1.0f));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-demo-scene OUT.ply\n");
        return 2;
    }

    vexa::SeededRandom random(2026);
    tes::SplatCloud cloud;
    cloud.shDegree = 1;

    // wall: an 8 x 8 unit checkerboard in the z = 2 plane
    for (int i = 0; i < 20000; ++i)
    {
        Splat s{};
        s.position[0] = random.uniform(-4.0f, 4.0f);
        s.position[1] = random.uniform(-4.0f, 4.0f);
        s.position[2] = 2.0f + random.uniform(-0.02f, 0.02f);
        const bool dark = (int(std::floor(s.position[0])) + int(std::floor(s.position[1]))) & 1;
        const float shade = dark ? 0.25f : 0.8f;
        s.color[0] = s.color[1] = s.color[2] = shade;
        s.scale = 0.05f;
        s.opacity = 0.9f;
        append(cloud, s);
    }

    // eight spheres on a ring of radius 2.5 in the z = 0 plane, hues around the colour wheel
    for (int sphere = 0; sphere < 8; ++sphere)
    {
        const float angle = float(sphere) * std::numbers::pi_v<float> / 4.0f;
        const float centre[3] = {2.5f * std::cos(angle), 2.5f * std::sin(angle), 0.0f};
        float rgb[3];
        hsvToRgb(float(sphere) / 8.0f, 0.75f, 0.95f, rgb);
        for (int i = 0; i < 5000; ++i)
        {
            // uniform direction on the unit sphere
            const float z = random.uniform(-1.0f, 1.0f);
            const float phi = random.uniform(0.0f, 2.0f * std::numbers::pi_v<float>);
            const float r = std::sqrt(1.0f - z * z);
            const float dir[3] = {r * std::cos(phi), r * std::sin(phi), z};
            Splat s{};
            for (int a = 0; a < 3; ++a)
                s.position[a] = centre[a] + 0.6f * dir[a];
            const float light = 0.55f + 0.45f * std::fmax(0.0f, dir[1]); // lit from above
            for (int a = 0; a < 3; ++a)
                s.color[a] = rgb[a] * light;
            s.scale = 0.035f;
            s.opacity = 0.95f;
            append(cloud, s);
        }
    }

    tes::WriteResult result = tes::PlyWriter().write(cloud, {});
    if (!result.ok())
    {
        std::fprintf(stderr, "%s\n", result.error->c_str());
        return 1;
    }
    if (!vexa::tools::writeFileBytes(argv[1], *result.bytes))
    {
        std::fprintf(stderr, "make-demo-scene: cannot write \"%s\"\n", argv[1]);
        return 1;
    }
    std::printf("%d splats written to %s\n", cloud.numPoints, argv[1]);
    return 0;
}
