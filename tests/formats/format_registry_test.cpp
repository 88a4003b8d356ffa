#include <gtest/gtest.h>

#include "formats/format_registry.h"

namespace
{

// Checks lookups: one leading dot is ignored, keys are case-sensitive, unknown keys give null.
TEST(FormatRegistry, KeyLookup)
{
    tes::FormatRegistry registry;
    ASSERT_NE(registry.findReader("ply"), nullptr);
    EXPECT_EQ(registry.findReader(".ply"), registry.findReader("ply"));
    EXPECT_EQ(registry.findReader("PLY"), nullptr);
    EXPECT_EQ(registry.findReader("..ply"), nullptr);
    EXPECT_EQ(registry.findReader(""), nullptr);
    EXPECT_EQ(registry.findReader("obj"), nullptr);
    ASSERT_NE(registry.findWriter("ply"), nullptr);
    EXPECT_EQ(registry.findWriter(".ply"), registry.findWriter("ply"));
    EXPECT_EQ(registry.findWriter("Ply"), nullptr);
}

// Checks that re-registering a key maps it to the newer object.
TEST(FormatRegistry, ReRegisterRemaps)
{
    struct NullReader final : tes::IVexaReader
    {
        tes::ReadResult read(const uint8_t*, size_t, const tes::ReadOptions&) const override
        {
            return tes::ReadResult::fromError("null");
        }
    };
    tes::FormatRegistry registry;
    const tes::IVexaReader* before = registry.findReader("ply");
    registry.registerReader({".ply", "xyz"}, std::make_unique<NullReader>());
    EXPECT_NE(registry.findReader("ply"), before);
    EXPECT_EQ(registry.findReader("ply"), registry.findReader("xyz"));
}

// Checks that an empty buffer under "ply" reaches the plain PLY reader and fails with its message.
TEST(FormatRegistry, EmptyPlyGoesToPlainReader)
{
    tes::FormatRegistry registry;
    tes::ReadResult result = registry.findReader("ply")->read(nullptr, 0, {});
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(*result.error, "ply read failed: empty input");
}

} // namespace
