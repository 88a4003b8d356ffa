#pragma once

// The user-visible rendering choices of a model slot: the record, its sanitising, the presets and the
// three derivations that turn it into the renderer's parameter records every frame. Pure functions of
// their inputs.

#include <array>
#include <cstdint>
#include <string_view>

#include "settings/render_enum_names.h"
#include "src/core/render_params.h"

namespace vexa
{

struct RenderSettings
{
    int32_t shDegree = 0; // [0, 3]
    bool fxaa = true;
    float minPixelRadius = 1.0f; // pixels, [0, 8]
    float renderScale = 1.0f;    // of the viewport's resolution, [0.25, 1]
    int32_t renderMode = 0;      // RenderMode; not clamped
    bool showGrid = true;
    bool showAxes = true;
    bool showBbox = false;
    float gridSpacing = 1.0f;                                   // world units, [0.1, 10]
    float gridRange = 10.0f;                                    // world units, [1, 200]
    int32_t backgroundMode = 0;                                 // BackgroundMode; not clamped
    int32_t skyboxId = 0;                                       // SkyboxId; not clamped
    std::array<float, 4> clearColor = {0.0f, 0.0f, 0.0f, 1.0f}; // RGBA, each in [0, 1]
    std::array<float, 4> gradientTop = {0.03f, 0.05f, 0.08f, 1.0f};
    std::array<float, 4> gradientBottom = {0.0f, 0.0f, 0.0f, 1.0f};
    float exposure = 1.0f;   // [0, 8]
    float gamma = 1.0f;      // [0.1, 5]
    float saturation = 1.0f; // [0, 3]
    float contrast = 1.0f;   // [0, 3]
    std::array<float, 4> tint = {1.0f, 1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;         // [0, 1]
    float ambientStrength = 1.0f; // [0, 4]
    int32_t displayMode = 0;      // PointDisplayMode; not clamped
    int32_t colorMode = 0;        // PointColorMode; not clamped
    float pointSize = 2.0f;       // pixels, [0.5, 24]
    float pointOpacity = 1.0f;    // [0, 1]
    bool depthAttenuation = false;

    // Clamps every number to its range; a NaN or infinite one takes the default record's value. The
    // enumerations and booleans are left alone: the derivations and the JSON writer map unknown values.
    void sanitize();

    bool operator==(const RenderSettings&) const = default;
};

// The settings changed by the preset `name` ("Inspection", "Presentation", "Debug", "Performance",
// matched exactly), sanitised before and after; an unknown name returns `settings` sanitised.
RenderSettings applyRenderPreset(std::string_view name, RenderSettings settings);

// Each derivation works on a sanitised copy of its argument.
// Background mode 1, 2 or 3 is kept and every other value is solid (0); the colours and the colour
// grading are copied.
BackgroundColorParams makeBackgroundColorParams(const RenderSettings& settings);

// Display mode 1 or 2 is kept, else 0; colour mode 1, 2 or 3 is kept, else 0; size, opacity and depth
// attenuation are copied.
PointDisplayParams makePointDisplayParams(const RenderSettings& settings);

// Render mode 1 to 5 is kept, every other value is beauty (0).
int32_t effectiveRenderMode(const RenderSettings& settings);

} // namespace vexa
