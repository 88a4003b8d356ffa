/*
 * Produces .ksplat byte arrays in two ways, by running the writer on a test cloud and by laying
 * out headers, bucket tables and records by hand, then compares the bytes or the decoded cloud
 * with values worked out here. The writer's output is mode 0, so the bucketed modes 1 and 2 and
 * most malformed input come from buildKsplat, which serialises a FileLayout as given without
 * cross-checking its counts. The mode-1 fixture is the valid base that the hostile, truncation and
 * validation tests damage, either by editing the layout before it is serialised or by patching
 * finished bytes.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/byte_io.h"
#include "formats/half_float.h"
#include "formats/ksplat_layout.h"
#include "formats/ksplat_reader.h"
#include "formats/ksplat_writer.h"
#include "tests/formats/allocation_probe.h"
#include "tests/formats/format_test_io.h"
#include "tests/formats/quantisation_tolerance.h"
#include "tests/support/test_clouds.h"

namespace
{

using tes::SplatCloud;
using vexa::test::errorOf;

std::vector<uint8_t> writeKsplatOrDie(const SplatCloud& cloud)
{
    return vexa::test::writeOrFail(tes::KsplatWriter(), cloud);
}

// Returns the result without asserting success, so tests that expect a refusal can use it as well;
// a caller must check ok() before it dereferences the cloud.
tes::ReadResult readKsplat(const std::vector<uint8_t>& bytes)
{
    return vexa::test::readAll(tes::KsplatReader(), bytes);
}

// Half bit pattern of a small positive integer (exact: at most 11 significant bits).
uint16_t halfOfInteger(int n)
{
    // The loop finds the index of the highest set bit, which becomes the exponent; the bits below
    // it, shifted up to 10 places, become the mantissa. For n = 5 the exponent is 2 and the
    // mantissa (5 << 8) & 0x3FF = 256, giving (17 << 10) | 256 = 0x4500. n must lie in 1..2047:
    // zero has no leading bit, and a larger value would make the shift negative.
    int exponent = 0;
    while ((n >> (exponent + 1)) != 0)
        ++exponent;
    const int mantissa = (n << (10 - exponent)) & 0x3FF;
    return uint16_t(((exponent + 15) << 10) | mantissa);
}

// These are IEEE half bit patterns: one sign bit, five exponent bits with a bias of 15, ten
// mantissa bits. 0x3C00 has exponent 15 and an empty mantissa, hence 1.0; the NaN has all exponent
// bits set and a non-zero mantissa.
constexpr uint16_t kHalfOne = 0x3C00;
constexpr uint16_t kHalfTwo = 0x4000;
constexpr uint16_t kHalfHalf = 0x3800;
constexpr uint16_t kHalfMinusOne = 0xBC00;
constexpr uint16_t kHalfNaN = 0x7E00;

// One section of a hand-built file: header fields, bucket table and raw record bytes.
struct SectionLayout
{
    uint32_t splatCount = 0;
    // Number of records the section reserves space for, which may exceed splatCount; the next
    // section's data starts after the whole capacity, not after the last used record.
    uint32_t capacity = 0;
    uint32_t bucketSize = 0;
    uint32_t bucketCount = 0;
    float blockSize = 1.0f;
    // Distance between two centres in the bucket table. The default of 12 is just the three
    // floats; a larger value leaves filler after each centre.
    uint16_t bucketBytes = 12;
    // Raw position value that lies on the bucket centre. A stored 0 makes the reader use 32767 in
    // mode 2, as ReadsMode2ByteSh expects.
    uint32_t scaleRange = 0;
    // Full buckets come first in the centre table and hold bucketSize splats each; the partial
    // ones follow and take their counts from partialLengths.
    uint32_t fullBuckets = 0;
    uint32_t partialBuckets = 0;
    uint16_t shDegree = 0;
    // One entry per partial bucket in a consistent file. The builder writes whatever is here, so a
    // test can make it disagree with partialBuckets or splatCount.
    std::vector<uint32_t> partialLengths;
    std::vector<std::array<float, 3>> centres;
    std::vector<uint8_t> records; // capacity x record size
};

// Main header fields plus the sections. The defaults describe version 0.1 in mode 0, so a test
// sets only what it needs.
struct FileLayout
{
    uint8_t major = 0;
    uint8_t minor = 1;
    uint16_t mode = 0;
    uint32_t splatCount = 0;
    float shLower = -1.5f;
    float shUpper = 1.5f;
    std::vector<SectionLayout> sections;
};

// Writes the main header, then all section headers side by side, then for each section its partial
// bucket lengths, bucket centres and records. Counts are copied from the layout and never derived
// from the vectors, apart from the section count, which is what lets the hostile tests build files
// that contradict themselves.
std::vector<uint8_t> buildKsplat(const FileLayout& layout)
{
    using namespace tes::ksplat;
    std::vector<uint8_t> bytes(kMainHeaderBytes + layout.sections.size() * kSectionHeaderBytes, 0);
    bytes[kMajorVersionOffset] = layout.major;
    bytes[kMinorVersionOffset] = layout.minor;
    tes::storeLittleEndian<uint32_t>(&bytes[kSectionCountOffset], uint32_t(layout.sections.size()));
    tes::storeLittleEndian<uint32_t>(&bytes[kSplatCountOffset], layout.splatCount);
    tes::storeLittleEndian<uint16_t>(&bytes[kCompressionModeOffset], layout.mode);
    tes::storeLittleEndian<float>(&bytes[kShRangeLowerOffset], layout.shLower);
    tes::storeLittleEndian<float>(&bytes[kShRangeUpperOffset], layout.shUpper);
    for (size_t k = 0; k < layout.sections.size(); ++k)
    {
        const SectionLayout& s = layout.sections[k];
        // This pointer stays valid because the vector already has room for every header and does
        // not grow within this loop.
        uint8_t* h = &bytes[kMainHeaderBytes + k * kSectionHeaderBytes];
        tes::storeLittleEndian<uint32_t>(h + kSectionSplatCountOffset, s.splatCount);
        tes::storeLittleEndian<uint32_t>(h + kSectionCapacityOffset, s.capacity);
        tes::storeLittleEndian<uint32_t>(h + kBucketSizeOffset, s.bucketSize);
        tes::storeLittleEndian<uint32_t>(h + kBucketCountOffset, s.bucketCount);
        tes::storeLittleEndian<float>(h + kBucketBlockSizeOffset, s.blockSize);
        tes::storeLittleEndian<uint16_t>(h + kBucketStorageBytesOffset, s.bucketBytes);
        tes::storeLittleEndian<uint32_t>(h + kCompressionScaleRangeOffset, s.scaleRange);
        tes::storeLittleEndian<uint32_t>(h + kFullBucketCountOffset, s.fullBuckets);
        tes::storeLittleEndian<uint32_t>(h + kPartialBucketCountOffset, s.partialBuckets);
        tes::storeLittleEndian<uint16_t>(h + kSectionShDegreeOffset, s.shDegree);
    }
    for (const SectionLayout& s : layout.sections)
    {
        for (uint32_t length : s.partialLengths)
            tes::appendLittleEndian(bytes, length);
        for (const std::array<float, 3>& centre : s.centres)
        {
            // Kept as an index rather than a pointer because the resize may move the buffer.
            // bucketBytes must be at least 12 wherever centres are given, or the three floats
            // would be stored past the end.
            const size_t at = bytes.size();
            bytes.resize(at + s.bucketBytes, 0xEE); // the bytes after the centre are not read
            for (size_t a = 0; a < 3; ++a)
                tes::storeLittleEndian<float>(&bytes[at + a * 4], centre[a]);
        }
        bytes.insert(bytes.end(), s.records.begin(), s.records.end());
    }
    return bytes;
}

// A bucketed (mode 1 or 2) record of degree 1.
struct CompressedSplat
{
    uint16_t position[3];
    uint16_t scale[3];    // halfs
    uint16_t rotation[4]; // halfs, w x y z
    uint8_t rgba[4];
    uint16_t sh[9]; // channel-major; halfs in mode 1, the low byte in mode 2
};

// Appends one zero-filled record and fills it at fixed offsets: position at 0, scale at 6,
// rotation at 12, colour and opacity at 20, SH from 24. The degree is fixed at 1 to match the nine
// SH values. In mode 1 that is 24 + 18 = 42 bytes, padded to 44; in mode 2 it is 24 + 9 = 33,
// padded to 36. The padding stays zero.
void appendCompressedRecord(std::vector<uint8_t>& records, int mode, const CompressedSplat& splat)
{
    const size_t recordBytes = tes::ksplat::recordLayout(mode, 1).recordBytes;
    const size_t at = records.size();
    records.resize(at + recordBytes, 0);
    uint8_t* r = &records[at];
    for (size_t a = 0; a < 3; ++a)
    {
        tes::storeLittleEndian(r + a * 2, splat.position[a]);
        tes::storeLittleEndian(r + 6 + a * 2, splat.scale[a]);
    }
    for (size_t a = 0; a < 4; ++a)
    {
        tes::storeLittleEndian(r + 12 + a * 2, splat.rotation[a]);
        r[20 + a] = splat.rgba[a];
    }
    for (size_t v = 0; v < 9; ++v)
    {
        // Mode 1 stores each SH value as two bytes and mode 2 as one, so both the stride and the
        // record size depend on the mode.
        if (mode == 1)
            tes::storeLittleEndian(r + 24 + v * 2, splat.sh[v]);
        else
            r[24 + v] = uint8_t(splat.sh[v]);
    }
}

// Maps a byte to 0..1, centres it on zero and divides by the SH constant. Bytes 0 and 255
// therefore give values of equal size and opposite sign, and no byte gives exactly zero, since the
// midpoint would be 127.5.
float expectedColor(uint8_t c)
{
    return (float(c) / 255.0f - 0.5f) / tes::kShC0;
}

// Inverse sigmoid of the byte. The clamp keeps both ends finite: without it byte 0 would give
// log(0) and byte 255 a division by zero. With it byte 0 gives log(0.000001 / 0.999999), about
// -13.8155.
float expectedAlpha(uint8_t byte)
{
    const float a = std::min(std::max(float(byte) / 255.0f, 0.000001f), 0.999999f);
    return std::log(a / (1.0f - a));
}

// The mode-1 fixture: five splats in one full bucket of 2 and partial buckets of 1, 0 and 2 splats,
// one spare record of capacity, 16-byte bucket records and a stored compression scale range of 4.
struct Mode1Fixture
{
    FileLayout layout;
    std::vector<CompressedSplat> splats;
    // Index into the section's centres for each splat, written out by hand so that the reader's
    // own bucket assignment is compared with an independent answer.
    std::vector<size_t> bucketOfSplat;
};

// Builds the layout and keeps the unencoded splats beside it, so the expected values can be worked
// out from the inputs instead of being parsed from the bytes. The counts agree with each other:
// one full bucket of 2 plus partial buckets of 1, 0 and 2 make 5 splats, and 1 + 3 buckets match
// the four centres.
Mode1Fixture makeMode1Fixture()
{
    Mode1Fixture f;
    f.layout.mode = 1;
    f.layout.splatCount = 5;
    SectionLayout s;
    s.splatCount = 5;
    s.capacity = 6;
    s.bucketSize = 2;
    s.bucketCount = 4;
    s.blockSize = 2.0f;
    s.bucketBytes = 16;
    s.scaleRange = 4; // position step 2.0 x 0.5 / 4 = 0.25
    s.fullBuckets = 1;
    s.partialBuckets = 3;
    s.shDegree = 1;
    s.partialLengths = {1, 0, 2};
    s.centres = {{10, 20, 30}, {-5, 0, 5}, {100, 100, 100}, {1, 2, 3}};
    // The empty bucket still takes up a slot in the centre table, so splats 3 and 4 belong to
    // centre 3; a reader that skipped it without advancing would place them around (100, 100,
    // 100).
    f.bucketOfSplat = {0, 0, 1, 3, 3}; // bucket 2 is empty
    for (int j = 0; j < 5; ++j)
    {
        CompressedSplat splat{};
        // Values below and above 4 give offsets on both sides of the centre. Splat 0 on axis 0 has
        // raw 0, so (0 - 4) x 0.25 + 10 = 9; splat 4 on axis 2 has raw 20, so (20 - 4) x 0.25 + 3
        // = 7.
        for (int a = 0; a < 3; ++a)
            splat.position[a] = uint16_t(8 * a + j); // raw 0..20 around the range 4
        // The first three rows are ordinary positive scales. The last two mix in zero, negative
        // zero, a negative number and NaN, none of which has a usable logarithm, next to a valid
        // value on the third axis.
        const uint16_t scales[5][3] = {{kHalfOne, kHalfTwo, kHalfHalf},
                                       {kHalfTwo, kHalfTwo, kHalfTwo},
                                       {kHalfHalf, kHalfOne, kHalfOne},
                                       {0x0000, 0x8000, kHalfOne},
                                       {kHalfMinusOne, kHalfNaN, halfOfInteger(3)}};
        std::memcpy(splat.scale, scales[j], sizeof(splat.scale));
        const uint16_t rotation[4] = {kHalfOne, kHalfHalf, kHalfMinusOne, halfOfInteger(j + 1)};
        std::memcpy(splat.rotation, rotation, sizeof(splat.rotation));
        splat.rgba[0] = uint8_t(50 * j);
        splat.rgba[1] = 255;
        splat.rgba[2] = uint8_t(7 + j);
        splat.rgba[3] = uint8_t(60 * j + 3);
        // Gives the integers 1 to 49, all exact as halfs and distinct within a splat, so a swapped
        // channel or coefficient shows up as a wrong number and can be compared without tolerance.
        for (int v = 0; v < 9; ++v)
            splat.sh[v] = halfOfInteger(v + 1 + 10 * j);
        f.splats.push_back(splat);
        appendCompressedRecord(s.records, 1, splat);
    }
    // The sixth record fills the capacity but lies beyond splatCount, so it must be present in the
    // file yet must not become a splat.
    CompressedSplat spare{};
    spare.scale[0] = kHalfNaN;
    appendCompressedRecord(s.records, 1, spare);
    f.layout.sections.push_back(s);
    return f;
}

// Checks the record sizes of every mode and degree, rounded to 4 bytes.
TEST(Ksplat, RecordSizes)
{
    using tes::ksplat::recordLayout;
    // Mode 0 needs 44 bytes plus 4 per SH value, modes 1 and 2 need 24 plus 2 or 1 per value, and
    // the value counts are 0, 9, 24 and 45. Rounding matters at degrees 1 and 3 in the bucketed
    // modes: 24 + 2 x 45 = 114 becomes 116, and 24 + 45 = 69 becomes 72.
    const size_t expected[3][4] = {{44, 80, 140, 224}, {24, 44, 72, 116}, {24, 36, 48, 72}};
    for (int mode = 0; mode <= 2; ++mode)
        for (int degree = 0; degree <= 3; ++degree)
            EXPECT_EQ(recordLayout(mode, degree).recordBytes, expected[mode][degree]) << mode << " " << degree;
}

// Checks that writing and reading back stays within the format's quantisation at every SH degree.
TEST(Ksplat, RoundTripWithinQuantisation)
{
    for (int degree = 0; degree <= 3; ++degree)
    {
        // The third argument changes with the degree, so each pass asks for a different cloud.
        const SplatCloud cloud = vexa::test::makeTestCloud(41, degree, 200 + degree);
        tes::ReadResult back = readKsplat(writeKsplatOrDie(cloud));
        ASSERT_TRUE(back.ok()) << errorOf(back);
        EXPECT_EQ(back.cloud->sourceFormat, "ksplat");
        EXPECT_FALSE(back.cloud->antialiased);
        vexa::test::expectWithinQuantisation("ksplat", cloud, *back.cloud);
        EXPECT_EQ(back.cloud->positions, cloud.positions) << "mode 0 stores float positions";
        EXPECT_EQ(back.cloud->sh, cloud.sh) << "mode 0 stores float SH";
    }
}

// Checks the written headers and one record byte by byte.
TEST(Ksplat, WriterLayout)
{
    // Two splats of degree 1 make records of 44 + 36 = 80 bytes. The first carries the values
    // under test, while the second shows where the next record starts.
    SplatCloud cloud = vexa::test::makeTestCloud(2, 1, 5);
    cloud.positions = {1.5f, -2.0f, 3.25f, 0, 0, 0};
    // The cloud holds log scales and the file holds linear ones, so these should be written as 1,
    // 2 and exp(-1).
    cloud.scales = {0.0f, std::log(2.0f), -1.0f, 0, 0, 0};
    cloud.rotations = {0, 0, 0, 2, 1, 0, 0, 0}; // first normalises to (0, 0, 0, 1)
    cloud.colors = {0.0f, 10.0f, -10.0f, 0, 0, 0};
    cloud.alphas = {0.0f, 0.0f};
    // Numbering the values by their index in the cloud lets the reordering check below compute the
    // expected number from the index alone.
    for (size_t v = 0; v < cloud.sh.size(); ++v)
        cloud.sh[v] = float(v);
    const std::vector<uint8_t> bytes = writeKsplatOrDie(cloud);
    ASSERT_EQ(bytes.size(), 5120u + 2 * (44 + 4 * 9));

    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(tes::loadLittleEndian<uint32_t>(&bytes[4]), 1u);
    EXPECT_EQ(tes::loadLittleEndian<uint32_t>(&bytes[8]), 1u) << "section count again";
    EXPECT_EQ(tes::loadLittleEndian<uint32_t>(&bytes[12]), 2u) << "most splats the file holds";
    EXPECT_EQ(tes::loadLittleEndian<uint32_t>(&bytes[16]), 2u);
    EXPECT_EQ(tes::loadLittleEndian<uint16_t>(&bytes[20]), 0u);
    EXPECT_EQ(tes::loadLittleEndian<float>(&bytes[36]), -1.5f);
    EXPECT_EQ(tes::loadLittleEndian<float>(&bytes[40]), 1.5f);
    const uint8_t* section = &bytes[4096];
    // In order these are the splat count, the capacity, the bucket size and the bucket count; mode
    // 0 has no buckets, so the last is 0.
    const uint32_t sectionWords[] = {2, 2, 2, 0};
    for (size_t w = 0; w < 4; ++w)
        EXPECT_EQ(tes::loadLittleEndian<uint32_t>(section + w * 4), sectionWords[w]) << w;
    EXPECT_EQ(tes::loadLittleEndian<float>(section + 16), 1.0f);
    EXPECT_EQ(tes::loadLittleEndian<uint16_t>(section + 20), 0u);
    EXPECT_EQ(tes::loadLittleEndian<uint32_t>(section + 24), 1u);
    EXPECT_EQ(tes::loadLittleEndian<uint32_t>(section + 32), 0u);
    EXPECT_EQ(tes::loadLittleEndian<uint32_t>(section + 36), 0u);
    EXPECT_EQ(tes::loadLittleEndian<uint16_t>(section + 40), 1u);

    const uint8_t* record = &bytes[5120];
    EXPECT_EQ(tes::loadLittleEndian<float>(record + 0), 1.5f);
    EXPECT_EQ(tes::loadLittleEndian<float>(record + 4), -2.0f);
    EXPECT_EQ(tes::loadLittleEndian<float>(record + 8), 3.25f);
    EXPECT_EQ(tes::loadLittleEndian<float>(record + 12), 1.0f);
    EXPECT_FLOAT_EQ(tes::loadLittleEndian<float>(record + 16), 2.0f);
    EXPECT_FLOAT_EQ(tes::loadLittleEndian<float>(record + 20), std::exp(-1.0f));
    const float rotation[] = {0, 0, 0, 1};
    for (size_t a = 0; a < 4; ++a)
        EXPECT_EQ(tes::loadLittleEndian<float>(record + 24 + a * 4), rotation[a]) << a;
    EXPECT_EQ(record[40], 127); // 0.5 x 255 = 127.5, truncated
    EXPECT_EQ(record[41], 255); // clamped
    EXPECT_EQ(record[42], 0);
    EXPECT_EQ(record[43], 127); // 255 / 2 truncated
    // channel-major: value c x 3 + k is coefficient k of channel c, stored in the cloud at k x 3 + c
    for (size_t c = 0; c < 3; ++c)
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(tes::loadLittleEndian<float>(record + 44 + (c * 3 + k) * 4), float(k * 3 + c)) << c << k;
    EXPECT_EQ(tes::loadLittleEndian<float>(&bytes[5120 + 80 + 24]), 1.0f) << "(1, 0, 0, 0) stays";
}

// Checks that the reader ignores the main header's bytes 8-15, whatever they hold.
TEST(Ksplat, ReaderIgnoresMaximumCounts)
{
    // The unmodified file is read first and serves as the reference, so the comparison covers the
    // effect of the overwritten bytes and nothing else.
    const SplatCloud cloud = vexa::test::makeTestCloud(5, 2, 8);
    const std::vector<uint8_t> written = writeKsplatOrDie(cloud);
    const tes::ReadResult expected = readKsplat(written);
    ASSERT_TRUE(expected.ok()) << expected.error.value_or("");
    for (const uint8_t fill : {uint8_t(0), uint8_t(0xFF)})
    {
        std::vector<uint8_t> bytes = written;
        // The range covers two 32-bit words, the repeated section count and the maximum splat
        // count. All zeros and all ones would be too small and too large if the reader used them
        // as limits.
        std::fill(bytes.begin() + 8, bytes.begin() + 16, fill);
        const tes::ReadResult result = readKsplat(bytes);
        ASSERT_TRUE(result.ok()) << int(fill) << ": " << result.error.value_or("");
        EXPECT_EQ(result.cloud->numPoints, 5);
        EXPECT_EQ(result.cloud->positions, expected.cloud->positions) << int(fill);
        EXPECT_EQ(result.cloud->sh, expected.cloud->sh) << int(fill);
    }
}

// The same input is used as a colour coefficient and as an opacity logit, which need separate
// expected bytes because the two conversions differ.
struct ByteCase
{
    float input;
    uint8_t colorByte;
    uint8_t opacityByte;
};

// Checks that colour and opacity bytes clamp in floating point first: no wrap, NaN gives 0.
TEST(Ksplat, WriterClampsBytes)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // An input of 0 maps to 0.5 in both conversions, so 127.5 truncates to 127. For 1.0 the colour
    // is (0.5 + 0.2821) x 255 = 199.4 and the opacity is sigmoid(1) x 255 = 186.4, again
    // truncated. The huge and infinite inputs would be out of range for a direct conversion to an
    // integer.
    const ByteCase cases[] = {
        {0.0f, 127, 127}, {1e30f, 255, 255}, {-1e30f, 0, 0},   {kInf, 255, 255},
        {-kInf, 0, 0},    {kNaN, 0, 0},      {1.0f, 199, 186}, {-1.0f, 55, 68},
    };
    for (const ByteCase& test : cases)
    {
        SplatCloud cloud = vexa::test::makeTestCloud(1, 0);
        cloud.colors = {test.input, test.input, test.input};
        cloud.alphas = {test.input};
        const std::vector<uint8_t> bytes = writeKsplatOrDie(cloud);
        // The 5120 header bytes plus one 44-byte record of degree 0; in that record the colour
        // starts at offset 40 and the opacity is at 43.
        ASSERT_EQ(bytes.size(), 5164u);
        EXPECT_EQ(bytes[5120 + 40], test.colorByte) << test.input;
        EXPECT_EQ(bytes[5120 + 43], test.opacityByte) << test.input;
    }
}

// Checks that a zero or non-finite-length quaternion is written as the identity.
TEST(Ksplat, WriterDegenerateRotations)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Dividing by a zero length, or by the NaN length of the last input, would put NaN into the
    // file, so a fixed rotation has to take its place.
    const std::array<float, 4> inputs[] = {{0, 0, 0, 0}, {1e-9f, 0, 0, 0}, {kNaN, 1, 0, 0}};
    for (const std::array<float, 4>& q : inputs)
    {
        SplatCloud cloud = vexa::test::makeTestCloud(1, 0);
        cloud.rotations.assign(q.begin(), q.end());
        const std::vector<uint8_t> bytes = writeKsplatOrDie(cloud);
        // The real part comes first, as in the cloud, so the identity is a 1 followed by three
        // zeros.
        const float identity[] = {1, 0, 0, 0};
        for (size_t a = 0; a < 4; ++a)
            EXPECT_EQ(tes::loadLittleEndian<float>(&bytes[5120 + 24 + a * 4]), identity[a]) << q[0] << " " << a;
    }
}

// Checks that an empty sh array at degree > 0 writes zero SH values and reads back as zeros.
TEST(Ksplat, WriterEmptyShWritesZeros)
{
    SplatCloud cloud = vexa::test::makeTestCloud(3, 2);
    // Only the array is emptied and shDegree stays 2, so the record size must still include the 24
    // SH values.
    cloud.sh.clear();
    const std::vector<uint8_t> bytes = writeKsplatOrDie(cloud);
    ASSERT_EQ(bytes.size(), 5120u + 3 * (44 + 4 * 24));
    tes::ReadResult back = readKsplat(bytes);
    ASSERT_TRUE(back.ok()) << errorOf(back);
    EXPECT_EQ(back.cloud->shDegree, 2);
    EXPECT_EQ(back.cloud->sh, std::vector<float>(3 * 24, 0.0f));
}

// Pairs an edit that damages a valid cloud with the exact message the writer must return. The
// edits are plain function pointers, so the lambdas may not capture anything.
struct WriterRefusal
{
    const char* name;
    void (*edit)(SplatCloud&);
    bool validate;
    const char* expected;
};

// Checks every refusal of the writer, which never reads outside the cloud's arrays.
TEST(Ksplat, WriterRefusesBadClouds)
{
    // The degree cases leave the SH array sized for degree 1, so their messages also show that the
    // degree is checked before the SH size. The last case is a well-formed cloud that is refused
    // only because validation is on; its message has no writer prefix.
    const WriterRefusal cases[] = {
        {"empty", [](SplatCloud& c) { c = SplatCloud(); }, false, "ksplat write failed: no points to write"},
        {"negative count", [](SplatCloud& c) { c.numPoints = -3; }, false, "ksplat write failed: no points to write"},
        {"short positions", [](SplatCloud& c) { c.positions.pop_back(); }, false,
         "ksplat write failed: inconsistent data sizes"},
        {"long scales", [](SplatCloud& c) { c.scales.push_back(0); }, false,
         "ksplat write failed: inconsistent data sizes"},
        {"short rotations", [](SplatCloud& c) { c.rotations.resize(4); }, false,
         "ksplat write failed: inconsistent data sizes"},
        {"short alphas", [](SplatCloud& c) { c.alphas.clear(); }, false,
         "ksplat write failed: inconsistent data sizes"},
        {"short colors", [](SplatCloud& c) { c.colors.resize(2); }, false,
         "ksplat write failed: inconsistent data sizes"},
        {"count beyond arrays", [](SplatCloud& c) { c.numPoints = 1000; }, false,
         "ksplat write failed: inconsistent data sizes"},
        {"short sh", [](SplatCloud& c) { c.sh.resize(5); }, false, "ksplat write failed: inconsistent SH data size"},
        {"degree 4", [](SplatCloud& c) { c.shDegree = 4; }, false, "ksplat write failed: SH degree 4 is outside 0..3"},
        {"degree -1", [](SplatCloud& c) { c.shDegree = -1; }, false,
         "ksplat write failed: SH degree -1 is outside 0..3"},
        {"validate non-finite", [](SplatCloud& c) { c.scales[2] = NAN; }, true, "scales contains non-finite value"},
    };
    for (const WriterRefusal& test : cases)
    {
        // A fresh cloud for each case keeps one edit from carrying over into the next.
        SplatCloud cloud = vexa::test::makeTestCloud(3, 1);
        test.edit(cloud);
        tes::WriteOptions options;
        options.validate = test.validate;
        tes::WriteResult result = tes::KsplatWriter().write(cloud, options);
        // A refusal must return no bytes at all, not a partly written file next to an error.
        EXPECT_FALSE(result.bytes.has_value()) << test.name;
        EXPECT_EQ(result.error.value_or(""), test.expected) << test.name;
    }
}

// Checks mode 1: bucket assignment over full and partial buckets (an empty one included), quantised
// positions with a stored scale range, halfs for scales, rotations and SH, and the capacity stride.
TEST(Ksplat, ReadsMode1FullAndPartialBuckets)
{
    const Mode1Fixture f = makeMode1Fixture();
    tes::ReadResult result = readKsplat(buildKsplat(f.layout));
    ASSERT_TRUE(result.ok()) << errorOf(result);
    const SplatCloud& cloud = *result.cloud;
    ASSERT_EQ(cloud.numPoints, 5);
    ASSERT_EQ(cloud.shDegree, 1);
    EXPECT_EQ(cloud.sourceFormat, "ksplat");
    const SectionLayout& s = f.layout.sections[0];
    for (size_t j = 0; j < 5; ++j)
    {
        const CompressedSplat& splat = f.splats[j];
        const std::array<float, 3>& centre = s.centres[f.bucketOfSplat[j]];
        for (size_t a = 0; a < 3; ++a)
        {
            // The 4 is the stored scale range and 0.25 is half the block size divided by it, so a
            // raw value of 4 falls exactly on the bucket centre.
            const float expected = (float(splat.position[a]) - 4.0f) * 0.25f + centre[a];
            EXPECT_FLOAT_EQ(cloud.positions[j * 3 + a], expected) << j << " " << a;
            const float scale = tes::halfToFloat(splat.scale[a]);
            // The comparison is false for NaN as well as for zero and negative numbers, so all of
            // them take the fixed log scale of -10 instead of an infinity or NaN.
            EXPECT_FLOAT_EQ(cloud.scales[j * 3 + a], scale > 0 ? std::log(scale) : -10.0f) << j << " " << a;
            EXPECT_FLOAT_EQ(cloud.colors[j * 3 + a], expectedColor(splat.rgba[a])) << j << " " << a;
        }
        // Compared exactly with the stored halfs, which are not of unit length: splat 0 holds (1,
        // 0.5, -1, 1). The reader must hand the quaternion on without normalising it.
        for (size_t a = 0; a < 4; ++a)
            EXPECT_EQ(cloud.rotations[j * 4 + a], tes::halfToFloat(splat.rotation[a])) << j << " " << a;
        EXPECT_FLOAT_EQ(cloud.alphas[j], expectedAlpha(splat.rgba[3])) << j;
        // The file keeps a channel's coefficients together and the cloud keeps a coefficient's
        // channels together. For splat 0, c = 2 and k = 1 name file value 7, which holds 8 and
        // lands at cloud index 5.
        for (size_t c = 0; c < 3; ++c)
            for (size_t k = 0; k < 3; ++k)
                EXPECT_EQ(cloud.sh[(j * 3 + k) * 3 + c], float(c * 3 + k + 1 + 10 * j)) << j << " " << c << k;
    }
    EXPECT_EQ(cloud.scales[9], -10.0f) << "zero scale";
    EXPECT_EQ(cloud.scales[10], -10.0f) << "negative zero scale";
    EXPECT_EQ(cloud.scales[12], -10.0f) << "negative scale";
    EXPECT_EQ(cloud.scales[13], -10.0f) << "NaN scale";
}

// Checks mode 2: the default scale range, partial buckets only, and SH bytes mapped onto the header's
// range, or onto -1.5..1.5 when both bounds are 0.
TEST(Ksplat, ReadsMode2ByteSh)
{
    struct RangeCase
    {
        float lower, upper, expectedLower, expectedUpper;
    };
    // The third case has a lower bound of 0 and an upper bound of 3 and must be kept as it is,
    // which shows that one zero bound alone does not bring in the default range.
    const RangeCase ranges[] = {{-2.0f, 2.0f, -2.0f, 2.0f}, {0.0f, 0.0f, -1.5f, 1.5f}, {0.0f, 3.0f, 0.0f, 3.0f}};
    for (const RangeCase& range : ranges)
    {
        FileLayout layout;
        layout.mode = 2;
        layout.splatCount = 3;
        layout.shLower = range.lower;
        layout.shUpper = range.upper;
        SectionLayout s;
        s.splatCount = 3;
        s.capacity = 3;
        // The only bucket holds 3 splats where a full one would hold 4, so it has to be described
        // by a partial length. scaleRange stays 0 to select the default.
        s.bucketSize = 4;
        s.bucketCount = 1;
        s.blockSize = 1.0f;
        s.partialBuckets = 1;
        s.partialLengths = {3};
        s.shDegree = 1;
        s.centres = {{0.5f, -0.5f, 2.0f}};
        // The default centre value and both ends of the 16-bit range. With a block size of 1 they
        // give offsets of 0, -0.5 and just over 0.5, because 65535 lies 32768 steps above 32767.
        const uint16_t raw[3] = {32767, 0, 65535};
        std::vector<CompressedSplat> splats;
        for (int j = 0; j < 3; ++j)
        {
            CompressedSplat splat{};
            // Rotating the three raw values by splat puts each of them on each axis once.
            for (int a = 0; a < 3; ++a)
                splat.position[a] = raw[(j + a) % 3];
            splat.scale[0] = splat.scale[1] = splat.scale[2] = kHalfOne;
            splat.rotation[0] = kHalfOne;
            // The first SH value of each splat takes a byte from this list, so both ends of the
            // range are reached; the others are v x 25 + j, at most 202, and so fit in a byte.
            const uint8_t ends[3] = {0, 255, 128};
            for (int v = 0; v < 9; ++v)
                splat.sh[v] = v == 0 ? ends[j] : uint16_t(v * 25 + j);
            splats.push_back(splat);
            appendCompressedRecord(s.records, 2, splat);
        }
        layout.sections.push_back(s);
        tes::ReadResult result = readKsplat(buildKsplat(layout));
        ASSERT_TRUE(result.ok()) << errorOf(result);
        const SplatCloud& cloud = *result.cloud;
        for (size_t j = 0; j < 3; ++j)
        {
            for (size_t a = 0; a < 3; ++a)
            {
                const float expected =
                    (float(splats[j].position[a]) - 32767.0f) * (1.0f * 0.5f / 32767.0f) + s.centres[0][a];
                EXPECT_FLOAT_EQ(cloud.positions[j * 3 + a], expected) << j << " " << a;
            }
            for (size_t c = 0; c < 3; ++c)
                for (size_t k = 0; k < 3; ++k)
                {
                    const float b = float(splats[j].sh[c * 3 + k]);
                    // Byte 0 maps to the lower bound and 255 to the upper one. In the range -2..2
                    // byte 128 gives -2 + 128 / 255 x 4, about 0.008, so no byte stands for
                    // exactly zero there.
                    const float expected =
                        range.expectedLower + b / 255.0f * (range.expectedUpper - range.expectedLower);
                    EXPECT_FLOAT_EQ(cloud.sh[(j * 3 + k) * 3 + c], expected) << j << " " << c << k;
                }
        }
        EXPECT_EQ(cloud.sh[0], range.expectedLower) << "byte 0";
        // Each splat has nine SH values, so index 9 is the first value of splat 1, whose byte is
        // 255.
        EXPECT_EQ(cloud.sh[9], range.expectedUpper) << "byte 255";
    }
}

// A mode-0 record with distinct values: position (i, 2i, 3i), SH value v = 100 i + v.
void appendFloatRecord(std::vector<uint8_t>& records, int degree, int i)
{
    const size_t recordBytes = tes::ksplat::recordLayout(0, degree).recordBytes;
    const size_t at = records.size();
    records.resize(at + recordBytes, 0);
    uint8_t* r = &records[at];
    for (size_t a = 0; a < 3; ++a)
    {
        tes::storeLittleEndian<float>(r + a * 4, float(i * int(a + 1)));
        tes::storeLittleEndian<float>(r + 12 + a * 4, 1.0f);
    }
    tes::storeLittleEndian<float>(r + 24, 1.0f);
    r[40] = 128;
    r[43] = 0;
    for (size_t v = 0; v < tes::ksplat::shValueCount(degree); ++v)
        tes::storeLittleEndian<float>(r + 44 + v * 4, float(100 * i + int(v)));
}

// Checks that sections of degrees 1 and 2 read as degree 2 with the degree-1 splats' higher coefficients
// zero, that an empty degree-3 section does not raise the degree, and opacity byte 0's clamped logit.
TEST(Ksplat, SectionsOfDifferentDegrees)
{
    FileLayout layout;
    layout.splatCount = 3;
    SectionLayout first;
    first.splatCount = 2;
    first.capacity = 2;
    first.shDegree = 1;
    appendFloatRecord(first.records, 1, 0);
    appendFloatRecord(first.records, 1, 1);
    // This section has room for one record but holds no splats. Its record is numbered 9, so a
    // reader that failed to step over it would return a z of 27 for the last splat instead of 6,
    // and its degree of 3 would enlarge every splat's SH if it were counted.
    SectionLayout empty;
    empty.capacity = 1;
    empty.shDegree = 3;
    appendFloatRecord(empty.records, 3, 9);
    SectionLayout second;
    second.splatCount = 1;
    second.capacity = 1;
    second.shDegree = 2;
    appendFloatRecord(second.records, 2, 2);
    layout.sections = {first, empty, second};

    tes::ReadResult result = readKsplat(buildKsplat(layout));
    ASSERT_TRUE(result.ok()) << errorOf(result);
    const SplatCloud& cloud = *result.cloud;
    ASSERT_EQ(cloud.shDegree, 2);
    ASSERT_EQ(cloud.sh.size(), 3u * 24);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(cloud.positions[i * 3 + 2], float(3 * i));
        // The channel stride in the file follows the section's own degree, while the cloud uses
        // that of the highest one. For c = 1 and k = 2, splat 0 expects 0 + 1 x 3 + 2 = 5 and
        // splat 2 expects 200 + 1 x 8 + 2 = 210. From k = 3 on, the degree-1 splats expect zero.
        const size_t perChannel = i < 2 ? 3 : 8;
        for (size_t k = 0; k < 8; ++k)
            for (size_t c = 0; c < 3; ++c)
            {
                const float expected = k < perChannel ? float(100 * i + c * perChannel + k) : 0.0f;
                EXPECT_EQ(cloud.sh[(i * 8 + k) * 3 + c], expected) << i << " " << k << " " << c;
            }
        EXPECT_FLOAT_EQ(cloud.alphas[i], std::log(0.000001f / 0.999999f));
        EXPECT_NEAR(cloud.alphas[i], -13.8155, 1e-3);
        EXPECT_FLOAT_EQ(cloud.colors[i * 3], (128.0f / 255.0f - 0.5f) / tes::kShC0);
    }
}

struct HostileCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expected;
};

// Takes the file by value, so the caller's copy stays intact and calls can be nested. Four
// little-endian bytes are overwritten, so for a 16-bit field such as the SH degree the two bytes
// after it change too.
std::vector<uint8_t> withWord(std::vector<uint8_t> bytes, size_t offset, uint32_t value)
{
    tes::storeLittleEndian(&bytes[offset], value);
    return bytes;
}

// Edits the layout before it is serialised, so tables can grow or shrink and everything after them
// moves accordingly; withWord instead leaves the data where it is and makes the header disagree
// with it.
FileLayout editedMode1(void (*edit)(FileLayout&))
{
    FileLayout layout = makeMode1Fixture().layout;
    edit(layout);
    return layout;
}

// Checks every malformed header, section and bucket table fails with its message, quickly and
// without allocating what the header claims.
TEST(Ksplat, HostileInputTable)
{
    // 5460 bytes: 4096 + 1024 of headers, 12 of partial lengths, 64 of centres and 6 x 44 of
    // records. Claiming a second section therefore fails, because only 340 bytes follow the first
    // section header.
    const std::vector<uint8_t> valid = buildKsplat(makeMode1Fixture().layout);
    const size_t section = 4096;
    std::vector<uint8_t> tooSmall(4095, 0);
    std::vector<uint8_t> header(4096, 0);
    header[0] = 1;
    std::vector<uint8_t> minorZero = valid;
    minorZero[1] = 0;
    std::vector<uint8_t> mode3 = valid;
    mode3[20] = 3;

    // a 5 KB file claiming 2^31 splats in a section of that capacity
    FileLayout huge;
    // One more than the largest 32-bit signed integer, so it must be refused by the count limit
    // before any size is worked out from it.
    huge.splatCount = 0x80000000u;
    huge.sections.resize(1);
    huge.sections[0].splatCount = 0x80000000u;
    huge.sections[0].capacity = 0x80000000u;
    std::vector<uint8_t> hugeFile = buildKsplat(huge);
    hugeFile.resize(5 * 1024, 0);
    // Lowers all three counts together to the largest accepted value, so the file passes the
    // limit, the total and the capacity checks and must be stopped by the comparison with the file
    // size.
    std::vector<uint8_t> nearHuge =
        withWord(withWord(withWord(hugeFile, 16, 0x7FFFFFFF), section, 0x7FFFFFFF), section + 4, 0x7FFFFFFF);

    // section counts whose 32-bit sum wraps around to the header's count
    FileLayout wrap;
    // The sections add up to 0x100000005, whose low 32 bits are 5, so only a wider sum sees the
    // mismatch. Neither section has any data, so the expected message also means that the totals
    // are compared before the block sizes.
    wrap.splatCount = 5;
    wrap.sections.resize(2);
    wrap.sections[0].splatCount = 0x80000000u;
    wrap.sections[0].capacity = 0x80000000u;
    wrap.sections[1].splatCount = 0x80000005u;
    wrap.sections[1].capacity = 0x80000005u;

    const HostileCase cases[] = {
        {"empty", {}, "ksplat read failed: empty input"},
        {"4095 bytes", tooSmall, "ksplat read failed: file too small to be valid .ksplat format"},
        {"version 1.0", header, "ksplat read failed: unsupported version 1.0"},
        {"minor 0", minorZero, "ksplat read failed: unsupported version 0.0"},
        {"mode 3", mode3, "ksplat read failed: invalid compression mode 3"},
        {"no splats", withWord(valid, 16, 0), "ksplat read failed: file is empty"},
        {"2^31 splats", hugeFile, "ksplat read failed: splat count 2147483648 exceeds 2147483647"},
        {"2^32-1 splats", withWord(valid, 16, 0xFFFFFFFF),
         "ksplat read failed: splat count 4294967295 exceeds 2147483647"},
        {"2^31-1 splats in 5 KB", nearHuge, "ksplat read failed: insufficient data for section"},
        {"count mismatch", withWord(valid, 16, 6), "ksplat read failed: splat count mismatch, expected 6, processed 5"},
        {"wrapping section counts", buildKsplat(wrap),
         "ksplat read failed: splat count mismatch, expected 5, processed 4294967301"},
        {"2^32-1 sections", withWord(valid, 4, 0xFFFFFFFF), "ksplat read failed: insufficient data for section header"},
        {"2 sections, 1 header", withWord(valid, 4, 2), "ksplat read failed: insufficient data for section header"},
        {"count beyond capacity", withWord(valid, section + 4, 4),
         "ksplat read failed: section 0 holds 5 splats beyond its capacity of 4"},
        {"degree 4", buildKsplat(editedMode1([](FileLayout& s) { s.sections[0].shDegree = 4; })),
         "ksplat read failed: section 0 has SH degree 4, above 3"},
        {"degree 65535", withWord(valid, section + 40, 0xFFFF),
         "ksplat read failed: section 0 has SH degree 65535, above 3"},
        {"bucket size 0", withWord(valid, section + 8, 0), "ksplat read failed: section 0 has a bucket size of 0"},
        {"more buckets used than stored",
         buildKsplat(editedMode1(
             [](FileLayout& s)
             {
                 // Two full and three partial buckets make 5 used ones. The centre table and
                 // bucketCount both drop to 3, so the table itself is consistent and only the
                 // number of used buckets is wrong.
                 s.sections[0].fullBuckets = 2;
                 s.sections[0].centres.pop_back();
                 s.sections[0].bucketCount = 3;
             })),
         "ksplat read failed: section 0 uses 5 full and partial buckets of its 3"},
        {"partial lengths short",
         buildKsplat(editedMode1([](FileLayout& s) { s.sections[0].partialLengths = {1, 0, 1}; })),
         "ksplat read failed: section 0 buckets hold 4 of its 5 splats"},
        {"no buckets at all",
         buildKsplat(editedMode1(
             [](FileLayout& s)
             {
                 SectionLayout& t = s.sections[0];
                 // With no buckets the stored table is consistent but covers none of the 5 splats,
                 // so no splat would have a centre to decode against.
                 t.fullBuckets = t.partialBuckets = t.bucketCount = 0;
                 t.partialLengths.clear();
                 t.centres.clear();
             })),
         "ksplat read failed: section 0 buckets hold 0 of its 5 splats"},
        {"capacity beyond file", withWord(valid, section + 4, 0xFFFFFFFF),
         "ksplat read failed: insufficient data for section"},
        {"bucket count beyond file", withWord(valid, section + 12, 0xFFFFFFFF),
         "ksplat read failed: insufficient data for section"},
        {"partial count beyond file", withWord(valid, section + 36, 0xFFFFFFFF),
         "ksplat read failed: insufficient data for section"},
        {"bucket centres beyond file",
         buildKsplat(editedMode1(
             [](FileLayout& s)
             {
                 SectionLayout& t = s.sections[0];
                 // A stride of 0 makes the table claim no bytes at all, so the section size check
                 // passes whatever the bucket count; the centres themselves would still need 12
                 // bytes each.
                 t.bucketBytes = 0;
                 t.bucketCount = 100000;
                 t.centres.clear();
             })),
         "ksplat read failed: insufficient data for bucket centers"},
    };
    for (const HostileCase& test : cases)
    {
        const std::vector<uint8_t> bytes(test.bytes); // its own allocation for the sanitizer
        // Created after the input copy, so that the copy is made before the probe exists.
        vexa::test::AllocationProbe probe;
        EXPECT_EQ(errorOf(readKsplat(bytes)), test.expected) << test.name;
        // 64 KB leaves ample room for an error message but is far below what the claims would
        // take: 100000 centres alone need 1.2 MB, and 2^31-1 positions need gigabytes.
        EXPECT_LT(probe.largestBytes(), size_t(64) << 10) << test.name;
    }
}

// Checks that every prefix of a written file and of the mode-1 fixture is rejected; each prefix is its
// own allocation so the sanitizer sees any over-read.
TEST(Ksplat, RejectsEveryTruncation)
{
    const std::vector<uint8_t> files[] = {writeKsplatOrDie(vexa::test::makeTestCloud(3, 1)),
                                          buildKsplat(makeMode1Fixture().layout)};
    for (const std::vector<uint8_t>& file : files)
    {
        // The complete file has to be accepted first, otherwise the rejections below would say
        // nothing about truncation.
        ASSERT_TRUE(readKsplat(file).ok());
        // Starts with the empty prefix and ends one byte short. The last bytes of the mode-1 file
        // belong to the spare record, so the reader must demand the full capacity even though it
        // decodes no splat from there.
        for (size_t n = 0; n < file.size(); ++n)
        {
            const std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
            EXPECT_FALSE(readKsplat(prefix).ok()) << "prefix length " << n;
        }
    }
}

// Checks the reader's validation option and that bytes past the last block are ignored.
TEST(Ksplat, ValidationAndTrailingBytes)
{
    std::vector<uint8_t> bytes = buildKsplat(makeMode1Fixture().layout);
    bytes.push_back(0x55);
    EXPECT_TRUE(readKsplat(bytes).ok());
    // the fixture's scales decode to -10 (finite); a position with an infinite block size is not
    std::vector<uint8_t> infinite = withWord(bytes, 4096 + 16, 0x7F800000);
    // Without the option the reader passes non-finite positions on, so a caller that needs finite
    // data has to ask for validation.
    EXPECT_TRUE(readKsplat(infinite).ok());
    tes::ReadOptions validate;
    validate.validate = true;
    EXPECT_EQ(errorOf(tes::KsplatReader().read(infinite.data(), infinite.size(), validate)),
              "positions contains non-finite value");
}

} // namespace
