/*
 * Computes a window placement purely from its arguments, without touching a window. Sizes are
 * settled first, since the position clamp needs the final width and height. Both axes start from
 * one texture limit, which the work area then narrows separately for each.
 */
#include "viewer/window_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexa
{
namespace
{

// The largest size in screen units whose framebuffer still fits a texture of `maxTexture` pixels.
int64_t textureLimit(uint32_t maxTexture, float contentScale)
{
    if (maxTexture == 0)
        return std::numeric_limits<int32_t>::max();
    // A NaN, infinite or below-1 scale counts as 1. Rounding down keeps the framebuffer within the
    // texture: 8192 at 1.5 gives 5461.
    const double scale = (std::isfinite(contentScale) && contentScale > 1.0f) ? contentScale : 1.0;
    return static_cast<int64_t>(std::floor(static_cast<double>(maxTexture) / scale));
}

int32_t clampSize(int32_t value, int32_t minimum, int64_t limit)
{
    const int64_t upper = std::max<int64_t>(1, limit);
    // std::clamp requires ordered bounds: with a limit of 200 and a minimum of 320, both become
    // 200.
    const int64_t lower = std::min<int64_t>(minimum, upper); // the limit wins over the minimum
    return static_cast<int32_t>(std::clamp<int64_t>(value, lower, upper));
}

// Keeps [pos, pos + size) inside [areaPos, areaPos + areaSize); the start wins when it cannot fit.
int32_t clampPosition(int32_t pos, int32_t size, int32_t areaPos, int32_t areaSize)
{
    // The 64-bit sum cannot overflow. In an area 1920 wide starting at 0, a 1280 window has last =
    // 640, so 900 moves to 640.
    const int64_t last = static_cast<int64_t>(areaPos) + std::max<int64_t>(0, int64_t(areaSize) - size);
    return static_cast<int32_t>(std::clamp<int64_t>(pos, areaPos, last));
}

} // namespace

WindowPlacement clampWindowPlacement(const WindowPlacement& requested, const std::optional<MonitorArea>& workArea,
                                     uint32_t maxTextureDimension, float contentScale)
{
    const bool areaKnown = workArea && workArea->width > 0 && workArea->height > 0;
    int64_t widthLimit = textureLimit(maxTextureDimension, contentScale);
    int64_t heightLimit = widthLimit;
    if (areaKnown)
    {
        widthLimit = std::min<int64_t>(widthLimit, workArea->width);
        heightLimit = std::min<int64_t>(heightLimit, workArea->height);
    }

    WindowPlacement result;
    result.width = clampSize(requested.width, kMinWindowWidth, widthLimit);
    result.height = clampSize(requested.height, kMinWindowHeight, heightLimit);
    result.x = requested.x;
    result.y = requested.y;
    // An unset coordinate stays unset, and each axis is handled independently.
    if (areaKnown && result.x)
        result.x = clampPosition(*result.x, result.width, workArea->x, workArea->width);
    if (areaKnown && result.y)
        result.y = clampPosition(*result.y, result.height, workArea->y, workArea->height);
    return result;
}

} // namespace vexa
