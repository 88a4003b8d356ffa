#pragma once

// The renderer's parameter records and their sanitising. Every setter of the renderer passes its
// argument through one of these functions, so the uniform blocks only ever hold finite, in-range values.

#include <array>
#include <cstdint>

namespace vexa
{

enum class BackgroundMode : uint32_t
{
    Solid = 0,
    Gradient = 1,
    ProceduralSky = 2,
    EnvironmentMap = 3,
};

enum class PointDisplayMode : uint32_t
{
    Gaussian = 0,
    Points = 1,
    GaussianPoints = 2,
};

enum class PointColorMode : uint32_t
{
    Sh0Color = 0,
    Opacity = 1,
    Depth = 2,
    Index = 3,
};

enum class RenderMode : uint32_t
{
    Beauty = 0,
    Depth = 1,
    Opacity = 2,
    Radius = 3,
    TileHeatmap = 4,
    Overdraw = 5,
};

enum class ShaderEffectMode : uint32_t
{
    None = 0,
    Waves = 1,
    Disintegrate = 2,
    Electronic = 5,
    DeepMeditation = 6,
    Flare = 7,
    Magic = 8,
};

struct BackgroundColorParams
{
    uint32_t backgroundMode = 0;                    // BackgroundMode
    std::array<float, 4> clearColor = {0, 0, 0, 1}; // RGBA in [0, 1]
    std::array<float, 4> gradientTop = {0.03f, 0.05f, 0.08f, 1};
    std::array<float, 4> gradientBottom = {0, 0, 0, 1};
    float exposure = 1;   // [0, 8]
    float gamma = 1;      // [0.1, 5]
    float saturation = 1; // [0, 3]
    float contrast = 1;   // [0, 3]
    std::array<float, 4> tint = {1, 1, 1, 1};
    float opacity = 1;         // multiplies every splat's opacity, [0, 1]
    float ambientStrength = 1; // multiplies every splat's colour, [0, 4]
};

struct PointDisplayParams
{
    uint32_t displayMode = 0; // PointDisplayMode
    uint32_t colorMode = 0;   // PointColorMode
    float pointSize = 2;      // pixels, [0.5, 24]
    float pointOpacity = 1;   // [0, 1]
    bool depthAttenuation = false;
};

// The ranges the renderer accepts for an effect's intensity and speed.
inline constexpr float kShaderEffectIntensityMin = 0.0f;
inline constexpr float kShaderEffectIntensityMax = 5.0f;
inline constexpr float kShaderEffectSpeedMin = 0.01f;
inline constexpr float kShaderEffectSpeedMax = 100.0f;

// 16 bytes; also the application's record of the running effect.
struct ShaderEffectParams
{
    uint32_t mode = 0;       // ShaderEffectMode
    float time = 0;          // seconds
    float intensity = 0.25f; // [kShaderEffectIntensityMin, kShaderEffectIntensityMax]
    float speed = 1;         // [kShaderEffectSpeedMin, kShaderEffectSpeedMax]
};
static_assert(sizeof(ShaderEffectParams) == 16);

struct GridGuideParams
{
    bool enabled = false;
    std::array<float, 3> center = {0, 0, 0};
    float range = 10;      // extent of the drawn grid, [0.01, 100000]
    float spacing = 1;     // distance between lines, [0.001, 10000]
    float opacity = 0.55f; // [0, 1]
};

struct BoundsGuideParams
{
    bool enabled = false;
    std::array<float, 3> min = {-1, -1, -1};
    std::array<float, 3> max = {1, 1, 1};
    float opacity = 0.65f; // [0, 1]
};

// `value` clamped to [lo, hi] when finite; `fallback` (not clamped) when NaN or infinite.
float clampOrDefault(float value, float fallback, float lo, float hi);

// Per component: a finite one clamped to [0, 1], a non-finite one replaced by `fallback`'s component.
std::array<float, 4> clampColorOrDefault(const std::array<float, 4>& color, const std::array<float, 4>& fallback);

// Each returns a copy with non-finite values replaced by the field's fallback and ranges clamped.
BackgroundColorParams sanitizeBackgroundColor(const BackgroundColorParams& params);
PointDisplayParams sanitizePointDisplay(const PointDisplayParams& params);
// True for the ShaderEffectMode values: 0, 1, 2 and 5 to 8 (3 and 4 are not used).
bool isKnownShaderEffectMode(uint32_t mode);
// An unknown mode (3, 4 or above 8) becomes 0; the other fields are sanitised either way.
ShaderEffectParams sanitizeShaderEffect(const ShaderEffectParams& params);
GridGuideParams sanitizeGridGuide(const GridGuideParams& params);
// Also orders the corners: the stored min is the per-axis smaller value.
BoundsGuideParams sanitizeBoundsGuide(const BoundsGuideParams& params);

// The new minimum pixel radius: `previous` when `requested` is non-finite, else `requested` in [0, 8].
float sanitizeMinPixelRadius(float requested, float previous);

// A guide is drawn only when it is enabled and its opacity is above 0.
inline bool gridGuideOn(const GridGuideParams& grid)
{
    return grid.enabled && grid.opacity > 0.0f;
}
inline bool boundsGuideOn(const BoundsGuideParams& bounds)
{
    return bounds.enabled && bounds.opacity > 0.0f;
}

} // namespace vexa
