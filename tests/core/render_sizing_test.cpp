#include <gtest/gtest.h>

#include "src/core/dispatch_meta.h"
#include "src/core/render_sizing.h"

namespace vexa
{
namespace
{

// Checks tiles, row pitch and tile-sort passes for sizes at the interesting boundaries.
TEST(RenderSizing, FrameGeometryTable)
{
    const struct
    {
        uint32_t w, h;
        uint32_t tilesX, tilesY, pitch, passes;
    } cases[] = {
        {1, 1, 1, 1, 256, 2},
        {17, 9, 2, 1, 256, 2},
        {64, 1, 4, 1, 256, 2},
        {65, 1, 5, 1, 512, 2},
        {256, 256, 16, 16, 1024, 2},
        {257, 256, 17, 16, 1280, 4},
        {1920, 1080, 120, 68, 7680, 4},
        {4096, 4096, 256, 256, 16384, 4},
        {4112, 4096, 257, 256, 16640, 6},
    };
    for (const auto& c : cases)
    {
        const FrameGeometry g = frameGeometry(c.w, c.h);
        EXPECT_EQ(g.tilesX, c.tilesX) << c.w << "x" << c.h;
        EXPECT_EQ(g.tilesY, c.tilesY) << c.w << "x" << c.h;
        EXPECT_EQ(g.tileCount, c.tilesX * c.tilesY);
        EXPECT_EQ(g.rowPitchBytes, c.pitch) << c.w << "x" << c.h;
        EXPECT_EQ(g.tileSortPasses, c.passes) << c.w << "x" << c.h;
    }
}

// Checks the pass count at the digit boundaries up to the 8-pass cap.
TEST(RenderSizing, TileSortPasses)
{
    const struct
    {
        uint32_t tiles, passes;
    } cases[] = {{1, 2},     {2, 2},        {256, 2},      {257, 4},        {65536, 4},
                 {65537, 6}, {16777216, 6}, {16777217, 8}, {0xffffffffu, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(tileSortPasses(c.tiles), c.passes) << c.tiles;
}

RenderLimits largeLimits()
{
    RenderLimits limits;
    limits.maxBufferSize = 1ull << 40;
    limits.maxStorageBufferBindingSize = 1ull << 40;
    return limits;
}

// Checks the initial capacity (4 per splat, at least 1, at most 0x3fffffff).
TEST(RenderSizing, InitialCapacity)
{
    const RenderLimits limits = largeLimits();
    EXPECT_EQ(initialIntersectionCapacity(0, limits), 1u);
    EXPECT_EQ(initialIntersectionCapacity(1, limits), 4u);
    EXPECT_EQ(initialIntersectionCapacity(1000, limits), 4000u);
    EXPECT_EQ(initialIntersectionCapacity(268435455, limits), 1073741820u);
    EXPECT_EQ(initialIntersectionCapacity(268435456, limits), kMaxIntersectionCapacity);
    EXPECT_EQ(initialIntersectionCapacity(0xffffffffu, limits), kMaxIntersectionCapacity);
}

// Checks the growth rule: add a quarter (at least 1024), at least double, never shrink, stay capped.
TEST(RenderSizing, CapacityGrowth)
{
    const RenderLimits limits = largeLimits();
    const struct
    {
        uint32_t intersections, current, expected;
    } cases[] = {
        {5000, 4000, 8000},
        {3000, 1000, 4024},
        {4000, 4000, 4000},
        {10, 4000, 4000},
        {1, 0, 1025},
        {100000, 1000, 125000},
        {0x3fffffff, 0x3fffffff, 0x3fffffff},
        {0x3fffffff, 0x3ffffff0, 0x3fffffff},
        {0xffffffffu, 0x3fffffff, 0x3fffffff},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grownIntersectionCapacity(c.intersections, c.current, limits), c.expected)
            << c.intersections << " over " << c.current;
}

// Checks that the capacity never exceeds what one storage binding or buffer can hold.
TEST(RenderSizing, CapacityRespectsDeviceLimits)
{
    RenderLimits limits;
    limits.maxBufferSize = (1ull << 32) - 1;
    limits.maxStorageBufferBindingSize = 128ull << 20; // lavapipe
    EXPECT_EQ(maxIntersectionCapacity(limits), 32u << 20);
    EXPECT_EQ(initialIntersectionCapacity(10'000'000, limits), 32u << 20);
    EXPECT_EQ(grownIntersectionCapacity(40'000'000, 30'000'000, limits), 32u << 20);
    // Already at the device maximum: a larger count changes nothing.
    EXPECT_EQ(grownIntersectionCapacity(40'000'000, 32u << 20, limits), 32u << 20);
    limits.maxBufferSize = 1000; // the smaller of the two limits wins
    EXPECT_EQ(maxIntersectionCapacity(limits), 250u);
}

// Checks that output sizes beyond the texture or binding limits are refused with a message.
TEST(RenderSizing, OutputSizeChecks)
{
    RenderLimits limits;
    limits.maxTextureDimension2D = 8192;
    limits.maxBufferSize = 1ull << 32;
    limits.maxStorageBufferBindingSize = 128ull << 20;
    EXPECT_EQ(checkOutputSize(1920, 1080, limits), "");
    EXPECT_EQ(checkOutputSize(8192, 4096, limits), ""); // 32 KiB rows x 4096 = exactly 128 MiB
    EXPECT_NE(checkOutputSize(8192, 4097, limits).find("storage binding limit"), std::string::npos);
    EXPECT_NE(checkOutputSize(8193, 16, limits).find("texture limit (8192)"), std::string::npos);
    EXPECT_NE(checkOutputSize(16, 8193, limits).find("texture limit"), std::string::npos);
    EXPECT_FALSE(checkOutputSize(0, 5, limits).empty());
}

// Checks that splat counts whose projected records cannot be bound, or that exceed three scan levels, are refused.
TEST(RenderSizing, SplatCountChecks)
{
    RenderLimits limits;
    limits.maxBufferSize = 1ull << 32;
    limits.maxStorageBufferBindingSize = 128ull << 20;
    EXPECT_EQ(checkSplatCount(1'000'000, limits), "");
    EXPECT_EQ(checkSplatCount((128u << 20) / 52, limits), "");
    EXPECT_NE(checkSplatCount((128u << 20) / 52 + 1, limits).find("projected buffer"), std::string::npos);
    limits.maxStorageBufferBindingSize = 1ull << 32;
    EXPECT_EQ(checkSplatCount(kMaxScannedElements, limits), "");
    EXPECT_NE(checkSplatCount(kMaxScannedElements + 1, limits).find("prefix-scan limit"), std::string::npos);
}

// Checks that split workgroup counts cover the request, respect the per-dimension limit and waste little.
TEST(RenderSizing, SplitWorkgroups)
{
    EXPECT_EQ(splitWorkgroups(0), (std::array<uint32_t, 3>{0, 1, 1}));
    EXPECT_EQ(splitWorkgroups(1), (std::array<uint32_t, 3>{1, 1, 1}));
    EXPECT_EQ(splitWorkgroups(65535), (std::array<uint32_t, 3>{65535, 1, 1}));
    EXPECT_EQ(splitWorkgroups(65536), (std::array<uint32_t, 3>{32768, 2, 1}));
    EXPECT_EQ(splitWorkgroups(10, 4), (std::array<uint32_t, 3>{4, 3, 1}));
    for (uint32_t groups : {65537u, 131071u, 1000000u, 16777216u, 268435456u})
    {
        const std::array<uint32_t, 3> s = splitWorkgroups(groups);
        EXPECT_LE(s[0], 65535u);
        EXPECT_LE(s[1], 65535u);
        EXPECT_GE(uint64_t(s[0]) * s[1], groups);
        EXPECT_LT(uint64_t(s[0]) * s[1] - groups, uint64_t(s[1])) << groups; // less than one row wasted
    }
}

// Checks the CPU mirror of the dispatch-preparation kernel on a few counter triples.
TEST(RenderSizing, PrepareDispatchMeta)
{
    const DispatchMeta zero = prepareDispatchMeta(0, 0, 100);
    EXPECT_EQ(zero.words[0], 0u);
    EXPECT_EQ(zero.words[1], 1u);
    EXPECT_EQ(zero.words[DispatchMeta::kBlockCountWord], 0u);
    EXPECT_EQ(zero.words[DispatchMeta::kClampedWord], 0u);

    const DispatchMeta m = prepareDispatchMeta(70000, 5000, 4000);
    EXPECT_EQ(m.words[DispatchMeta::kElementWord], 274u); // ceil(70000 / 256)
    EXPECT_EQ(m.words[DispatchMeta::kBlockSumsWord], 2u); // ceil(274 / 256)
    EXPECT_EQ(m.words[DispatchMeta::kBlockSums2Word], 1u);
    EXPECT_EQ(m.words[DispatchMeta::kTileOffsetsWord], 16u); // ceil(4000 / 256)
    EXPECT_EQ(m.words[DispatchMeta::kBlockCountWord], 274u);
    EXPECT_EQ(m.words[DispatchMeta::kClampedWord], 4000u);
    EXPECT_EQ(m.words[DispatchMeta::kAdd2Word], 2u);

    const DispatchMeta big = prepareDispatchMeta(16777216, 0xffffffffu, 0x3fffffff);
    EXPECT_EQ(big.words[0], 65536u / 2);
    EXPECT_EQ(big.words[1], 2u);
    EXPECT_EQ(big.words[DispatchMeta::kClampedWord], 0x3fffffffu);
    EXPECT_EQ(big.words[DispatchMeta::kTileOffsetsWord + 1], 65u); // 4194304 groups over 65 rows
}

} // namespace
} // namespace vexa
