#pragma once

// PLY header lines and the test for the compressed (chunked, quantised) PLY layout.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tes
{

// The longest header the PLY readers read: far beyond any real one (6,000 properties take 150 KiB),
// and short enough that the header's bookkeeping stays small whatever a file claims.
inline constexpr size_t kMaxPlyHeaderBytes = size_t(16) << 20;

// Takes the next significant header line from the cursor (both advanced): the text up to the next
// '\n' (consumed, not returned) with leading blanks, tabs, '\r' and '\n' removed, and the '\r' of a
// CRLF line end; other trailing characters are kept. Empty lines and lines starting with "comment" are
// skipped. False when no bytes remain.
bool readPlyHeaderLine(const uint8_t*& cursor, size_t& remaining, std::string& line);

// The number of bytes up to and including the '\n' of the first line that reads "end_header" once
// blanks, tabs and '\r' are trimmed from both ends; nothing when no such line ends within the bytes.
std::optional<size_t> findPlyHeaderEnd(const uint8_t* data, size_t size);

// Whether the first significant line of a header, of which the bytes hold only the start (no '\n'
// follows it), may still read "ply" once it is complete, in the view of either PLY reader: false when
// what they hold already rules that out. True when they hold nothing but blanks, or the start of a
// comment.
bool cutLineMayReadPly(const uint8_t* data, size_t size);

// The bytes a header is looked for in: all `size` of them, or the whole lines among the first
// kMaxPlyHeaderBytes of longer data.
size_t plyHeaderSearchBytes(const uint8_t* data, size_t size);

// The bytes up to and including the last '\n' among them (0 when there is none): a prefix of a file cut
// there holds whole lines only.
size_t wholeLinesBytes(const uint8_t* data, size_t size);

// As readPlyHeaderLine, but trailing blanks, tabs, '\r' and '\n' are removed as well, and the line is
// returned as a view into the bytes (valid while they are). `line` is left as it was when false.
bool readTrimmedPlyHeaderLine(const uint8_t*& cursor, size_t& remaining, std::string_view& line);

// True when the bytes start with a PLY header of the compressed layout: elements "chunk" (18 float
// bounds) and "vertex" (4 packed uint properties) with ceil(vertices / 256) chunks, and optionally an
// "sh" element of 9, 24 or 45 uchar "f_rest_<i>" properties with one row per vertex. Only running out
// of memory for the element list throws; anything unreadable, and a header longer than
// kMaxPlyHeaderBytes, answers false.
bool isCompressedPlyHeader(const uint8_t* data, size_t size);

} // namespace tes
