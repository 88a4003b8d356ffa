#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/hdr_image.h"
#include "src/core/skybox_catalog.h"

namespace
{

namespace fs = std::filesystem;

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

// Checks that each shipped environment map decodes as a 2:1 RGB image at least 2048 x 1024 (fine enough
// that a full-screen view does not show its texels as steps) and that no two are alike.
TEST(SkyboxAssets, ShippedFilesDecodeAndDiffer)
{
    const fs::path assets = fs::path(VEXA_SOURCE_DIR) / "assets";
    std::set<std::vector<float>> means;
    for (const vexa::SkyboxEntry& entry : vexa::skyboxCatalog())
    {
        const vexa::HdrImage image = vexa::loadHdrImage(vexa::skyboxPath(assets, entry), 3);
        ASSERT_TRUE(image.ok()) << image.error;
        EXPECT_GE(image.width, 2048) << entry.fileName;
        EXPECT_EQ(image.width, 2 * image.height) << entry.fileName;
        EXPECT_EQ(image.fileChannels, 3) << entry.fileName;
        const size_t pixelCount = size_t(image.width) * size_t(image.height);
        ASSERT_EQ(image.pixels.size(), pixelCount * 3);

        // the upper half (the sky or ceiling) and the lower half (the ground) each have a mean colour
        std::vector<float> mean(6, 0.0f);
        for (size_t p = 0; p < pixelCount; ++p)
        {
            const size_t half = p < pixelCount / 2 ? 0 : 3;
            for (size_t c = 0; c < 3; ++c)
            {
                const float value = image.pixels[p * 3 + c];
                ASSERT_TRUE(std::isfinite(value) && value >= 0.0f) << entry.fileName;
                mean[half + c] += value / (static_cast<float>(pixelCount) * 0.5f);
            }
        }
        EXPECT_GT(mean[0] + mean[1] + mean[2], mean[3] + mean[4] + mean[5])
            << entry.fileName << ": the light comes from above";
        means.insert(mean);
    }
    EXPECT_EQ(means.size(), vexa::skyboxCatalog().size());
}

} // namespace
