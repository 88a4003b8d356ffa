#include "viewer/hdr_image.h"
#include "viewer/skybox_catalog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <stb_image_write.h>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

fs::path tempFile(const std::string& name)
{
    return fs::temp_directory_path() / ("vexa-skybox-" + std::to_string(getpid()) + "-" + name);
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// A small Radiance HDR file encoded by stb_image_write.
std::vector<uint8_t> encodeHdr(int width, int height, const std::vector<float>& rgb)
{
    std::vector<uint8_t> bytes;
    EXPECT_NE(stbi_write_hdr_to_func(appendBytes, &bytes, width, height, 3, rgb.data()), 0);
    return bytes;
}

// Checks the catalogue's ids, names and files, and that 0 and unknown ids have no entry.
TEST(SkyboxCatalog, IdsNamesAndFiles)
{
    struct Expected
    {
        int id;
        const char* name;
        const char* file;
    };
    const Expected expected[] = {
        {1, "Sunrise", "spruit_sunrise_1k_HDR.hdr"},
        {2, "Whipple Creek", "whipple_creek_regional_park_04_1k.hdr"},
        {3, "Workshop", "aircraft_workshop_01_1k.hdr"},
        {4, "Music Hall", "music_hall_01_1k.hdr"},
        {5, "Flower Road", "flower_road_1k.hdr"},
        {6, "Overcast Soil", "overcast_soil_puresky_1k.hdr"},
        {7, "Kloofendal", "kloofendal_48d_partly_cloudy_puresky_1k.hdr"},
    };
    ASSERT_EQ(vexa::skyboxCatalog().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const vexa::SkyboxEntry& entry = vexa::skyboxCatalog()[i];
        EXPECT_EQ(entry.id, expected[i].id);
        EXPECT_STREQ(entry.displayName, expected[i].name);
        EXPECT_STREQ(entry.fileName, expected[i].file);
        EXPECT_EQ(vexa::findSkybox(expected[i].id), &entry);
    }
    for (const int id : {vexa::kNoSkybox, -1, 8, 100})
        EXPECT_EQ(vexa::findSkybox(id), nullptr) << id;
    EXPECT_EQ(vexa::skyboxPath("/opt/pv/assets", *vexa::findSkybox(4)),
              fs::path("/opt/pv/assets/skyboxes/music_hall_01_1k.hdr"));
}

// Checks the tone curve at fixed points: 0 is black, 1.0 gives 198, huge values, NaN and negatives.
TEST(SkyboxToneMap, FixedPoints)
{
    struct Case
    {
        float linear;
        uint8_t byte;
    };
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 198},
        {-1.0f, 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1000.0f, 255},
        {std::numeric_limits<float>::infinity(), 255},
        {std::numeric_limits<float>::max(), 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexa::toneMapChannel(c.linear), c.byte) << c.linear;
}

// Checks the curve against the formula computed in double precision over a sweep of values.
TEST(SkyboxToneMap, FollowsCurve)
{
    for (int i = 1; i <= 400; ++i)
    {
        const float linear = static_cast<float>(i) * 0.025f;
        const double v = 1.0 - std::exp(-0.85 * linear);
        const double expected = std::pow(v, 1.0 / 2.2) * 255.0;
        const int actual = vexa::toneMapChannel(linear);
        EXPECT_LE(std::fabs(actual - expected), 0.5 + 1e-3) << linear;
    }
    // monotonic: a brighter input never gives a darker byte
    uint8_t previous = 0;
    for (int i = 0; i <= 2000; ++i)
    {
        const uint8_t byte = vexa::toneMapChannel(static_cast<float>(i) * 0.01f);
        EXPECT_GE(byte, previous);
        previous = byte;
    }
}

// Checks the RGBA layout: channels in order, alpha 255, one pixel per RGB triple.
TEST(SkyboxToneMap, WritesRgbaPixels)
{
    const std::vector<float> rgb = {0.0f, 1.0f, 1000.0f, 1.0f, 0.0f, -5.0f};
    std::vector<uint8_t> rgba(8, 7);
    ASSERT_EQ(vexa::toneMapToRgba8(rgba, rgb), 2u);
    EXPECT_EQ(rgba, (std::vector<uint8_t>{0, 198, 255, 255, 198, 0, 0, 255}));
}

// Checks that each shipped environment map decodes as a 512 x 256 RGB image and that no two are alike.
TEST(SkyboxAssets, ShippedFilesDecodeAndDiffer)
{
    const fs::path assets = fs::path(VEXA_SOURCE_DIR) / "assets";
    std::set<std::vector<float>> means;
    for (const vexa::SkyboxEntry& entry : vexa::skyboxCatalog())
    {
        const vexa::HdrImageResult result = vexa::loadHdrImage(vexa::skyboxPath(assets, entry), 3);
        ASSERT_TRUE(result.ok()) << *result.error;
        const vexa::HdrImage& image = *result.image;
        EXPECT_EQ(image.width, 512) << entry.fileName;
        EXPECT_EQ(image.height, 256) << entry.fileName;
        EXPECT_EQ(image.fileChannels, 3) << entry.fileName;
        ASSERT_EQ(image.pixels.size(), size_t(512) * 256 * 3);

        // the upper half (the sky or ceiling) and the lower half (the ground) each have a mean colour
        std::vector<float> mean(6, 0.0f);
        for (size_t p = 0; p < size_t(512) * 256; ++p)
        {
            const size_t half = p < size_t(512) * 128 ? 0 : 3;
            for (size_t c = 0; c < 3; ++c)
            {
                const float value = image.pixels[p * 3 + c];
                ASSERT_TRUE(std::isfinite(value) && value >= 0.0f) << entry.fileName;
                mean[half + c] += value / (512.0f * 128.0f);
            }
        }
        EXPECT_GT(mean[0] + mean[1] + mean[2], mean[3] + mean[4] + mean[5])
            << entry.fileName << ": the light comes from above";
        means.insert(mean);
    }
    EXPECT_EQ(means.size(), vexa::skyboxCatalog().size());
}

// Checks a round trip through a small file: sizes, channel counts and values within RGBE precision.
// (8 pixels wide: stb's flat, non-RLE scanlines of narrower images do not read back.)
TEST(HdrImage, ReadsSmallFile)
{
    std::vector<float> rgb(8 * 2 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<float>((i * 37) % 23) * 0.37f;
    rgb[5] = 100.0f;
    const fs::path path = tempFile("small.hdr");
    writeBytes(path, encodeHdr(8, 2, rgb));

    const vexa::HdrImageResult rgbResult = vexa::loadHdrImage(path, 3);
    ASSERT_TRUE(rgbResult.ok()) << *rgbResult.error;
    EXPECT_EQ(rgbResult.image->width, 8);
    EXPECT_EQ(rgbResult.image->height, 2);
    EXPECT_EQ(rgbResult.image->channels, 3);
    ASSERT_EQ(rgbResult.image->pixels.size(), rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i)
    {
        // RGBE keeps 8 mantissa bits under an exponent shared by the pixel's three channels
        const size_t first = i - i % 3;
        const float pixelMax = std::max({rgb[first], rgb[first + 1], rgb[first + 2]});
        EXPECT_NEAR(rgbResult.image->pixels[i], rgb[i], pixelMax / 128.0f) << i;
    }

    const vexa::HdrImageResult rgbaResult = vexa::loadHdrImage(path, 4);
    ASSERT_TRUE(rgbaResult.ok());
    EXPECT_EQ(rgbaResult.image->channels, 4);
    EXPECT_EQ(rgbaResult.image->fileChannels, 3);
    ASSERT_EQ(rgbaResult.image->pixels.size(), size_t(8 * 2 * 4));
    for (size_t p = 0; p < 16; ++p)
    {
        EXPECT_FLOAT_EQ(rgbaResult.image->pixels[p * 4 + 0], rgbResult.image->pixels[p * 3 + 0]);
        EXPECT_FLOAT_EQ(rgbaResult.image->pixels[p * 4 + 3], 1.0f);
    }
    fs::remove(path);
}

// Checks that missing, empty and undecodable files, bad channel counts and oversize images are refused.
TEST(HdrImage, RefusesBadInput)
{
    EXPECT_FALSE(vexa::loadHdrImage(tempFile("missing.hdr"), 3).ok());

    const fs::path empty = tempFile("empty.hdr");
    writeBytes(empty, {});
    EXPECT_FALSE(vexa::loadHdrImage(empty, 3).ok());

    const fs::path garbage = tempFile("garbage.hdr");
    writeBytes(garbage, std::vector<uint8_t>(64, 0x5a));
    EXPECT_FALSE(vexa::loadHdrImage(garbage, 3).ok());

    const fs::path good = tempFile("good.hdr");
    writeBytes(good, encodeHdr(8, 4, std::vector<float>(8 * 4 * 3, 0.5f)));
    EXPECT_FALSE(vexa::loadHdrImage(good, 0).ok());
    EXPECT_FALSE(vexa::loadHdrImage(good, 5).ok());
    EXPECT_FALSE(vexa::loadHdrImage(good, 3, /*maxPixels=*/31).ok());
    EXPECT_TRUE(vexa::loadHdrImage(good, 3, /*maxPixels=*/32).ok());

    // a header claiming a huge image is refused before anything is allocated for it
    const std::string hostile = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n";
    const fs::path huge = tempFile("huge.hdr");
    writeBytes(huge, std::vector<uint8_t>(hostile.begin(), hostile.end()));
    const vexa::HdrImageResult hugeResult = vexa::loadHdrImage(huge, 3);
    ASSERT_FALSE(hugeResult.ok());
    EXPECT_NE(hugeResult.error->find("more than the limit"), std::string::npos) << *hugeResult.error;

    for (const fs::path& p : {empty, garbage, good, huge})
        fs::remove(p);
}

// Checks every prefix of a valid file: one cut inside the header is refused, and a cut in the pixel
// data never reads past the bytes (ASan) and never changes the declared size.
TEST(HdrImage, TruncationSweep)
{
    std::vector<float> rgb(9 * 3 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<float>(i) * 0.1f;
    const std::vector<uint8_t> file = encodeHdr(9, 3, rgb);
    const std::string text(file.begin(), file.end());
    const size_t headerEnd = text.find("+X 9\n") + 5;
    ASSERT_NE(headerEnd, std::string::npos + 5);

    const fs::path path = tempFile("cut.hdr");
    for (size_t n = 0; n < file.size(); ++n)
    {
        writeBytes(path, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
        const vexa::HdrImageResult result = vexa::loadHdrImage(path, 3);
        if (n < headerEnd)
        {
            EXPECT_FALSE(result.ok()) << "prefix length " << n;
        }
        else if (result.ok())
        {
            EXPECT_EQ(result.image->pixels.size(), rgb.size()) << "prefix length " << n;
        }
    }
    fs::remove(path);
}

} // namespace
