#pragma once

// The per-frame skybox step of the App: carries out SkyboxSelection's plan, loading and tone-mapping
// the HDR file and handing the texels to the main and compare renderers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "src/core/skybox_selection.h"

namespace vexa
{

// The renderers' side, as callables so this step needs no renderer type. Empty callables are skipped.
struct SkyboxTargets
{
    std::function<void(std::span<const uint8_t> rgba, uint32_t width, uint32_t height)> setMain;
    std::function<void()> clearMain;
    std::function<void(std::span<const uint8_t> rgba, uint32_t width, uint32_t height)> setCompare;
    std::function<void()> clearCompare;
};

// One frame: plans, and for a load reads `file` once (the texels go to every renderer that needs
// them), logging "Loaded skybox: {} ({}x{})" with `displayName` or, on failure, "Failed to load
// skybox HDR: {}" with the path and clearing both maps. A failed file is not read again while it stays
// selected. Returns true when the file was read this frame.
bool updateSkybox(SkyboxSelection& selection, const SkyboxFrameInput& input, const std::filesystem::path& file,
                  const std::string& displayName, const SkyboxTargets& targets);

// The same step with the file and the display name taken from the skybox catalogue: the file is
// assetDirectory/"skyboxes"/<the entry's file>. The catalogue also decides input.selectedInCatalogue,
// so an id outside it clears both maps whatever the caller set.
bool updateSkybox(SkyboxSelection& selection, SkyboxFrameInput input, const std::filesystem::path& assetDirectory,
                  const SkyboxTargets& targets);

} // namespace vexa
