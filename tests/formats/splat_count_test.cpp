#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format_registry.h"
#include "formats/splat_count.h"
#include "tests/formats/sog_test_archives.h"
#include "tests/support/test_clouds.h"

namespace
{

// Checks the count every format's first bytes declare: the writers' files give theirs from the first
// 64 KiB (a SOG archive only whole), a cut .splat record does not count, and bytes a reader refuses
// anyway declare nothing.
TEST(SplatCount, FirstBytesDeclareTheCount)
{
    const tes::FormatRegistry registry;
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(3000, 1, 12);
    for (const char* key : {"ply", "compressed.ply", "splat", "ksplat", "spz", "sog"})
    {
        const tes::WriteResult written = registry.findWriter(key)->write(cloud, {});
        ASSERT_TRUE(written.ok()) << key;
        const std::vector<uint8_t>& bytes = *written.bytes;
        const std::vector<uint8_t> head(
            bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<size_t>(bytes.size(), size_t(64) << 10)));
        const bool whole = std::string(key) == "sog";
        EXPECT_EQ(tes::declaredSplatCount(key, whole ? bytes : head, bytes.size()), std::optional<uint64_t>(3000))
            << key;
        if (whole)
        {
            EXPECT_EQ(tes::declaredSplatCount(key, head, bytes.size() + 1), std::nullopt) << "a SOG archive's head";
        }
    }
    EXPECT_EQ(tes::declaredSplatCount("splat", {}, 32 * 5 + 31), std::optional<uint64_t>(5));
    EXPECT_EQ(tes::declaredSplatCount("abc", {}, 100), std::nullopt);
    const std::string notPly = "garbage\n";
    EXPECT_EQ(tes::declaredSplatCount("ply", std::vector<uint8_t>(notPly.begin(), notPly.end()), 1000), std::nullopt);
}

// Checks that a SOG count the reader refuses before its images (beyond the archive's ratio, not a
// whole number, a meta.json that does not parse) declares nothing, so the reader's own message is
// the one the user sees; one it takes declares itself.
TEST(SplatCount, SogCountsTheReaderTakes)
{
    const vexa::test::SogEntries written =
        vexa::test::sogEntries(vexa::test::writeSogOrFail(vexa::test::makeTestCloud(64, 0, 5)));
    const auto withCount = [&](const nlohmann::json& count)
    {
        vexa::test::SogEntries entries = written;
        nlohmann::json meta = vexa::test::sogMeta(entries);
        meta["count"] = count;
        const std::string text = meta.dump();
        vexa::test::setEntry(entries, "meta.json", std::vector<uint8_t>(text.begin(), text.end()));
        return vexa::test::buildSogArchive(entries);
    };
    const struct
    {
        nlohmann::json count;
        std::optional<uint64_t> expected;
    } cases[] = {
        {64, 64},
        {1000, 1000},             // more than the images hold: the reader says so, but only after the count
        {50000000, std::nullopt}, // gigabytes from kilobytes
        {64.5, std::nullopt},
        {true, std::nullopt},
        {0, std::nullopt},
    };
    for (const auto& test : cases)
    {
        const std::vector<uint8_t> archive = withCount(test.count);
        EXPECT_EQ(tes::declaredSplatCount("sog", archive, archive.size()), test.expected) << test.count.dump();
    }
}

} // namespace
