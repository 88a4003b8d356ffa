/*
 * Turns the integer values of five render settings into translated labels. Each public function
 * hands its own key table and the caller's value to one shared lookup, which picks the English key
 * and passes it through the text table, so the range rule is the same for all five.
 */
#include "ui/render_settings_names.h"

#include <array>
#include <span>

#include "ui/text_table.h"

namespace vexa
{
namespace
{

// English keys of the text table in value order.
constexpr std::array<const char*, kRenderModeCount> kRenderModes = {"Beauty", "Depth",        "Opacity",
                                                                    "Radius", "Tile Heatmap", "Overdraw"};
constexpr std::array<const char*, kSkyboxCount> kSkyboxes = {
    "None", "Sunrise", "Whipple Creek", "Workshop", "Music Hall", "Flower Road", "Overcast Soil", "Kloofendal"};
constexpr std::array<const char*, kBackgroundModeCount> kBackgroundModes = {"Solid", "Gradient", "Procedural Sky",
                                                                            "Environment Map"};
constexpr std::array<const char*, kPointDisplayModeCount> kPointDisplayModes = {"Gaussian", "Points",
                                                                                "Gaussian + Points"};
constexpr std::array<const char*, kPointColorModeCount> kPointColorModes = {"SH0 Color", "Opacity", "Depth", "Index"};

const char* labelOf(std::span<const char* const> keys, int32_t value)
{
    // A negative value or one past the table's end falls back to the first key: with the four
    // background modes, 3 gives "Environment Map", while 4 and -1 both give "Solid".
    const bool labelled = value >= 0 && static_cast<size_t>(value) < keys.size();
    // The fallback reads keys[0], so a table must not be empty.
    return translate(labelled ? keys[static_cast<size_t>(value)] : keys[0]);
}

} // namespace

const char* renderModeDisplayName(int32_t mode)
{
    return labelOf(kRenderModes, mode);
}

const char* skyboxDisplayName(int32_t id)
{
    return labelOf(kSkyboxes, id);
}

const char* backgroundModeDisplayName(int32_t mode)
{
    return labelOf(kBackgroundModes, mode);
}

const char* pointDisplayModeDisplayName(int32_t mode)
{
    return labelOf(kPointDisplayModes, mode);
}

const char* pointColorModeDisplayName(int32_t mode)
{
    return labelOf(kPointColorModes, mode);
}

} // namespace vexa
