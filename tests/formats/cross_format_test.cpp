#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format_registry.h"
#include "tests/formats/allocation_probe.h"
#include "tests/formats/round_trip_check.h"
#include "tests/support/test_clouds.h"

namespace
{

using tes::SplatCloud;

// Writes with the registry's writer for `key` and reads the bytes back with its reader for `key`.
SplatCloud throughFormat(const tes::FormatRegistry& registry, const std::string& key, const SplatCloud& cloud)
{
    const tes::IVexaWriter* writer = registry.findWriter(key);
    const tes::IVexaReader* reader = registry.findReader(key);
    EXPECT_NE(writer, nullptr) << key;
    EXPECT_NE(reader, nullptr) << key;
    if (!writer || !reader)
        return {};
    tes::WriteResult written = writer->write(cloud, {});
    EXPECT_TRUE(written.ok()) << key << ": " << written.error.value_or("");
    if (!written.ok())
        return {};
    tes::ReadResult read = reader->read(written.bytes->data(), written.bytes->size(), {});
    EXPECT_TRUE(read.ok()) << key << ": " << read.error.value_or("");
    return read.ok() ? std::move(*read.cloud) : SplatCloud();
}

struct CrossCase
{
    const char* key;
    vexa::test::FormatTolerance tolerance;
};

// Checks PLY -> spz -> PLY and PLY -> ksplat -> PLY at every SH degree: the result is within the middle
// format's quantisation of the original and is a PLY cloud again.
TEST(CrossFormat, PlyThroughLossyFormatAndBack)
{
    tes::FormatRegistry registry;
    const CrossCase cases[] = {{"spz", vexa::test::spzTolerance()}, {"ksplat", vexa::test::ksplatTolerance()}};
    for (const CrossCase& test : cases)
    {
        for (int degree = 0; degree <= 3; ++degree)
        {
            const SplatCloud original = vexa::test::makeTestCloud(29, degree, 500 + degree);
            const SplatCloud fromPly = throughFormat(registry, "ply", original);
            const SplatCloud middle = throughFormat(registry, test.key, fromPly);
            EXPECT_EQ(middle.sourceFormat, test.key);
            const SplatCloud back = throughFormat(registry, "ply", middle);
            EXPECT_EQ(back.sourceFormat, "ply");
            vexa::test::expectWithinTolerance(original, back, test.tolerance);
        }
    }
}

// Checks that the anti-aliasing flag travels through .spz only; .ksplat and PLY drop it.
TEST(CrossFormat, AntialiasingOnlyThroughSpz)
{
    tes::FormatRegistry registry;
    SplatCloud cloud = vexa::test::makeTestCloud(5, 1);
    cloud.antialiased = true;
    EXPECT_TRUE(throughFormat(registry, "spz", cloud).antialiased);
    EXPECT_FALSE(throughFormat(registry, "ksplat", cloud).antialiased);
    EXPECT_FALSE(throughFormat(registry, "ply", cloud).antialiased);
}

} // namespace

namespace
{

// Checks that an allocation failure inside any .spz or .ksplat reader or writer comes back as that
// format's error message instead of escaping as an exception.
TEST(CrossFormat, AllocationFailuresBecomeErrors)
{
    tes::FormatRegistry registry;
    const SplatCloud cloud = vexa::test::makeTestCloud(2000, 3, 11);
    for (const std::string key : {"spz", "ksplat"})
    {
        tes::WriteResult written = registry.findWriter(key)->write(cloud, {});
        ASSERT_TRUE(written.ok()) << key;
        {
            vexa::test::AllocationProbe probe;
            probe.failRequestsAbove(4096);
            tes::WriteResult failed = registry.findWriter(key)->write(cloud, {});
            EXPECT_EQ(failed.error.value_or("<success>"), key + " write failed: std::bad_alloc");
            EXPECT_FALSE(failed.bytes.has_value());
            tes::ReadResult read = registry.findReader(key)->read(written.bytes->data(), written.bytes->size(), {});
            EXPECT_EQ(read.error.value_or("<success>"), key + " read failed: std::bad_alloc");
            EXPECT_FALSE(read.cloud.has_value());
        }
        EXPECT_TRUE(registry.findReader(key)->read(written.bytes->data(), written.bytes->size(), {}).ok()) << key;
    }
}

} // namespace
