#pragma once

// The user-visible rendering choices of a model slot: the record, the table of its fields (JSON key,
// range, slider format) that the sanitising, the JSON form and the Render Settings panel all read, the
// presets, and the one derivation of the renderer's parameters from the record. Pure functions of
// their inputs.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "settings/render_enum_names.h"
#include "src/core/bounding_box.h"
#include "src/core/model_transform.h"
#include "src/core/render_params.h"

namespace vexa
{

// Ranges and JSON keys: kRenderSettingFields below. Enumeration values without a name are kept as
// they are and stand for value 0 wherever they are used.
struct RenderSettings
{
    int32_t shDegree = 0;
    bool fxaa = true;
    float minPixelRadius = 1.0f; // pixels
    float renderScale = 1.0f;    // of the viewport's resolution
    RenderMode renderMode = RenderMode::Beauty;
    bool showGrid = true;
    bool showAxes = true;
    bool showBbox = false;
    float gridSpacing = 1.0f; // world units
    float gridRange = 10.0f;  // world units
    BackgroundMode backgroundMode = BackgroundMode::Solid;
    SkyboxId skyboxId = SkyboxId::None;
    std::array<float, 4> clearColor = {0.0f, 0.0f, 0.0f, 1.0f}; // RGBA, each in [0, 1]
    std::array<float, 4> gradientTop = {0.03f, 0.05f, 0.08f, 1.0f};
    std::array<float, 4> gradientBottom = {0.0f, 0.0f, 0.0f, 1.0f};
    float exposure = 1.0f;
    float gamma = 1.0f;
    float saturation = 1.0f;
    float contrast = 1.0f;
    std::array<float, 4> tint = {1.0f, 1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    float ambientStrength = 1.0f;
    PointDisplayMode displayMode = PointDisplayMode::Gaussian;
    PointColorMode colorMode = PointColorMode::Sh0Color;
    float pointSize = 2.0f; // pixels
    float pointOpacity = 1.0f;
    bool depthAttenuation = false;

    // Clamps every number to its range; a NaN or infinite one takes the default record's value. The
    // enumerations and booleans are left alone.
    void sanitize();
    // True when sanitize() would change nothing.
    bool isSanitized() const;

    bool operator==(const RenderSettings&) const = default;
};

// One field of the record as the JSON form, the sanitising and the panel know it. The default is the
// default record's value (RenderSettings{}).
struct RenderSettingField
{
    using Member = std::variant<int32_t RenderSettings::*, bool RenderSettings::*, float RenderSettings::*,
                                std::array<float, 4> RenderSettings::*, RenderMode RenderSettings::*,
                                BackgroundMode RenderSettings::*, SkyboxId RenderSettings::*,
                                PointDisplayMode RenderSettings::*, PointColorMode RenderSettings::*>;

    Member member;
    std::string_view section; // the object of the version-1 JSON form that holds the key
    std::string_view key;
    bool legacy = false;          // the older flat form has the key at the top level too
    ValueRange range = {};        // numbers: what sanitising clamps to (colours are per component in [0, 1])
    const char* format = nullptr; // numbers: the Render Settings slider's format
};

// Every field of the record, in the record's order.
inline constexpr RenderSettingField kRenderSettingFields[] = {
    {&RenderSettings::shDegree, "quality", "sh_degree", true, {0.0f, 3.0f}},
    {&RenderSettings::fxaa, "quality", "fxaa", true},
    {&RenderSettings::minPixelRadius, "quality", "min_pixel_radius", true, kMinPixelRadiusRange, "%.2f"},
    {&RenderSettings::renderScale, "quality", "render_scale", true, {0.25f, 1.0f}, "%.2f"},
    {&RenderSettings::renderMode, "debug", "render_mode"},
    {&RenderSettings::showGrid, "display", "show_grid", true},
    {&RenderSettings::showAxes, "display", "show_axes", true},
    {&RenderSettings::showBbox, "display", "show_bbox", true},
    {&RenderSettings::gridSpacing, "display", "grid_spacing", true, {0.1f, 10.0f}, "%.2f"},
    {&RenderSettings::gridRange, "display", "grid_range", true, {1.0f, 200.0f}, "%.1f"},
    {&RenderSettings::backgroundMode, "display", "background_mode"},
    {&RenderSettings::skyboxId, "display", "skybox_id"},
    {&RenderSettings::clearColor, "display", "clear_color", true},
    {&RenderSettings::gradientTop, "display", "gradient_top"},
    {&RenderSettings::gradientBottom, "display", "gradient_bottom"},
    {&RenderSettings::exposure, "color", "exposure", false, kExposureRange, "%.2f"},
    {&RenderSettings::gamma, "color", "gamma", false, kGammaRange, "%.2f"},
    {&RenderSettings::saturation, "color", "saturation", false, kSaturationRange, "%.2f"},
    {&RenderSettings::contrast, "color", "contrast", false, kContrastRange, "%.2f"},
    {&RenderSettings::tint, "color", "tint"},
    {&RenderSettings::opacity, "color", "opacity", false, kUnitRange, "%.2f"},
    {&RenderSettings::ambientStrength, "color", "ambient_strength", false, kAmbientStrengthRange, "%.2f"},
    {&RenderSettings::displayMode, "points", "display_mode"},
    {&RenderSettings::colorMode, "points", "color_mode"},
    {&RenderSettings::pointSize, "points", "point_size", false, kPointSizeRange, "%.1f px"},
    {&RenderSettings::pointOpacity, "points", "point_opacity", false, kUnitRange, "%.2f"},
    {&RenderSettings::depthAttenuation, "points", "depth_attenuation"},
};

// The row of `member`, at compile time: a member without a row does not compile.
template <typename T> consteval const RenderSettingField& renderSettingField(T RenderSettings::* member)
{
    using Member = T RenderSettings::*;
    for (const RenderSettingField& field : kRenderSettingFields)
    {
        if (std::holds_alternative<Member>(field.member) && std::get<Member>(field.member) == member)
            return field;
    }
    // reached only for a member the table lacks; a null dereference is no constant expression
    return *static_cast<const RenderSettingField*>(nullptr);
}

// The settings changed by the preset `name` ("Inspection", "Presentation", "Debug", "Performance",
// matched exactly), sanitised before and after; an unknown name returns `settings` sanitised.
RenderSettings applyRenderPreset(std::string_view name, RenderSettings settings);

// The renderer's whole parameter record for a frame drawn with `settings`, model `transform` and
// `effect`. `sceneBox` is the bounding box of the model drawn, none while no model is loaded: the grid
// guide is on only with a model and show_grid, the bounds guide only with a model, show_bbox and a
// box of non-zero size. Enumeration values without a name become value 0. Settings that are not
// sanitised yet are derived from a sanitised copy; the effect and the box are sanitised here, the
// only place they are on their way to the renderer.
RendererParams makeRendererParams(const RenderSettings& settings, const ModelTransform& transform,
                                  const ShaderEffectParams& effect, const std::optional<BoundingBox>& sceneBox);

// The background and point blocks of makeRendererParams alone, and the render mode it hands over.
BackgroundColorParams makeBackgroundColorParams(const RenderSettings& settings);
PointDisplayParams makePointDisplayParams(const RenderSettings& settings);
RenderMode effectiveRenderMode(const RenderSettings& settings);

} // namespace vexa
