/*
 * Applies one frame's skybox choice to the renderers. The selection object plans which maps to
 * clear or load, this code carries the plan out through the target callbacks, and commit then
 * records the outcome for the next frame's plan.
 */
#include "src/core/skybox_update.h"

#include <spdlog/spdlog.h>

#include "src/core/environment_texture.h"
#include "src/core/skybox_catalog.h"

namespace vexa
{

namespace
{

void clearBoth(const SkyboxTargets& targets, bool hasCompare)
{
    if (targets.clearMain)
        targets.clearMain();
    if (hasCompare && targets.clearCompare)
        targets.clearCompare();
}

} // namespace

// Returns true when a load was attempted, even a failed one, and false when there was nothing to
// load.
bool updateSkybox(SkyboxSelection& selection, const SkyboxFrameInput& input, const std::filesystem::path& file,
                  const std::string& displayName, const SkyboxTargets& targets)
{
    SkyboxPlan plan = selection.plan(input);
    if (plan.clearMain && targets.clearMain)
        targets.clearMain();
    if (plan.clearCompare && targets.clearCompare)
        targets.clearCompare();
    if (plan.loadId == 0)
    {
        // With no loadId, commit records only the clears and ignores the false, so no file is
        // marked as failed.
        selection.commit(plan, false);
        return false;
    }

    // one read and one tone map, shared by both renderers
    const EnvironmentImage image = loadEnvironmentImage(file);
    if (!image.ok() || image.width == 0 || image.height == 0)
    {
        spdlog::warn("Failed to load skybox HDR: {}", file.string());
        spdlog::debug("Skybox: {}", image.error);
        // Clears beyond what the plan asked for, because a failed commit resets both remembered
        // ids to 0 and the renderers must match that.
        clearBoth(targets, input.hasCompareRenderer);
        selection.commit(plan, false);
        return true;
    }
    if (plan.giveToMain && targets.setMain)
        targets.setMain(image.rgba, image.width, image.height);
    if (plan.giveToCompare && targets.setCompare)
        targets.setCompare(image.rgba, image.width, image.height);
    selection.commit(plan, true);
    spdlog::info("Loaded skybox: {} ({}x{})", displayName, image.width, image.height);
    return true;
}

bool updateSkybox(SkyboxSelection& selection, SkyboxFrameInput input, const std::filesystem::path& assetDirectory,
                  const SkyboxTargets& targets)
{
    const SkyboxEntry* entry = findSkybox(input.selectedId);
    input.selectedInCatalogue = entry != nullptr;
    if (entry == nullptr)
        return updateSkybox(selection, input, {}, {}, targets); // plans a clear at most, never a load
    return updateSkybox(selection, input, skyboxPath(assetDirectory, *entry), entry->displayName, targets);
}

} // namespace vexa
