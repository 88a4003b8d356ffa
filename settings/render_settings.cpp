/*
 * Sanitises a settings record, applies presets to it and derives the renderer's parameters from
 * it. Sanitising and its check both walk kRenderSettingFields and let the type of each row's
 * member pointer choose the overload that holds the rule. The make functions pass through
 * deriveSanitized, so backgroundOf and pointsOf see only clamped numbers. Enumerations are not
 * touched by sanitising, so they go through namedValue at the point of use.
 */
#include "settings/render_settings.h"

#include <algorithm>
#include <cmath>

namespace vexa
{
namespace
{

// One field's sanitising, by type; booleans and enumerations are kept as they are.
void sanitizeValue(int32_t& value, int32_t, ValueRange range)
{
    // The bounds are stored as floats. With the sh_degree row's 0 to 3, a value of 7 becomes 3 and
    // -1 becomes 0.
    value = std::clamp(value, static_cast<int32_t>(range.min), static_cast<int32_t>(range.max));
}
void sanitizeValue(float& value, float fallback, ValueRange range)
{
    value = clampOrDefault(value, fallback, range.min, range.max);
}
void sanitizeValue(std::array<float, 4>& color, const std::array<float, 4>& fallback, ValueRange)
{
    color = clampColorOrDefault(color, fallback);
}
// Taken for booleans and enumerations: the overloads above need an exact int32_t, float or colour
// reference, which these cannot bind to.
template <typename T> void sanitizeValue(T&, const T&, ValueRange) {}

// Whether sanitizeValue would keep the value.
bool inRange(float value, ValueRange range)
{
    return std::isfinite(value) && value >= range.min && value <= range.max;
}
// Each overload must accept exactly what its sanitizeValue partner leaves unchanged, or
// deriveSanitized would skip a needed clamp or copy for nothing.
bool isSanitizedValue(int32_t value, ValueRange range)
{
    return value >= static_cast<int32_t>(range.min) && value <= static_cast<int32_t>(range.max);
}
bool isSanitizedValue(float value, ValueRange range)
{
    return inRange(value, range);
}
bool isSanitizedValue(const std::array<float, 4>& color, ValueRange)
{
    return std::ranges::all_of(color, [](float c) { return inRange(c, kUnitRange); });
}
// A bool could convert to int32_t, but this exact match wins, so no range is applied to it.
template <typename T> bool isSanitizedValue(const T&, ValueRange)
{
    return true;
}

// `derive` of the record itself when it is sanitised already (the panel's record always is), else of a
// sanitised copy.
template <typename Derive> auto deriveSanitized(const RenderSettings& settings, Derive derive)
{
    if (settings.isSanitized())
        return derive(settings);
    // The caller's record is const and stays as it was; the result is returned by value, so it
    // does not refer to this local copy.
    RenderSettings copy = settings;
    copy.sanitize();
    return derive(copy);
}

// The derivations proper, of a sanitised record.
BackgroundColorParams backgroundOf(const RenderSettings& s)
{
    BackgroundColorParams params;
    // A value without a row in the name table becomes Solid here, while the record itself keeps
    // it.
    params.backgroundMode = namedValue(s.backgroundMode);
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

PointDisplayParams pointsOf(const RenderSettings& s)
{
    PointDisplayParams params;
    params.displayMode = namedValue(s.displayMode);
    params.colorMode = namedValue(s.colorMode);
    params.pointSize = s.pointSize;
    params.pointOpacity = s.pointOpacity;
    params.depthAttenuation = s.depthAttenuation;
    return params;
}

} // namespace

void RenderSettings::sanitize()
{
    const RenderSettings defaults;
    // A field without a row in the table would be neither clamped here nor checked by
    // isSanitized().
    for (const RenderSettingField& field : kRenderSettingFields)
        std::visit([&](auto member) { sanitizeValue(this->*member, defaults.*member, field.range); }, field.member);
}

bool RenderSettings::isSanitized() const
{
    return std::ranges::all_of(
        kRenderSettingFields,
        [this](const RenderSettingField& field)
        {
            return std::visit([&](auto member) { return isSanitizedValue(this->*member, field.range); }, field.member);
        });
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
    // A preset sets only the fields it names, so presets add up: Presentation after Debug hides
    // the guides but keeps the tile heatmap.
    if (name == "Inspection")
    {
        showGuides(true);
        settings.renderMode = RenderMode::Beauty;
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
        settings.renderMode = RenderMode::TileHeatmap;
    }
    else if (name == "Performance")
    {
        settings.displayMode = PointDisplayMode::Points;
        settings.pointSize = 2.0f;
        settings.depthAttenuation = true;
        settings.renderScale = 0.75f;
        settings.fxaa = false;
    }
    // Holds the preset's own numbers to the table's ranges too, should either be changed.
    settings.sanitize();
    return settings;
}

RendererParams makeRendererParams(const RenderSettings& settings, const ModelTransform& transform,
                                  const ShaderEffectParams& effect, const std::optional<BoundingBox>& sceneBox)
{
    return deriveSanitized(settings,
                           [&](const RenderSettings& s)
                           {
                               RendererParams params;
                               params.background = backgroundOf(s);
                               params.points = pointsOf(s);
                               params.renderMode = namedValue(s.renderMode);
                               params.fxaaEnabled = s.fxaa;
                               // The clamp to 0 to 3 comes first; a negative degree would wrap to
                               // a huge unsigned value.
                               params.shDegree = static_cast<uint32_t>(s.shDegree);
                               params.minPixelRadius = s.minPixelRadius;
                               params.modelMatrix = modelMatrix(transform);
                               params.effect = sanitizeShaderEffect(effect);
                               // When skipped, the grid block keeps the defaults of
                               // RendererParams.
                               if (sceneBox && s.showGrid)
                               {
                                   params.grid.enabled = true;
                                   params.grid.range = s.gridRange;
                                   params.grid.spacing = s.gridSpacing;
                               }
                               if (sceneBox && s.showBbox)
                               {
                                   BoundsGuideParams bounds;
                                   // A box shrunk to one point has diagonal 0 and gives no guide;
                                   // a NaN diagonal also compares false.
                                   bounds.enabled = sceneBox->diagonal() > 0.0f;
                                   bounds.min = {sceneBox->min.x, sceneBox->min.y, sceneBox->min.z};
                                   bounds.max = {sceneBox->max.x, sceneBox->max.y, sceneBox->max.z};
                                   params.bounds = sanitizeBoundsGuide(bounds);
                               }
                               return params;
                           });
}

BackgroundColorParams makeBackgroundColorParams(const RenderSettings& settings)
{
    return deriveSanitized(settings, backgroundOf);
}

PointDisplayParams makePointDisplayParams(const RenderSettings& settings)
{
    return deriveSanitized(settings, pointsOf);
}

RenderMode effectiveRenderMode(const RenderSettings& settings)
{
    // Needs no sanitised copy, since sanitising never changes an enumeration; makeRendererParams
    // applies the same namedValue, so the two agree.
    return namedValue(settings.renderMode);
}

} // namespace vexa
