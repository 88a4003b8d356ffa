#include "settings/render_enum_names.h"

#include <array>
#include <span>

namespace vexa
{
namespace
{

// Names in value order: entry i is the name of value i.
constexpr std::array<const char*, 6> kRenderModeNames = {"beauty", "depth",        "opacity",
                                                         "radius", "tile_heatmap", "overdraw"};
constexpr std::array<const char*, 4> kBackgroundModeNames = {"solid", "gradient", "procedural_sky", "environment_map"};
constexpr std::array<const char*, 8> kSkyboxNames = {"none",       "spruit_sunrise", "whipple_creek", "workshop",
                                                     "music_hall", "flower_road",    "overcast_soil", "kloofendal"};
constexpr std::array<const char*, 3> kPointDisplayNames = {"gaussian", "points", "gaussian_points"};
constexpr std::array<const char*, 4> kPointColorNames = {"sh0_color", "opacity", "depth", "index"};

const char* nameOf(std::span<const char* const> names, int32_t value)
{
    const bool named = value >= 0 && static_cast<size_t>(value) < names.size();
    return named ? names[static_cast<size_t>(value)] : names[0];
}

std::optional<int32_t> valueOf(std::span<const char* const> names, std::string_view text)
{
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (text == names[i])
            return static_cast<int32_t>(i);
    }
    return std::nullopt;
}

} // namespace

const char* renderModeName(int32_t mode)
{
    return nameOf(kRenderModeNames, mode);
}

const char* backgroundModeName(int32_t mode)
{
    return nameOf(kBackgroundModeNames, mode);
}

const char* skyboxIdName(int32_t id)
{
    return nameOf(kSkyboxNames, id);
}

const char* pointDisplayModeName(int32_t mode)
{
    return nameOf(kPointDisplayNames, mode);
}

const char* pointColorModeName(int32_t mode)
{
    return nameOf(kPointColorNames, mode);
}

RenderMode parseRenderMode(std::string_view text, RenderMode fallback)
{
    const std::optional<int32_t> found = valueOf(kRenderModeNames, text);
    return found ? static_cast<RenderMode>(*found) : fallback;
}

SkyboxId parseSkyboxId(std::string_view text, SkyboxId fallback)
{
    const std::optional<int32_t> found = valueOf(kSkyboxNames, text);
    return found ? static_cast<SkyboxId>(*found) : fallback;
}

std::optional<int32_t> findBackgroundMode(std::string_view text)
{
    return valueOf(kBackgroundModeNames, text);
}

std::optional<int32_t> findPointDisplayMode(std::string_view text)
{
    return valueOf(kPointDisplayNames, text);
}

std::optional<int32_t> findPointColorMode(std::string_view text)
{
    return valueOf(kPointColorNames, text);
}

} // namespace vexa
