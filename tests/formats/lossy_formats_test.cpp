#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format_registry.h"
#include "formats/ply_compressed_reader.h"
#include "formats/ply_compressed_writer.h"
#include "formats/ply_header.h"
#include "tests/formats/allocation_probe.h"
#include "tests/formats/format_test_io.h"
#include "tests/support/test_clouds.h"

namespace
{

using tes::SplatCloud;

using vexa::test::errorOf;
using vexa::test::readWith;
using vexa::test::writeWith;

// Checks that a compressed PLY file read through "ply" decodes exactly as through its own reader.
TEST(LossyFormats, CompressedPlyRoutedThroughPlyKey)
{
    tes::FormatRegistry registry;
    const SplatCloud cloud = vexa::test::makeTestCloud(300, 1, 3);
    const std::vector<uint8_t> bytes = writeWith(registry, "compressed.ply", cloud);
    ASSERT_TRUE(tes::isCompressedPlyHeader(bytes.data(), bytes.size()));

    tes::ReadResult routed = readWith(registry, ".ply", bytes);
    tes::ReadResult direct = tes::PlyCompressedReader().read(bytes.data(), bytes.size(), {});
    ASSERT_TRUE(routed.ok()) << errorOf(routed);
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(routed.cloud->sourceFormat, "compressed.ply");
    EXPECT_EQ(routed.cloud->positions, direct.cloud->positions);
    EXPECT_EQ(routed.cloud->rotations, direct.cloud->rotations);
    EXPECT_EQ(routed.cloud->sh, direct.cloud->sh);

    // a plain PLY file under the same key still reaches the PLY reader
    tes::ReadResult plain = readWith(registry, "ply", writeWith(registry, "ply", cloud));
    ASSERT_TRUE(plain.ok()) << errorOf(plain);
    EXPECT_EQ(plain.cloud->sourceFormat, "ply");
    EXPECT_EQ(plain.cloud->positions, cloud.positions);

    // the compressed reader's own failures come back unchanged through "ply"
    std::vector<uint8_t> shortBody(bytes.begin(), bytes.end() - 1);
    EXPECT_EQ(errorOf(readWith(registry, "ply", shortBody)), "compressed ply read failed: insufficient data for SH");
}

// Checks that a compressed-looking header with too few chunks is left to the plain PLY reader.
TEST(LossyFormats, UnrecognisedCompressedHeaderFallsToPlyReader)
{
    tes::FormatRegistry registry;
    std::vector<uint8_t> bytes = writeWith(registry, "compressed.ply", vexa::test::makeTestCloud(257, 0));
    std::string text(bytes.begin(), bytes.end());
    text.replace(text.find("element chunk 2"), 15, "element chunk 1");
    const std::vector<uint8_t> edited(text.begin(), text.end());
    ASSERT_FALSE(tes::isCompressedPlyHeader(edited.data(), edited.size()));
    EXPECT_EQ(errorOf(readWith(registry, "ply", edited)), "ply read failed: missing vertex count");
}

// Checks the writers and readers behind the new keys: compressed.ply is the compressed writer, not the PLY one.
TEST(LossyFormats, RegistryKeys)
{
    tes::FormatRegistry registry;
    const SplatCloud cloud = vexa::test::makeTestCloud(20, 2, 6);
    const tes::WriteResult direct = tes::PlyCompressedWriter().write(cloud, {});
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(writeWith(registry, "compressed.ply", cloud), *direct.bytes);
    EXPECT_EQ(writeWith(registry, ".compressed.ply", cloud), *direct.bytes);
    EXPECT_NE(writeWith(registry, "ply", cloud), *direct.bytes);
    EXPECT_EQ(registry.findWriter("splat"), registry.findWriter(".splat"));
    EXPECT_EQ(registry.findReader("Splat"), nullptr);
    EXPECT_EQ(registry.findReader("compressed"), nullptr);

    // the compressed.ply key does not fall back to the plain reader
    EXPECT_EQ(errorOf(readWith(registry, "compressed.ply", writeWith(registry, "ply", cloud))),
              "compressed ply read failed: element order is \"vertex\", expect \"chunk vertex\" or "
              "\"chunk vertex sh\"");
    EXPECT_EQ(errorOf(readWith(registry, "splat", std::vector<uint8_t>(33))),
              "splat read failed: file size is not a multiple of 32 bytes");
}

// Checks that running out of memory while the "ply" key tests a huge header for the compressed layout
// comes back as the PLY reader's error instead of escaping from the reader.
TEST(LossyFormats, LayoutTestAllocationFailureBecomesPlyError)
{
    // 400 properties: the layout test's property list outgrows the probe's limit
    std::string text = "ply\nformat binary_little_endian 1.0\nelement vertex 1\n";
    for (int i = 0; i < 400; ++i)
        text += "property float p" + std::to_string(i) + "\n";
    text += "end_header\n";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(bytes.size() + 400 * sizeof(float));
    tes::FormatRegistry registry;
    ASSERT_EQ(errorOf(readWith(registry, "ply", bytes)), "missing position fields");
    {
        vexa::test::AllocationProbe probe;
        probe.failRequestsAbove(4096);
        EXPECT_THROW(static_cast<void>(tes::isCompressedPlyHeader(bytes.data(), bytes.size())), std::bad_alloc);
        tes::ReadResult routed = readWith(registry, "ply", bytes);
        EXPECT_EQ(errorOf(routed), "ply read failed: std::bad_alloc");
        EXPECT_FALSE(routed.cloud.has_value());
    }
}

} // namespace
