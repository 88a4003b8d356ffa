#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/skybox_catalog.h"
#include "src/core/skybox_update.h"
#include "tests/core/hdr_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_folder.h"

namespace
{

using namespace vexa;
using vexa::test::LogCapture;

// Records what the renderers were given.
struct Recorder
{
    int mainSets = 0;
    int compareSets = 0;
    int mainClears = 0;
    int compareClears = 0;
    std::vector<uint8_t> mainTexels;
    std::vector<uint8_t> compareTexels;

    SkyboxTargets targets()
    {
        SkyboxTargets t;
        t.setMain = [this](std::span<const uint8_t> rgba, uint32_t, uint32_t)
        {
            mainSets += 1;
            mainTexels.assign(rgba.begin(), rgba.end());
        };
        t.setCompare = [this](std::span<const uint8_t> rgba, uint32_t, uint32_t)
        {
            compareSets += 1;
            compareTexels.assign(rgba.begin(), rgba.end());
        };
        t.clearMain = [this] { mainClears += 1; };
        t.clearCompare = [this] { compareClears += 1; };
        return t;
    }
};

SkyboxFrameInput environment(int id, bool compare)
{
    return skyboxFrameInput(/*hasMainRenderer=*/true, compare, /*environmentBackground=*/true, id);
}

class SkyboxUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ctest runs each test of this fixture in its own process at the same time: one folder each
        dir = vexa::test::freshTestFolder("vexa_skybox_update_test");
        // skybox 2 is in place under the catalogue's file name; the others are missing
        const std::vector<uint8_t> bytes = vexa::test::makeHdrFile(8, 2, std::vector<float>(8 * 2 * 3, 1.0f));
        std::filesystem::create_directories(dir / "skyboxes");
        std::ofstream(skyboxPath(dir, *findSkybox(2)), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// Checks that one read feeds both renderers the same texels, and later frames read nothing.
TEST_F(SkyboxUpdateTest, LoadsOnceForBothRenderers)
{
    SkyboxSelection selection;
    Recorder recorder;
    LogCapture log;
    EXPECT_TRUE(updateSkybox(selection, environment(2, true), dir, recorder.targets()));
    EXPECT_EQ(recorder.mainSets, 1);
    EXPECT_EQ(recorder.compareSets, 1);
    ASSERT_EQ(recorder.mainTexels.size(), size_t(8 * 2 * 4));
    EXPECT_EQ(recorder.mainTexels, recorder.compareTexels);
    EXPECT_EQ(recorder.mainTexels[0], 198); // linear 1.0
    EXPECT_TRUE(log.contains("Loaded skybox: Whipple Creek (8x2)"));
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(updateSkybox(selection, environment(2, true), dir, recorder.targets()));
    EXPECT_EQ(recorder.mainSets, 1);
}

// Checks that a missing file warns once, clears both maps, and is not read again every frame.
TEST_F(SkyboxUpdateTest, MissingFileWarnsOnceAndClears)
{
    SkyboxSelection selection;
    Recorder recorder;
    LogCapture log;
    const std::filesystem::path missing = dir / "skyboxes" / "music_hall_01_1k.hdr";
    EXPECT_TRUE(updateSkybox(selection, environment(4, true), dir, recorder.targets()));
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_FALSE(updateSkybox(selection, environment(4, true), dir, recorder.targets()));
    EXPECT_EQ(log.count("Failed to load skybox HDR: " + missing.string()), 1u);
    EXPECT_EQ(recorder.mainClears, 1);
    EXPECT_EQ(recorder.compareClears, 1);
    EXPECT_EQ(recorder.mainSets, 0);
    EXPECT_EQ(selection.loadedId(), 0);
}

// Checks that an id outside the catalogue reads no file and clears the maps a renderer holds, even when
// the caller claims the id is in the catalogue.
TEST_F(SkyboxUpdateTest, IdOutsideTheCatalogueClears)
{
    SkyboxSelection selection;
    Recorder recorder;
    LogCapture log;
    EXPECT_TRUE(updateSkybox(selection, environment(2, true), dir, recorder.targets()));
    SkyboxFrameInput unknown = environment(8, true);
    unknown.selectedInCatalogue = true;
    EXPECT_FALSE(updateSkybox(selection, unknown, dir, recorder.targets()));
    EXPECT_EQ(recorder.mainClears, 1);
    EXPECT_EQ(recorder.compareClears, 1);
    EXPECT_EQ(recorder.mainSets, 1);
    EXPECT_EQ(selection.loadedId(), 0);
    EXPECT_EQ(selection.compareId(), 0);
    EXPECT_EQ(log.count("Failed to load skybox HDR: "), 0u);
}

} // namespace
