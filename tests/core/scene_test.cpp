#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "formats/format_registry.h"
#include "src/core/scene.h"
#include "src/core/splat_packing.h"
#include "tests/formats/allocation_probe.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::test::LogCapture;

std::filesystem::path tempPath(const std::string& name)
{
    // the process id keeps runs of two builds at once from sharing (and removing) each other's files
    return std::filesystem::temp_directory_path() / ("vexa_scene_" + std::to_string(getpid()) + "_" + name);
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Checks that a cloud handed over in memory is copied with its box, and an empty one is accepted.
TEST(Scene, CreateFromIR)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(50, 2, 3);
    std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
    EXPECT_FALSE(scene->isLoaded());
    EXPECT_EQ(scene->splatCount(), 0u);
    ASSERT_TRUE(scene->createFromIR(cloud));
    EXPECT_TRUE(scene->isLoaded());
    EXPECT_EQ(scene->splatCount(), 50u);
    EXPECT_EQ(scene->shDegree(), 2);
    EXPECT_EQ(scene->cloud().sh, cloud.sh);
    EXPECT_EQ(scene->boundingBox().min, vexa::exactBoundingBox(cloud.positions, 50).min);

    std::unique_ptr<vexa::Scene> empty = vexa::Scene::create();
    ASSERT_TRUE(empty->createFromIR(tes::SplatCloud{}));
    EXPECT_EQ(empty->splatCount(), 0u);
    EXPECT_EQ(empty->boundingBox().max, glm::vec3(0.0f));
}

// Checks that a cloud can be handed over without a copy: the scene holds its arrays and the source is
// left empty; a refused one stays with the caller.
TEST(Scene, CreateFromIRTakesCloudOver)
{
    const tes::SplatCloud original = vexa::test::makeTestCloud(40, 3, 8);
    tes::SplatCloud cloud = original;
    const float* shData = cloud.sh.data();
    std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
    ASSERT_TRUE(scene->createFromIR(std::move(cloud)));
    EXPECT_EQ(scene->cloud().sh.data(), shData) << "the arrays were moved, not copied";
    EXPECT_TRUE(cloud.positions.empty());
    EXPECT_EQ(scene->cloud().positions, original.positions);
    EXPECT_EQ(scene->boundingBox().max, vexa::exactBoundingBox(original.positions, 40).max);

    tes::SplatCloud bad = original;
    bad.positions.resize(10);
    std::unique_ptr<vexa::Scene> refused = vexa::Scene::create();
    LogCapture log;
    EXPECT_FALSE(refused->createFromIR(std::move(bad)));
    EXPECT_EQ(bad.sh.size(), original.sh.size()) << "a refused cloud is not taken";
    EXPECT_FALSE(refused->isLoaded());
}

// Checks that a cloud with too few positions is refused and leaves the scene as it was.
TEST(Scene, CreateFromIRRejectsShortPositions)
{
    tes::SplatCloud cloud = vexa::test::makeTestCloud(5, 0, 1);
    cloud.positions.pop_back();
    std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
    LogCapture log;
    EXPECT_FALSE(scene->createFromIR(cloud));
    EXPECT_FALSE(scene->isLoaded());
    EXPECT_TRUE(log.contains("Scene::createFromIR: invalid positions for 5 splats"));
    cloud.numPoints = -1;
    EXPECT_FALSE(scene->createFromIR(cloud));
}

// Checks that a PLY file loads with its path, count and degree.
TEST(Scene, LoadsPlyFile)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(20, 1, 8);
    tes::FormatRegistry registry;
    tes::WriteResult written = registry.findWriter("ply")->write(cloud, {});
    ASSERT_TRUE(written.ok());
    const std::filesystem::path path = tempPath("ok.PLY");
    writeFile(path, *written.bytes);
    std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
    LogCapture log;
    ASSERT_TRUE(scene->loadFile(path.string())) << log.text();
    EXPECT_EQ(scene->filePath(), path.string());
    EXPECT_EQ(scene->splatCount(), 20u);
    EXPECT_EQ(scene->cloud().positions, cloud.positions);
    EXPECT_TRUE(log.contains("Loaded " + path.string() + " (20 splats, SH degree 1)"));
    std::filesystem::remove(path);
}

// Checks every refused load: missing file, folder, no extension, unknown extension, reader error
// and every truncation of a valid file; the scene stays empty, the log names the path and the reason,
// and the caller gets the reason without the path (the reader's own message for a parse error).
TEST(Scene, LoadFileFailuresLeaveSceneEmpty)
{
    const std::filesystem::path folder = tempPath("folder.ply");
    std::filesystem::create_directories(folder);
    const std::filesystem::path noExt = tempPath("noext");
    writeFile(noExt, {1, 2, 3});
    const std::filesystem::path unknown = tempPath("x.abc");
    writeFile(unknown, {1, 2, 3});
    const std::vector<uint8_t> garbageBytes = {'n', 'o', 't', ' ', 'p', 'l', 'y'};
    const std::filesystem::path garbage = tempPath("garbage.ply");
    writeFile(garbage, garbageBytes);
    const tes::ReadResult readerVerdict =
        tes::FormatRegistry().findReader("ply")->read(garbageBytes.data(), garbageBytes.size(), {});
    ASSERT_FALSE(readerVerdict.ok());
    ASSERT_TRUE(readerVerdict.error.has_value());

    struct Case
    {
        std::string path;
        std::string message;
        std::string reason;
    };
    const Case cases[] = {
        {tempPath("missing.ply").string(), "Failed to open file: ", "the file does not exist"},
        {folder.string(), "not a regular file", "not a regular file"},
        {noExt.string(), "No file extension: ", "the file name has no extension"},
        {unknown.string(), "Unsupported format: .abc", "Unsupported format: .abc"},
        {garbage.string(), "Failed to parse " + garbage.string() + ": " + *readerVerdict.error, *readerVerdict.error},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
        LogCapture log;
        std::string reason;
        EXPECT_FALSE(scene->loadFile(c.path, &reason)) << c.path;
        EXPECT_FALSE(scene->isLoaded());
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_EQ(reason, c.reason) << c.path;
    }

    tes::FormatRegistry registry;
    tes::WriteResult written = registry.findWriter("ply")->write(vexa::test::makeTestCloud(3, 1, 2), {});
    ASSERT_TRUE(written.ok());
    const std::filesystem::path truncated = tempPath("truncated.ply");
    for (size_t n = 0; n < written.bytes->size(); ++n)
    {
        writeFile(truncated, std::vector<uint8_t>(written.bytes->begin(), written.bytes->begin() + n));
        std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
        LogCapture log;
        std::string reason;
        EXPECT_FALSE(scene->loadFile(truncated.string(), &reason)) << "prefix " << n;
        EXPECT_FALSE(reason.empty()) << "prefix " << n;
        // the log line carries the reason too, not only the caller
        ASSERT_TRUE(log.contains("Failed to parse " + truncated.string() + ": " + reason + "\n"))
            << "prefix " << n << ": " << log.text();
    }
    for (const auto& p : {folder, noExt, unknown, garbage, truncated})
        std::filesystem::remove_all(p);
}

// Bytes this process has read through read() and pread() so far (the kernel's own count).
uint64_t bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "/proc/self/io holds no rchar line";
    return 0;
}

// Checks that a file of gigabytes whose name or first bytes (a SOG archive's last ones) already refuse
// it is refused from those alone: with every allocation beyond 64 MiB failing, the reason is still the
// reader's, and no more than those bytes are read (none for a name no reader takes; a PLY header that
// runs on undecided is read as far as the readers' 16 MiB limit). The files are sparse, so they cost
// nothing on disk.
TEST(Scene, RefusesHugeFilesByTheirFirstBytes)
{
    constexpr uint64_t kGiB = uint64_t(1) << 30;
    constexpr uint64_t kTwoGB = 2000000000;            // below the 2 GiB a .spz file may have
    constexpr uint64_t kByName = 4096;                 // the reads of /proc/self/io itself
    constexpr uint64_t kByEnds = uint64_t(160) << 10;  // the first 64 KiB and the last 64 KiB
    constexpr uint64_t kByHeader = uint64_t(17) << 20; // a PLY header of up to 16 MiB
    const std::string bytes3 = std::string("x\0\0\0", 4);
    const struct
    {
        const char* name;
        std::string start;
        uint64_t fileBytes;
        uint64_t mostRead;
        std::string expected;
    } cases[] = {
        {"huge.spz", bytes3, kGiB, kByEnds, "spz read failed: no gzip or NGSP signature"},
        {"huge.ksplat", bytes3, 3 * kGiB, kByEnds, "ksplat read failed: unsupported version 120.0"},
        {"huge.ply", bytes3, 3 * kGiB, kByEnds, "ply read failed: not ply"},
        // a gzip header naming compression method 9
        {"broken.spz", std::string("\x1f\x8b\x09\x00\0\0\0\0\0\x03", 10), kTwoGB, kByEnds,
         "spz read failed: gzip stream is corrupt (unknown compression method)"},
        {"noend.sog", "PK\x03\x04", kTwoGB, kByEnds, "SOG: Failed to open ZIP"},
        {"runs-on.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 5\nproperty double x\n", kTwoGB,
         kByHeader, "ply read failed: unsupported property type"},
        {"runs-on.compressed.ply",
         "ply\nformat binary_little_endian 1.0\nelement chunk 1\nproperty float min_x\nproperty int bad\n", kTwoGB,
         kByHeader, "compressed ply read failed: header runs past 16 MiB without end_header"},
        {"huge.abc", bytes3, 3 * kGiB, kByName, "Unsupported format: .abc"},
        {"huge", bytes3, 3 * kGiB, kByName, "the file name has no extension"},
    };
    for (const auto& test : cases)
    {
        const std::filesystem::path path = tempPath(test.name);
        writeFile(path, std::vector<uint8_t>(test.start.begin(), test.start.end()));
        std::filesystem::resize_file(path, test.fileBytes);
        std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
        std::string reason;
        const uint64_t readBefore = bytesReadSoFar();
        {
            vexa::test::AllocationProbe probe;
            probe.failRequestsAbove(size_t(64) << 20);
            LogCapture log;
            EXPECT_FALSE(scene->loadFile(path.string(), &reason));
            EXPECT_LT(probe.largestBytes(), std::max<uint64_t>(test.mostRead, 4096) + 4096) << test.name;
        }
        EXPECT_LT(bytesReadSoFar() - readBefore, test.mostRead) << test.name;
        EXPECT_EQ(reason, test.expected) << test.name;
        std::filesystem::remove(path);
    }
}

// Checks that a model of more splats than a load may bring in (the GPU's limit) is refused in words
// the user acts on, in every format, and from its header before its body is read; one at the limit
// loads.
TEST(Scene, RefusesModelsBeyondTheSplatLimit)
{
    const tes::FormatRegistry registry;
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(300, 1, 4);
    for (const char* key : {"ply", "compressed.ply", "splat", "ksplat", "spz", "sog"})
    {
        const tes::WriteResult written = registry.findWriter(key)->write(cloud, {});
        ASSERT_TRUE(written.ok()) << key;
        const std::filesystem::path path = tempPath(std::string("limit.") + key);
        writeFile(path, *written.bytes);
        for (const uint64_t limit : {uint64_t(299), uint64_t(300)})
        {
            std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
            std::string reason;
            LogCapture log;
            const bool loaded = scene->loadFile(path.string(), &reason, vexa::SceneLoadLimits{limit});
            EXPECT_EQ(loaded, limit == 300) << key << " " << reason;
            EXPECT_EQ(reason, limit == 300 ? "" : vexa::splatCountLimitMessage(300, 299)) << key;
        }
        std::filesystem::remove(path);
    }
    EXPECT_EQ(vexa::splatCountLimitMessage(3000000, 2581110),
              "the model has 3000000 splats and this GPU shows at most 2581110; reduce it with splat-simplify (for "
              "example --ratio 0.86) and open the result");

    // 3 million degree-3 splats in 708 MB (sparse): only the header is read
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex 3000000\n";
    for (const char* name : {"x", "y", "z", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3",
                             "f_dc_0", "f_dc_1", "f_dc_2", "opacity"})
        header += std::string("property float ") + name + "\n";
    for (int i = 0; i < 45; ++i)
        header += "property float f_rest_" + std::to_string(i) + "\n";
    header += "end_header\n";
    const std::filesystem::path large = tempPath("three-million.ply");
    writeFile(large, std::vector<uint8_t>(header.begin(), header.end()));
    std::filesystem::resize_file(large, header.size() + uint64_t(3000000) * 59 * 4);
    std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
    std::string reason;
    const uint64_t readBefore = bytesReadSoFar();
    {
        vexa::test::AllocationProbe probe;
        LogCapture log;
        EXPECT_FALSE(scene->loadFile(large.string(), &reason, vexa::SceneLoadLimits{2581110}));
        EXPECT_LT(probe.totalBytes(), size_t(1) << 20);
        EXPECT_TRUE(log.contains("Failed to load " + large.string() + ": the model has 3000000 splats")) << log.text();
    }
    EXPECT_LT(bytesReadSoFar() - readBefore, uint64_t(1) << 20);
    EXPECT_EQ(reason, vexa::splatCountLimitMessage(3000000, 2581110));
    std::filesystem::remove(large);
}

// Checks that the stored transform is sanitised and the robust box comes from the loaded cloud.
TEST(Scene, TransformAndRobustBox)
{
    std::unique_ptr<vexa::Scene> scene = vexa::Scene::create();
    vexa::ModelTransform t;
    t.uniformScale = 0.0f;
    t.position.x = std::numeric_limits<float>::quiet_NaN();
    scene->setModelTransform(t);
    EXPECT_EQ(scene->modelTransform().uniformScale, 0.001f);
    EXPECT_EQ(scene->modelTransform().position.x, 0.0f);

    tes::SplatCloud cloud = vexa::test::makeTestCloud(1021, 0, 5);
    for (int i = 1000; i < 1021; ++i)
        cloud.positions[i * 3] = 5000.0f;
    EXPECT_EQ(scene->robustBoundingBox(0.98f).max, glm::vec3(0.0f)); // not loaded: the stored box
    ASSERT_TRUE(scene->createFromIR(cloud));
    EXPECT_EQ(scene->boundingBox().max.x, 5000.0f);
    LogCapture log;
    EXPECT_LT(scene->robustBoundingBox(0.98f).max.x, 10.0f);
    EXPECT_TRUE(log.contains("Robust bbox: kept 1000/1021 splats (97.9%)")) << log.text();
}

} // namespace
