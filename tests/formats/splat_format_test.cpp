/*
 * Tests the reader and writer of the .splat format, a headerless run of 32-byte records. Reader
 * tests build records by hand and compare the decoded cloud; writer tests build clouds by hand and
 * look at the raw bytes, so an error shared by both directions cannot cancel out. Other tests
 * cover refused sizes, cut files, refused clouds and the validate option. Failures come back
 * inside the results, and errorOf turns a result into text, with "<success>" standing for no
 * error.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/byte_io.h"
#include "formats/splat_reader.h"
#include "formats/splat_writer.h"
#include "tests/formats/allocation_probe.h"
#include "tests/formats/format_test_io.h"
#include "tests/support/test_clouds.h"

namespace
{

using tes::SplatCloud;
using vexa::test::errorOf;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

tes::ReadResult readBytes(const std::vector<uint8_t>& bytes, bool validate = false)
{
    return vexa::test::readAll(tes::SplatReader(), bytes, validate);
}

// Returns the bytes alone, so it suits clouds that are expected to be written. Tests of refusals
// call the writer directly and compare the message.
std::vector<uint8_t> writeOrDie(const SplatCloud& cloud)
{
    return vexa::test::writeOrFail(tes::SplatWriter(), cloud);
}

// One 32-byte record from its fields.
std::vector<uint8_t> record(const float (&position)[3], const float (&scale)[3], const uint8_t (&bytes)[8])
{
    // The layout is position at offset 0, scale at 12, colour at 24, opacity at 27 and rotation at
    // 28, which makes 12 + 12 + 8 = 32 bytes. The array references fix the field lengths: a longer
    // braced list does not compile, a shorter one is filled with zeros.
    std::vector<uint8_t> out;
    for (float v : position)
        tes::appendLittleEndian(out, v);
    for (float v : scale)
        tes::appendLittleEndian(out, v);
    out.insert(out.end(), bytes, bytes + 8);
    return out;
}

// A one-splat cloud with the given values, degree 0.
SplatCloud oneSplat(std::vector<float> position, std::vector<float> logScale, std::vector<float> rotation, float alpha,
                    std::vector<float> color)
{
    // The vectors are taken as given, without a length check: the caller supplies 3 positions, 3
    // log scales, 4 rotation values and 3 colours. The sh array stays empty.
    SplatCloud cloud;
    cloud.numPoints = 1;
    cloud.positions = std::move(position);
    cloud.scales = std::move(logScale);
    cloud.rotations = std::move(rotation);
    cloud.alphas = {alpha};
    cloud.colors = std::move(color);
    return cloud;
}

// ---- Reader ----

// Checks that zero records decode to the floor values: log scale -10, colour -0.5 / kShC0, alpha -10.
TEST(Splat, ReadsZeroRecords)
{
    tes::ReadResult result = readBytes(std::vector<uint8_t>(64, 0));
    ASSERT_TRUE(result.ok()) << errorOf(result);
    const SplatCloud& cloud = *result.cloud;
    EXPECT_EQ(cloud.numPoints, 2);
    EXPECT_EQ(cloud.shDegree, 0);
    EXPECT_EQ(cloud.sourceFormat, "splat");
    EXPECT_TRUE(cloud.sh.empty());
    EXPECT_EQ(cloud.positions, std::vector<float>(6, 0.0f));
    EXPECT_EQ(cloud.scales, std::vector<float>(6, -10.0f));
    EXPECT_EQ(cloud.alphas, std::vector<float>(2, -10.0f));
    for (float c : cloud.colors)
        EXPECT_NEAR(c, -1.7724538f, 1e-6f);
    // A rotation byte b stands for (b - 128) / 128, so four zero bytes give (-1, -1, -1, -1). Its
    // length is 2, and normalising leaves -0.5 in each place.
    EXPECT_EQ(cloud.rotations, std::vector<float>(8, -0.5f));
    EXPECT_EQ(tes::validateSplatCloud(cloud, true), "");
}

// Checks the decoding of each field of one record, including the byte ends and a non-positive scale.
TEST(Splat, DecodesRecordFields)
{
    // The rotation bytes 255, 128, 1, 128 lie +127, 0, -127 and 0 from the centre. After
    // normalising, the two equal magnitudes become sqrt(0.5), which is why byte 1 and not 0 is
    // paired with 255.
    std::vector<uint8_t> bytes =
        record({1.5f, -2.0f, 3e5f}, {1.0f, 2.7182817f, -1.0f}, {255, 0, 128, 255, 255, 128, 1, 128});
    const std::vector<uint8_t> second = record({0, 0, 0}, {0.5f, 0, 0}, {10, 20, 30, 128, 128, 128, 128, 128});
    bytes.insert(bytes.end(), second.begin(), second.end());

    tes::ReadResult result = readBytes(bytes);
    ASSERT_TRUE(result.ok()) << errorOf(result);
    const SplatCloud& cloud = *result.cloud;
    EXPECT_EQ(cloud.positions[0], 1.5f);
    EXPECT_EQ(cloud.positions[1], -2.0f);
    EXPECT_EQ(cloud.positions[2], 3e5f);
    EXPECT_EQ(cloud.scales[0], 0.0f);
    EXPECT_NEAR(cloud.scales[1], 1.0f, 1e-6f);
    // The stored scale is -1, which has no logarithm, so it takes the same floor as a zero scale.
    EXPECT_EQ(cloud.scales[2], -10.0f);
    EXPECT_NEAR(cloud.colors[0], 0.5 / 0.2820948, 1e-5);
    EXPECT_NEAR(cloud.colors[1], -0.5 / 0.2820948, 1e-5);
    // Byte 128 is not the exact middle of 0..255: 128 / 255 - 0.5 is about 0.002, so the colour
    // comes out near 0.007 rather than 0.
    EXPECT_NEAR(cloud.colors[2], (128.0 / 255.0 - 0.5) / 0.2820948, 1e-5);
    EXPECT_EQ(cloud.alphas[0], 10.0f);
    const float r = float(std::sqrt(0.5));
    EXPECT_NEAR(cloud.rotations[0], r, 1e-6f);
    EXPECT_EQ(cloud.rotations[1], 0.0f);
    EXPECT_NEAR(cloud.rotations[2], -r, 1e-6f);
    EXPECT_EQ(cloud.rotations[3], 0.0f);

    EXPECT_NEAR(cloud.scales[3], std::log(0.5), 1e-6);
    EXPECT_NEAR(cloud.colors[3], (10.0 / 255.0 - 0.5) / 0.2820948, 1e-5);
    EXPECT_NEAR(cloud.alphas[1], std::log(128.0 / 127.0), 1e-6); // -ln(255 / 128 - 1)
    // Four bytes of 128 decode to a quaternion of length zero, which cannot be normalised. The
    // reader gives the identity rotation instead, with the real part first.
    EXPECT_EQ(std::vector<float>(cloud.rotations.begin() + 4, cloud.rotations.end()), (std::vector<float>{1, 0, 0, 0}));
}

// Checks that opacity bytes decode to logits bounded by +-10 and that the bound is reached only at the ends.
TEST(Splat, OpacityBytes)
{
    // One record is built for each opacity byte in rising order, so the splat index is also the
    // byte value.
    std::vector<uint8_t> bytes;
    for (int a = 0; a < 256; ++a)
    {
        const std::vector<uint8_t> one = record({0, 0, 0}, {1, 1, 1}, {0, 0, 0, uint8_t(a), 128, 128, 128, 128});
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    tes::ReadResult result = readBytes(bytes);
    ASSERT_TRUE(result.ok()) << errorOf(result);
    // The ends are left out because the formula is infinite there: a = 0 divides by zero and a =
    // 255 takes the logarithm of 0. The inner values reach only ln(254), about 5.54, at a = 254,
    // well inside the bound of 10.
    for (int a = 1; a < 255; ++a)
    {
        const double expected = -std::log(255.0 / a - 1.0);
        EXPECT_NEAR(result.cloud->alphas[size_t(a)], expected, 1e-5 * (1 + std::abs(expected))) << a;
    }
    EXPECT_EQ(result.cloud->alphas[0], -10.0f);
    EXPECT_EQ(result.cloud->alphas[255], 10.0f);
}

// Checks the sizes the reader refuses and that a record count beyond numPoints is refused before any read.
TEST(Splat, RejectsBadSizes)
{
    const struct
    {
        size_t size;
        const char* expected;
    } cases[] = {
        {0, "splat read failed: empty input"},
        {1, "splat read failed: file size is not a multiple of 32 bytes"},
        {31, "splat read failed: file size is not a multiple of 32 bytes"},
        {33, "splat read failed: file size is not a multiple of 32 bytes"},
        {32, "<success>"},
        {96, "<success>"},
    };
    for (const auto& test : cases)
    {
        const std::vector<uint8_t> bytes(test.size, 7);
        EXPECT_EQ(errorOf(readBytes(bytes)), test.expected) << test.size;
    }
    // A null pointer is reported as empty input even when the size given is a valid multiple of
    // 32.
    EXPECT_EQ(errorOf(tes::SplatReader().read(nullptr, 64, {})), "splat read failed: empty input");

    // the count is checked before the bytes are touched, so the claimed size need not be backed
    const std::vector<uint8_t> small(32, 0);
    vexa::test::AllocationProbe probe;
    probe.failRequestsAbove(1 << 20);
    // 32 << 31 bytes are 2^31 records, one more than the largest 32-bit int. The cast to size_t
    // comes before the shift because the product, 64 GiB, does not fit in an int.
    EXPECT_EQ(errorOf(tes::SplatReader().read(small.data(), size_t(32) << 31, {})),
              "splat read failed: 2147483648 records exceed the limit of 2147483647");
}

// Checks every prefix: only whole records are read, as the leading splats of the full file.
TEST(Splat, TruncationSweep)
{
    const std::vector<uint8_t> file = writeOrDie(vexa::test::makeTestCloud(5, 0, 31));
    tes::ReadResult full = readBytes(file);
    ASSERT_TRUE(full.ok());
    // Five splats make 160 bytes, so n runs from 0 to 159 and the whole-record prefixes are 32,
    // 64, 96 and 128 bytes long.
    for (size_t n = 0; n < file.size(); ++n)
    {
        const std::vector<uint8_t> prefix(file.begin(), file.begin() + n); // its own allocation
        tes::ReadResult result = readBytes(prefix);
        if (n == 0)
            EXPECT_EQ(errorOf(result), "splat read failed: empty input");
        else if (n % 32 != 0)
            EXPECT_EQ(errorOf(result), "splat read failed: file size is not a multiple of 32 bytes") << n;
        else
        {
            ASSERT_TRUE(result.ok()) << n;
            EXPECT_EQ(result.cloud->numPoints, int(n / 32));
            // n / 32 * 3 is evaluated from the left, so the division gives whole records first: n
            // = 64 gives 2 records and 6 floats. Reordering the factors would stay correct only
            // because n is a multiple of 32 here.
            EXPECT_EQ(result.cloud->positions,
                      std::vector<float>(full.cloud->positions.begin(), full.cloud->positions.begin() + n / 32 * 3));
            EXPECT_EQ(result.cloud->rotations,
                      std::vector<float>(full.cloud->rotations.begin(), full.cloud->rotations.begin() + n / 32 * 4));
        }
    }
}

// Checks that the validate option reports a non-finite value without a prefix.
TEST(Splat, ReaderValidationOption)
{
    // The other fields are harmless, so the NaN in the position is the one thing validation can
    // object to.
    const std::vector<uint8_t> bytes = record({kNaN, 0, 0}, {1, 1, 1}, {0, 0, 0, 0, 128, 128, 128, 128});
    EXPECT_TRUE(readBytes(bytes).ok());
    EXPECT_EQ(errorOf(readBytes(bytes, true)), "positions contains non-finite value");
}

// ---- Writer ----

struct RecordCase
{
    const char* name;
    SplatCloud cloud;
    uint8_t bytes[8]; // colour, opacity, rotation
};

// Checks the byte fields the writer produces, including clamping, truncation and non-finite inputs.
TEST(Splat, WriterByteFields)
{
    // Colour and opacity are scaled by 255, clamped and truncated, so a colour or logit of 0 gives
    // 127.5 and is stored as 127. Rotation is normalised and rounded: -0.6 * 128 + 128 = 51.2
    // becomes 51, while a component of 1 gives 256 and is clamped to 255. NaN in colour or opacity
    // is stored as 0. A zero or non-finite quaternion becomes the identity, 255, 128, 128, 128,
    // but -1e30 must still normalise to -1 although its square overflows a float.
    const RecordCase cases[] = {
        // rotation: -0.8 * 128 + 128 = 25.6 and 0.6 * 128 + 128 = 204.8 round up
        {"plain",
         oneSplat({0, 0, 0}, {0, 0, 0}, {-0.8f, 0.6f, 0, 0}, 0.0f, {10, -10, 0}),
         {255, 0, 127, 127, 26, 205, 128, 128}},
        {"rounding down",
         oneSplat({0, 0, 0}, {0, 0, 0}, {-0.6f, 0.8f, 0, 0}, 0.0f, {0, 0, 0}),
         {127, 127, 127, 127, 51, 230, 128, 128}},
        {"long quaternion",
         oneSplat({0, 0, 0}, {0, 0, 0}, {2, 0, 0, 0}, 100.0f, {1, -1, 0.5f}),
         // (1 * kShC0 + 0.5) * 255 = 199.4, (-kShC0 + 0.5) * 255 = 55.6, (0.5 * kShC0 + 0.5) * 255 = 163.5
         {199, 55, 163, 255, 255, 128, 128, 128}},
        {"zero quaternion",
         oneSplat({0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}, -100.0f, {0, 0, 0}),
         {127, 127, 127, 0, 255, 128, 128, 128}},
        {"non-finite colour and opacity",
         oneSplat({0, 0, 0}, {0, 0, 0}, {0, -1e30f, 0, 0}, kNaN, {kNaN, kInf, -kInf}),
         {0, 255, 0, 0, 128, 0, 128, 128}},
        {"infinite opacity",
         oneSplat({0, 0, 0}, {0, 0, 0}, {kNaN, 0, 0, 0}, kInf, {1e30f, -1e30f, 0}),
         {255, 0, 127, 255, 255, 128, 128, 128}},
        {"negative infinite opacity",
         oneSplat({0, 0, 0}, {0, 0, 0}, {0, kInf, 0, 0}, -kInf, {0, 0, 0}),
         {127, 127, 127, 0, 255, 128, 128, 128}},
    };
    for (const RecordCase& test : cases)
    {
        const std::vector<uint8_t> bytes = writeOrDie(test.cloud);
        ASSERT_EQ(bytes.size(), 32u) << test.name;
        // The first 24 bytes are the position and scale floats, which WriterFloatFields checks.
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.end()),
                  std::vector<uint8_t>(test.bytes, test.bytes + 8))
            << test.name;
    }
}

// Checks that positions are copied and scales stored as e^(log scale), non-finite values included.
TEST(Splat, WriterFloatFields)
{
    // 0.6931472 is ln 2, so the first scale is stored as about 2. The infinite log scales follow
    // the exponential: +infinity stays infinite and -infinity becomes 0.
    const SplatCloud cloud = oneSplat({1.5f, kNaN, -3e5f}, {0.6931472f, kInf, -kInf}, {1, 0, 0, 0}, 0, {0, 0, 0});
    const std::vector<uint8_t> bytes = writeOrDie(cloud);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(tes::loadLittleEndian<float>(bytes.data()), 1.5f);
    // NaN compares unequal to itself, so an equality check would fail even on a correct copy.
    EXPECT_TRUE(std::isnan(tes::loadLittleEndian<float>(bytes.data() + 4)));
    EXPECT_EQ(tes::loadLittleEndian<float>(bytes.data() + 8), -3e5f);
    EXPECT_EQ(tes::loadLittleEndian<float>(bytes.data() + 12), std::exp(0.6931472f));
    EXPECT_EQ(tes::loadLittleEndian<float>(bytes.data() + 16), kInf);
    EXPECT_EQ(tes::loadLittleEndian<float>(bytes.data() + 20), 0.0f);
}

// Checks that higher SH is dropped, the splat order kept, and a wrong sh size does not matter.
TEST(Splat, WriterDropsShAndKeepsOrder)
{
    SplatCloud cloud = vexa::test::makeTestCloud(7, 3, 8);
    const std::vector<uint8_t> bytes = writeOrDie(cloud);
    ASSERT_EQ(bytes.size(), 7u * 32u);
    // The x coordinate opens each record, so comparing it at every 32nd byte is enough to show
    // that splats were not reordered.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(tes::loadLittleEndian<float>(bytes.data() + i * 32), cloud.positions[i * 3]) << i;
    tes::ReadResult back = readBytes(bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.cloud->shDegree, 0);
    EXPECT_TRUE(back.cloud->sh.empty());

    // Seven splats of degree 3 need 7 * 45 = 315 sh floats. With 3 left and the degree unchanged
    // the cloud is inconsistent, yet the output must stay byte for byte the same.
    cloud.sh.resize(3);
    EXPECT_EQ(writeOrDie(cloud), bytes);
}

// One cloud handed to the writer and the text expected back. Rows expecting "<success>" are
// counterparts that must be accepted, showing that a refusal depends on the validate option.
struct WriterRefusal
{
    const char* name;
    SplatCloud cloud;
    bool validate;
    const char* expected;
};

// Takes the cloud by value and returns the changed copy, so the shared base cloud stays intact for
// the following rows.
SplatCloud with(SplatCloud cloud, void (*change)(SplatCloud&))
{
    change(cloud);
    return cloud;
}

// Checks the clouds the writer refuses, with their messages.
TEST(Splat, WriterRefusesBadClouds)
{
    const SplatCloud base = vexa::test::makeTestCloud(3, 0, 2);
    // The base has 9 positions, 9 scales, 12 rotation values, 3 alphas and 9 colors. With
    // validation on, the validator's own message comes back without the "splat write failed"
    // prefix: cutting colors to 2 gives "inconsistent data sizes" without it and "got 2, expect 9"
    // with it. A count of -1 is reported as inconsistent, not as a cloud without points.
    const WriterRefusal cases[] = {
        {"empty", SplatCloud(), false, "splat write failed: no points to write"},
        {"8 rotation floats", with(base, [](SplatCloud& c) { c.rotations.resize(8); }), false,
         "splat write failed: inconsistent data sizes"},
        {"short positions", with(base, [](SplatCloud& c) { c.positions.resize(8); }), false,
         "splat write failed: inconsistent data sizes"},
        {"long scales", with(base, [](SplatCloud& c) { c.scales.resize(10); }), false,
         "splat write failed: inconsistent data sizes"},
        {"short alphas", with(base, [](SplatCloud& c) { c.alphas.resize(2); }), false,
         "splat write failed: inconsistent data sizes"},
        {"short colors", with(base, [](SplatCloud& c) { c.colors.resize(2); }), false,
         "splat write failed: inconsistent data sizes"},
        {"negative count", with(SplatCloud(), [](SplatCloud& c) { c.numPoints = -1; }), false,
         "splat write failed: inconsistent data sizes"},
        {"NaN validated", with(base, [](SplatCloud& c) { c.alphas[1] = kNaN; }), true,
         "alphas contains non-finite value"},
        {"NaN not validated", with(base, [](SplatCloud& c) { c.alphas[1] = kNaN; }), false, "<success>"},
        {"mismatch validated", with(base, [](SplatCloud& c) { c.colors.resize(2); }), true,
         "colors size mismatch, got 2, expect 9"},
    };
    for (const WriterRefusal& test : cases)
    {
        tes::WriteOptions options;
        options.validate = test.validate;
        EXPECT_EQ(errorOf(tes::SplatWriter().write(test.cloud, options)), test.expected) << test.name;
    }
}

} // namespace
