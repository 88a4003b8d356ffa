/*
 * Keeps a fixed table of environment maps with lookups into it, and converts linear HDR texels to
 * display bytes. An entry found by id or by walking the table gives the file name that skyboxPath
 * joins to the asset directory. The tone map works on each colour channel separately. Returned
 * spans and pointers refer to the static table, so they stay valid for the whole run.
 */
#include "viewer/skybox_catalog.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vexa
{

namespace
{

constexpr SkyboxEntry kSkyboxes[] = {
    {1, "Sunrise", "spruit_sunrise_1k_HDR.hdr"},
    {2, "Whipple Creek", "whipple_creek_regional_park_04_1k.hdr"},
    {3, "Workshop", "aircraft_workshop_01_1k.hdr"},
    {4, "Music Hall", "music_hall_01_1k.hdr"},
    {5, "Flower Road", "flower_road_1k.hdr"},
    {6, "Overcast Soil", "overcast_soil_puresky_1k.hdr"},
    {7, "Kloofendal", "kloofendal_48d_partly_cloudy_puresky_1k.hdr"},
};

// Exposure of the exponential tone curve and the display gamma (1 / 2.2 as a float).
constexpr float kToneExposure = 0.85f;
constexpr float kInverseGamma = 0.45454544f;

} // namespace

std::span<const SkyboxEntry> skyboxCatalog()
{
    return kSkyboxes;
}

const SkyboxEntry* findSkybox(int id)
{
    for (const SkyboxEntry& entry : kSkyboxes)
    {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

std::filesystem::path skyboxPath(const std::filesystem::path& assetDirectory, const SkyboxEntry& entry)
{
    return assetDirectory / "skyboxes" / entry.fileName;
}

uint8_t toneMapChannel(float linear)
{
    // max(NaN, 0) would keep the NaN, so test for it first
    const float c = std::isnan(linear) ? 0.0f : std::max(linear, 0.0f);
    // For c = 1, exp(-0.85) is about 0.427 and v about 0.573; the gamma power lifts that to about
    // 0.776, stored as 198. Infinity gives v = 1 and so 255.
    const float v = std::clamp(1.0f - std::exp(-kToneExposure * c), 0.0f, 1.0f);
    return static_cast<uint8_t>(std::lround(std::pow(v, kInverseGamma) * 255.0f));
}

size_t toneMapToRgba8(std::span<uint8_t> rgba, std::span<const float> rgb)
{
    // Both size rules are the caller's to keep, as the asserts are compiled out under NDEBUG.
    assert(rgb.size() % 3 == 0 && "rgb holds whole pixels");
    const size_t pixelCount = rgb.size() / 3;
    assert(rgba.size() >= pixelCount * 4 && "rgba holds 4 bytes per pixel");

    for (size_t i = 0; i < pixelCount; ++i)
    {
        rgba[i * 4 + 0] = toneMapChannel(rgb[i * 3 + 0]);
        rgba[i * 4 + 1] = toneMapChannel(rgb[i * 3 + 1]);
        rgba[i * 4 + 2] = toneMapChannel(rgb[i * 3 + 2]);
        rgba[i * 4 + 3] = 255;
    }
    return pixelCount;
}

} // namespace vexa
