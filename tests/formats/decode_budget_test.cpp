#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/byte_io.h"
#include "formats/decode_budget.h"
#include "formats/format_registry.h"
#include "formats/ksplat_layout.h"
#include "formats/ksplat_writer.h"
#include "formats/ply_compressed_writer.h"
#include "formats/ply_reader.h"
#include "formats/ply_writer.h"
#include "formats/spz_writer.h"
#include "formats/webp_image.h"
#include "tests/formats/allocation_probe.h"
#include "tests/formats/format_test_io.h"
#include "tests/formats/sog_test_archives.h"
#include "tests/formats/spz_fixtures.h"
#include "tests/formats/zip_test_archives.h"
#include "tests/support/crafted_webp.h"
#include "tests/support/test_clouds.h"

namespace
{

using tes::SplatCloud;
using vexa::test::errorOf;
using vexa::test::oneColourWebp;

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kMiB = uint64_t(1) << 20;

// `text` with its first `from` replaced by `to`.
std::vector<uint8_t> replaced(const std::vector<uint8_t>& bytes, const std::string& from, const std::string& to)
{
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The SOG archive of a small cloud with meta.json's count set to `count`, and, when `bomb` is not
// empty, the first means image replaced by it.
std::vector<uint8_t> sogWithCount(int64_t count, const std::vector<uint8_t>& bomb = {})
{
    vexa::test::SogEntries entries =
        vexa::test::sogEntries(vexa::test::writeSogOrFail(vexa::test::makeTestCloud(4, 0)));
    nlohmann::json meta = vexa::test::sogMeta(entries);
    meta["count"] = count;
    const std::string text = meta.dump();
    vexa::test::setEntry(entries, "meta.json", std::vector<uint8_t>(text.begin(), text.end()));
    if (!bomb.empty())
        vexa::test::setEntry(entries, meta["means"]["files"][0].get<std::string>(), bomb);
    return vexa::test::buildSogArchive(entries);
}

// The SOG archive of a small degree-0 cloud with meta.json's count set to `count`, every image replaced
// by `image`, and an entry of `paddingBytes` bytes of noise (unnamed by meta.json) added, so the archive
// is as large as a real one of that count would be.
std::vector<uint8_t> sogWithImages(int64_t count, const std::vector<uint8_t>& image, size_t paddingBytes)
{
    vexa::test::SogEntries entries =
        vexa::test::sogEntries(vexa::test::writeSogOrFail(vexa::test::makeTestCloud(4, 0)));
    for (auto& [name, bytes] : entries)
        if (name != "meta.json")
            bytes = image;
    nlohmann::json meta = vexa::test::sogMeta(entries);
    meta["count"] = count;
    const std::string text = meta.dump();
    vexa::test::setEntry(entries, "meta.json", std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<uint8_t> noise(paddingBytes);
    uint32_t state = 12345;
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    vexa::test::setEntry(entries, "padding.bin", std::move(noise));
    return vexa::test::buildSogArchive(entries);
}

// The SOG archive of a small cloud with entry `name` deflated from `contents`.
std::vector<uint8_t> sogWithDeflatedEntry(const std::string& name, const std::vector<uint8_t>& contents)
{
    const vexa::test::SogEntries entries =
        vexa::test::sogEntries(vexa::test::writeSogOrFail(vexa::test::makeTestCloud(4, 0)));
    std::vector<vexa::test::RawZipEntry> raw;
    for (const auto& [entryName, bytes] : entries)
        raw.push_back(entryName == name ? vexa::test::deflatedZipEntry(entryName, contents)
                                        : vexa::test::storedZipEntry(entryName, bytes));
    return vexa::test::buildZipArchive(raw);
}

// A ksplat file of one splat whose main header and only section claim `count` splats.
std::vector<uint8_t> ksplatWithCount(uint32_t count)
{
    std::vector<uint8_t> bytes = vexa::test::writeOrFail(tes::KsplatWriter(), vexa::test::makeTestCloud(1, 0));
    tes::storeLittleEndian<uint32_t>(bytes.data() + tes::ksplat::kSplatCountOffset, count);
    const size_t sectionCountOffset = tes::ksplat::kMainHeaderBytes + tes::ksplat::kSectionSplatCountOffset;
    tes::storeLittleEndian<uint32_t>(bytes.data() + sectionCountOffset, count);
    return bytes;
}

// 64-byte runs of varied bytes: deflates to about 1/30, within the inflation bound.
std::vector<uint8_t> runBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((i / 64) * 2654435761u >> 24);
    return bytes;
}

} // namespace

// Checks that the limit is the smaller of the cap and three quarters of physical memory.
TEST(DecodeBudget, LimitIsTheSmallerOfCapAndMemoryShare)
{
    struct Case
    {
        uint64_t capBytes;
        uint64_t physicalBytes;
        uint64_t expected;
    };
    const Case cases[] = {
        {48 * kGiB, 16 * kGiB, 12 * kGiB},
        {48 * kGiB, 64 * kGiB, 48 * kGiB},
        {1 * kGiB, 16 * kGiB, 1 * kGiB},
        {48 * kGiB, 0, 48 * kGiB},
        {UINT64_MAX, UINT64_MAX, UINT64_MAX / 4 * 3 + 2},
        {100, 7, 5},
    };
    for (const Case& test : cases)
        EXPECT_EQ(tes::decodeLimitBytes(test.capBytes, test.physicalBytes), test.expected)
            << test.capBytes << " " << test.physicalBytes;
}

// Checks the VEXA_MAX_DECODE_MB texts: whole MiB counts are taken, anything else gives the default
// with a warning naming the text, and no text gives the default silently.
TEST(DecodeBudget, CapSettingTexts)
{
    struct Case
    {
        const char* text;
        uint64_t expectedBytes;
        bool warns;
    };
    const Case cases[] = {
        {nullptr, tes::kDefaultDecodeCapBytes, false},
        {"", tes::kDefaultDecodeCapBytes, false},
        {"1", kMiB, false},
        {"2048", 2 * kGiB, false},
        {"0", tes::kDefaultDecodeCapBytes, true},
        {"-5", tes::kDefaultDecodeCapBytes, true},
        {"+5", tes::kDefaultDecodeCapBytes, true},
        {"1.5", tes::kDefaultDecodeCapBytes, true},
        {"12GB", tes::kDefaultDecodeCapBytes, true},
        {" 12", tes::kDefaultDecodeCapBytes, true},
        {"lots", tes::kDefaultDecodeCapBytes, true},
        {"17592186044416", tes::kDefaultDecodeCapBytes, true},
        {"99999999999999999999999", tes::kDefaultDecodeCapBytes, true},
    };
    for (const Case& test : cases)
    {
        const std::string label = test.text ? test.text : "<unset>";
        const tes::DecodeCapSetting setting = tes::decodeCapFromSetting(test.text);
        EXPECT_EQ(setting.capBytes, test.expectedBytes) << label;
        if (test.warns)
            EXPECT_EQ(setting.warning, "VEXA_MAX_DECODE_MB (" + label +
                                           ") is not a whole number of MiB of at least 1; the default of 49152 MiB "
                                           "applies");
        else
            EXPECT_EQ(setting.warning, "") << label;
    }
}

// Checks that the process default follows the environment variable, and falls back on a bad value.
TEST(DecodeBudget, DefaultFollowsTheEnvironment)
{
    const uint64_t physical = tes::physicalMemoryBytes();
    ASSERT_GT(physical, 0u);
    ASSERT_EQ(setenv("VEXA_MAX_DECODE_MB", "100", 1), 0);
    EXPECT_EQ(tes::defaultDecodeLimitBytes(), std::min(100 * kMiB, physical / 4 * 3));
    tes::ReadOptions options;
    EXPECT_EQ(tes::readDecodeLimit(options), std::min(100 * kMiB, physical / 4 * 3));
    options.decodeLimitBytes = 7;
    EXPECT_EQ(tes::readDecodeLimit(options), 7u);
    ASSERT_EQ(setenv("VEXA_MAX_DECODE_MB", "not a number", 1), 0);
    EXPECT_EQ(tes::defaultDecodeLimitBytes(), tes::decodeLimitBytes(tes::kDefaultDecodeCapBytes, physical));
    ASSERT_EQ(unsetenv("VEXA_MAX_DECODE_MB"), 0);
    EXPECT_EQ(tes::defaultDecodeLimitBytes(), tes::decodeLimitBytes(tes::kDefaultDecodeCapBytes, physical));
}

// Checks the bound at legitimate scale without allocating: 50 million splats at SH degree 3 fit the
// default limit of a 64 GiB machine and of a 16 GiB one, not that of a 2 GiB one; counts that overflow
// 64 bits are refused.
TEST(DecodeBudget, CloudBytesAtScale)
{
    EXPECT_EQ(tes::cloudDecodeBytes(50000000, 3), uint64_t(50000000) * 59 * 4);
    EXPECT_EQ(tes::cloudDecodeBytes(1, 0), 56u);
    EXPECT_EQ(tes::cloudDecodeBytes(1, 1), 92u);
    EXPECT_EQ(tes::cloudDecodeBytes(1, 2), 152u);
    EXPECT_EQ(tes::cloudDecodeBytes(uint64_t(1) << 62, 0), std::nullopt);

    const uint64_t limit64 = tes::decodeLimitBytes(tes::kDefaultDecodeCapBytes, 64 * kGiB);
    const uint64_t limit16 = tes::decodeLimitBytes(tes::kDefaultDecodeCapBytes, 16 * kGiB);
    const uint64_t limit2 = tes::decodeLimitBytes(tes::kDefaultDecodeCapBytes, 2 * kGiB);
    EXPECT_EQ(tes::cloudDecodeLimitError(50000000, 3, 0, limit64), "");
    EXPECT_EQ(tes::cloudDecodeLimitError(50000000, 3, 0, limit16), "");
    EXPECT_EQ(tes::cloudDecodeLimitError(50000000, 3, 0, limit2),
              "the file declares 50000000 splats at SH degree 3 (needs 11.0 GiB), more than the decode limit of "
              "1.5 GiB");
    EXPECT_EQ(tes::cloudDecodeLimitError(4000000000, 0, 0, 12 * kGiB),
              "the file declares 4000000000 splats (needs 209 GiB), more than the decode limit of 12 GiB");
    EXPECT_EQ(tes::cloudDecodeLimitError(uint64_t(1) << 62, 0, 0, UINT64_MAX),
              "the file declares 4611686018427387904 splats (needs more than 16 EiB), more than the decode limit "
              "of 16 EiB");
    // the working buffers count too, exactly at the limit and one byte over
    EXPECT_EQ(tes::cloudDecodeLimitError(10, 0, 40, 600), "");
    EXPECT_EQ(tes::cloudDecodeLimitError(10, 0, 41, 600),
              "the file declares 10 splats (needs 601 bytes), more than the decode limit of 600 bytes");
}

// Checks the inflation bound's texts and its saturating ceiling.
TEST(DecodeBudget, InflationBound)
{
    EXPECT_EQ(tes::inflationError("x", 256 * 1000, 1000, 256, UINT64_MAX), "");
    EXPECT_EQ(tes::inflationError("x", 256 * 1000 + 1, 1000, 256, UINT64_MAX),
              "x inflates to 250 KiB from 1000 bytes, beyond the ratio of 256 to 1 that no splat file reaches");
    EXPECT_EQ(tes::inflationError("x", 3 * kMiB, kMiB, 256, 2 * kMiB),
              "x inflates to 3 MiB from 1 MiB, more than the decode limit of 2 MiB");
    EXPECT_EQ(tes::inflationCeilingBytes(10, 256, UINT64_MAX), 2560u);
    EXPECT_EQ(tes::inflationCeilingBytes(10, 256, 100), 100u);
    EXPECT_EQ(tes::inflationCeilingBytes(UINT64_MAX / 2, 256, UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(tes::formatByteSize(1023), "1023 bytes");
    EXPECT_EQ(tes::formatByteSize(1536), "1.5 KiB");
    EXPECT_EQ(tes::formatByteSize(236 * kGiB), "236 GiB");
}

// Checks that a legitimate file reads with a limit of exactly what its cloud needs, and is refused one
// byte below it.
TEST(DecodeBudget, ExactLimitReads)
{
    const std::vector<uint8_t> ply = vexa::test::writeOrFail(tes::PlyWriter(), vexa::test::makeTestCloud(10, 1));
    tes::ReadOptions options;
    options.decodeLimitBytes = 920;
    EXPECT_TRUE(tes::PlyReader().read(ply.data(), ply.size(), options).ok());
    options.decodeLimitBytes = 919;
    EXPECT_EQ(errorOf(tes::PlyReader().read(ply.data(), ply.size(), options)),
              "ply read failed: the file declares 10 splats at SH degree 1 (needs 920 bytes), more than the decode "
              "limit of 919 bytes");
}

// Checks that the image-size bomb's bytes are a real WebP (libwebp decodes them to one opaque colour,
// padded or not) and that the undecodable kind has a readable size but no picture.
TEST(DecodeBudget, OneColourWebpDecodes)
{
    std::vector<uint8_t> expected(size_t(64) * 48 * 4, 0);
    for (size_t i = 3; i < expected.size(); i += 4)
        expected[i] = 255;
    for (const size_t padding : {size_t(0), size_t(2048)})
    {
        tes::RgbaImage image;
        ASSERT_TRUE(tes::decodeWebpRgba(oneColourWebp(64, 48, padding), image)) << padding;
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, 48);
        EXPECT_EQ(image.pixels, expected);
    }
    // the other crafted kind: a size in the header over noise that does not decode
    tes::RgbaImage image;
    int32_t width = 0;
    int32_t height = 0;
    const std::vector<uint8_t> noise = vexa::test::undecodableWebp(64, 48, 2048);
    ASSERT_TRUE(tes::readWebpSize(noise, width, height));
    EXPECT_EQ(width * 1000 + height, 64048);
    EXPECT_FALSE(tes::decodeWebpRgba(noise, image));
}

// Checks that hostile files of every reader (huge declared counts, inflation bombs, image-size bombs,
// a cut .splat record) fail with their error and without a large allocation.
TEST(DecodeBudget, HostileFilesFailWithoutLargeAllocations)
{
    struct Case
    {
        const char* name;
        const char* key;
        std::vector<uint8_t> bytes;
        uint64_t limitBytes;
        std::string expected;
    };
    const std::vector<uint8_t> ply = vexa::test::writeOrFail(tes::PlyWriter(), vexa::test::makeTestCloud(1, 1));
    const std::vector<uint8_t> compressed =
        vexa::test::writeOrFail(tes::PlyCompressedWriter(), vexa::test::makeTestCloud(256, 0));
    const std::vector<uint8_t> zeros(size_t(20) << 20, 0);
    const std::vector<std::vector<uint8_t>> onePointArrays =
        vexa::test::v4Arrays(vexa::test::writeOrFail(tes::SpzWriter(), vexa::test::makeTestCloud(1, 0)));
    const std::vector<uint8_t> trailingZeros(900000, 0);
    vexa::test::V4Layout v4;
    v4.numPoints = 100000000;
    const std::vector<Case> cases = {
        {"ply count", "ply", replaced(ply, "element vertex 1\n", "element vertex 100000000\n"), kGiB,
         "ply read failed: the file declares 100000000 splats at SH degree 1 (needs 8.6 GiB), more than the decode "
         "limit of 1 GiB"},
        {"compressed ply count", "compressed.ply",
         replaced(replaced(compressed, "element chunk 1\n", "element chunk 390625\n"), "element vertex 256\n",
                  "element vertex 100000000\n"),
         kGiB,
         "compressed ply read failed: the file declares 100000000 splats (needs 5.2 GiB), more than the decode "
         "limit of 1 GiB"},
        {"ksplat count", "ksplat", ksplatWithCount(100000000), kGiB,
         "ksplat read failed: the file declares 100000000 splats (needs 5.2 GiB), more than the decode limit of "
         "1 GiB"},
        {"spz gzip count", "spz", vexa::test::gzipBytes(vexa::test::legacyPayload(3, 100000000, 0, 0, {})), kGiB,
         "spz read failed: the file declares 100000000 splats (needs 12.3 GiB), more than the decode limit of "
         "1 GiB"},
        {"spz zstd count", "spz", vexa::test::buildV4(v4), kGiB,
         "spz read failed: point count 100000000 is implausible for a file of 32 bytes"},
        {"spz gzip of zeros", "spz", vexa::test::gzipBytes(vexa::test::legacyPayload(3, 1000000, 0, 0, {}, zeros), 9),
         kGiB,
         "spz read failed: the payload of 1000000 points inflates to 19.1 MiB from 19.9 KiB, beyond the ratio of 256 "
         "to 1 that no splat file reaches"},
        {"spz gzip trailing zeros", "spz",
         vexa::test::gzipBytes(vexa::test::legacyPayload(3, 1, 0, 0, onePointArrays, trailingZeros), 9), kGiB,
         "spz read failed: the payload of 1 points inflates to 237 KiB from 946 bytes, beyond the ratio of 256 to 1 "
         "that no splat file reaches"},
        {"splat cut record", "splat", std::vector<uint8_t>(33, 0), kGiB,
         "splat read failed: file size is not a multiple of 32 bytes"},
        {"sog meta count", "sog", sogWithCount(100000000), kGiB,
         "SOG: the file declares 100000000 splats (needs 5.2 GiB), more than the decode limit of 1 GiB"},
        {"sog count beyond the archive", "sog", sogWithCount(50013184), 64 * kGiB,
         "SOG: 50013184 splats need 2.6 GiB from an archive of 11.1 KiB, beyond the ratio of 256 to 1 that no SOG "
         "file reaches"},
        {"sog images of 16383 x 16383", "sog",
         sogWithImages(int64_t(16383) * 16383 / 2, oneColourWebp(16383, 16383), 0), 64 * kGiB,
         "SOG: 134201344 splats need 7.0 GiB from an archive of 11.0 KiB, beyond the ratio of 256 to 1 that no SOG "
         "file reaches"},
        {"sog undecodable images of 16383 x 16383", "sog",
         sogWithImages(int64_t(16383) * 16383 / 2, vexa::test::undecodableWebp(16383, 16383, 2048), 0), 64 * kGiB,
         "SOG: 134201344 splats need 7.0 GiB from an archive of 21.0 KiB, beyond the ratio of 256 to 1 that no SOG "
         "file reaches"},
        {"sog images beyond the archive", "sog", sogWithImages(20000, oneColourWebp(1024, 1024), 0), 64 * kGiB,
         "SOG: 20000 splats and 5 images of 5242880 texels need 21.1 MiB from an archive of 11.0 KiB, beyond the "
         "ratio of 256 to 1 that no SOG file reaches"},
        {"sog image size", "sog", sogWithImages(int64_t(4096) * 4096 / 2, oneColourWebp(4096, 4096), size_t(2) << 20),
         64 * kGiB,
         "SOG: means_l.webp of 4096 x 4096 texels inflates to 64 MiB from 30 bytes, beyond the ratio of "
         "1048576 to 1 that no splat file reaches"},
        {"sog deflated entry of zeros", "sog", sogWithDeflatedEntry("means_l.webp", zeros), kGiB,
         "SOG: ZIP entry means_l.webp: deflated data inflates to 20 MiB from 19.9 KiB, beyond the ratio of 256 to 1 "
         "that no splat file reaches"},
        {"sog entry over the limit", "sog", sogWithDeflatedEntry("means_l.webp", runBytes(2 * kMiB)), kMiB,
         "SOG: ZIP entry means_l.webp: declares 2 MiB, more than the decode limit of 1 MiB"},
    };
    const tes::FormatRegistry registry;
    for (const Case& test : cases)
    {
        const tes::IVexaReader* reader = registry.findReader(test.key);
        ASSERT_NE(reader, nullptr) << test.key;
        tes::ReadOptions options;
        options.decodeLimitBytes = test.limitBytes;
        vexa::test::AllocationProbe probe;
        const tes::ReadResult result = reader->read(test.bytes.data(), test.bytes.size(), options);
        const size_t largest = probe.largestBytes();
        EXPECT_EQ(errorOf(result), test.expected) << test.name;
        EXPECT_LT(largest, size_t(1) << 20) << test.name;
    }
}
