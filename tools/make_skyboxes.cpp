// make-skyboxes OUT_DIR: writes the viewer's seven environment maps (Radiance HDR, 2048 x 1024,
// equirectangular: columns run once around the horizon, the top row looks straight up) into OUT_DIR
// under the catalogue's file names. The skies are procedural and the output is deterministic, so the
// committed assets/skyboxes files can be rebuilt with
//   build/tools/make-skyboxes assets/skyboxes

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <stb_image_write.h>

#include "src/core/skybox_catalog.h"

namespace
{

// 2048 texels around the horizon: about 5.7 per degree, so a 60-degree view across a 1920-pixel
// viewport magnifies each texel about 5.6 times, where 512 showed steps of over 20 pixels
constexpr int kWidth = 2048;
constexpr int kHeight = 1024;

struct Vec3
{
    float x = 0, y = 0, z = 0;
};

Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(Vec3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 mix(Vec3 a, Vec3 b, float t)
{
    return a * (1.0f - t) + b * t;
}
float smoothstep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Unit direction for an azimuth and elevation in degrees (y is up).
Vec3 direction(float azimuthDeg, float elevationDeg)
{
    const float a = azimuthDeg * std::numbers::pi_v<float> / 180.0f;
    const float e = elevationDeg * std::numbers::pi_v<float> / 180.0f;
    return {std::cos(e) * std::sin(a), std::sin(e), -std::cos(e) * std::cos(a)};
}

// ---- Value noise: integer lattice hash, smooth interpolation, a few octaves ----

float latticeValue(int x, int y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xffffffu) / static_cast<float>(0xffffffu);
}

float valueNoise(float x, float y, uint32_t seed)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const float tx = smoothstep(0.0f, 1.0f, x - fx);
    const float ty = smoothstep(0.0f, 1.0f, y - fy);
    const float a = latticeValue(ix, iy, seed);
    const float b = latticeValue(ix + 1, iy, seed);
    const float c = latticeValue(ix, iy + 1, seed);
    const float d = latticeValue(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1.0f - ty) + (c + (d - c) * tx) * ty;
}

float fbm(float x, float y, uint32_t seed, int octaves)
{
    float sum = 0.0f;
    float amplitude = 0.5f;
    for (int o = 0; o < octaves; ++o)
    {
        sum += amplitude * valueNoise(x, y, seed + static_cast<uint32_t>(o) * 101u);
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    return sum;
}

// ---- Outdoor skies ----

struct OutdoorSky
{
    Vec3 sunDirection;
    Vec3 sunColor; // linear radiance of the disc
    float sunGlow; // strength of the halo around the sun
    Vec3 zenith;
    Vec3 horizon;
    float haze; // extra brightness in a band above the horizon
    Vec3 ground;
    Vec3 groundAccent;   // second ground colour mixed in by noise (flowers, soil clods)
    float groundPattern; // noise frequency on the ground plane
    float cloudCover;    // 0 clear .. 1 overcast
    uint32_t seed;
};

Vec3 shadeOutdoor(const OutdoorSky& sky, Vec3 d)
{
    const float sunCos = dot(d, sky.sunDirection);
    const float sunLight = std::clamp(sky.sunDirection.y * 2.0f + 0.25f, 0.15f, 1.0f);
    if (d.y < 0.0f)
    {
        // the ground plane, lit by the sun's height, fading into haze at the horizon
        const float t = -1.0f / std::min(d.y, -1e-3f);
        const float gx = d.x * t * sky.groundPattern;
        const float gz = d.z * t * sky.groundPattern;
        const float n = fbm(gx, gz, sky.seed + 7u, 4);
        Vec3 ground = mix(sky.ground, sky.groundAccent, smoothstep(0.55f, 0.75f, n)) * sunLight;
        const float fade = std::exp(d.y * 14.0f);
        return mix(ground, sky.horizon * 0.8f, fade);
    }

    const float up = std::sqrt(d.y);
    Vec3 color = mix(sky.horizon, sky.zenith, up);
    color = color + sky.horizon * (sky.haze * std::exp(-d.y * 10.0f));

    // clouds on a plane above the viewer, thinning towards the horizon
    if (sky.cloudCover > 0.0f)
    {
        const float t = 1.0f / std::max(d.y, 0.02f);
        const float n = fbm(d.x * t * 0.6f, d.z * t * 0.6f, sky.seed, 5);
        const float density =
            smoothstep(1.0f - sky.cloudCover, 1.05f - sky.cloudCover * 0.6f, n) * smoothstep(0.0f, 0.12f, d.y);
        const Vec3 lit =
            mix(Vec3{0.55f, 0.57f, 0.62f}, sky.sunColor * 0.0009f + Vec3{0.9f, 0.9f, 0.92f}, std::max(sunCos, 0.0f));
        color = mix(color, lit * sunLight * 1.4f, density);
    }

    // the sun's halo and disc (about half a degree wide)
    const float glow = std::max(sunCos, 0.0f);
    color = color + sky.sunColor * (sky.sunGlow * (0.0004f * std::pow(glow, 6.0f) + 0.004f * std::pow(glow, 120.0f)));
    if (sunCos > 0.99996f && sky.cloudCover < 0.9f)
        color = sky.sunColor;
    return color;
}

// ---- Interiors: a box room with emitters ----

struct Interior
{
    Vec3 wall;
    Vec3 floor;
    Vec3 ceiling;
    Vec3 lightColor;
    float lightStripes; // ceiling strip lights per unit, 0 for spot lights
    Vec3 windowColor;   // daylight through windows in the walls; zero for none
    uint32_t seed;
};

Vec3 shadeInterior(const Interior& room, Vec3 d)
{
    // distance to the walls of a 2 x 1 x 2 box around the viewer (floor at -0.5, ceiling at 0.5)
    const float tx = 1.0f / std::max(std::fabs(d.x), 1e-4f);
    const float tz = 1.0f / std::max(std::fabs(d.z), 1e-4f);
    const float ty = 0.5f / std::max(std::fabs(d.y), 1e-4f);
    const float t = std::min({tx, ty, tz});
    const Vec3 p = d * t;

    if (t == ty && d.y > 0.0f)
    {
        Vec3 color = room.ceiling;
        if (room.lightStripes > 0.0f)
        {
            const float stripe = std::fabs(std::fmod(p.x * room.lightStripes + 100.0f, 1.0f) - 0.5f);
            if (stripe < 0.06f && std::fabs(p.z) < 0.8f)
                color = room.lightColor;
        }
        else
        {
            // a grid of round spot lights
            const float sx = std::fmod(p.x * 2.0f + 100.25f, 1.0f) - 0.5f;
            const float sz = std::fmod(p.z * 2.0f + 100.25f, 1.0f) - 0.5f;
            if (sx * sx + sz * sz < 0.012f)
                color = room.lightColor;
        }
        return color;
    }
    if (t == ty)
    {
        const float n = fbm(p.x * 6.0f, p.z * 6.0f, room.seed, 4);
        return room.floor * (0.7f + 0.6f * n);
    }

    // walls: coloured plaster or panels with noise, optional daylight windows
    const float along = t == tx ? p.z : p.x;
    const float n = fbm(along * 5.0f, p.y * 5.0f, room.seed + 3u, 3);
    Vec3 color = room.wall * (0.75f + 0.5f * n);
    const bool hasWindows = room.windowColor.x + room.windowColor.y + room.windowColor.z > 0.0f;
    if (hasWindows && p.y > -0.05f && p.y < 0.35f && std::fabs(std::fmod(along * 2.0f + 100.0f, 1.0f) - 0.5f) < 0.3f)
        color = room.windowColor * (0.8f + 0.4f * n);
    // light falls off towards the floor
    return color * (0.55f + 0.45f * (p.y + 0.5f));
}

// ---- The catalogue's skies ----

Vec3 shadeSkybox(int id, Vec3 d)
{
    switch (id)
    {
    case 1: // sunrise: low sun in the east, warm haze, deep blue above
        return shadeOutdoor({direction(80.0f, 4.0f),
                             {900.0f, 420.0f, 150.0f},
                             1.0f,
                             {0.10f, 0.18f, 0.42f},
                             {1.10f, 0.62f, 0.32f},
                             0.9f,
                             {0.16f, 0.11f, 0.07f},
                             {0.22f, 0.16f, 0.08f},
                             1.5f,
                             0.25f,
                             11u},
                            d);
    case 2: // creek park: clear afternoon, green meadow
        return shadeOutdoor({direction(200.0f, 35.0f),
                             {2200.0f, 2000.0f, 1700.0f},
                             1.0f,
                             {0.18f, 0.36f, 0.85f},
                             {0.72f, 0.82f, 0.95f},
                             0.35f,
                             {0.12f, 0.22f, 0.07f},
                             {0.20f, 0.30f, 0.10f},
                             2.5f,
                             0.3f,
                             23u},
                            d);
    case 3: // aircraft workshop: cool strip lights, grey walls, high windows
        return shadeInterior({{0.30f, 0.31f, 0.33f},
                              {0.18f, 0.18f, 0.19f},
                              {0.22f, 0.23f, 0.25f},
                              {28.0f, 30.0f, 32.0f},
                              3.0f,
                              {2.2f, 2.6f, 3.2f},
                              37u},
                             d);
    case 4: // music hall: warm wood, spot lights
        return shadeInterior({{0.32f, 0.16f, 0.07f},
                              {0.20f, 0.09f, 0.04f},
                              {0.10f, 0.06f, 0.04f},
                              {60.0f, 42.0f, 22.0f},
                              0.0f,
                              {0.0f, 0.0f, 0.0f},
                              41u},
                             d);
    case 5: // flower road: bright day, colourful fields
        return shadeOutdoor({direction(140.0f, 50.0f),
                             {2600.0f, 2450.0f, 2200.0f},
                             1.0f,
                             {0.16f, 0.34f, 0.90f},
                             {0.80f, 0.88f, 1.00f},
                             0.3f,
                             {0.18f, 0.28f, 0.08f},
                             {0.85f, 0.25f, 0.45f},
                             6.0f,
                             0.15f,
                             53u},
                            d);
    case 6: // overcast: even grey sky, brown soil, no sun disc
        return shadeOutdoor({direction(30.0f, 40.0f),
                             {300.0f, 300.0f, 310.0f},
                             0.2f,
                             {0.62f, 0.64f, 0.68f},
                             {0.80f, 0.80f, 0.80f},
                             0.2f,
                             {0.14f, 0.10f, 0.07f},
                             {0.20f, 0.15f, 0.10f},
                             3.0f,
                             0.95f,
                             67u},
                            d);
    case 7: // partly cloudy veld: high sun, scattered clouds, dry grass
        return shadeOutdoor({direction(300.0f, 48.0f),
                             {2400.0f, 2300.0f, 2100.0f},
                             1.0f,
                             {0.14f, 0.30f, 0.80f},
                             {0.70f, 0.78f, 0.92f},
                             0.3f,
                             {0.26f, 0.22f, 0.12f},
                             {0.34f, 0.30f, 0.16f},
                             2.0f,
                             0.55f,
                             79u},
                            d);
    default:
        return {};
    }
}

std::vector<float> renderSkybox(int id)
{
    std::vector<float> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    // rows are independent: every core shades its own
#pragma omp parallel for schedule(dynamic, 8)
    for (int row = 0; row < kHeight; ++row)
    {
        const float elevationDeg = 90.0f - (static_cast<float>(row) + 0.5f) * 180.0f / kHeight;
        for (int column = 0; column < kWidth; ++column)
        {
            const float azimuthDeg = (static_cast<float>(column) + 0.5f) * 360.0f / kWidth - 180.0f;
            const Vec3 c = shadeSkybox(id, direction(azimuthDeg, elevationDeg));
            float* out = pixels.data() + (static_cast<size_t>(row) * kWidth + static_cast<size_t>(column)) * 3;
            out[0] = std::max(c.x, 0.0f);
            out[1] = std::max(c.y, 0.0f);
            out[2] = std::max(c.z, 0.0f);
        }
    }
    return pixels;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-skyboxes OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path outDir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error)
    {
        std::fprintf(stderr, "make-skyboxes: cannot create %s (%s)\n", outDir.string().c_str(),
                     error.message().c_str());
        return 1;
    }

    for (const vexa::SkyboxEntry& entry : vexa::skyboxCatalog())
    {
        const std::vector<float> pixels = renderSkybox(entry.id);
        const std::string path = (outDir / entry.fileName).string();
        if (!stbi_write_hdr(path.c_str(), kWidth, kHeight, 3, pixels.data()))
        {
            std::fprintf(stderr, "make-skyboxes: writing %s fails\n", path.c_str());
            return 1;
        }
        std::printf("%s (%s)\n", path.c_str(), entry.displayName);
    }
    return 0;
}
