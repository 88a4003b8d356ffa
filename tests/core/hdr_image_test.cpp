#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/environment_texture.h"
#include "src/core/hdr_image.h"
#include "src/core/tone_map.h"
#include "tests/core/hdr_fixture.h"
#include "tests/support/test_clouds.h"

namespace
{

using namespace vexa;

std::vector<float> seededPixels(int width, int height, uint64_t seed)
{
    vexa::test::SeededRandom random(seed);
    std::vector<float> rgb(size_t(width) * height * 3);
    for (float& value : rgb)
        value = random.uniform(0.0f, 4.0f);
    return rgb;
}

// Checks that an HDR made in memory decodes to its size and (within RGBE precision) its values.
TEST(HdrImage, DecodesWhatWasWritten)
{
    const std::vector<float> rgb = seededPixels(16, 3, 11); // run-length coded scanlines
    const HdrImage image = decodeHdrImage(vexa::test::makeHdrFile(16, 3, rgb), 3);
    ASSERT_TRUE(image.ok()) << image.error;
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(image.fileChannels, 3);
    ASSERT_EQ(image.pixels.size(), rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i)
        EXPECT_NEAR(image.pixels[i], rgb[i], 4.0f / 128.0f) << i; // 8-bit mantissa under a shared exponent
}

// Checks that every prefix of a valid file is rejected; each prefix is its own allocation so ASan sees over-reads.
TEST(HdrImage, RejectsEveryTruncation)
{
    // run-length coded (width 8 and up) and flat scanlines
    for (const int width : {12, 4})
    {
        const int height = 1 + width / 4;
        const std::vector<uint8_t> file = vexa::test::makeHdrFile(width, height, seededPixels(width, height, 5));
        ASSERT_TRUE(decodeHdrImage(file, 3).ok());
        for (size_t n = 0; n < file.size(); ++n)
        {
            const std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
            EXPECT_FALSE(decodeHdrImage(prefix, 3).ok()) << "width " << width << ", prefix length " << n;
        }
    }
}

// Checks that a header announcing a huge image is refused before anything is allocated for it.
TEST(HdrImage, RejectsHostileDimensions)
{
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n";
    const std::vector<uint8_t> bytes(header.begin(), header.end());
    const HdrImage image = decodeHdrImage(bytes, 3);
    EXPECT_FALSE(image.ok());
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_FALSE(decodeHdrImage(vexa::test::makeHdrFile(2, 2, seededPixels(2, 2, 1)), 5).ok());
}

// Checks the file path: missing files, folders and empty files fail; a real file loads and tone-maps.
TEST(HdrImage, LoadsFilesAndRefusesTheRest)
{
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "vexa_hdr_image_test";
    std::filesystem::create_directories(dir);
    EXPECT_FALSE(loadHdrImage(dir / "missing.hdr", 3).ok());
    EXPECT_FALSE(loadHdrImage(dir, 3).ok());
    std::ofstream(dir / "empty.hdr", std::ios::binary).close();
    EXPECT_FALSE(loadHdrImage(dir / "empty.hdr", 3).ok());

    const std::vector<float> rgb = {0.0f, 1.0f, 100.0f, 0.5f, 0.25f, 2.0f};
    const std::vector<uint8_t> bytes = vexa::test::makeHdrFile(2, 1, rgb);
    std::ofstream(dir / "sky.hdr", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const EnvironmentImage image = loadEnvironmentImage(dir / "sky.hdr");
    ASSERT_TRUE(image.ok()) << image.error;
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    const HdrImage decoded = decodeHdrImage(bytes, 3);
    std::vector<uint8_t> expected(8);
    toneMapToRgba8(expected, decoded.pixels);
    EXPECT_EQ(image.rgba, expected);
    EXPECT_EQ(image.rgba[0], 0);
    EXPECT_EQ(image.rgba[1], 198);
    std::filesystem::remove_all(dir);
}

} // namespace
