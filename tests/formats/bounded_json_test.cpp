#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/bounded_json.h"
#include "tests/formats/allocation_probe.h"

namespace
{

// Checks the nesting count: strings and their escapes are skipped, closing brackets never count below
// zero, and the count stops as soon as it passes the bound.
TEST(BoundedJson, CountsNesting)
{
    const struct
    {
        std::string text;
        int depth;
    } cases[] = {
        {"", 0},
        {"5", 0},
        {"[]", 1},
        {"[[], {\"a\": [1]}]", 3},
        {"\"[[[\"", 0},
        {"[\"\\\"[[\"]", 1},     // an escaped quote does not end the string
        {"[\"\\\\\", [[]]]", 3}, // an escaped backslash does not escape the quote after it
        {"]]]{{", 2},
        {std::string(1000, '['), 129}, // stops just past the bound of 128
    };
    for (const auto& test : cases)
        EXPECT_EQ(tes::jsonNestingDepth(test.text, 128), test.depth) << test.text.substr(0, 20);
}

// Checks the bounds: 128 levels parse and 129 do not, a text over the byte bound is refused unread,
// and otherwise the parse is as strict as ever.
TEST(BoundedJson, ParsesWithinBounds)
{
    const tes::JsonBounds bounds{1000, 128};
    const struct
    {
        std::string text;
        std::string problem;
    } cases[] = {
        {std::string(128, '[') + std::string(128, ']'), ""},
        {std::string(129, '[') + std::string(129, ']'), "its arrays and objects nest more than 128 levels deep"},
        {"[" + std::string(999, ' ') + "]", "it holds 1001 bytes, more than 1000"},
        {"{\"a\": [1, 2.5, \"x\"]}", ""},
        {"{\"a\": 1} 2", "it is not valid JSON"},
        {"// no\n{}", "it is not valid JSON"},
        {"", "it is not valid JSON"},
    };
    for (const auto& test : cases)
    {
        const tes::BoundedJson parsed = tes::parseBoundedJson(test.text, bounds);
        EXPECT_EQ(parsed.problem, test.problem) << test.text.substr(0, 20);
        EXPECT_EQ(parsed.ok(), test.problem.empty());
        if (parsed.ok())
        {
            EXPECT_EQ(parsed.value, nlohmann::json::parse(test.text));
        }
        else
        {
            EXPECT_TRUE(parsed.value.is_null());
        }
    }
}

// Checks that refusing 16 MiB of '[' allocates nothing: it is judged before a value is built.
TEST(BoundedJson, RefusesDeepTextsBeforeBuildingThem)
{
    const std::string deep(size_t(16) << 20, '[');
    vexa::test::AllocationProbe probe;
    const tes::BoundedJson parsed = tes::parseBoundedJson(deep, {size_t(16) << 20, 128});
    EXPECT_FALSE(parsed.ok());
    EXPECT_LT(probe.totalBytes(), size_t(4096));
}

} // namespace
