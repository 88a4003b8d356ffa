#pragma once

// The translated labels the Render Settings panel shows for the render settings' enumerations. Every
// value without a label of its own shows as the value-0 label.

#include <cstdint>

namespace vexa
{

// "Beauty", "Depth", "Opacity", "Radius", "Tile Heatmap", "Overdraw" for 0 to 5.
const char* renderModeDisplayName(int32_t mode);
// "None", "Sunrise", "Whipple Creek", "Workshop", "Music Hall", "Flower Road", "Overcast Soil",
// "Kloofendal" for 0 to 7.
const char* skyboxDisplayName(int32_t id);
// "Solid", "Gradient", "Procedural Sky", "Environment Map" for 0 to 3.
const char* backgroundModeDisplayName(int32_t mode);
// "Gaussian", "Points", "Gaussian + Points" for 0 to 2.
const char* pointDisplayModeDisplayName(int32_t mode);
// "SH0 Color", "Opacity", "Depth", "Index" for 0 to 3.
const char* pointColorModeDisplayName(int32_t mode);

// How many values each enumeration has (the items of its combo, 0 to count - 1).
inline constexpr int32_t kRenderModeCount = 6;
inline constexpr int32_t kSkyboxCount = 8;
inline constexpr int32_t kBackgroundModeCount = 4;
inline constexpr int32_t kPointDisplayModeCount = 3;
inline constexpr int32_t kPointColorModeCount = 4;

} // namespace vexa
