#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "settings/json_fields.h"

namespace
{

using nlohmann::json;

constexpr float kInf = std::numeric_limits<float>::infinity();

json parse(const char* text)
{
    json value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << text;
    return value;
}

// Checks readJsonInt: integers of either sign apply, saturated to 32 bits; fractions, other types,
// missing keys and non-objects leave the target.
TEST(JsonFields, ReadsIntegersOnly)
{
    const struct
    {
        const char* text;
        int32_t expected;
    } cases[] = {
        {R"({"v": 3})", 3},
        {R"({"v": -3})", -3},
        {R"({"v": 2.0})", 42},
        {R"({"v": "3"})", 42},
        {R"({"v": true})", 42},
        {R"({"v": null})", 42},
        {R"({"w": 3})", 42},
        {R"([3])", 42},
        {R"({"v": 4294967299})", 2147483647},
        {R"({"v": 18446744073709551615})", 2147483647},
        {R"({"v": -9000000000})", -2147483648},
        {R"({"v": 2147483647})", 2147483647},
    };
    for (const auto& c : cases)
    {
        int32_t target = 42;
        vexa::readJsonInt(parse(c.text), "v", target);
        EXPECT_EQ(target, c.expected) << c.text;
    }
}

// Checks readJsonBool: only true and false apply.
TEST(JsonFields, ReadsBooleansOnly)
{
    const struct
    {
        const char* text;
        bool expected;
    } cases[] = {{R"({"v": false})", false}, {R"({"v": 0})", true}, {R"({"v": "false"})", true}, {R"(false)", true}};
    for (const auto& c : cases)
    {
        bool target = true;
        vexa::readJsonBool(parse(c.text), "v", target);
        EXPECT_EQ(target, c.expected) << c.text;
    }
}

// Checks readJsonFloat: every kind of number applies; numbers beyond the float range become an
// infinity of their sign (checked in double, never converted out of range).
TEST(JsonFields, ReadsNumbersIntoFloats)
{
    const struct
    {
        const char* text;
        float expected;
    } cases[] = {
        {R"({"v": 0.5})", 0.5f},
        {R"({"v": 7})", 7.0f},
        {R"({"v": -7})", -7.0f},
        {R"({"v": 0.03})", 0.03f},
        {R"({"v": 1e300})", kInf},
        {R"({"v": -1e300})", -kInf},
        {R"({"v": 3.4028234663852886e38})", std::numeric_limits<float>::max()},
        {R"({"v": 18446744073709551615})", 18446744073709551615.0f},
        {R"({"v": "0.5"})", 9.0f},
        {R"({"v": [0.5]})", 9.0f},
    };
    for (const auto& c : cases)
    {
        float target = 9.0f;
        vexa::readJsonFloat(parse(c.text), "v", target);
        EXPECT_EQ(target, c.expected) << c.text;
    }
    EXPECT_EQ(vexa::jsonNumberToFloat(std::numeric_limits<double>::infinity()), kInf);
    EXPECT_TRUE(std::isnan(vexa::jsonNumberToFloat(std::numeric_limits<double>::quiet_NaN())));
}

// Checks readJsonVec3: an array of at least three elements; each of the first three replaces its
// component only when it is a number with a finite float value.
TEST(JsonFields, ReadsVec3FiniteComponents)
{
    const struct
    {
        const char* text;
        std::array<float, 3> expected;
    } cases[] = {
        {R"({"v": [1, 2, 3]})", {1, 2, 3}}, {R"({"v": [1, 2, 3, 4]})", {1, 2, 3}},
        {R"({"v": [1, 2]})", {7, 8, 9}},    {R"({"v": [1e300, "x", 0.5]})", {7, 8, 0.5f}},
        {R"({"v": {"x": 1}})", {7, 8, 9}},
    };
    for (const auto& c : cases)
    {
        std::array<float, 3> target = {7, 8, 9};
        vexa::readJsonVec3(parse(c.text), "v", target);
        EXPECT_EQ(target, c.expected) << c.text;
        glm::vec3 vector(7, 8, 9);
        vexa::readJsonVec3(parse(c.text), "v", vector);
        EXPECT_EQ(vector, glm::vec3(c.expected[0], c.expected[1], c.expected[2])) << c.text;
    }
}

// Checks readJsonVec4: an array of at least four elements; each of the first four numbers replaces
// its component, finite or not; other elements and those past the fourth are ignored.
TEST(JsonFields, ReadsVec4Numbers)
{
    const struct
    {
        const char* text;
        std::array<float, 4> expected;
    } cases[] = {
        {R"({"v": [0.1, 0.2, 0.3, 0.4]})", {0.1f, 0.2f, 0.3f, 0.4f}},
        {R"({"v": [2, "a", 0.5, 1, 9]})", {2, 6, 0.5f, 1}},
        {R"({"v": [1e300, null, 0, 1]})", {kInf, 6, 0, 1}},
        {R"({"v": [1, 2, 3]})", {5, 6, 7, 8}},
        {R"({"v": 1})", {5, 6, 7, 8}},
    };
    for (const auto& c : cases)
    {
        std::array<float, 4> target = {5, 6, 7, 8};
        vexa::readJsonVec4(parse(c.text), "v", target);
        EXPECT_EQ(target, c.expected) << c.text;
        glm::vec4 vector(5, 6, 7, 8);
        vexa::readJsonVec4(parse(c.text), "v", vector);
        EXPECT_EQ(vector, glm::vec4(c.expected[0], c.expected[1], c.expected[2], c.expected[3])) << c.text;
    }
}

// Checks the writers: arrays in component order, each float as the number of its exact double value.
TEST(JsonFields, WritesExactFloatValues)
{
    EXPECT_EQ(vexa::vec4ToJson(std::array<float, 4>{0.03f, 0.05f, 0.08f, 1.0f}).dump(),
              "[0.029999999329447746,0.05000000074505806,0.07999999821186066,1.0]");
    EXPECT_EQ(vexa::vec3ToJson(glm::vec3(1.5f, -2.0f, 0.1f)).dump(), "[1.5,-2.0,0.10000000149011612]");
    EXPECT_EQ(vexa::vec3ToJson(std::array<float, 3>{0, 1, 2}).dump(), "[0.0,1.0,2.0]");
    EXPECT_EQ(vexa::vec4ToJson(glm::vec4(0.25f, 0.5f, 0.75f, 1.0f)).dump(), "[0.25,0.5,0.75,1.0]");

    // read back bit for bit
    std::array<float, 4> back = {};
    vexa::readJsonVec4(json{{"v", vexa::vec4ToJson(std::array<float, 4>{0.03f, 1e-7f, 3.3f, 0.1f})}}, "v", back);
    const std::array<float, 4> expected = {0.03f, 1e-7f, 3.3f, 0.1f};
    EXPECT_EQ(back, expected);
}

} // namespace
