#include <gtest/gtest.h>

#include "viewer/window_icon.h"

namespace
{

// Checks the icon's size, its transparent corners and its opaque, coloured middle at every size.
TEST(WindowIcon, RoundedOpaqueTileWithTransparentCorners)
{
    for (const int size : vexa::kWindowIconSizes)
    {
        const std::vector<uint8_t> pixels = vexa::makeWindowIconPixels(size);
        ASSERT_EQ(pixels.size(), size_t(size) * size * 4) << size;
        const auto alphaAt = [&](int x, int y) { return pixels[(size_t(y) * size + x) * 4 + 3]; };
        EXPECT_EQ(alphaAt(0, 0), 0) << size;
        EXPECT_EQ(alphaAt(size - 1, 0), 0) << size;
        EXPECT_EQ(alphaAt(0, size - 1), 0) << size;
        EXPECT_EQ(alphaAt(size - 1, size - 1), 0) << size;
        EXPECT_EQ(alphaAt(size / 2, size / 2), 255) << size;
        EXPECT_EQ(alphaAt(size / 2, 0), 255) << size; // the edge midpoints lie on the tile

        // the splats make the middle much brighter than the dark tile near its edge
        const size_t middle = (size_t(size / 2) * size + size / 2) * 4;
        const size_t edge = (size_t(size / 2) * size + 1) * 4;
        EXPECT_GT(pixels[middle] + pixels[middle + 1] + pixels[middle + 2],
                  pixels[edge] + pixels[edge + 1] + pixels[edge + 2] + 150)
            << size;
    }
}

// Checks that the icon is the same on every call and that sizes below 1 give no pixels.
TEST(WindowIcon, DeterministicAndEmptyForBadSizes)
{
    EXPECT_EQ(vexa::makeWindowIconPixels(32), vexa::makeWindowIconPixels(32));
    EXPECT_TRUE(vexa::makeWindowIconPixels(0).empty());
    EXPECT_TRUE(vexa::makeWindowIconPixels(-4).empty());
    EXPECT_EQ(vexa::makeWindowIconPixels(1).size(), size_t(4));
}

} // namespace
