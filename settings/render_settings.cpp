#include "settings/render_settings.h"

#include <algorithm>

namespace vexa
{

void RenderSettings::sanitize()
{
    const RenderSettings defaults;
    shDegree = std::clamp(shDegree, 0, 3);
    renderScale = clampOrDefault(renderScale, defaults.renderScale, 0.25f, 1.0f);
    minPixelRadius = clampOrDefault(minPixelRadius, defaults.minPixelRadius, 0.0f, 8.0f);
    gridSpacing = clampOrDefault(gridSpacing, defaults.gridSpacing, 0.1f, 10.0f);
    gridRange = clampOrDefault(gridRange, defaults.gridRange, 1.0f, 200.0f);
    clearColor = clampColorOrDefault(clearColor, defaults.clearColor);
    gradientTop = clampColorOrDefault(gradientTop, defaults.gradientTop);
    gradientBottom = clampColorOrDefault(gradientBottom, defaults.gradientBottom);
    exposure = clampOrDefault(exposure, defaults.exposure, 0.0f, 8.0f);
    gamma = clampOrDefault(gamma, defaults.gamma, 0.1f, 5.0f);
    saturation = clampOrDefault(saturation, defaults.saturation, 0.0f, 3.0f);
    contrast = clampOrDefault(contrast, defaults.contrast, 0.0f, 3.0f);
    tint = clampColorOrDefault(tint, defaults.tint);
    opacity = clampOrDefault(opacity, defaults.opacity, 0.0f, 1.0f);
    ambientStrength = clampOrDefault(ambientStrength, defaults.ambientStrength, 0.0f, 4.0f);
    pointSize = clampOrDefault(pointSize, defaults.pointSize, 0.5f, 24.0f);
    pointOpacity = clampOrDefault(pointOpacity, defaults.pointOpacity, 0.0f, 1.0f);
}

RenderSettings applyRenderPreset(std::string_view name, RenderSettings settings)
{
    settings.sanitize();
    const auto showGuides = [&settings](bool shown)
    {
        settings.showGrid = shown;
        settings.showAxes = shown;
        settings.showBbox = shown;
    };
    if (name == "Inspection")
    {
        showGuides(true);
        settings.renderMode = static_cast<int32_t>(RenderMode::Beauty);
        settings.opacity = 1.0f;
    }
    else if (name == "Presentation")
    {
        showGuides(false);
        settings.fxaa = true;
        settings.saturation = 1.15f;
        settings.contrast = 1.08f;
    }
    else if (name == "Debug")
    {
        showGuides(true);
        settings.renderMode = static_cast<int32_t>(RenderMode::TileHeatmap);
    }
    else if (name == "Performance")
    {
        settings.displayMode = static_cast<int32_t>(PointDisplayMode::Points);
        settings.pointSize = 2.0f;
        settings.depthAttenuation = true;
        settings.renderScale = 0.75f;
        settings.fxaa = false;
    }
    settings.sanitize();
    return settings;
}

BackgroundColorParams makeBackgroundColorParams(const RenderSettings& settings)
{
    RenderSettings s = settings;
    s.sanitize();
    BackgroundColorParams params;
    params.backgroundMode =
        (s.backgroundMode >= 1 && s.backgroundMode <= 3) ? static_cast<uint32_t>(s.backgroundMode) : 0u;
    params.clearColor = s.clearColor;
    params.gradientTop = s.gradientTop;
    params.gradientBottom = s.gradientBottom;
    params.exposure = s.exposure;
    params.gamma = s.gamma;
    params.saturation = s.saturation;
    params.contrast = s.contrast;
    params.tint = s.tint;
    params.opacity = s.opacity;
    params.ambientStrength = s.ambientStrength;
    return params;
}

PointDisplayParams makePointDisplayParams(const RenderSettings& settings)
{
    RenderSettings s = settings;
    s.sanitize();
    PointDisplayParams params;
    params.displayMode = (s.displayMode == 1 || s.displayMode == 2) ? static_cast<uint32_t>(s.displayMode) : 0u;
    params.colorMode = (s.colorMode >= 1 && s.colorMode <= 3) ? static_cast<uint32_t>(s.colorMode) : 0u;
    params.pointSize = s.pointSize;
    params.pointOpacity = s.pointOpacity;
    params.depthAttenuation = s.depthAttenuation;
    return params;
}

int32_t effectiveRenderMode(const RenderSettings& settings)
{
    return (settings.renderMode >= 1 && settings.renderMode <= 5) ? settings.renderMode : 0;
}

} // namespace vexa
