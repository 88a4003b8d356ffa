#pragma once

// The names of the render settings' enumerations, one table per enumeration: each value's JSON name
// (the only text form in files, matched exactly, case-sensitive) and the English label the panels
// translate and show. A value without a row of its own (a record may hold one) takes the first row's
// names, those of value 0. The JSON form reads and writes the enumerations through these tables
// (render_settings_json.h), the panels label their combos from them.

#include <optional>
#include <span>
#include <string_view>

#include "src/core/render_params.h"

namespace vexa
{

// The environment maps a background can use; 0 is none.
enum class SkyboxId : int32_t
{
    None = 0,
    SpruitSunrise = 1,
    WhippleCreek = 2,
    Workshop = 3,
    MusicHall = 4,
    FlowerRoad = 5,
    OvercastSoil = 6,
    Kloofendal = 7,
};

template <typename Enum> struct EnumName
{
    Enum value;
    const char* json;  // the JSON name
    const char* label; // English key of the text table
};

// Rows in value order, value 0 first.
inline constexpr EnumName<RenderMode> kRenderModeNames[] = {
    {RenderMode::Beauty, "beauty", "Beauty"},
    {RenderMode::Depth, "depth", "Depth"},
    {RenderMode::Opacity, "opacity", "Opacity"},
    {RenderMode::Radius, "radius", "Radius"},
    {RenderMode::TileHeatmap, "tile_heatmap", "Tile Heatmap"},
    {RenderMode::Overdraw, "overdraw", "Overdraw"},
};
inline constexpr EnumName<BackgroundMode> kBackgroundModeNames[] = {
    {BackgroundMode::Solid, "solid", "Solid"},
    {BackgroundMode::Gradient, "gradient", "Gradient"},
    {BackgroundMode::ProceduralSky, "procedural_sky", "Procedural Sky"},
    {BackgroundMode::EnvironmentMap, "environment_map", "Environment Map"},
};
inline constexpr EnumName<SkyboxId> kSkyboxIdNames[] = {
    {SkyboxId::None, "none", "None"},
    {SkyboxId::SpruitSunrise, "spruit_sunrise", "Sunrise"},
    {SkyboxId::WhippleCreek, "whipple_creek", "Whipple Creek"},
    {SkyboxId::Workshop, "workshop", "Workshop"},
    {SkyboxId::MusicHall, "music_hall", "Music Hall"},
    {SkyboxId::FlowerRoad, "flower_road", "Flower Road"},
    {SkyboxId::OvercastSoil, "overcast_soil", "Overcast Soil"},
    {SkyboxId::Kloofendal, "kloofendal", "Kloofendal"},
};
inline constexpr EnumName<PointDisplayMode> kPointDisplayModeNames[] = {
    {PointDisplayMode::Gaussian, "gaussian", "Gaussian"},
    {PointDisplayMode::Points, "points", "Points"},
    {PointDisplayMode::GaussianPoints, "gaussian_points", "Gaussian + Points"},
};
inline constexpr EnumName<PointColorMode> kPointColorModeNames[] = {
    {PointColorMode::Sh0Color, "sh0_color", "SH0 Color"},
    {PointColorMode::Opacity, "opacity", "Opacity"},
    {PointColorMode::Depth, "depth", "Depth"},
    {PointColorMode::Index, "index", "Index"},
};

// The table of an enumeration, chosen by overload: enumNames(RenderMode{}).
constexpr std::span<const EnumName<RenderMode>> enumNames(RenderMode)
{
    return kRenderModeNames;
}
constexpr std::span<const EnumName<BackgroundMode>> enumNames(BackgroundMode)
{
    return kBackgroundModeNames;
}
constexpr std::span<const EnumName<SkyboxId>> enumNames(SkyboxId)
{
    return kSkyboxIdNames;
}
constexpr std::span<const EnumName<PointDisplayMode>> enumNames(PointDisplayMode)
{
    return kPointDisplayModeNames;
}
constexpr std::span<const EnumName<PointColorMode>> enumNames(PointColorMode)
{
    return kPointColorModeNames;
}

// The enumerations with a name table.
template <typename Enum>
concept NamedEnum = requires { enumNames(Enum{}); };

// The row of `value`; the first row (value 0) for a value without one.
template <NamedEnum Enum> constexpr const EnumName<Enum>& enumNameRow(Enum value)
{
    const std::span<const EnumName<Enum>> names = enumNames(Enum{});
    for (const EnumName<Enum>& row : names)
    {
        if (row.value == value)
            return row;
    }
    return names.front();
}

// `value` when it has a row of its own, else value 0: what a value without a name stands for.
template <NamedEnum Enum> constexpr Enum namedValue(Enum value)
{
    return enumNameRow(value).value;
}

// The JSON name of `value`, or the value-0 name for a value without one.
template <NamedEnum Enum> constexpr const char* jsonName(Enum value)
{
    return enumNameRow(value).json;
}

// The value whose JSON name equals `text` exactly, or nothing.
template <NamedEnum Enum> constexpr std::optional<Enum> findByJsonName(std::string_view text)
{
    for (const EnumName<Enum>& row : enumNames(Enum{}))
    {
        if (text == row.json)
            return row.value;
    }
    return std::nullopt;
}

// "beauty", "depth", "opacity", "radius", "tile_heatmap", "overdraw"; "beauty" for other values.
const char* renderModeName(RenderMode mode);

// The value whose JSON name equals `text` exactly, else `fallback`.
RenderMode parseRenderMode(std::string_view text, RenderMode fallback);
SkyboxId parseSkyboxId(std::string_view text, SkyboxId fallback);

} // namespace vexa
