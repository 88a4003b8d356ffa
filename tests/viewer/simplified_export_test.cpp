#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "formats/format_registry.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_clouds.h"
#include "viewer/simplified_export.h"
#include "viewer/simplify_event.h"
#include "viewer/simplify_outcome_log.h"

namespace
{

namespace fs = std::filesystem;

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The splat count of a file read back with the reader of `key`; -1 when it does not read.
int32_t readCount(const fs::path& path, const char* key)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    const tes::FormatRegistry registry;
    const tes::IVexaReader* reader = registry.findReader(key);
    if (!reader)
        return -1;
    const tes::ReadResult read = reader->read(bytes.data(), bytes.size(), tes::ReadOptions{});
    return read.ok() ? read.cloud->numPoints : -1;
}

class SimplifiedExport : public ::testing::Test
{
protected:
    void SetUp() override { folder = vexa::test::freshTestFolder("simplified_export"); }
    void TearDown() override { fs::remove_all(folder); }

    // The names in the folder, sorted.
    std::vector<std::string> folderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

// Checks the proposed file name: the stem of the model's file, or "vexa" without one.
TEST(SimplifiedFileName, FromModelPath)
{
    const struct
    {
        const char* modelPath;
        const char* name;
    } cases[] = {
        {"/scenes/garden.ply", "garden_simplified.ply"},
        {"/scenes/room.ply", "room_simplified.ply"},
        {"/scenes/bike.compressed.ply", "bike.compressed_simplified.ply"},
        {"relative/statue.SOG", "statue_simplified.ply"},
        {"/scenes/noext", "noext_simplified.ply"},
        {"/scenes/花园.spz", "花园_simplified.ply"},
        {"", "vexa_simplified.ply"},
        {"/scenes/", "vexa_simplified.ply"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::defaultSimplifiedFileName(c.modelPath), c.name) << c.modelPath;
}

// Checks the chosen path's extension rule and the format key of its last extension.
TEST(SimplifiedFileName, PathAndFormatKey)
{
    const struct
    {
        const char* chosen;
        const char* path;
        const char* key;
    } cases[] = {
        {"/out/model", "/out/model.ply", "ply"},
        {"/out/model.SOG", "/out/model.SOG", "sog"},
        {"/out/model.Compressed.PLY", "/out/model.Compressed.PLY", "ply"},
        {"/out/model.ksplat", "/out/model.ksplat", "ksplat"},
        {"/out/model.txt", "/out/model.txt", "txt"},
        {"/out.d/model", "/out.d/model.ply", "ply"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(vexa::exportPathWithExtension(c.chosen), c.path) << c.chosen;
        EXPECT_EQ(vexa::exportFormatKey(vexa::exportPathWithExtension(c.chosen)), c.key) << c.chosen;
    }
}

// Checks that a path without extension is written as PLY at that path plus ".ply", and an upper-case
// ".SOG" by the SOG writer; both read back with the expected count and leave no temporary file.
TEST_F(SimplifiedExport, WritesWithTheFormatOfTheName)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(300, 1, 6);
    const vexa::ExportOutcome ply = vexa::exportSimplifiedCloud(cloud, (folder / "plain").string());
    EXPECT_EQ(ply.error, "");
    EXPECT_EQ(ply.path, (folder / "plain.ply").string());
    EXPECT_EQ(readCount(folder / "plain.ply", "ply"), 300);

    const vexa::ExportOutcome sog = vexa::exportSimplifiedCloud(cloud, (folder / "packed.SOG").string());
    EXPECT_EQ(sog.error, "");
    EXPECT_EQ(readCount(folder / "packed.SOG", "sog"), 300);
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"packed.SOG", "plain.ply"}));
}

// Checks that a ".txt" name is refused with its message and nothing is written.
TEST_F(SimplifiedExport, RefusesFormatWithoutWriter)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(10, 0, 6);
    const vexa::ExportOutcome outcome = vexa::exportSimplifiedCloud(cloud, (folder / "notes.txt").string());
    EXPECT_EQ(outcome.error, "No writer for selected format: txt");
    EXPECT_TRUE(folderNames().empty());
}

// Checks that failed exports leave an existing file exactly as it was: the writer's failure shows
// its message, a file-system failure the fixed text with the reason.
TEST_F(SimplifiedExport, FailureKeepsExistingFile)
{
    const fs::path target = folder / "keep.ply";
    std::ofstream(target, std::ios::binary) << "earlier export";
    const vexa::ExportOutcome empty = vexa::exportSimplifiedCloud(tes::SplatCloud{}, target.string());
    EXPECT_EQ(empty.error, "ply write failed: no points to write");
    EXPECT_EQ(readBytes(target),
              (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'e', 'x', 'p', 'o', 'r', 't'}));

    const tes::SplatCloud cloud = vexa::test::makeTestCloud(10, 0, 6);
    fs::create_directories(folder / "taken.ply");
    const vexa::ExportOutcome folderTarget = vexa::exportSimplifiedCloud(cloud, (folder / "taken.ply").string());
    EXPECT_TRUE(folderTarget.error.starts_with("Failed to write simplified model: ")) << folderTarget.error;
    const vexa::ExportOutcome missing = vexa::exportSimplifiedCloud(cloud, (folder / "no" / "such.ply").string());
    EXPECT_TRUE(missing.error.starts_with("Failed to write simplified model: ")) << missing.error;
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"keep.ply", "taken.ply"}));
    EXPECT_TRUE(fs::is_empty(folder / "taken.ply"));
}

// Checks the "simplify_apply" content: the result's counts, the job's own ratio and target degree,
// and its duration.
TEST(SimplifyEvent, ReportsTheJobsSettings)
{
    vexa::simplify::FinishedSimplifyJob job;
    job.result.sourceCount = 100;
    job.result.postPruneCount = 90;
    job.result.postSorCount = 0;
    job.result.simplifiedCount = 30;
    job.settings.ratio = 0.25;
    job.settings.targetShDegree = 2;
    job.durationMs = 12.5;
    EXPECT_EQ(vexa::simplifyApplyEventContent(job),
              "{\"duration_ms\":12.5,\"post_prune_count\":90,\"post_sor_count\":0,\"ratio\":0.25,"
              "\"simplified_count\":30,\"source_count\":100,\"target_sh_degree\":2}");
}

// Checks that a job the user cancelled is logged as cancelled, not as a failure, and that a job that
// failed is logged with the text the panel shows.
TEST(SimplifyOutcomeLog, CancelIsNoFailure)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(2000, 0, 12);
    const vexa::simplify::SimplifyJobResult cancelled =
        vexa::simplify::runSimplify(cloud, {}, [](float, const std::string&) { return false; });
    const vexa::simplify::SimplifyJobResult failed = vexa::simplify::runSimplify(tes::SplatCloud{}, {}, {});
    ASSERT_TRUE(vexa::simplify::simplifyJobCancelled(cancelled));
    ASSERT_FALSE(vexa::simplify::simplifyJobCancelled(failed));

    vexa::test::LogCapture log;
    vexa::logSimplifyWithoutResult(cancelled, "Cancelled");
    EXPECT_EQ(log.text(), "info: Simplify cancelled\n");
    vexa::test::LogCapture failureLog;
    vexa::logSimplifyWithoutResult(failed, "Input scene is empty");
    EXPECT_EQ(failureLog.text(), "warning: Simplify failed: Input scene is empty\n");
}

} // namespace
