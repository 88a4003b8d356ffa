#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/environment_texture.h"
#include "src/core/hdr_image.h"
#include "src/core/tone_map.h"
#include "tests/core/hdr_fixture.h"
#include "tests/support/scratch_folder.h"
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

// A fresh folder per test (ctest runs the tests of this file in parallel), removed when the test ends.
class HdrFileTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = vexa::test::freshTestFolder("vexa_hdr_file_test"); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::filesystem::path path = dir / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path dir;
};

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
    const std::filesystem::path dir = vexa::test::freshTestFolder("vexa_hdr_image_test");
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

// Checks a round trip through a small file: sizes, channel counts and values within RGBE precision,
// for 3 and 4 wanted channels (alpha 1).
TEST_F(HdrFileTest, ReadsSmallFile)
{
    std::vector<float> rgb(8 * 2 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<float>((i * 37) % 23) * 0.37f;
    rgb[5] = 100.0f;
    const std::filesystem::path path = write("small.hdr", vexa::test::makeHdrFile(8, 2, rgb));

    const HdrImage rgbImage = loadHdrImage(path, 3);
    ASSERT_TRUE(rgbImage.ok()) << rgbImage.error;
    EXPECT_EQ(rgbImage.width, 8);
    EXPECT_EQ(rgbImage.height, 2);
    EXPECT_EQ(rgbImage.channels, 3);
    ASSERT_EQ(rgbImage.pixels.size(), rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i)
    {
        // RGBE keeps 8 mantissa bits under an exponent shared by the pixel's three channels
        const size_t first = i - i % 3;
        const float pixelMax = std::max({rgb[first], rgb[first + 1], rgb[first + 2]});
        EXPECT_NEAR(rgbImage.pixels[i], rgb[i], pixelMax / 128.0f) << i;
    }

    const HdrImage rgbaImage = loadHdrImage(path, 4);
    ASSERT_TRUE(rgbaImage.ok()) << rgbaImage.error;
    EXPECT_EQ(rgbaImage.channels, 4);
    EXPECT_EQ(rgbaImage.fileChannels, 3);
    ASSERT_EQ(rgbaImage.pixels.size(), size_t(8 * 2 * 4));
    for (size_t p = 0; p < 16; ++p)
    {
        EXPECT_FLOAT_EQ(rgbaImage.pixels[p * 4 + 0], rgbImage.pixels[p * 3 + 0]);
        EXPECT_FLOAT_EQ(rgbaImage.pixels[p * 4 + 3], 1.0f);
    }
}

// Checks that missing, empty and undecodable files, bad channel counts and images over the pixel limit
// are refused, and that a header claiming a huge image is refused before anything is allocated for it.
TEST_F(HdrFileTest, RefusesBadInput)
{
    EXPECT_FALSE(loadHdrImage(dir / "missing.hdr", 3).ok());
    EXPECT_FALSE(loadHdrImage(write("empty.hdr", {}), 3).ok());
    EXPECT_FALSE(loadHdrImage(write("garbage.hdr", std::vector<uint8_t>(64, 0x5a)), 3).ok());

    const std::filesystem::path good =
        write("good.hdr", vexa::test::makeHdrFile(8, 4, std::vector<float>(8 * 4 * 3, 0.5f)));
    EXPECT_FALSE(loadHdrImage(good, 0).ok());
    EXPECT_FALSE(loadHdrImage(good, 5).ok());
    const HdrImage overLimit = loadHdrImage(good, 3, /*maxPixels=*/31);
    ASSERT_FALSE(overLimit.ok());
    EXPECT_EQ(overLimit.error, "HDR decode failed: 8x4 pixels exceed the limit of 31");
    EXPECT_TRUE(overLimit.pixels.empty());
    EXPECT_TRUE(loadHdrImage(good, 3, /*maxPixels=*/32).ok());

    const std::string hostile = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n";
    const HdrImage huge = loadHdrImage(write("huge.hdr", std::vector<uint8_t>(hostile.begin(), hostile.end())), 3);
    ASSERT_FALSE(huge.ok());
    EXPECT_NE(huge.error.find("100000x100000 pixels exceed the limit"), std::string::npos) << huge.error;
}

// Checks every prefix of a valid file on disk: each one is refused, none reads past its bytes (ASan).
TEST_F(HdrFileTest, RefusesEveryTruncatedFile)
{
    std::vector<float> rgb(9 * 3 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<float>(i) * 0.1f;
    const std::vector<uint8_t> file = vexa::test::makeHdrFile(9, 3, rgb);
    ASSERT_TRUE(loadHdrImage(write("whole.hdr", file), 3).ok());
    for (size_t n = 0; n < file.size(); ++n)
    {
        const std::filesystem::path path =
            write("cut.hdr", std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
        const HdrImage image = loadHdrImage(path, 3);
        EXPECT_FALSE(image.ok()) << "prefix length " << n;
        EXPECT_TRUE(image.pixels.empty()) << "prefix length " << n;
    }
}

} // namespace
