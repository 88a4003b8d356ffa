#pragma once

// The seven environment maps the viewer ships: ids, display names and files under assets/skyboxes.

#include <filesystem>
#include <span>

namespace vexa
{

struct SkyboxEntry
{
    int id;                  // 1..7, as stored in the render settings; 0 means no skybox
    const char* displayName; // English key of the text table
    const char* fileName;    // Radiance HDR file under assets/skyboxes
};

// Id 0: no environment map.
inline constexpr int kNoSkybox = 0;

// The catalogue in id order (ids 1 to 7).
std::span<const SkyboxEntry> skyboxCatalog();

// The entry with this id, or null (for 0 and every unknown id).
const SkyboxEntry* findSkybox(int id);

// assetDirectory/"skyboxes"/entry.fileName.
std::filesystem::path skyboxPath(const std::filesystem::path& assetDirectory, const SkyboxEntry& entry);

} // namespace vexa
