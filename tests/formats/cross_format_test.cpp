#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format_registry.h"
#include "tests/formats/allocation_probe.h"
#include "tests/formats/format_test_io.h"
#include "tests/formats/quantisation_tolerance.h"
#include "tests/support/test_clouds.h"

namespace
{

using tes::SplatCloud;

// Every format key the registry writes, the lossless one first.
constexpr std::string_view kAllFormats[] = {"ply", "compressed.ply", "splat", "ksplat", "spz", "sog"};
constexpr std::string_view kLossyFormats[] = {"compressed.ply", "splat", "ksplat", "spz", "sog"};

// 600 = 256 + 256 + 88 gives compressed PLY a partial last chunk; SOG's palette holds all 600 vectors.
constexpr int kSplats = 600;

using vexa::test::expectSameSplats;
using vexa::test::writeWith;

// The cloud the registry's reader for `key` makes of `bytes`; a failed read is a test failure.
SplatCloud decodeWith(const tes::FormatRegistry& registry, std::string_view key, const std::vector<uint8_t>& bytes)
{
    tes::ReadResult read = vexa::test::readWith(registry, key, bytes);
    EXPECT_TRUE(read.ok()) << key << ": " << vexa::test::errorOf(read);
    return read.ok() ? std::move(*read.cloud) : SplatCloud();
}

// Writes with the registry's writer for `key` and reads the bytes back with its reader for `key`.
SplatCloud throughFormat(const tes::FormatRegistry& registry, std::string_view key, const SplatCloud& cloud)
{
    return decodeWith(registry, key, writeWith(registry, key, cloud));
}

// What `key` must give back for `original`: PLY stores floats, so exactly; a lossy format within its row.
void expectDecodedBy(std::string_view key, const SplatCloud& original, const SplatCloud& decoded)
{
    EXPECT_EQ(decoded.sourceFormat, key);
    if (key == "ply")
        expectSameSplats(original, decoded);
    else
        vexa::test::expectWithinQuantisation(key, original, decoded);
}

// Checks PLY -> each lossy format -> PLY through the registry at SH degrees 0 to 3: the first PLY leg
// is exact, the lossy leg stays within its quantisation, the last PLY leg keeps the lossy values
// exactly, so the final cloud is within the lossy format's quantisation of the original.
TEST(CrossFormat, PlyThroughEachLossyFormatAndBack)
{
    tes::FormatRegistry registry;
    for (std::string_view key : kLossyFormats)
        for (int degree = 0; degree <= 3; ++degree)
        {
            SCOPED_TRACE(std::string(key) + " degree " + std::to_string(degree));
            const SplatCloud original = vexa::test::makeTestCloud(kSplats, degree, 500 + degree);
            const SplatCloud fromPly = throughFormat(registry, "ply", original);
            expectDecodedBy("ply", original, fromPly);

            const std::vector<uint8_t> middleBytes = writeWith(registry, key, fromPly);
            const SplatCloud middle = decodeWith(registry, key, middleBytes);
            expectDecodedBy(key, fromPly, middle);
            if (key == "compressed.ply")
            {
                // saved under ".ply", the compressed file reaches its reader through the header test
                const SplatCloud underPly = decodeWith(registry, "ply", middleBytes);
                EXPECT_EQ(underPly.sourceFormat, "compressed.ply");
                expectSameSplats(middle, underPly);
            }

            const SplatCloud back = throughFormat(registry, "ply", middle);
            expectDecodedBy("ply", middle, back);
            vexa::test::expectWithinQuantisation(key, original, back);
        }
}

// Checks every writer -> every reader through the registry: what format A wrote and read back, format B
// writes and reads back within B's quantisation (exactly for PLY), for each of the 36 pairs.
TEST(CrossFormat, AnyFormatToAnyFormat)
{
    tes::FormatRegistry registry;
    const SplatCloud original = vexa::test::makeTestCloud(kSplats, 3, 77);
    for (std::string_view from : kAllFormats)
    {
        SCOPED_TRACE(std::string(from));
        const SplatCloud first = throughFormat(registry, from, original);
        expectDecodedBy(from, original, first);
        for (std::string_view to : kAllFormats)
        {
            SCOPED_TRACE(std::string(from) + " -> " + std::string(to));
            expectDecodedBy(to, first, throughFormat(registry, to, first));
        }
    }
}

// Checks that the anti-aliasing flag travels through .spz and .sog only; every other format drops it.
TEST(CrossFormat, AntialiasingOnlyThroughSpzAndSog)
{
    tes::FormatRegistry registry;
    SplatCloud cloud = vexa::test::makeTestCloud(5, 1);
    cloud.antialiased = true;
    for (std::string_view key : kAllFormats)
        EXPECT_EQ(throughFormat(registry, key, cloud).antialiased, key == "spz" || key == "sog") << key;
}

// Checks that an allocation failure inside any reader or writer comes back as that format's error
// message instead of escaping as an exception, and that the same bytes read once memory is back.
TEST(CrossFormat, AllocationFailuresBecomeErrors)
{
    struct Case
    {
        std::string_view key;
        std::string writeFailure;
        std::string readFailure;
    };
    const Case cases[] = {
        {"ply", "ply write failed: std::bad_alloc", "ply read failed: std::bad_alloc"},
        {"compressed.ply", "compressed ply write failed: std::bad_alloc", "compressed ply read failed: std::bad_alloc"},
        {"splat", "splat write failed: std::bad_alloc", "splat read failed: std::bad_alloc"},
        {"ksplat", "ksplat write failed: std::bad_alloc", "ksplat read failed: std::bad_alloc"},
        {"spz", "spz write failed: std::bad_alloc", "spz read failed: std::bad_alloc"},
        {"sog", "SOG: std::bad_alloc", "SOG: std::bad_alloc"},
    };
    tes::FormatRegistry registry;
    const SplatCloud cloud = vexa::test::makeTestCloud(2000, 3, 11);
    for (const Case& test : cases)
    {
        const std::vector<uint8_t> bytes = writeWith(registry, test.key, cloud);
        ASSERT_FALSE(bytes.empty()) << test.key;
        {
            vexa::test::AllocationProbe probe;
            probe.failRequestsAbove(4096);
            tes::WriteResult failed = registry.findWriter(test.key)->write(cloud, {});
            EXPECT_EQ(failed.error.value_or("<success>"), test.writeFailure);
            EXPECT_FALSE(failed.bytes.has_value());
            tes::ReadResult read = registry.findReader(test.key)->read(bytes.data(), bytes.size(), {});
            EXPECT_EQ(read.error.value_or("<success>"), test.readFailure);
            EXPECT_FALSE(read.cloud.has_value());
        }
        EXPECT_TRUE(registry.findReader(test.key)->read(bytes.data(), bytes.size(), {}).ok()) << test.key;
    }
}

} // namespace
