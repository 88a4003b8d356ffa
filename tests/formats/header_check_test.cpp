#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "formats/byte_io.h"
#include "formats/decode_budget.h"
#include "formats/format_registry.h"
#include "formats/header_check.h"
#include "formats/ksplat_layout.h"
#include "formats/ply_header.h"
#include "tests/formats/format_test_io.h"
#include "tests/formats/spz_fixtures.h"
#include "tests/support/test_clouds.h"

namespace
{

using vexa::test::errorOf;

constexpr uint64_t kGiB = uint64_t(1) << 30;

std::string check(std::string_view key, const std::vector<uint8_t>& bytes, size_t prefixBytes, uint64_t fileBytes)
{
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(prefixBytes)); // its own block
    tes::ReadOptions options;
    options.decodeLimitBytes = UINT64_MAX;
    return tes::checkFileHeader(key, prefix, fileBytes, options);
}

// The files of every key the check knows, as their writers make them, plus a gzip .spz.
std::vector<std::pair<std::string, std::vector<uint8_t>>> writtenFiles(int splats, int shDegree)
{
    const tes::FormatRegistry registry;
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(splats, shDegree, 81);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const char* key : {"ply", "compressed.ply", "splat", "ksplat", "spz"})
        files.emplace_back(key, vexa::test::writeWith(registry, key, cloud));
    files.emplace_back("ply", vexa::test::writeWith(registry, "compressed.ply", cloud)); // the "ply" key reads both
    const std::vector<std::vector<uint8_t>> arrays = vexa::test::v4Arrays(files[4].second);
    files.emplace_back(
        "spz", vexa::test::gzipBytes(vexa::test::legacyPayload(3, uint32_t(splats), uint8_t(shDegree), 0, arrays)));
    return files;
}

// Checks that the first bytes of every written file pass, also when the file is larger than the bytes
// looked at.
TEST(HeaderCheck, WrittenFilesPass)
{
    for (const auto& [key, bytes] : writtenFiles(3000, 3))
    {
        ASSERT_GT(bytes.size(), tes::kHeaderCheckBytes) << key;
        EXPECT_EQ(check(key, bytes, tes::kHeaderCheckBytes, bytes.size()), "") << key;
    }
}

// Checks that whatever the first bytes refuse, the reader refuses with the same message: for every
// cut of the file (its size then the cut's), and for every prefix of the whole file, with single bytes
// of the headers spoiled, and with blank or comment lines between the first header lines (as other
// tools write them), where a cut after "ply" must not pass for a missing format line.
TEST(HeaderCheck, RefusesOnlyWhatTheReaderRefusesAlike)
{
    const tes::FormatRegistry registry;
    for (const auto& [key, valid] : writtenFiles(2, 1))
    {
        SCOPED_TRACE(key);
        std::vector<std::vector<uint8_t>> variants;
        for (size_t n = 0; n < valid.size(); n += 1 + n / 64)
            variants.emplace_back(valid.begin(), valid.begin() + std::ptrdiff_t(n));
        for (size_t at = 0; at < std::min<size_t>(valid.size(), 64); ++at)
            for (uint8_t value : {uint8_t(0), uint8_t(0xFF), uint8_t('\n')})
            {
                variants.push_back(valid);
                variants.back()[at] = value;
            }
        size_t lineStart = 0;
        for (int line = 0; line < 4 && lineStart < valid.size(); ++line)
        {
            for (std::string_view inserted : {"\n", "comment by hand\n", " \r\n"})
            {
                variants.push_back(valid);
                variants.back().insert(variants.back().begin() + std::ptrdiff_t(lineStart), inserted.begin(),
                                       inserted.end());
            }
            const auto newline = std::find(valid.begin() + std::ptrdiff_t(lineStart), valid.end(), uint8_t('\n'));
            lineStart = size_t(newline - valid.begin()) + 1;
        }
        size_t refused = 0;
        for (const std::vector<uint8_t>& file : variants)
        {
            const std::string verdict = errorOf(vexa::test::readWith(registry, key, file));
            for (size_t prefixBytes = 0; prefixBytes <= file.size(); prefixBytes += 1 + prefixBytes / 16)
            {
                const std::string early = check(key, file, prefixBytes, file.size());
                EXPECT_TRUE(early.empty() || early == verdict)
                    << file.size() << " bytes, first " << prefixBytes << ": \"" << early << "\", the reader: \""
                    << verdict << "\"";
                refused += early.empty() ? 0 : 1;
            }
        }
        EXPECT_GT(refused, 0u) << "the check refuses nothing";
    }
}

// Checks the hostile files of gigabytes whose first bytes are already wrong: refused from the first
// bytes and the size alone (no such file is made; the size is only claimed).
TEST(HeaderCheck, RefusesHugeFilesByTheirFirstBytes)
{
    std::vector<uint8_t> zeros(tes::kHeaderCheckBytes, 0);
    std::vector<uint8_t> ksplatWrongMode =
        vexa::test::writeWith(tes::FormatRegistry(), "ksplat", vexa::test::makeTestCloud(1, 0));
    ksplatWrongMode[tes::ksplat::kCompressionModeOffset] = 7;
    ksplatWrongMode.resize(tes::kHeaderCheckBytes);
    std::vector<uint8_t> text(tes::kHeaderCheckBytes, 'a');
    // a gzip header naming compression method 9: broken from its third byte
    std::vector<uint8_t> brokenGzip(tes::kHeaderCheckBytes, 0);
    brokenGzip[0] = 0x1F;
    brokenGzip[1] = 0x8B;
    brokenGzip[2] = 9;
    // a PLY header that runs past the readers' limit: its first 16 MiB and 64 KiB decide
    const std::string start = "ply\nformat binary_little_endian 1.0\nelement vertex 5\n";
    std::vector<uint8_t> endless(start.begin(), start.end());
    while (endless.size() <= tes::kMaxPlyHeaderBytes + tes::kHeaderCheckBytes)
        endless.insert(endless.end(), {'c', 'o', 'm', 'm', 'e', 'n', 't', ' ', 'x', '\n'});
    const struct
    {
        const char* key;
        const std::vector<uint8_t>& prefix;
        uint64_t fileBytes;
        std::string expected;
    } cases[] = {
        {"spz", zeros, 3 * kGiB, "spz read failed: input of 3221225472 bytes exceeds the limit of 2147483647 bytes"},
        {"spz", zeros, kGiB, "spz read failed: no gzip or NGSP signature"},
        {"ksplat", zeros, 3 * kGiB, "ksplat read failed: unsupported version 0.0"},
        {"ksplat", ksplatWrongMode, 3 * kGiB, "ksplat read failed: invalid compression mode 7"},
        {"ply", text, 3 * kGiB, "ply read failed: not ply"},
        {"compressed.ply", text, 3 * kGiB, "compressed ply read failed: not a ply file"},
        {"splat", zeros, 3 * kGiB + 1, "splat read failed: file size is not a multiple of 32 bytes"},
        {"sog", zeros, 3 * kGiB, ""}, // its directory is at the end: checkFileTrailer
        {"spz", brokenGzip, 2000000000, "spz read failed: gzip stream is corrupt (unknown compression method)"},
        {"ply", endless, 3 * kGiB, "ply read failed: header runs past 16 MiB without end_header"},
        {"compressed.ply", endless, 3 * kGiB, "compressed ply read failed: header runs past 16 MiB without end_header"},
    };
    for (const auto& test : cases)
    {
        tes::ReadOptions options;
        options.decodeLimitBytes = 64 * kGiB;
        EXPECT_EQ(tes::checkFileHeader(test.key, test.prefix, test.fileBytes, options), test.expected) << test.key;
    }
}

// Checks what a SOG archive's last bytes decide: a written archive's tail passes (also when it ends
// in a comment that holds the end record's signature), a tail without an end record whose comment
// reaches the end, or whose record lists nothing or puts the directory after itself, is refused with
// the reader's own message, and a ZIP64 end record or a tail shorter than asked decides nothing. Each
// refused archive is refused by the reader alike.
TEST(HeaderCheck, JudgesArchivesByTheirLastBytes)
{
    const std::vector<uint8_t> archive =
        vexa::test::writeWith(tes::FormatRegistry(), "sog", vexa::test::makeTestCloud(20, 1));
    const size_t endRecord = archive.size() - 22;
    const auto changed = [&](size_t offset, std::vector<uint8_t> bytes)
    {
        std::vector<uint8_t> copy = archive;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + std::ptrdiff_t(offset));
        return copy;
    };
    std::vector<uint8_t> commented = archive;
    tes::storeLittleEndian<uint16_t>(commented.data() + endRecord + 20, 26);
    for (const uint8_t c : {uint8_t('P'), uint8_t('K'), uint8_t(5), uint8_t(6)})
        commented.push_back(c);
    commented.resize(commented.size() + 22, 0);
    std::vector<uint8_t> noEnd(200000, 0);
    std::copy(archive.begin(), archive.begin() + 4, noEnd.begin());
    const struct
    {
        const char* what;
        std::vector<uint8_t> file;
        std::string expected;
    } cases[] = {
        {"as written", archive, ""},
        {"a comment holding the signature", commented, ""},
        {"no end record", noEnd, "SOG: Failed to open ZIP"},
        {"comment length past the end", changed(endRecord + 20, {1, 0}), "SOG: Failed to open ZIP"},
        {"no entries", changed(endRecord + 8, {0, 0, 0, 0}), "SOG: Failed to open ZIP"},
        {"directory after the end record", changed(endRecord + 16, {0xF0, 0xFF, 0xFF, 0x0F}),
         "SOG: Failed to open ZIP"},
        {"ZIP64 record count", changed(endRecord + 8, {0xFF, 0xFF, 0xFF, 0xFF}), ""},
    };
    const tes::FormatRegistry registry;
    for (const auto& test : cases)
    {
        const size_t tailBytes = std::min(test.file.size(), tes::fileTrailerBytes("sog"));
        const std::vector<uint8_t> tail(test.file.end() - std::ptrdiff_t(tailBytes), test.file.end());
        EXPECT_EQ(tes::checkFileTrailer("sog", tail, test.file.size()), test.expected) << test.what;
        if (!test.expected.empty())
        {
            EXPECT_EQ(errorOf(vexa::test::readWith(registry, "sog", test.file)), test.expected) << test.what;
        }
        // too short a tail decides nothing; other keys have no trailer
        EXPECT_EQ(tes::checkFileTrailer("sog", std::span(tail).subspan(1), test.file.size()), "") << test.what;
        EXPECT_EQ(tes::checkFileTrailer("ply", tail, test.file.size()), "") << test.what;
    }
    EXPECT_EQ(tes::fileTrailerBytes("ply"), 0u);
}

} // namespace
