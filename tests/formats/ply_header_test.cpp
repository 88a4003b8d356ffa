/*
 * Tests the PLY header helpers on headers built in memory, with no files involved. Small string
 * builders assemble a complete compressed-layout header from chunk, vertex and optional SH
 * elements, and single edits to that text produce the rejected variants. Table-driven loops then
 * compare the layout test and the header-end search with expected results. The line reader is
 * instead driven through one text by successive calls that share a cursor and a remaining count,
 * so the order of those calls matters.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/ply_header.h"

namespace
{

const char* const kChunkProperties =
    "property float min_x\nproperty float min_y\nproperty float min_z\n"
    "property float max_x\nproperty float max_y\nproperty float max_z\n"
    "property float min_scale_x\nproperty float min_scale_y\nproperty float min_scale_z\n"
    "property float max_scale_x\nproperty float max_scale_y\nproperty float max_scale_z\n"
    "property float min_r\nproperty float min_g\nproperty float min_b\n"
    "property float max_r\nproperty float max_g\nproperty float max_b\n";

const char* const kVertexProperties = "property uint packed_position\nproperty uint packed_rotation\n"
                                      "property uint packed_scale\nproperty uint packed_color\n";

// An empty index list gives an empty string, which header() takes as "no sh element". Passing
// another type than uchar builds a header that must be rejected.
std::string shProperties(const std::vector<int>& indices, const char* type = "uchar")
{
    std::string text;
    for (int i : indices)
        text += std::string("property ") + type + " f_rest_" + std::to_string(i) + "\n";
    return text;
}

// Gives SH names out of order, so a match cannot rely on file order: count 9 yields 2, 4, 6, 8, 1,
// 3, 5, 7, 0. A count divisible by 7 would repeat indices. 23 is also coprime with 7, so that case
// fails on its count and not on a duplicate.
std::vector<int> shuffledRange(int count)
{
    std::vector<int> indices;
    for (int i = count - 1; i >= 0; --i)
        indices.push_back((i * 7) % count); // 7 is coprime with 9, 24 and 45: a permutation
    return indices;
}

// A negative shRows means one SH row per vertex; any other value is written as given, which lets a
// case make the two counts disagree.
std::string header(int vertices, int chunks, const std::string& sh = "", int shRows = -1)
{
    std::string text = "ply\nformat binary_little_endian 1.0\ncomment made in a test\n";
    text += "element chunk " + std::to_string(chunks) + "\n" + kChunkProperties;
    text += "element vertex " + std::to_string(vertices) + "\n" + kVertexProperties;
    if (!sh.empty())
        text += "element sh " + std::to_string(shRows < 0 ? vertices : shRows) + "\n" + sh;
    return text + "end_header\n";
}

// The search resumes after the inserted text. Turning "\n" into "\r\n" would otherwise find the
// same '\n' again and never end. `from` must not be empty.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

struct HeaderCase
{
    const char* name;
    std::string text;
    bool expected;
};

// Checks the compressed-layout test against recognised and rejected headers.
TEST(PlyHeader, CompressedLayoutTable)
{
    // 24 entries, an accepted count, but 22 appears twice and 23 is absent, so the names alone
    // must cause the rejection.
    const std::vector<int> repeated = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 22};
    // The chunk count must be the vertex count divided by 256, rounded up: 256 needs 1, 257 needs
    // 2 and 0 needs 0. The "no end_header" case cuts the last 11 bytes, "end_header" plus its
    // newline, and is still recognised.
    const HeaderCase cases[] = {
        {"two elements", header(256, 1), true},
        {"zero vertices, zero chunks", header(0, 0), true},
        {"257 vertices need two chunks", header(257, 1), false},
        {"257 vertices, two chunks", header(257, 2), true},
        {"sh 24 shuffled", header(10, 1, shProperties(shuffledRange(24))), true},
        {"sh 9", header(10, 1, shProperties(shuffledRange(9))), true},
        {"sh 45", header(10, 1, shProperties(shuffledRange(45))), true},
        {"sh 23 properties", header(10, 1, shProperties(shuffledRange(23))), false},
        {"sh name repeated", header(10, 1, shProperties(repeated)), false},
        {"sh float type", header(10, 1, shProperties(shuffledRange(9), "float")), false},
        {"sh rows differ", header(10, 1, shProperties(shuffledRange(9)), 9), false},
        {"crlf", replaceAll(header(256, 1), "\n", "\r\n"), true},
        {"vertex count letters", replaceAll(header(256, 1), "element vertex 256", "element vertex abc"), false},
        {"chunk property double", replaceAll(header(256, 1), "float max_b", "double max_b"), false},
        {"vertex property float", replaceAll(header(256, 1), "uint packed_color", "float packed_color"), false},
        {"ascii", replaceAll(header(256, 1), "binary_little_endian", "ascii"), false},
        {"not ply", replaceAll(header(256, 1), "ply\nformat", "plx\nformat"), false},
        {"one element", "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nend_header\n",
         false},
        {"no end_header", header(256, 1).substr(0, header(256, 1).size() - 11), true},
        {"empty", "", false},
    };
    for (const HeaderCase& test : cases)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(test.text.data());
        EXPECT_EQ(tes::isCompressedPlyHeader(bytes, test.text.size()), test.expected) << test.name;
    }
    // A null pointer must give false even when the size claims there are bytes to read.
    EXPECT_FALSE(tes::isCompressedPlyHeader(nullptr, 10));
}

// Checks that the plain header reader skips comments and blank lines, trims leading space and the '\r'
// of a CRLF line end only.
TEST(PlyHeader, ReadLineSkipsCommentsAndKeepsTrailingSpace)
{
    // "commentary" is skipped too, so a comment is matched by its prefix after leading space is
    // trimmed. The last line has no newline and is still returned.
    const std::string text = "  ply\n\ncomment x\n   commentary\n\tformat a \r\nlast";
    const auto* cursor = reinterpret_cast<const uint8_t*>(text.data());
    size_t remaining = text.size();
    std::string line;
    ASSERT_TRUE(tes::readPlyHeaderLine(cursor, remaining, line));
    EXPECT_EQ(line, "ply");
    ASSERT_TRUE(tes::readPlyHeaderLine(cursor, remaining, line));
    EXPECT_EQ(line, "format a ");
    ASSERT_TRUE(tes::readPlyHeaderLine(cursor, remaining, line));
    EXPECT_EQ(line, "last");
    EXPECT_EQ(remaining, 0u);
    // With nothing remaining the reader reports false, which is how a caller's loop ends.
    EXPECT_FALSE(tes::readPlyHeaderLine(cursor, remaining, line));
}

// Checks where a header ends: after the '\n' of the first complete line that trims to "end_header".
TEST(PlyHeader, FindsTheHeaderEnd)
{
    const struct
    {
        const char* name;
        std::string text;
        // Byte offset just past the newline: "ply\n" is 4 bytes and "end_header\n" 11, giving 15.
        // With CRLF and blanks it is 5 + 15 = 20.
        std::optional<size_t> expected;
    } cases[] = {
        {"plain", "ply\nend_header\nbody", 15},
        {"crlf and blanks", "ply\r\n  end_header \r\nbody", 20},
        {"first of two", "end_header\nend_header\n", 11},
        {"cut before its newline", "ply\nend_header", std::nullopt},
        {"in a comment", "ply\ncomment end_header\n", std::nullopt},
        {"longer word", "ply\nend_headers\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& test : cases)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(test.text.data());
        EXPECT_EQ(tes::findPlyHeaderEnd(bytes, test.text.size()), test.expected) << test.name;
    }
    // Counts the bytes up to and including the last newline: 4 + 9 = 13, leaving out "prop". The
    // first 3 bytes hold no newline, so the result is 0.
    const std::string cut = "ply\nformat x\nprop";
    EXPECT_EQ(tes::wholeLinesBytes(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()), 13u);
    EXPECT_EQ(tes::wholeLinesBytes(reinterpret_cast<const uint8_t*>(cut.data()), 3), 0u);
}

} // namespace
