/*
 * Holds the fixed table of built-in skyboxes and turns a selected id into an entry and a file
 * path.
 */
#include "src/core/skybox_catalog.h"

namespace vexa
{

namespace
{

// Ids start at 1 because the selection logic treats 0 as no skybox.
constexpr SkyboxEntry kSkyboxes[] = {
    {1, "Sunrise", "spruit_sunrise_1k_HDR.hdr"},
    {2, "Whipple Creek", "whipple_creek_regional_park_04_1k.hdr"},
    {3, "Workshop", "aircraft_workshop_01_1k.hdr"},
    {4, "Music Hall", "music_hall_01_1k.hdr"},
    {5, "Flower Road", "flower_road_1k.hdr"},
    {6, "Overcast Soil", "overcast_soil_puresky_1k.hdr"},
    {7, "Kloofendal", "kloofendal_48d_partly_cloudy_puresky_1k.hdr"},
};

} // namespace

std::span<const SkyboxEntry> skyboxCatalog()
{
    return kSkyboxes;
}

// Returns a pointer into the static table, so it stays valid and isn't owned; an unknown id gives
// null.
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

} // namespace vexa
