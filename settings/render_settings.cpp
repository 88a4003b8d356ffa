#include "settings/render_settings.h"

namespace vexa
{

BackgroundColorParams makeBackgroundColorParams(const RenderSettings& settings)
{
    BackgroundColorParams params;
    const int32_t mode = settings.backgroundMode;
    params.backgroundMode = (mode >= 1 && mode <= 3) ? static_cast<uint32_t>(mode) : 0u;
    params.clearColor = settings.clearColor;
    params.gradientTop = settings.gradientTop;
    params.gradientBottom = settings.gradientBottom;
    params.exposure = settings.exposure;
    params.gamma = settings.gamma;
    params.saturation = settings.saturation;
    params.contrast = settings.contrast;
    params.tint = settings.tint;
    params.opacity = settings.opacity;
    params.ambientStrength = settings.ambientStrength;
    return sanitizeBackgroundColor(params);
}

PointDisplayParams makePointDisplayParams(const RenderSettings& settings)
{
    PointDisplayParams params;
    const int32_t display = settings.displayMode;
    const int32_t color = settings.colorMode;
    params.displayMode = (display == 1 || display == 2) ? static_cast<uint32_t>(display) : 0u;
    params.colorMode = (color >= 1 && color <= 3) ? static_cast<uint32_t>(color) : 0u;
    params.pointSize = settings.pointSize;
    params.pointOpacity = settings.pointOpacity;
    params.depthAttenuation = settings.depthAttenuation;
    return sanitizePointDisplay(params);
}

int32_t effectiveRenderMode(const RenderSettings& settings)
{
    return (settings.renderMode >= 1 && settings.renderMode <= 5) ? settings.renderMode : 0;
}

const char* renderModeName(int32_t mode)
{
    switch (mode)
    {
    case 1:
        return "depth";
    case 2:
        return "opacity";
    case 3:
        return "radius";
    case 4:
        return "tile_heatmap";
    case 5:
        return "overdraw";
    default:
        return "beauty";
    }
}

} // namespace vexa
