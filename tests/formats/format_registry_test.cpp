#include <string>
#include <utility>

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

namespace
{

// Checks that "spz" and "ksplat" reach their own readers and writers (each refuses an empty input with
// its own message) and that one leading dot is ignored for them too.
TEST(FormatRegistry, SpzAndKsplatKeys)
{
    tes::FormatRegistry registry;
    const std::pair<const char*, const char*> keys[] = {{"spz", "spz read failed: empty input"},
                                                        {"ksplat", "ksplat read failed: empty input"}};
    for (const auto& [key, message] : keys)
    {
        const tes::IVexaReader* reader = registry.findReader(key);
        ASSERT_NE(reader, nullptr) << key;
        EXPECT_EQ(registry.findReader(std::string(".") + key), reader) << key;
        EXPECT_NE(reader, registry.findReader("ply")) << key;
        EXPECT_EQ(reader->read(nullptr, 0, {}).error.value_or(""), message) << key;
        const tes::IVexaWriter* writer = registry.findWriter(key);
        ASSERT_NE(writer, nullptr) << key;
        EXPECT_NE(writer, registry.findWriter("ply")) << key;
    }
    EXPECT_NE(registry.findReader("spz"), registry.findReader("ksplat"));
    EXPECT_EQ(registry.findWriter("ksplat")->write(tes::SplatCloud(), {}).error.value_or(""),
              "ksplat write failed: no points to write");
    EXPECT_EQ(registry.findWriter("spz")->write(tes::SplatCloud(), {}).error.value_or(""), "spz write failed");
}

} // namespace
