#pragma once

// The user-visible rendering choices of a model slot and the three derivations that turn them into
// the renderer's parameter records every frame.

#include <array>
#include <cstdint>

#include "src/core/render_params.h"

namespace vexa
{

struct RenderSettings
{
    int32_t shDegree = 0;
    bool fxaa = true;
    float minPixelRadius = 1.0f; // pixels
    float renderScale = 1.0f;    // of the viewport's resolution
    int32_t renderMode = 0;      // RenderMode
    bool showGrid = true;
    bool showAxes = true;
    bool showBbox = false;
    float gridSpacing = 1.0f; // world units
    float gridRange = 10.0f;  // world units
    int32_t backgroundMode = 0; // BackgroundMode
    int32_t skyboxId = 0;       // 0 = none
    std::array<float, 4> clearColor = {0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> gradientTop = {0.03f, 0.05f, 0.08f, 1.0f};
    std::array<float, 4> gradientBottom = {0.0f, 0.0f, 0.0f, 1.0f};
    float exposure = 1.0f;
    float gamma = 1.0f;
    float saturation = 1.0f;
    float contrast = 1.0f;
    std::array<float, 4> tint = {1.0f, 1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    float ambientStrength = 1.0f;
    int32_t displayMode = 0; // PointDisplayMode
    int32_t colorMode = 0;   // PointColorMode
    float pointSize = 2.0f;  // pixels
    float pointOpacity = 1.0f;
    bool depthAttenuation = false;
};

// Background mode 1, 2 or 3 is kept and every other value is solid (0); the colours and the colour
// grading are copied, then sanitised as the renderer's setter would (a NaN exposure becomes 1).
BackgroundColorParams makeBackgroundColorParams(const RenderSettings& settings);

// Display mode 1 or 2 is kept, else 0; colour mode 1, 2 or 3 is kept, else 0; size, opacity and depth
// attenuation are copied and sanitised.
PointDisplayParams makePointDisplayParams(const RenderSettings& settings);

// Render mode 1 to 5 is kept, every other value is beauty (0).
int32_t effectiveRenderMode(const RenderSettings& settings);

// The JSON name of a render mode: "beauty", "depth", "opacity", "radius", "tile_heatmap",
// "overdraw"; "beauty" for every other value.
const char* renderModeName(int32_t mode);

} // namespace vexa
