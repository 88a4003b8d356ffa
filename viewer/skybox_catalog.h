#pragma once

// The seven environment maps the viewer ships, and the tone map that turns their linear HDR texels
// into the 8-bit RGBA texture the renderers sample.

#include <cstddef>
#include <cstdint>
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

// One linear channel value to its display byte: v = 1 - exp(-0.85 * max(c, 0)) (NaN counts as 0),
// clamped to [0, 1], then round(v^(1/2.2) * 255).
uint8_t toneMapChannel(float linear);

// Writes one RGBA8 pixel (alpha 255) to `rgba` for every RGB triple of `rgb`, in order; returns the
// pixel count. `rgb` holds 3 floats per pixel; `rgba` must hold 4 bytes per pixel.
size_t toneMapToRgba8(std::span<uint8_t> rgba, std::span<const float> rgb);

} // namespace vexa
