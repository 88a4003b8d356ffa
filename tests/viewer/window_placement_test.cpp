/*
 * Runs clampWindowPlacement over a table of requested placements and compares size and position
 * with the expected ones. Each row combines a request with a work area, a texture limit and a
 * scale, so one row can show which limit wins when several apply.
 */
#include <gtest/gtest.h>

#include "viewer/window_placement.h"

namespace
{

using vexa::clampWindowPlacement;
using vexa::MonitorArea;
using vexa::WindowPlacement;

struct PlacementCase
{
    // Added to each failed check, as the rows share the same assertions.
    const char* name;
    WindowPlacement requested;
    // With nullopt the position is kept as requested; an area of zero size is expected to act the
    // same way.
    std::optional<MonitorArea> area;
    // In framebuffer pixels; 0 means no limit.
    uint32_t maxTexture;
    // Divides the texture limit: 4096 at scale 2 allows 2048 window units.
    float scale;
    WindowPlacement expected;
};

// Checks sizes and positions against the work area, the texture limit and the minimum.
TEST(WindowPlacement, ClampsToMonitorAndTextureLimit)
{
    const MonitorArea hd{0, 0, 1920, 1050};
    // Placements read x, y, width, height. The size is settled first, then the position is held so
    // that the window stays inside the area: 800 x 600 at (3000, 2000) on the 1920 x 1050 area
    // moves to 1920 - 800 = 1120 and 1050 - 600 = 450. On the area starting at x = 1920, x = 100
    // rises to 1920. In the extreme row, x plus width would not fit in 32 bits.
    const PlacementCase cases[] = {
        {"default fits", {{}, {}, 1280, 720}, hd, 8192, 1.0f, {{}, {}, 1280, 720}},
        {"default without monitor", {{}, {}, 1280, 720}, std::nullopt, 8192, 1.0f, {{}, {}, 1280, 720}},
        {"bigger than the screen", {{}, {}, 5000, 3000}, hd, 8192, 1.0f, {{}, {}, 1920, 1050}},
        {"texture limit", {{}, {}, 5000, 3000}, MonitorArea{0, 0, 8000, 8000}, 4096, 1.0f, {{}, {}, 4096, 3000}},
        {"texture limit at scale 2", {{}, {}, 3000, 3000}, std::nullopt, 4096, 2.0f, {{}, {}, 2048, 2048}},
        {"scale below 1 counts as 1", {{}, {}, 3000, 3000}, std::nullopt, 2048, 0.5f, {{}, {}, 2048, 2048}},
        {"no texture limit", {{}, {}, 100000, 100000}, std::nullopt, 0, 1.0f, {{}, {}, 100000, 100000}},
        {"too small", {{}, {}, 10, -5}, hd, 8192, 1.0f, {{}, {}, 320, 240}},
        {"limit below the minimum wins",
         {{}, {}, 1280, 720},
         MonitorArea{0, 0, 200, 100},
         8192,
         1.0f,
         {{}, {}, 200, 100}},
        {"off screen to the right", {3000, 2000, 800, 600}, hd, 8192, 1.0f, {1120, 450, 800, 600}},
        {"off screen to the left", {-900, -50, 800, 600}, hd, 8192, 1.0f, {0, 0, 800, 600}},
        {"second monitor origin",
         {100, 100, 800, 600},
         MonitorArea{1920, 0, 1280, 1024},
         8192,
         1.0f,
         {1920, 100, 800, 600}},
        {"position kept without monitor", {-900, 5000, 800, 600}, std::nullopt, 8192, 1.0f, {-900, 5000, 800, 600}},
        {"unknown area size", {3000, 3000, 800, 600}, MonitorArea{0, 0, 0, 0}, 8192, 1.0f, {3000, 3000, 800, 600}},
        {"extreme values", {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX}, hd, 16384, 1.0f, {0, 0, 1920, 1050}},
    };
    for (const PlacementCase& c : cases)
    {
        const WindowPlacement got = clampWindowPlacement(c.requested, c.area, c.maxTexture, c.scale);
        EXPECT_EQ(got.width, c.expected.width) << c.name;
        EXPECT_EQ(got.height, c.expected.height) << c.name;
        EXPECT_EQ(got.x, c.expected.x) << c.name;
        EXPECT_EQ(got.y, c.expected.y) << c.name;
    }
}

} // namespace
