/*
 * Holds the changes to the panel's two records that need no widgets. Settings, transforms and
 * degrees passed in are sanitised as they are stored, while the resets assign default-constructed
 * records directly.
 */
#include "ui/render_settings_panel.h"

#include <utility>

namespace vexa
{

void RenderSettingsPanel::setRenderSettings(const RenderSettings& settings)
{
    current = settings;
    current.sanitize();
}

void RenderSettingsPanel::setModelTransform(const ModelTransform& transform)
{
    modelTransform = sanitizeModelTransform(transform);
}

void RenderSettingsPanel::setShDegree(int32_t degree)
{
    current.shDegree = degree;
    current.sanitize();
}

void RenderSettingsPanel::resetDefaults()
{
    current = RenderSettings{};
    modelTransform = ModelTransform{};
}

bool RenderSettingsPanel::takeCenterRequest()
{
    // Reads and clears the flag in one step, so a press is reported once; further presses before
    // the call merge into it.
    return std::exchange(centerRequested, false);
}

void RenderSettingsPanel::centerModel(const BoundingBox& box)
{
    modelTransform = centerModelTransform(modelTransform, box);
}

void RenderSettingsPanel::resetTransform()
{
    modelTransform = ModelTransform{};
}

void RenderSettingsPanel::sanitize()
{
    current.sanitize();
    modelTransform = sanitizeModelTransform(modelTransform);
}

} // namespace vexa
