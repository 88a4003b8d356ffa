#pragma once

// The renderer's parameter records, the ranges it accepts and their sanitising. The records are made
// once per frame from the render settings and handed to the renderer whole; the renderer checks them
// against these sanitisers (rendererParamsSanitized) instead of sanitising them again, so the uniform
// blocks only ever hold finite, in-range values.

#include <array>
#include <cstdint>

#include <glm/glm.hpp>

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

// A closed range [min, max] of accepted values.
struct ValueRange
{
    float min;
    float max;
};

// The ranges the renderer accepts. The render settings' sliders and sanitising use these same ranges
// for the settings that reach the renderer unchanged.
inline constexpr ValueRange kUnitRange = {0.0f, 1.0f};           // colour components and opacities
inline constexpr ValueRange kMinPixelRadiusRange = {0.0f, 8.0f}; // pixels
inline constexpr ValueRange kExposureRange = {0.0f, 8.0f};
inline constexpr ValueRange kGammaRange = {0.1f, 5.0f};
inline constexpr ValueRange kSaturationRange = {0.0f, 3.0f};
inline constexpr ValueRange kContrastRange = {0.0f, 3.0f};
inline constexpr ValueRange kAmbientStrengthRange = {0.0f, 4.0f};
inline constexpr ValueRange kPointSizeRange = {0.5f, 24.0f}; // pixels

struct BackgroundColorParams
{
    BackgroundMode backgroundMode = BackgroundMode::Solid;
    std::array<float, 4> clearColor = {0, 0, 0, 1}; // RGBA, each in kUnitRange
    std::array<float, 4> gradientTop = {0.03f, 0.05f, 0.08f, 1};
    std::array<float, 4> gradientBottom = {0, 0, 0, 1};
    float exposure = 1;   // kExposureRange
    float gamma = 1;      // kGammaRange
    float saturation = 1; // kSaturationRange
    float contrast = 1;   // kContrastRange
    std::array<float, 4> tint = {1, 1, 1, 1};
    float opacity = 1;         // multiplies every splat's opacity, kUnitRange
    float ambientStrength = 1; // multiplies every splat's colour, kAmbientStrengthRange

    bool operator==(const BackgroundColorParams&) const = default;
};

struct PointDisplayParams
{
    PointDisplayMode displayMode = PointDisplayMode::Gaussian;
    PointColorMode colorMode = PointColorMode::Sh0Color;
    float pointSize = 2;    // pixels, kPointSizeRange
    float pointOpacity = 1; // kUnitRange
    bool depthAttenuation = false;

    bool operator==(const PointDisplayParams&) const = default;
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

    bool operator==(const ShaderEffectParams&) const = default;
};
static_assert(sizeof(ShaderEffectParams) == 16);

struct GridGuideParams
{
    bool enabled = false;
    std::array<float, 3> center = {0, 0, 0};
    float range = 10;      // extent of the drawn grid, [0.01, 100000]
    float spacing = 1;     // distance between lines, [0.001, 10000]
    float opacity = 0.55f; // [0, 1]

    bool operator==(const GridGuideParams&) const = default;
};

struct BoundsGuideParams
{
    bool enabled = false;
    std::array<float, 3> min = {-1, -1, -1};
    std::array<float, 3> max = {1, 1, 1};
    float opacity = 0.65f; // [0, 1]

    bool operator==(const BoundsGuideParams&) const = default;
};

// Every look setting the renderer holds: handed over whole, already sanitised.
struct RendererParams
{
    BackgroundColorParams background;
    PointDisplayParams points;
    ShaderEffectParams effect;
    RenderMode renderMode = RenderMode::Beauty;
    glm::mat4 modelMatrix{1.0f};
    uint32_t reservedFlag = 0;
    glm::vec3 reservedBoxMin{-1.0f};
    glm::vec3 reservedBoxMax{1.0f};
    GridGuideParams grid;
    BoundsGuideParams bounds;
    bool fxaaEnabled = true;
    uint32_t shDegree = 3;
    float minPixelRadius = 1.0f; // pixels, kMinPixelRadiusRange

    bool operator==(const RendererParams&) const = default;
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

// The new minimum pixel radius: `previous` when `requested` is non-finite, else `requested` clamped to
// kMinPixelRadiusRange.
float sanitizeMinPixelRadius(float requested, float previous);

// True when every block of `params` already is what its sanitiser makes of it (so no value is NaN,
// infinite or out of range): what the renderer checks of the parameters it is handed.
bool rendererParamsSanitized(const RendererParams& params);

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
