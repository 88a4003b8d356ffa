#pragma once

// Where the main window may go: a stored position and size are kept on the monitor's work area and
// below the device's largest texture, so a config written on a bigger screen (or a hostile one) can
// neither open the window off screen nor ask the surface for a framebuffer the GPU cannot hold.

#include <cstdint>
#include <optional>

namespace vexa
{

struct WindowPlacement
{
    std::optional<int32_t> x; // screen coordinates of the top-left corner; unset: the window manager decides
    std::optional<int32_t> y;
    int32_t width = 1280; // screen coordinates
    int32_t height = 720;
};

struct MonitorArea
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0; // screen coordinates; 0 or less: unknown
    int32_t height = 0;
};

inline constexpr int32_t kMinWindowWidth = 320;
inline constexpr int32_t kMinWindowHeight = 240;

// The placement to use. Sizes are clamped to [kMin..., limit], where the limit is the work area's
// size (when known) and maxTextureDimension divided by the content scale (framebuffer pixels per
// screen unit, at least 1; a maxTextureDimension of 0 means no limit). When the limits leave less
// than the minimum, the limit wins. A set position is moved so the window lies inside the work area
// (its top-left corner inside when the window is larger); with no known work area it is kept.
WindowPlacement clampWindowPlacement(const WindowPlacement& requested, const std::optional<MonitorArea>& workArea,
                                     uint32_t maxTextureDimension, float contentScale);

} // namespace vexa
