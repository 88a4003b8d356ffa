#pragma once

// The JSON names of the render settings' enumerations: the only text form they have (the panels show
// translated labels of their own). Names are matched exactly, case-sensitive.

#include <cstdint>
#include <optional>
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

// Each *Name returns the JSON name of a value, or the value-0 name for a value without one:
// "beauty", "depth", "opacity", "radius", "tile_heatmap", "overdraw".
const char* renderModeName(int32_t mode);
// "solid", "gradient", "procedural_sky", "environment_map".
const char* backgroundModeName(int32_t mode);
// "none", "spruit_sunrise", "whipple_creek", "workshop", "music_hall", "flower_road", "overcast_soil",
// "kloofendal".
const char* skyboxIdName(int32_t id);
// "gaussian", "points", "gaussian_points".
const char* pointDisplayModeName(int32_t mode);
// "sh0_color", "opacity", "depth", "index".
const char* pointColorModeName(int32_t mode);

// The value whose JSON name equals `text` exactly, else `fallback`.
RenderMode parseRenderMode(std::string_view text, RenderMode fallback);
SkyboxId parseSkyboxId(std::string_view text, SkyboxId fallback);

// The value whose JSON name equals `text` exactly, or nothing.
std::optional<int32_t> findBackgroundMode(std::string_view text);
std::optional<int32_t> findPointDisplayMode(std::string_view text);
std::optional<int32_t> findPointColorMode(std::string_view text);

} // namespace vexa
