/*
 * Exercises .spz reading and writing at two levels: the SpzWriter and SpzReader classes that work
 * on a SplatCloud, and the spz functions beneath them that work on an UnpackedCloud. Round trips
 * start from generated clouds, while older versions and malformed files are assembled from bytes,
 * often by taking a written version-4 file apart and repacking its arrays. Failure tests compare
 * error messages, mostly in full, so rewording a message breaks them. Tests of inputs that claim
 * too much also put a limit on the largest allocation made while reading.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <omp.h>

#include "formats/byte_io.h"
#include "formats/spz/spz_attributes.h"
#include "formats/spz/spz_load.h"
#include "formats/spz/spz_save.h"
#include "formats/spz_conversion.h"
#include "formats/spz_reader.h"
#include "formats/spz_writer.h"
#include "tests/formats/allocation_probe.h"
#include "tests/formats/format_test_io.h"
#include "tests/formats/quantisation_tolerance.h"
#include "tests/formats/spz_fixtures.h"
#include "tests/support/test_clouds.h"

namespace
{

using tes::SplatCloud;
using vexa::test::errorOf;

std::vector<uint8_t> writeSpzOrDie(const SplatCloud& cloud)
{
    return vexa::test::writeOrFail(tes::SpzWriter(), cloud);
}

tes::ReadResult readSpz(const std::vector<uint8_t>& bytes)
{
    return vexa::test::readAll(tes::SpzReader(), bytes);
}

spz::UnpackedCloud loadOrDie(const std::vector<uint8_t>& bytes, const spz::UnpackOptions& options = {})
{
    // A failed load shows as a cloud of 0 points with the reason in error. EXPECT lets the caller
    // carry on with that empty cloud, so later checks in the same test may fail as a consequence.
    std::string error;
    spz::UnpackedCloud cloud = spz::loadSpz(bytes.data(), int32_t(bytes.size()), options, &error);
    EXPECT_GT(cloud.numPoints, 0) << error;
    return cloud;
}

std::vector<uint8_t> saveOrDie(const spz::UnpackedCloud& cloud, const spz::PackOptions& options = {})
{
    std::vector<uint8_t> bytes;
    std::string error;
    // On failure the test is marked failed but still continues, with whatever saveSpz left in
    // bytes.
    EXPECT_TRUE(spz::saveSpz(cloud, options, &bytes, &error)) << error;
    return bytes;
}

void expectSameCloud(const SplatCloud& a, const SplatCloud& b)
{
    EXPECT_EQ(a.antialiased, b.antialiased);
    vexa::test::expectSameSplats(b, a);
}

// The gzip payload of a version-3 file holding the same arrays as a version-4 file.
std::vector<uint8_t> legacyFromV4(const std::vector<uint8_t>& v4, uint32_t version)
{
    // A version-4 file's streams come in the order a gzip payload stores its arrays, so they can
    // be reused as they are. Count, degree and flags are copied from header bytes 8, 12 and 14;
    // only the version number and the container change.
    const std::vector<std::vector<uint8_t>> arrays = vexa::test::v4Arrays(v4);
    return vexa::test::gzipBytes(
        vexa::test::legacyPayload(version, tes::loadLittleEndian<uint32_t>(&v4[8]), v4[12], v4[14], arrays));
}

// ---- round trips ----

// Checks that writing and reading back stays within the format's quantisation at every SH degree.
TEST(Spz, RoundTripWithinQuantisation)
{
    for (int degree = 0; degree <= 3; ++degree)
    {
        const SplatCloud cloud = vexa::test::makeTestCloud(53, degree, 300 + degree);
        tes::ReadResult back = readSpz(writeSpzOrDie(cloud));
        ASSERT_TRUE(back.ok()) << errorOf(back);
        EXPECT_EQ(back.cloud->sourceFormat, "spz");
        EXPECT_FALSE(back.cloud->antialiased);
        // The SH array has three channels per coefficient: degree 3 has 15 coefficients, so 53
        // splats give 53 x 3 x 15 = 2385 values, and degree 0 gives none.
        EXPECT_EQ(back.cloud->sh.size(), size_t(53 * 3 * tes::shRestCount(degree)));
        vexa::test::expectWithinQuantisation("spz", cloud, *back.cloud);
    }
}

// Checks that the anti-aliasing flag is stored in flag bit 0 and read back, both ways.
TEST(Spz, AntialiasingFlagSurvives)
{
    for (bool antialiased : {false, true})
    {
        SplatCloud cloud = vexa::test::makeTestCloud(4, 1);
        cloud.antialiased = antialiased;
        const std::vector<uint8_t> bytes = writeSpzOrDie(cloud);
        ASSERT_GE(bytes.size(), 32u);
        // The whole byte is compared, not just bit 0, so this also shows that the writer sets no
        // other flag, such as the extension bit.
        EXPECT_EQ(bytes[14], antialiased ? 1 : 0);
        tes::ReadResult back = readSpz(bytes);
        ASSERT_TRUE(back.ok()) << errorOf(back);
        EXPECT_EQ(back.cloud->antialiased, antialiased);
    }
}

// Checks the quaternion reordering between w, x, y, z and x, y, z, w in both directions.
TEST(Spz, RotationOrderConversion)
{
    SplatCloud cloud = vexa::test::makeTestCloud(2, 0);
    // Two quaternions in w, x, y, z order: the identity, and one with four different components so
    // that a swapped pair would show.
    cloud.rotations = {1, 0, 0, 0, 0.4f, 0.1f, 0.2f, 0.3f};
    const spz::UnpackedCloud record = tes::cloudToSpz(cloud);
    EXPECT_EQ(record.rotations, (std::vector<float>{0, 0, 0, 1, 0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(tes::cloudFromSpz(spz::UnpackedCloud(record)).rotations, cloud.rotations);

    // Only the identity is compared after the trip through a file. The second quaternion has
    // squared length 0.16 + 0.01 + 0.04 + 0.09 = 0.3, and packing normalises it, so it can't come
    // back with the same values.
    tes::ReadResult back = readSpz(writeSpzOrDie(cloud));
    ASSERT_TRUE(back.ok()) << errorOf(back);
    EXPECT_EQ(std::vector<float>(back.cloud->rotations.begin(), back.cloud->rotations.begin() + 4),
              (std::vector<float>{1, 0, 0, 0}));
}

// Checks that the writer, which reads the cloud's arrays in place, writes exactly the bytes of the
// saver given the converted record; a stream large enough to be split over zstd's workers included.
TEST(Spz, WriterMatchesSavedRecord)
{
    // At 45 SH bytes per degree-3 splat, 60000 splats make an SH stream of 2,700,000 bytes, while
    // 7 make one of 315.
    for (const int count : {7, 60000})
    {
        const SplatCloud cloud = vexa::test::makeTestCloud(count, 3, 31);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(spz::saveSpz(tes::cloudToSpz(cloud), spz::PackOptions(), &saved));
        EXPECT_EQ(writeSpzOrDie(cloud), saved) << count << " splats";
    }
}

// Checks that the file's bytes and the cloud read back from them are the same on one thread as on
// several, for streams compressed on the calling thread (a small cloud), side by side (a medium one)
// and split over zstd's workers (the SH of 200,000 degree-3 splats is 9 MB).
TEST(Spz, SameBytesForAnyThreadCount)
{
    struct Case
    {
        int count;
        int degree;
    };
    const Case cases[] = {{7, 3}, {20000, 0}, {200000, 3}};
    // The OpenMP thread count is global to the process, so it is saved here and put back for the
    // tests that follow.
    const int previous = omp_get_max_threads();
    for (const Case& test : cases)
    {
        const SplatCloud cloud = vexa::test::makeTestCloud(test.count, test.degree, 5);
        omp_set_num_threads(1);
        const std::vector<uint8_t> one = writeSpzOrDie(cloud);
        const tes::ReadResult readOne = readSpz(one);
        // At least four threads are requested even where the default is one; otherwise both halves
        // of the comparison could run the same way.
        omp_set_num_threads(std::max(previous, 4));
        const std::vector<uint8_t> several = writeSpzOrDie(cloud);
        const tes::ReadResult readSeveral = readSpz(several);
        // Restored before the ASSERT below, which returns from the test on failure and would
        // otherwise leave the changed count in place.
        omp_set_num_threads(previous);

        EXPECT_TRUE(one == several) << test.count << " splats: " << one.size() << " and " << several.size() << " bytes";
        // Must hold before the next two lines, which dereference both optional clouds.
        ASSERT_TRUE(readOne.ok() && readSeveral.ok()) << test.count << " splats";
        const SplatCloud& a = *readOne.cloud;
        const SplatCloud& b = *readSeveral.cloud;
        // whole-array comparisons: a failure must not print millions of values
        EXPECT_TRUE(a.positions == b.positions && a.scales == b.scales && a.rotations == b.rotations &&
                    a.alphas == b.alphas && a.colors == b.colors && a.sh == b.sh)
            << test.count << " splats";
    }
}

// Checks the version-4 layout the writer produces: header fields, table of contents and streams.
TEST(Spz, WriterLayout)
{
    // Degree 0 has no SH stream and so five table entries; degree 3 has six.
    for (int degree : {0, 3})
    {
        const SplatCloud cloud = vexa::test::makeTestCloud(50, degree, 9);
        const std::vector<uint8_t> bytes = writeSpzOrDie(cloud);
        ASSERT_GE(bytes.size(), 32u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "NGSP");
        EXPECT_EQ(tes::loadLittleEndian<uint32_t>(&bytes[4]), 4u);
        EXPECT_EQ(tes::loadLittleEndian<uint32_t>(&bytes[8]), 50u);
        EXPECT_EQ(bytes[12], degree);
        EXPECT_EQ(bytes[13], 12);
        EXPECT_EQ(bytes[14], 0);
        const size_t streams = degree == 0 ? 5 : 6;
        EXPECT_EQ(bytes[15], streams);
        EXPECT_EQ(tes::loadLittleEndian<uint32_t>(&bytes[16]), 32u);
        // Header bytes after the table offset are expected to stay zero.
        for (size_t r = 20; r < 32; ++r)
            EXPECT_EQ(bytes[r], 0) << r;
        // Uncompressed bytes per splat times 50 splats, in stream order: positions 9, alphas 1,
        // colors 3, scales 3, rotations 4 and SH 45. The last entry is not reached at degree 0.
        const uint64_t expected[] = {9 * 50, 50, 3 * 50, 3 * 50, 4 * 50, 45 * 50};
        // The first stream starts right after the table: at 32 + 5 x 16 = 112 for degree 0 and at
        // 32 + 6 x 16 = 128 for degree 3. Each step then adds a stream's compressed size, so a
        // wrong size would make the next magic check miss its frame.
        size_t at = 32 + streams * 16;
        for (size_t s = 0; s < streams; ++s)
        {
            EXPECT_EQ(tes::loadLittleEndian<uint64_t>(&bytes[32 + s * 16 + 8]), expected[s]) << s;
            EXPECT_EQ(tes::loadLittleEndian<uint32_t>(&bytes[at]), 0xFD2FB528u) << "zstd frame magic " << s;
            at += size_t(tes::loadLittleEndian<uint64_t>(&bytes[32 + s * 16]));
        }
        // Ending exactly at the file size rules out padding after the last stream.
        EXPECT_EQ(at, bytes.size());
        const std::vector<std::vector<uint8_t>> arrays = vexa::test::v4Arrays(bytes);
        ASSERT_EQ(arrays.size(), streams);
        // SH bytes are snapped to buckets of 8 in band 1 and 16 above, or clamped to 255
        if (degree == 3)
            for (size_t v = 0; v < arrays[5].size(); ++v)
            {
                // Dividing by 3 removes the channel and the remainder by 15 gives the coefficient
                // within the splat. For v = 50 that is 16 % 15 = 1, a band 1 coefficient of the
                // second splat, so its byte must be a multiple of 8. Coefficients 0 to 2 are band
                // 1; the rest have buckets of 16.
                const size_t k = (v / 3) % 15;
                const uint8_t b = arrays[5][v];
                EXPECT_TRUE(b == 255 || b % (k < 3 ? 8 : 16) == 0) << v << " " << int(b);
            }
    }
}

// Checks that the same arrays in the gzip container of version 3 (and the interim gzip version 4)
// decode to exactly the cloud of the version-4 file.
TEST(Spz, GzipVersion3MatchesVersion4)
{
    for (int degree = 0; degree <= 3; ++degree)
    {
        SplatCloud cloud = vexa::test::makeTestCloud(17, degree, 40 + degree);
        // Odd degrees carry the anti-aliasing flag, so the comparison covers the flag both set and
        // clear.
        cloud.antialiased = degree % 2 == 1;
        const std::vector<uint8_t> v4 = writeSpzOrDie(cloud);
        tes::ReadResult fromV4 = readSpz(v4);
        ASSERT_TRUE(fromV4.ok()) << errorOf(fromV4);
        // Both numbers go into a gzip payload here. A 4 in this place is not the NGSP container:
        // the container is told apart by the file's first bytes, before the version is looked at.
        for (uint32_t version : {3u, 4u})
        {
            tes::ReadResult legacy = readSpz(legacyFromV4(v4, version));
            ASSERT_TRUE(legacy.ok()) << errorOf(legacy);
            expectSameCloud(*legacy.cloud, *fromV4.cloud);
        }
    }
}

// ---- hand-built legacy files ----

float logitOfByte(uint8_t b)
{
    // Opacity bytes map to p = b / 255 and then to ln(p / (1 - p)), which is infinite at both
    // ends. The clamp keeps it finite: byte 0 gives about -13.8, byte 255 about +13.8, and byte
    // 128 gives ln(128 / 127), about 0.0078.
    const double p = std::clamp(b / 255.0, 0.000001, 0.999999);
    return float(std::log(p / (1.0 - p)));
}

// Checks a version-2 gzip file built here: 24-bit positions (sign extension included), every attribute
// formula, "first three" rotations and the anti-aliasing flag.
TEST(Spz, ReadsHandBuiltVersion2)
{
    // Fixed-point coordinates in units of 1/4096. They include both ends of the signed 24-bit
    // range, 0x7FFFFF and -8388608, and -1, whose three bytes are all FF and which reads as a
    // large positive number without sign extension.
    const int32_t fixed[9] = {4096, -2048, 0x7FFFFF, -1, 1, -8388608, 12345, -12345, 0};
    std::vector<uint8_t> positions;
    for (int32_t v : fixed)
    {
        // Conversion to unsigned gives the two's complement bits, and the mask keeps the low 24.
        // For -2048 that is 0xFFF800, stored lowest byte first as 00 F8 FF.
        const uint32_t bits = uint32_t(v) & 0xFFFFFF;
        positions.insert(positions.end(), {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16)});
    }
    const std::vector<uint8_t> alphas = {0, 128, 255};
    const std::vector<uint8_t> colors = {0, 255, 128, 1, 2, 3, 100, 200, 50};
    const std::vector<uint8_t> scales = {0, 160, 255, 16, 32, 48, 1, 2, 3};
    // Three bytes per splat hold x, y and z; w is not stored and has to be recomputed. The second
    // triple, 255, 0, 128, gives x = 1 and y = -1, whose squares already exceed 1.
    const std::vector<uint8_t> rotations = {128, 128, 128, 255, 0, 128, 200, 100, 50};
    std::vector<uint8_t> sh(27);
    // The bytes run from 5 to 239 in steps of 9 without wrapping, so no two are equal and a value
    // read from the wrong place can't pass. There are 27 of them: 3 splats x 3 coefficients x 3
    // channels.
    for (size_t v = 0; v < sh.size(); ++v)
        sh[v] = uint8_t(5 + 9 * v);
    const std::vector<uint8_t> file = vexa::test::gzipBytes(
        vexa::test::legacyPayload(2, 3, 1, 1, {positions, alphas, colors, scales, rotations, sh}));

    tes::ReadResult result = readSpz(file);
    ASSERT_TRUE(result.ok()) << errorOf(result);
    const SplatCloud& cloud = *result.cloud;
    ASSERT_EQ(cloud.numPoints, 3);
    ASSERT_EQ(cloud.shDegree, 1);
    EXPECT_TRUE(cloud.antialiased);
    EXPECT_EQ(cloud.positions[0], 1.0f);
    EXPECT_EQ(cloud.positions[1], -0.5f);
    EXPECT_EQ(cloud.positions[5], -2048.0f);
    for (size_t v = 0; v < 9; ++v)
    {
        // Exact equality is right for positions and scales: the integers fit a float's 24-bit
        // significand and the divisors 4096 and 16 are powers of two. Colors divide by 255 and
        // 0.15, so they get a few units of rounding tolerance.
        EXPECT_EQ(cloud.positions[v], float(fixed[v]) / 4096.0f) << v;
        EXPECT_FLOAT_EQ(cloud.colors[v], float((colors[v] / 255.0 - 0.5) / 0.15)) << v;
        // Byte 160 gives scale 0, byte 0 gives -10 and byte 255 gives 5.9375.
        EXPECT_EQ(cloud.scales[v], float(scales[v]) / 16.0f - 10.0f) << v;
    }
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(cloud.alphas[i], logitOfByte(alphas[i])) << i;
        double squares = 0.0;
        for (size_t a = 0; a < 3; ++a)
        {
            const float c = float(rotations[i * 3 + a] / 127.5 - 1.0);
            // The cloud keeps w first, so x, y and z sit one place after the start of the
            // quaternion.
            EXPECT_FLOAT_EQ(cloud.rotations[i * 4 + 1 + a], c) << i << " " << a;
            squares += double(c) * c;
        }
        // The max guards the square root: in the second splat the squares add up to just over 2,
        // and w must come out as 0 instead of NaN.
        EXPECT_FLOAT_EQ(cloud.rotations[i * 4], float(std::sqrt(std::max(0.0, 1.0 - squares)))) << i;
    }
    EXPECT_EQ(cloud.rotations[4], 0.0f) << "x = 1, y = -1 leaves w = 0";
    for (size_t v = 0; v < sh.size(); ++v)
        EXPECT_EQ(cloud.sh[v], (float(sh[v]) - 128.0f) / 128.0f) << v;
    EXPECT_TRUE(std::isfinite(cloud.alphas[0]) && std::isfinite(cloud.alphas[2])) << "bytes 0 and 255";
}

// Checks version 1: float16 positions (6 bytes per splat) and 3-byte rotations.
TEST(Spz, ReadsHandBuiltVersion1)
{
    std::vector<uint8_t> positions;
    // IEEE half-precision patterns for 1.0, -2.0 and 0.5, two bytes per coordinate.
    for (uint16_t half : {uint16_t(0x3C00), uint16_t(0xC000), uint16_t(0x3800)})
        tes::appendLittleEndian(positions, half);
    const std::vector<uint8_t> file = vexa::test::gzipBytes(
        vexa::test::legacyPayload(1, 1, 0, 0, {positions, {200}, {1, 2, 3}, {4, 5, 6}, {128, 0, 255}}));
    tes::ReadResult result = readSpz(file);
    ASSERT_TRUE(result.ok()) << errorOf(result);
    EXPECT_EQ(result.cloud->positions, (std::vector<float>{1.0f, -2.0f, 0.5f}));
    EXPECT_FLOAT_EQ(result.cloud->rotations[1], float(128 / 127.5 - 1.0));
    // The cloud's index 2 is y, stored as byte 0, and index 3 is z, stored as byte 255, so the two
    // ends of the byte range must map to exactly -1 and 1.
    EXPECT_EQ(result.cloud->rotations[2], -1.0f);
    EXPECT_EQ(result.cloud->rotations[3], 1.0f);
    EXPECT_FALSE(result.cloud->antialiased);
}

// Checks what may follow a gzip payload's arrays: extension records, ignored bytes and a second member
// are accepted; more than the allowance past the arrays is refused.
TEST(Spz, GzipTrailingBytes)
{
    const SplatCloud cloud = vexa::test::makeTestCloud(5, 1, 3);
    const std::vector<uint8_t> v4 = writeSpzOrDie(cloud);
    const std::vector<std::vector<uint8_t>> arrays = vexa::test::v4Arrays(v4);
    tes::ReadResult reference = readSpz(v4);
    ASSERT_TRUE(reference.ok());

    // One well-formed extension record: a 4-byte type, a 4-byte payload length of 12, then 12
    // payload bytes, 20 in total.
    std::vector<uint8_t> records;
    tes::appendLittleEndian<uint32_t>(records, 0xADBE0002);
    tes::appendLittleEndian<uint32_t>(records, 12);
    records.resize(records.size() + 12, 0);
    const std::vector<uint8_t> junk(1000, 0xAB);
    // The gzip format allows members to be joined end to end. The first member here is a complete
    // file on its own and the second unpacks to bytes that are not a record.
    std::vector<uint8_t> twoMembers = vexa::test::gzipBytes(vexa::test::legacyPayload(3, 5, 1, 0, arrays));
    const std::vector<uint8_t> second = vexa::test::gzipBytes(junk);
    twoMembers.insert(twoMembers.end(), second.begin(), second.end());

    // The first entry sets flag bit 1 to announce its extension record. The others leave the flag
    // clear, so their extra bytes have no meaning and must not change the cloud.
    const std::vector<uint8_t> accepted[] = {
        vexa::test::gzipBytes(vexa::test::legacyPayload(3, 5, 1, 2, arrays, records)),
        vexa::test::gzipBytes(vexa::test::legacyPayload(3, 5, 1, 0, arrays, junk)),
        twoMembers,
    };
    for (const std::vector<uint8_t>& file : accepted)
    {
        tes::ReadResult result = readSpz(file);
        ASSERT_TRUE(result.ok()) << errorOf(result);
        expectSameCloud(*result.cloud, *reference.cloud);
    }
    // past the 1 MiB allowance: bytes that do not compress meet it, zeros meet the inflation bound first
    std::vector<uint8_t> tooMuch((1 << 20) + 1);
    vexa::test::SeededRandom random(5);
    // Random bytes barely compress, so the file stays about as large as its payload and the limit
    // on the inflation ratio is not what stops it. The payload exceeds the allowance by a single
    // byte.
    for (uint8_t& byte : tooMuch)
        byte = static_cast<uint8_t>(random.next());
    EXPECT_EQ(errorOf(readSpz(vexa::test::gzipBytes(vexa::test::legacyPayload(3, 5, 1, 2, arrays, tooMuch)))),
              "spz read failed: the gzip payload runs more than 1048576 bytes past its arrays");
    const std::vector<uint8_t> zeros((1 << 20) + 1, 0);
    // An rfind that may only match at position 0 is a test for a prefix. The end of the message is
    // left out because it depends on how well zlib compressed the zeros.
    EXPECT_EQ(errorOf(readSpz(vexa::test::gzipBytes(vexa::test::legacyPayload(3, 5, 1, 2, arrays, zeros))))
                  .rfind("spz read failed: the payload of 5 points inflates to ", 0),
              0u);
}

// Checks that a degree-4 file reads as degree 3 with the first 15 coefficients of each channel.
TEST(Spz, DegreeFourDropsTheFourthBand)
{
    // The writer refuses a SplatCloud of degree 4, so the record starts from a degree-0 cloud and
    // gets its SH by hand: 24 coefficients x 3 channels = 72 values for each of 6 splats.
    spz::UnpackedCloud record = tes::cloudToSpz(vexa::test::makeTestCloud(6, 0, 8));
    record.shDegree = 4;
    record.sh.resize(6 * 24 * 3);
    vexa::test::SeededRandom random(4);
    for (float& v : record.sh)
        v = random.uniform(-0.9f, 0.9f);
    const std::vector<uint8_t> bytes = saveOrDie(record);
    const spz::UnpackedCloud loaded = loadOrDie(bytes);
    // The lower layer keeps the fourth band. It is dropped on the way to a SplatCloud, which is
    // why loaded can serve as the reference below.
    ASSERT_EQ(loaded.shDegree, 4);
    ASSERT_EQ(loaded.sh.size(), 6u * 72);

    tes::ReadResult result = readSpz(bytes);
    ASSERT_TRUE(result.ok()) << errorOf(result);
    ASSERT_EQ(result.cloud->shDegree, 3);
    ASSERT_EQ(result.cloud->sh.size(), 6u * 45);
    EXPECT_EQ(tes::validateSplatCloud(*result.cloud, true), "");
    // The two arrays have different strides, 72 and 45. Channels are the innermost index, so a
    // splat's first 45 values are its first 15 coefficients; the second splat starts at 45 in one
    // array and at 72 in the other. Cutting the whole array short instead of each splat would fail
    // from the second splat on.
    for (size_t i = 0; i < 6; ++i)
        for (size_t v = 0; v < 45; ++v)
            EXPECT_EQ(result.cloud->sh[i * 45 + v], loaded.sh[i * 72 + v]) << i << " " << v;
}

// ---- failures ----

// Checks the reader's refusals of empty, oversized, unrecognised and pointless inputs.
TEST(Spz, ReaderRefusals)
{
    EXPECT_EQ(errorOf(tes::SpzReader().read(nullptr, 0, {})), "spz read failed: empty input");
    const uint8_t one = 0x1F;
    // A valid pointer with size 0 must give the same answer as a null one, so emptiness is decided
    // by the size.
    EXPECT_EQ(errorOf(tes::SpzReader().read(&one, 0, {})), "spz read failed: empty input");
    // The size is refused before any byte is read, so a small buffer stands for a 2 GiB one.
    const std::vector<uint8_t> small = writeSpzOrDie(vexa::test::makeTestCloud(2, 0));
    EXPECT_EQ(errorOf(tes::SpzReader().read(small.data(), size_t(1) << 31, {})),
              "spz read failed: input of 2147483648 bytes exceeds the limit of 2147483647 bytes");
    // This size would turn into -1 if it were narrowed to int32_t before being compared with the
    // limit, so the comparison has to be made on the full size_t.
    EXPECT_EQ(errorOf(tes::SpzReader().read(small.data(), size_t(-1), {})),
              "spz read failed: input of 18446744073709551615 bytes exceeds the limit of 2147483647 bytes");
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(errorOf(readSpz(text)), "spz read failed: no gzip or NGSP signature");
    // a well-formed gzip member that decodes to no points is an error, not an empty cloud
    const std::vector<uint8_t> noPoints = vexa::test::gzipBytes(vexa::test::legacyPayload(3, 0, 0, 0, {}));
    EXPECT_EQ(errorOf(readSpz(noPoints)), "spz read failed: the file holds no points");

    std::vector<uint8_t> finite = small;
    tes::ReadOptions validate;
    validate.validate = true;
    // Validation has to accept an ordinary file as well; otherwise a reader that refused
    // everything would pass this test.
    EXPECT_TRUE(tes::SpzReader().read(finite.data(), finite.size(), validate).ok());
}

// One way to spoil a valid cloud of 2 splats and degree 1. edit is a plain function pointer, so
// the lambdas in the table can't capture anything.
struct WriterRefusal
{
    const char* name;
    void (*edit)(SplatCloud&);
    bool validate;
    const char* expected;
};

// Checks that the writer refuses clouds it cannot encode and never reads outside their arrays.
TEST(Spz, WriterRefusals)
{
    // The sizes in the messages follow from 2 splats of degree 1: 6 position values, 8 rotation
    // values and 2 x 3 x 3 = 18 SH values. Claiming 100 splats makes the expected positions 300
    // while the array still has 6. The non-finite color is refused only because its case turns
    // validation on.
    const WriterRefusal cases[] = {
        {"empty", [](SplatCloud& c) { c = SplatCloud(); }, false, "spz write failed"},
        {"negative count", [](SplatCloud& c) { c.numPoints = -1; }, false, "spz write failed: numPoints is negative"},
        {"short rotations", [](SplatCloud& c) { c.rotations.resize(7); }, false,
         "spz write failed: rotations size mismatch, got 7, expect 8"},
        {"count beyond arrays", [](SplatCloud& c) { c.numPoints = 100; }, false,
         "spz write failed: positions size mismatch, got 6, expect 300"},
        {"short sh", [](SplatCloud& c) { c.sh.pop_back(); }, false,
         "spz write failed: sh size mismatch, got 17, expect 18"},
        {"degree 4",
         [](SplatCloud& c)
         {
             c.shDegree = 4;
             c.sh.clear();
         },
         false, "spz write failed: sh size mismatch, got 0, shDegree 4 is outside 0..3"},
        {"validate non-finite", [](SplatCloud& c) { c.colors[1] = INFINITY; }, true,
         "colors contains non-finite value"},
    };
    for (const WriterRefusal& test : cases)
    {
        SplatCloud cloud = vexa::test::makeTestCloud(2, 1);
        test.edit(cloud);
        tes::WriteOptions options;
        options.validate = test.validate;
        tes::WriteResult result = tes::SpzWriter().write(cloud, options);
        EXPECT_FALSE(result.bytes.has_value()) << test.name;
        // An absent error compares as an empty string, which fails the check without throwing.
        EXPECT_EQ(result.error.value_or(""), test.expected) << test.name;
    }

    spz::UnpackedCloud record = tes::cloudToSpz(vexa::test::makeTestCloud(2, 1));
    // Starts with content so that the later check for an empty vector shows that a refused save
    // clears its output.
    std::vector<uint8_t> out = {1, 2, 3};
    std::string error;
    spz::PackOptions badBits;
    // One above the highest allowed value. The 4 in the message is the default for the bands above
    // the first, as both settings are reported together.
    badBits.sh1Bits = 9;
    EXPECT_FALSE(spz::saveSpz(record, badBits, &out, &error));
    EXPECT_EQ(error, "SH bits 9 and 4 must lie in 1..8");
    EXPECT_TRUE(out.empty());
    record.shDegree = 5;
    EXPECT_FALSE(spz::saveSpz(record, {}, &out, &error));
    EXPECT_EQ(error, "SH degree 5 is outside 0..4");
}

// Checks that non-finite and out-of-range values are clamped in floating point when encoded.
TEST(Spz, WriterClampsOutOfRangeValues)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    SplatCloud cloud = vexa::test::makeTestCloud(3, 1);
    // The rows place NaN, both infinities and finite values beyond the range next to each other.
    // Coordinates must lie between -2048 and 0x7FFFFF / 4096, so 5000 ends at the same limit as
    // infinity, while NaN becomes 0.
    cloud.positions = {kNaN, kInf, -kInf, 5000.0f, -5000.0f, 1e30f, 0, 0, 0};
    cloud.scales = {kNaN, 100.0f, -100.0f, 0, 0, 0, 0, 0, 0};
    cloud.alphas = {kNaN, 1e30f, -1e30f};
    cloud.colors = {kNaN, 100.0f, -100.0f, 0, 0, 0, 0, 0, 0};
    // Three quaternions with no usable direction, in w, x, y, z order: one with a NaN, one of all
    // zeros and one with an infinite w beside a finite x.
    cloud.rotations = {kNaN, 0, 0, 0, 0, 0, 0, 0, kInf, 1, 0, 0};
    cloud.sh[0] = kNaN;
    cloud.sh[1] = 50.0f;
    cloud.sh[2] = -50.0f;
    tes::ReadResult back = readSpz(writeSpzOrDie(cloud));
    ASSERT_TRUE(back.ok()) << errorOf(back);
    const SplatCloud& c = *back.cloud;
    // The range is not symmetric: the top is 8388607 / 4096, about 2047.9998, while the bottom is
    // exactly -2048.
    const float largest = float(0x7FFFFF) / 4096.0f;
    EXPECT_EQ(c.positions[0], 0.0f);
    EXPECT_EQ(c.positions[1], largest);
    EXPECT_EQ(c.positions[2], -2048.0f);
    EXPECT_EQ(c.positions[3], largest);
    EXPECT_EQ(c.positions[4], -2048.0f);
    EXPECT_EQ(c.positions[5], largest);
    // NaN ends at byte 0 here, which decodes to the lowest scale, -10. Positions differ, as their
    // zero is a stored 0.
    EXPECT_EQ(c.scales[0], -10.0f);
    // Scale 100 is held at byte 255, which decodes to 5.9375.
    EXPECT_EQ(c.scales[1], 255.0f / 16.0f - 10.0f);
    EXPECT_EQ(c.scales[2], -10.0f);
    EXPECT_EQ(c.alphas[0], logitOfByte(0));
    EXPECT_EQ(c.alphas[1], logitOfByte(255));
    EXPECT_EQ(c.alphas[2], logitOfByte(0));
    // Byte 0 decodes to -0.5 / 0.15, about -3.33, and byte 255 to the same distance above zero, so
    // NaN and -100 give the same color.
    EXPECT_FLOAT_EQ(c.colors[0], float(-0.5 / 0.15));
    EXPECT_FLOAT_EQ(c.colors[1], float(0.5 / 0.15));
    EXPECT_FLOAT_EQ(c.colors[2], float(-0.5 / 0.15));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::vector<float>(c.rotations.begin() + i * 4, c.rotations.begin() + i * 4 + 4),
                  (std::vector<float>{1, 0, 0, 0}))
            << "NaN, zero and infinite quaternions become the identity " << i;
    EXPECT_EQ(c.sh[0], -1.0f) << "NaN gives byte 0";
    // Byte 255 decodes to (255 - 128) / 128, so +1 can't be reached although -1 can.
    EXPECT_EQ(c.sh[1], 127.0f / 128.0f);
    EXPECT_EQ(c.sh[2], -1.0f);
    EXPECT_EQ(tes::validateSplatCloud(c, true), "");
}

// A malformed file and the whole message it must produce. expected is a std::string because some
// messages contain sizes known only at run time.
struct HostileCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expected;
};

// Overwrites bytes in a copy, so the caller's file stays valid for the next case. The length
// doesn't change, and offset plus the replacement's length must stay within it.
std::vector<uint8_t> edited(std::vector<uint8_t> bytes, size_t offset, std::vector<uint8_t> replacement)
{
    std::copy(replacement.begin(), replacement.end(), bytes.begin() + offset);
    return bytes;
}

// appendLittleEndian takes the width from the argument's type, so this yields 4 bytes and le64
// yields 8.
std::vector<uint8_t> le32(uint32_t v)
{
    std::vector<uint8_t> out;
    tes::appendLittleEndian(out, v);
    return out;
}

std::vector<uint8_t> le64(uint64_t v)
{
    std::vector<uint8_t> out;
    tes::appendLittleEndian(out, v);
    return out;
}

// Checks every malformed version-4 header, table and stream fails with its reason before the arrays
// are allocated.
TEST(Spz, HostileVersion4Table)
{
    const std::vector<uint8_t> valid = writeSpzOrDie(vexa::test::makeTestCloud(3, 1));
    const size_t n = valid.size();
    const std::vector<std::vector<uint8_t>> arrays = vexa::test::v4Arrays(valid);
    ASSERT_EQ(arrays.size(), 6u);
    // Builds a valid file of 3 points in which one stream is replaced. The table keeps the correct
    // uncompressed sizes and records the replacement's real length, so header and table checks
    // pass and the refusal has to come from the frame itself.
    auto rebuilt = [&](size_t stream, std::vector<uint8_t> replacement)
    {
        vexa::test::V4Layout layout;
        layout.numPoints = 3;
        layout.shDegree = 1;
        layout.uncompressedSizes = {27, 3, 9, 9, 12, 27};
        for (size_t s = 0; s < 6; ++s)
            layout.streams.push_back(s == stream ? replacement : vexa::test::zstdFrame(arrays[s]));
        return vexa::test::buildV4(layout);
    };
    // One byte short, yet the start of the frame still declares the right content size.
    std::vector<uint8_t> cutFrame = vexa::test::zstdFrame(arrays[5]);
    cutFrame.pop_back();
    // The appended frame produces no output, so the decompressed size would still be 27. Only a
    // check that the stream is exactly one frame can notice it.
    std::vector<uint8_t> twoFrames = vexa::test::zstdFrame(arrays[5]);
    twoFrames.insert(twoFrames.end(), {0x50, 0x2A, 0x4D, 0x18, 0, 0, 0, 0}); // an empty skippable frame
    std::vector<uint8_t> trailing = valid;
    trailing.push_back(0);

    // Edits aim at fixed offsets: version 4, count 8, degree 12, stream count 15, table offset 16,
    // then 16-byte table entries from 32. The rotations entry is number 4, so its uncompressed
    // size is at 32 + 64 + 8 = 104. The alphas entry is at 48 and gets the largest 64-bit
    // compressed size, which would wrap around if it were simply added to the stream's start. That
    // start is 128 plus the compressed size of the positions.
    const HostileCase cases[] = {
        {"short header", std::vector<uint8_t>(valid.begin(), valid.begin() + 20),
         "spz read failed: the file of 20 bytes is shorter than the 32-byte header"},
        {"version 3", edited(valid, 4, {3}), "spz read failed: version 3 in an NGSP header, expected 4"},
        {"no points", edited(valid, 8, le32(0)), "spz read failed: the file holds no points"},
        {"2^31 points", edited(valid, 8, le32(0x80000000u)),
         "spz read failed: point count 2147483648 exceeds 2147483647"},
        {"implausible points", edited(valid, 8, le32(100000000)),
         fmt::format("spz read failed: point count 100000000 is implausible for a file of {} bytes", n)},
        {"degree 5", edited(valid, 12, {5}), "spz read failed: SH degree 5 is above 4"},
        {"degree 0 with 6 streams", edited(valid, 12, {0}),
         "spz read failed: the header lists 6 streams, degree 0 needs 5"},
        {"7 streams", edited(valid, 15, {7}), "spz read failed: the header lists 7 streams, degree 1 needs 6"},
        {"table before header end", edited(valid, 16, le32(16)),
         fmt::format("spz read failed: the table of contents at 16 lies outside the file of {} bytes", n)},
        {"table past the end", edited(valid, 16, le32(0xFFFFFFF0u)),
         fmt::format("spz read failed: the table of contents at 4294967280 lies outside the file of {} bytes", n)},
        {"4 points, 3 stored", edited(valid, 8, le32(4)),
         "spz read failed: the positions stream holds 27 bytes, 4 points need 36"},
        {"wrong uncompressed size", edited(valid, 32 + 16 * 4 + 8, le64(13)),
         "spz read failed: the rotations stream holds 13 bytes, 3 points need 12"},
        {"huge compressed size", edited(valid, 32 + 16, le64(~uint64_t(0))),
         fmt::format("spz read failed: the alphas stream of 18446744073709551615 bytes at {} runs past the end of "
                     "the file of {} bytes",
                     128 + tes::loadLittleEndian<uint64_t>(&valid[32]), n)},
        {"trailing byte", trailing, fmt::format("spz read failed: the streams end at {}, the file at {}", n, n + 1)},
        {"not a frame", rebuilt(1, {1, 2, 3, 4, 5, 6, 7, 8}), "spz read failed: the alphas stream is not a zstd frame"},
        {"frame of 26 bytes", rebuilt(5, vexa::test::zstdFrame(std::span(arrays[5]).first(26))),
         "spz read failed: the sh stream's frame holds 26 bytes, the table says 27"},
        {"cut frame", rebuilt(5, cutFrame),
         "spz read failed: the sh stream is not one complete zstd frame of " + std::to_string(cutFrame.size()) +
             " bytes"},
        {"two frames", rebuilt(5, twoFrames),
         "spz read failed: the sh stream is not one complete zstd frame of " + std::to_string(twoFrames.size()) +
             " bytes"},
    };
    for (const HostileCase& test : cases)
    {
        // Copied before the probe is created, so that the test's own buffer doesn't count towards
        // the limit below.
        const std::vector<uint8_t> bytes(test.bytes);
        vexa::test::AllocationProbe probe;
        EXPECT_EQ(errorOf(readSpz(bytes)), test.expected) << test.name;
        // The limit is 4096 bytes. Arrays for the 100000000 points that one case claims would take
        // 29 bytes per point, or 2.9 GB.
        EXPECT_LT(probe.largestBytes(), size_t(4) << 10) << test.name;
    }
}

// Checks every malformed gzip payload fails with its reason and allocations stay small.
TEST(Spz, HostileGzipTable)
{
    const SplatCloud cloud = vexa::test::makeTestCloud(3, 1);
    const std::vector<std::vector<uint8_t>> arrays = vexa::test::v4Arrays(writeSpzOrDie(cloud));
    const std::vector<uint8_t> payload = vexa::test::legacyPayload(3, 3, 1, 0, arrays);
    // The header is changed before compression, so the gzip checksum is correct and only the
    // changed field can cause the refusal.
    auto withHeader = [&](size_t offset, std::vector<uint8_t> bytes)
    { return vexa::test::gzipBytes(edited(payload, offset, bytes)); };
    std::vector<uint8_t> corrupt = vexa::test::gzipBytes(payload);
    // Inverts a byte in the middle of the file, which lies in the compressed data and not in the
    // gzip header or trailer.
    corrupt[corrupt.size() / 2] ^= 0xFF;
    std::vector<uint8_t> badCrc = vexa::test::gzipBytes(payload);
    // A gzip member ends with a 4-byte CRC and a 4-byte length, so the sixth byte from the end
    // belongs to the CRC. The data still inflates without error and only the final comparison
    // fails.
    badCrc[badCrc.size() - 6] ^= 0x01;

    // Degree 1 takes 9 + 1 + 3 + 3 + 4 + 9 = 29 bytes per point in version 3, so 3 stored points
    // give 87 bytes and 4 would need 116. For 2147483647 points the same sum is about 62.3 GB, the
    // 58.0 GiB in the message, which has to be refused from the header alone.
    const HostileCase cases[] = {
        {"gzip magic only", {0x1F, 0x8B}, "spz read failed: gzip stream ends early"},
        {"header cut", vexa::test::gzipBytes(std::span(payload).first(10)),
         "spz read failed: the gzip payload ends inside the 16-byte header"},
        {"wrong magic", withHeader(0, {'X'}), "spz read failed: the gzip payload does not start with NGSP"},
        {"version 0", withHeader(4, {0}), "spz read failed: version 0 of a gzip payload is outside 1..4"},
        {"version 5", withHeader(4, {5}), "spz read failed: version 5 of a gzip payload is outside 1..4"},
        {"no points", withHeader(8, le32(0)), "spz read failed: the file holds no points"},
        {"2^32-1 points", withHeader(8, le32(0xFFFFFFFFu)),
         "spz read failed: point count 4294967295 exceeds 2147483647"},
        {"degree 9", withHeader(12, {9}), "spz read failed: SH degree 9 is above 4"},
        {"4 points, 3 stored", withHeader(8, le32(4)),
         "spz read failed: the gzip payload holds 87 array bytes, 4 points need 116"},
        {"2^31-1 points", withHeader(8, le32(0x7FFFFFFF)),
         "spz read failed: the payload of 2147483647 points inflates to 58.0 GiB from 126 bytes, beyond the ratio "
         "of 256 to 1 that no splat file reaches"},
        {"corrupt deflate data", corrupt, "spz read failed: gzip stream is corrupt (invalid distance too far back)"},
        {"wrong CRC", badCrc, "spz read failed: gzip stream is corrupt (incorrect data check)"},
    };
    for (const HostileCase& test : cases)
    {
        const std::vector<uint8_t> bytes(test.bytes);
        vexa::test::AllocationProbe probe;
        const std::string error = errorOf(readSpz(bytes));
        if (std::string(test.name) == "corrupt deflate data")
            EXPECT_EQ(error.rfind("spz read failed: gzip stream", 0), 0u) << error; // zlib words it its own way
        else
            EXPECT_EQ(error, test.expected) << test.name;
        // The limit is 256 KiB, higher than for version 4, where 4 KiB is enough.
        EXPECT_LT(probe.largestBytes(), size_t(256) << 10) << test.name;
    }
}

// Checks that small files which claim or inflate to far more than they hold fail quickly without
// allocating what they claim: a gzip payload claiming 10^8 points, one whose arrays are followed by
// megabytes of zeros, and version-4 streams whose frames declare the right sizes but are cut short.
TEST(Spz, ZipBombsFailWithoutLargeAllocations)
{
    {
        // The header claims 100000000 points at 65 bytes each, 6.5 GB or 6.1 GiB, and is followed
        // by only 4 MiB of zeros.
        std::vector<uint8_t> payload = vexa::test::legacyPayload(3, 100000000, 3, 0, {});
        payload.resize(payload.size() + (size_t(4) << 20), 0);
        const std::vector<uint8_t> file = vexa::test::gzipBytes(payload, 1);
        // Makes sure the input really is small: below 64 KiB, while its payload is over 4 MiB.
        ASSERT_LT(file.size(), size_t(64) << 10);
        vexa::test::AllocationProbe probe;
        EXPECT_EQ(errorOf(readSpz(file))
                      .rfind("spz read failed: the payload of 100000000 points inflates to 6.1 GiB "
                             "from ",
                             0),
                  0u)
            << errorOf(readSpz(file));
        EXPECT_LT(probe.largestBytes(), size_t(16) << 20);
    }
    {
        // One splat needs just 20 bytes of arrays, so nearly the whole 16 MiB payload lies past
        // them. Deflate shrinks data by about 1032 to 1 at best, so the file has at least 16 KB
        // and a ratio of 256 to 1 would let through about 4 MB. The 1 MiB allowance is therefore
        // reached first.
        const SplatCloud cloud = vexa::test::makeTestCloud(1, 0);
        const std::vector<std::vector<uint8_t>> arrays = vexa::test::v4Arrays(writeSpzOrDie(cloud));
        const std::vector<uint8_t> zeros(size_t(16) << 20, 0);
        const std::vector<uint8_t> file =
            vexa::test::gzipBytes(vexa::test::legacyPayload(3, 1, 0, 0, arrays, zeros), 1);
        vexa::test::AllocationProbe probe;
        EXPECT_EQ(errorOf(readSpz(file)), "spz read failed: the gzip payload runs more than 1048576 bytes past its "
                                          "arrays");
        // A limit of 4 MiB against a payload of 16 MiB shows that inflation stops early instead of
        // unpacking everything and measuring it afterwards.
        EXPECT_LT(probe.largestBytes(), size_t(4) << 20);
    }
    {
        // 200000 points of degree 3: 13 MB of arrays. The zeros compress to a few hundred bytes per
        // stream; padding in the extension zone (ignored: flag bit 1 is clear) makes the count plausible
        // and keeps the arrays within the inflation bound.
        const uint32_t points = 200000;
        // The products are 65 bytes per point together, 13,000,000 in total; the largest, 45 x
        // 200000, still fits in 32 bits.
        const uint64_t sizes[] = {9 * points, points, 3 * points, 3 * points, 4 * points, 45 * points};
        vexa::test::V4Layout layout;
        layout.numPoints = points;
        layout.shDegree = 3;
        // At 256 to 1, arrays of 13,000,000 bytes need a file of at least 50782 bytes, which 60000
        // bytes of padding provide. The file must also stay below the 64 KiB asserted further
        // down, so there is little room to change this number.
        layout.extensionZone.resize(60000, 0);
        for (uint64_t size : sizes)
        {
            std::vector<uint8_t> frame = vexa::test::zstdFrame(std::vector<uint8_t>(size_t(size), 0));
            // Cutting the end leaves the declared content size at the front intact, so the table
            // and the frame agree and the damage shows only when the frame's full length is
            // examined.
            frame.resize(frame.size() - 3);
            layout.streams.push_back(frame);
            layout.uncompressedSizes.push_back(size);
        }
        const std::vector<uint8_t> file = vexa::test::buildV4(layout);
        ASSERT_LT(file.size(), size_t(64) << 10);
        vexa::test::AllocationProbe probe;
        EXPECT_EQ(
            errorOf(readSpz(file)).rfind("spz read failed: the positions stream is not one complete zstd frame", 0), 0u)
            << errorOf(readSpz(file));
        // The positions alone would need 1,800,000 bytes, so 64 KiB leaves no room for allocating
        // an array before its frame has been checked.
        EXPECT_LT(probe.largestBytes(), size_t(64) << 10);
    }
}

// Checks that every prefix of a version-4 file and of a version-2 gzip file is rejected; each prefix is
// its own allocation so the sanitizer sees any over-read.
TEST(Spz, RejectsEveryTruncation)
{
    const std::vector<uint8_t> v4 = writeSpzOrDie(vexa::test::makeTestCloud(3, 1));
    // Two points of degree 0 in version 2: 18 position bytes, 2 alphas and 6 bytes each of colors,
    // scales and rotations, whose rotations take 3 bytes per splat and not 4.
    const std::vector<uint8_t> v2 = vexa::test::gzipBytes(vexa::test::legacyPayload(2, 2, 0, 0,
                                                                                    {std::vector<uint8_t>(18, 7),
                                                                                     {1, 2},
                                                                                     std::vector<uint8_t>(6, 3),
                                                                                     std::vector<uint8_t>(6, 4),
                                                                                     std::vector<uint8_t>(6, 5)}));
    for (const std::vector<uint8_t>& file : {v4, v2})
    {
        // The complete file has to read first; otherwise its prefixes might be refused for some
        // unrelated reason.
        ASSERT_TRUE(readSpz(file).ok());
        // Starts at the empty prefix and stops one byte short of the full file.
        for (size_t n = 0; n < file.size(); ++n)
        {
            const std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
            EXPECT_FALSE(readSpz(prefix).ok()) << "prefix length " << n;
        }
    }
}

// ---- coordinate frames of the spz layer ----

// Checks the signs between RDF and RUB against the published table: position (x, -y, -z), quaternion
// (x, -y, -z, w) and the SH band signs.
TEST(SpzFrames, RdfToRubSigns)
{
    // Going from RDF to RUB reverses y and z. A quaternion component takes the product of the
    // signs of the two other axes: x gets (-1)(-1) = 1, while y and z each get 1 x (-1) = -1.
    const spz::AxisSigns signs = spz::axisSigns(spz::CoordinateSystem::Rdf, spz::CoordinateSystem::Rub);
    EXPECT_EQ(std::vector<float>(signs.position, signs.position + 3), (std::vector<float>{1, -1, -1}));
    EXPECT_EQ(std::vector<float>(signs.rotation, signs.rotation + 3), (std::vector<float>{1, -1, -1}));
    // The 24 signs cover bands 1 to 4 with 3, 5, 7 and 9 coefficients. Band 1 is ordered y, z, x,
    // which explains why it starts -1, -1, 1.
    const std::vector<float> sh = {-1, -1, 1, -1, 1, 1, -1, 1, -1, 1, -1, -1, 1, -1, 1, -1, 1, -1, 1, 1, -1, 1, -1, 1};
    EXPECT_EQ(std::vector<float>(signs.sh, signs.sh + 24), sh);
    // An unspecified frame on one side means no conversion, so the signs are all 1.
    const spz::AxisSigns none = spz::axisSigns(spz::CoordinateSystem::Unspecified, spz::CoordinateSystem::Rub);
    EXPECT_EQ(std::vector<float>(none.sh, none.sh + 24), std::vector<float>(24, 1.0f));
    const spz::AxisSigns same = spz::axisSigns(spz::CoordinateSystem::Ldf, spz::CoordinateSystem::Ldf);
    EXPECT_EQ(std::vector<float>(same.position, same.position + 3), (std::vector<float>{1, 1, 1}));
    // L to R flips x only: quaternion y and z flip
    const spz::AxisSigns mirror = spz::axisSigns(spz::CoordinateSystem::Lub, spz::CoordinateSystem::Rub);
    EXPECT_EQ(std::vector<float>(mirror.position, mirror.position + 3), (std::vector<float>{-1, 1, 1}));
    // With only x reversed, the position signs and the quaternion signs differ, so using one set
    // for the other would be caught here.
    EXPECT_EQ(std::vector<float>(mirror.rotation, mirror.rotation + 3), (std::vector<float>{1, -1, -1}));
}

// The length field counts the payload and not the 8 bytes of type and length, so a record with a
// 4-byte frame code is 12 bytes long with a stored length of 4.
std::vector<uint8_t> extensionRecord(uint32_t type, std::vector<uint8_t> payload)
{
    std::vector<uint8_t> out;
    tes::appendLittleEndian(out, type);
    tes::appendLittleEndian(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The file with an extension zone inserted before its table of contents.
std::vector<uint8_t> withExtensionZone(const std::vector<uint8_t>& file, const std::vector<uint8_t>& zone)
{
    std::vector<uint8_t> out(file.begin(), file.begin() + 32);
    // Flag bit 1 makes the reader look at the zone; without it the zone would be ignored.
    out[14] |= 2;
    // Only this offset has to change. The table lists stream sizes and no positions, so the table
    // and the streams can be moved as one block. The file passed in must have its table directly
    // after the header.
    tes::storeLittleEndian<uint32_t>(&out[16], uint32_t(32 + zone.size()));
    out.insert(out.end(), zone.begin(), zone.end());
    out.insert(out.end(), file.begin() + 32, file.end());
    return out;
}

// Checks the conversions the options ask for: saving from RDF stores RUB, loading converts from the
// frame an extension record names (RUB without one), and the default options convert nothing.
TEST(SpzFrames, OptionsConvertAxes)
{
    const spz::UnpackedCloud source = tes::cloudToSpz(vexa::test::makeTestCloud(4, 1, 77));
    const std::vector<uint8_t> plain = saveOrDie(source);
    spz::PackOptions fromRdf;
    fromRdf.from = spz::CoordinateSystem::Rdf;
    const spz::UnpackedCloud asIs = loadOrDie(plain);
    const spz::UnpackedCloud flipped = loadOrDie(saveOrDie(source, fromRdf));
    // Exact equality works because positions round half away from zero, which treats v and -v
    // alike, so negating before or after packing gives the same number. Every third value is an x,
    // which keeps its sign.
    for (size_t v = 0; v < asIs.positions.size(); ++v)
        EXPECT_EQ(flipped.positions[v], v % 3 == 0 ? asIs.positions[v] : -asIs.positions[v]) << v;
    for (size_t i = 0; i < 4; ++i)
    {
        // the quantised quaternion of (x, -y, -z, w) is the mirrored one, up to the overall sign
        const float sign = (flipped.rotations[i * 4 + 3] * asIs.rotations[i * 4 + 3] +
                            flipped.rotations[i * 4] * asIs.rotations[i * 4]) < 0
                               ? -1.0f
                               : 1.0f;
        // Packing negates a quaternion when needed to make its largest component positive. If y or
        // z is the largest, reversing that axis makes the packer negate all four components. The
        // rotation is the same, so sign is taken from w and x, which the conversion itself leaves
        // alone, and is then applied to each component.
        EXPECT_NEAR(flipped.rotations[i * 4], sign * asIs.rotations[i * 4], 2e-3f) << i;
        EXPECT_NEAR(flipped.rotations[i * 4 + 1], -sign * asIs.rotations[i * 4 + 1], 2e-3f) << i;
        EXPECT_NEAR(flipped.rotations[i * 4 + 2], -sign * asIs.rotations[i * 4 + 2], 2e-3f) << i;
        for (size_t k = 0; k < 3; ++k)
            for (size_t c = 0; c < 3; ++c)
            {
                // Splat, then coefficient, then channel: i = 1, k = 2, c = 0 gives (3 + 2) x 3 =
                // 15. Coefficients 0 and 1 belong to y and z and change sign, while coefficient 2
                // belongs to x and does not.
                const size_t v = (i * 3 + k) * 3 + c;
                // each side is snapped to buckets of 8/128 on its own; ties may fall one bucket apart
                EXPECT_NEAR(flipped.sh[v], (k < 2 ? -1.0f : 1.0f) * asIs.sh[v], 8.0f / 128 + 1e-6f) << v;
            }
    }

    spz::UnpackOptions toRdf;
    toRdf.to = spz::CoordinateSystem::Rdf;
    const spz::UnpackedCloud back = loadOrDie(saveOrDie(source, fromRdf), toRdf);
    EXPECT_EQ(back.positions, asIs.positions) << "RDF -> RUB -> RDF";

    // the stored frame comes from the extension record; unknown records are skipped
    const std::vector<uint8_t> unknown = extensionRecord(0x12340001, {1, 2, 3});
    // The unknown record comes first and is 8 + 3 = 11 bytes long, so the RDF record after it is
    // found only if the parser steps over the unknown one by its stored length, without rounding
    // up.
    std::vector<uint8_t> zone = unknown;
    // Frame code 6 is RDF, as the checks below confirm: loading to RDF leaves the positions alone
    // and loading to RUB flips them.
    const std::vector<uint8_t> rdf = extensionRecord(0xADBE0003, le32(6));
    zone.insert(zone.end(), rdf.begin(), rdf.end());
    const std::vector<uint8_t> labelled = withExtensionZone(plain, zone);
    EXPECT_EQ(loadOrDie(labelled).positions, asIs.positions) << "default options ignore the label";
    EXPECT_EQ(loadOrDie(labelled, toRdf).positions, asIs.positions) << "already RDF";
    spz::UnpackOptions toRub;
    toRub.to = spz::CoordinateSystem::Rub;
    EXPECT_EQ(loadOrDie(labelled, toRub).positions, flipped.positions);
    EXPECT_EQ(loadOrDie(plain, toRub).positions, asIs.positions) << "no label: RUB";
    // A code outside the known frames counts as no label. RUB is then assumed, and converting to
    // RDF flips y and z.
    EXPECT_EQ(loadOrDie(withExtensionZone(plain, extensionRecord(0xADBE0003, le32(17))), toRdf).positions,
              flipped.positions)
        << "code 17 is dropped: RUB";

    std::string error;
    // Code 9 is recognised, unlike 17, but can't be reached by changing signs. Loading has to fail
    // here, since falling back to RUB would return wrongly oriented splats.
    const std::vector<uint8_t> rotated = withExtensionZone(plain, extensionRecord(0xADBE0003, le32(9)));
    EXPECT_EQ(spz::loadSpz(rotated.data(), int32_t(rotated.size()), toRdf, &error).numPoints, 0);
    EXPECT_EQ(error, "stored frame code 9 is a rotated frame, which needs SH rotations to convert");
    std::vector<uint8_t> overrun = extensionRecord(0xADBE0003, le32(6));
    // Byte 4 of a record is its length: it now claims 1000 payload bytes where 4 follow. The label
    // must be dropped even though its frame code is present and readable.
    tes::storeLittleEndian<uint32_t>(&overrun[4], 1000);
    EXPECT_EQ(loadOrDie(withExtensionZone(plain, overrun), toRdf).positions, flipped.positions)
        << "a record running past the zone stops parsing: RUB";
}

} // namespace

namespace
{

// Checks that the conversion of a cloud whose rotation array is shorter than numPoints says stays
// inside the array (the sanitizer build sees any over-read) and that the saver refuses the record.
TEST(Spz, ConversionOfShortRotationsStaysInside)
{
    SplatCloud cloud = vexa::test::makeTestCloud(4, 0);
    // Six values are one whole quaternion and half of a second, while numPoints still says 4,
    // which would take 16.
    cloud.rotations.resize(6);
    const spz::UnpackedCloud record = tes::cloudToSpz(cloud);
    ASSERT_EQ(record.rotations.size(), 6u);
    // The complete quaternion is still reordered, so its w moves from the front to index 3.
    EXPECT_EQ(record.rotations[3], cloud.rotations[0]);
    EXPECT_EQ(record.rotations[4], 0.0f) << "the partial quaternion is not reordered";
    EXPECT_EQ(record.rotations[5], 0.0f);
    std::vector<uint8_t> bytes;
    std::string error;
    // The conversion reports nothing about the short array, so this size check in saveSpz is what
    // keeps such a record from being written.
    EXPECT_FALSE(spz::saveSpz(record, {}, &bytes, &error));
    EXPECT_EQ(error, "rotations holds 6 values, expected 16");
}

} // namespace
