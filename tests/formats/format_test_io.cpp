/*
 * Turns clouds into file bytes and back for the format tests, and compares the outcome. The
 * registry variants look up a key and then hand over to writeOrFail or readAll, so options and
 * failure handling sit in those two. Write failures are recorded as test failures, while read
 * failures come back in the result so that a test can compare their text. plyWithLongHeader builds
 * on writeOrFail too, splicing text into the header and floats into the records of a finished
 * file.
 */
#include "tests/formats/format_test_io.h"

#include <gtest/gtest.h>

#include "formats/byte_io.h"
#include "formats/ply_writer.h"

namespace vexa::test
{

std::vector<uint8_t> plyWithLongHeader(const tes::SplatCloud& cloud, const PlyHeaderShape& shape)
{
    const std::vector<uint8_t> plain = writeOrFail(tes::PlyWriter(), cloud);
    const std::string text(plain.begin(), plain.end());
    // The 11 is the length of "end_header\n", so headerEnd is the offset of the first record byte.
    const size_t headerEnd = text.find("end_header\n") + 11;
    const size_t formatEnd = text.find('\n', text.find("format ")) + 1;
    std::string header = text.substr(0, formatEnd);
    for (size_t i = 0; i < shape.commentLines; ++i)
        header += "comment line " + std::to_string(i) + " of a long provenance note\n";
    // Stops before the end_header line, so the extra properties declared next come last, matching
    // their place at the end of each record.
    header += text.substr(formatEnd, headerEnd - 11 - formatEnd);
    for (size_t p = 0; p < shape.extraProperties; ++p)
        header += "property float extra_" + std::to_string(p) + "\n";
    header += "end_header\n";
    // Runs before any record is appended, so a data byte that equals '\n' is never expanded.
    if (shape.crlf)
    {
        std::string crlf;
        for (char c : header)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        header = std::move(crlf);
    }

    std::vector<uint8_t> bytes(header.begin(), header.end());
    // The cloud must hold at least one point, because the count is the divisor.
    const size_t recordBytes = (plain.size() - headerEnd) / size_t(cloud.numPoints);
    for (size_t i = 0; i < size_t(cloud.numPoints); ++i)
    {
        const auto record = plain.begin() + std::ptrdiff_t(headerEnd + i * recordBytes);
        bytes.insert(bytes.end(), record, record + std::ptrdiff_t(recordBytes));
        for (size_t p = 0; p < shape.extraProperties; ++p)
        {
            // Record 3 gets 1.5 for property 0 and 2.5 for property 1.
            tes::appendLittleEndian<float>(bytes, float(i) * 0.5f + float(p));
        }
    }
    return bytes;
}

std::vector<uint8_t> writeOrFail(const tes::IVexaWriter& writer, const tes::SplatCloud& cloud)
{
    tes::WriteResult result = writer.write(cloud, {});
    EXPECT_TRUE(result.ok()) << result.error.value_or("");
    return result.bytes.value_or(std::vector<uint8_t>());
}

tes::ReadResult readAll(const tes::IVexaReader& reader, const std::vector<uint8_t>& bytes, bool validate)
{
    tes::ReadOptions options;
    options.validate = validate;
    options.decodeLimitBytes = UINT64_MAX; // the same texts on every machine; the limit has its own tests
    return reader.read(bytes.data(), bytes.size(), options);
}

std::vector<uint8_t> writeWith(const tes::FormatRegistry& registry, std::string_view key, const tes::SplatCloud& cloud)
{
    const tes::IVexaWriter* writer = registry.findWriter(key);
    EXPECT_NE(writer, nullptr) << key;
    if (!writer)
        return {};
    // Names the key in a failure that writeOrFail records.
    SCOPED_TRACE(std::string(key));
    return writeOrFail(*writer, cloud);
}

tes::ReadResult readWith(const tes::FormatRegistry& registry, std::string_view key, const std::vector<uint8_t>& bytes)
{
    const tes::IVexaReader* reader = registry.findReader(key);
    if (!reader)
        return tes::ReadResult::fromError("no reader for " + std::string(key));
    return readAll(*reader, bytes);
}

std::string errorOf(const tes::ReadResult& result)
{
    return result.error.value_or("<success>");
}

std::string errorOf(const tes::WriteResult& result)
{
    return result.error.value_or("<success>");
}

void expectSameSplats(const tes::SplatCloud& expected, const tes::SplatCloud& actual)
{
    EXPECT_EQ(actual.numPoints, expected.numPoints);
    EXPECT_EQ(actual.shDegree, expected.shDegree);
    EXPECT_EQ(actual.positions, expected.positions);
    EXPECT_EQ(actual.scales, expected.scales);
    EXPECT_EQ(actual.rotations, expected.rotations);
    EXPECT_EQ(actual.alphas, expected.alphas);
    EXPECT_EQ(actual.colors, expected.colors);
    EXPECT_EQ(actual.sh, expected.sh);
}

} // namespace vexa::test
