/*
 * Brings render settings into their allowed ranges before use. Each sanitize function copies its
 * input and then overwrites the fields it checks, so the other fields pass through unchanged. Most
 * numbers go through one helper that clamps finite values and replaces NaN or infinity. The final
 * check reruns these functions and compares, so it follows their rules without restating them.
 */
#include "src/core/render_params.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexa
{
namespace
{

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

std::array<float, 3> finiteOr3(const std::array<float, 3>& v, float fallback)
{
    return {finiteOr(v[0], fallback), finiteOr(v[1], fallback), finiteOr(v[2], fallback)};
}

} // namespace

// Infinity yields the fallback, not the nearer limit. The fallback itself is not clamped, so it
// should lie within lo and hi.
float clampOrDefault(float value, float fallback, float lo, float hi)
{
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

std::array<float, 4> clampColorOrDefault(const std::array<float, 4>& color, const std::array<float, 4>& fallback)
{
    std::array<float, 4> out{};
    // Channels are judged one by one: a NaN in green takes only the fallback's green and keeps the
    // others.
    for (size_t i = 0; i < 4; ++i)
        out[i] = clampOrDefault(color[i], fallback[i], kUnitRange.min, kUnitRange.max);
    return out;
}

BackgroundColorParams sanitizeBackgroundColor(const BackgroundColorParams& params)
{
    // Only the three background colours take their fallback from the struct's defaults; the
    // grading values and the tint fall back to 1.
    const BackgroundColorParams defaults;
    BackgroundColorParams out = params;
    out.clearColor = clampColorOrDefault(params.clearColor, defaults.clearColor);
    out.gradientTop = clampColorOrDefault(params.gradientTop, defaults.gradientTop);
    out.gradientBottom = clampColorOrDefault(params.gradientBottom, defaults.gradientBottom);
    out.exposure = clampOrDefault(params.exposure, 1.0f, kExposureRange.min, kExposureRange.max);
    out.gamma = clampOrDefault(params.gamma, 1.0f, kGammaRange.min, kGammaRange.max);
    out.saturation = clampOrDefault(params.saturation, 1.0f, kSaturationRange.min, kSaturationRange.max);
    out.contrast = clampOrDefault(params.contrast, 1.0f, kContrastRange.min, kContrastRange.max);
    out.tint = clampColorOrDefault(params.tint, {1, 1, 1, 1});
    out.opacity = clampOrDefault(params.opacity, 1.0f, kUnitRange.min, kUnitRange.max);
    out.ambientStrength =
        clampOrDefault(params.ambientStrength, 1.0f, kAmbientStrengthRange.min, kAmbientStrengthRange.max);
    return out;
}

PointDisplayParams sanitizePointDisplay(const PointDisplayParams& params)
{
    PointDisplayParams out = params;
    out.pointSize = clampOrDefault(params.pointSize, 2.0f, kPointSizeRange.min, kPointSizeRange.max);
    out.pointOpacity = clampOrDefault(params.pointOpacity, 1.0f, kUnitRange.min, kUnitRange.max);
    return out;
}

// Modes 3 and 4 are a gap in the accepted numbers, so a plain upper bound would not do.
bool isKnownShaderEffectMode(uint32_t mode)
{
    return mode <= 2 || (mode >= 5 && mode <= 8);
}

ShaderEffectParams sanitizeShaderEffect(const ShaderEffectParams& params)
{
    ShaderEffectParams out = params;
    // An unknown mode becomes 0 instead of the nearest known one.
    out.mode = isKnownShaderEffectMode(params.mode) ? params.mode : 0;
    // Time has no range, it only has to be finite.
    out.time = finiteOr(params.time, 0.0f);
    out.intensity = clampOrDefault(params.intensity, 0.0f, kShaderEffectIntensityMin, kShaderEffectIntensityMax);
    out.speed = clampOrDefault(params.speed, 1.0f, kShaderEffectSpeedMin, kShaderEffectSpeedMax);
    return out;
}

// The centre may lie anywhere finite, while range and spacing have positive lower limits and so
// can be neither zero nor negative.
GridGuideParams sanitizeGridGuide(const GridGuideParams& params)
{
    GridGuideParams out = params;
    out.center = finiteOr3(params.center, 0.0f);
    out.range = clampOrDefault(params.range, 10.0f, 0.01f, 100000.0f);
    out.spacing = clampOrDefault(params.spacing, 1.0f, 0.001f, 10000.0f);
    out.opacity = clampOrDefault(params.opacity, 0.55f, kUnitRange.min, kUnitRange.max);
    return out;
}

BoundsGuideParams sanitizeBoundsGuide(const BoundsGuideParams& params)
{
    BoundsGuideParams out = params;
    const std::array<float, 3> a = finiteOr3(params.min, -1.0f);
    const std::array<float, 3> b = finiteOr3(params.max, 1.0f);
    // Sorted per axis after the NaN replacement, so min never exceeds max. Input min 5 and max 2
    // become 2 and 5; a NaN min with max -3 first becomes -1, then the pair is ordered to -3 and
    // -1.
    for (size_t i = 0; i < 3; ++i)
    {
        out.min[i] = std::min(a[i], b[i]);
        out.max[i] = std::max(a[i], b[i]);
    }
    out.opacity = clampOrDefault(params.opacity, 0.65f, kUnitRange.min, kUnitRange.max);
    return out;
}

// A non-finite request keeps the previous value, which is returned without a check of its own.
float sanitizeMinPixelRadius(float requested, float previous)
{
    if (!std::isfinite(requested))
        return previous;
    return std::clamp(requested, kMinPixelRadiusRange.min, kMinPixelRadiusRange.max);
}

bool rendererParamsSanitized(const RendererParams& params)
{
    // a NaN compares unequal to everything, itself included, so a NaN anywhere fails as well
    const float radius = params.minPixelRadius;
    // Passing NaN as the previous radius makes a non-finite radius come back as NaN, which equals
    // nothing, so infinity fails too. Members not named here, such as modelMatrix, have no part in
    // the result.
    return sanitizeBackgroundColor(params.background) == params.background &&
           sanitizePointDisplay(params.points) == params.points &&
           sanitizeShaderEffect(params.effect) == params.effect && sanitizeGridGuide(params.grid) == params.grid &&
           sanitizeBoundsGuide(params.bounds) == params.bounds &&
           sanitizeMinPixelRadius(radius, std::numeric_limits<float>::quiet_NaN()) == radius;
}

} // namespace vexa
