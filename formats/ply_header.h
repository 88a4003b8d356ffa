#pragma once

// PLY header lines and the test for the compressed (chunked, quantised) PLY layout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tes
{

// Takes the next significant header line from the cursor (both advanced): the text up to the next
// '\n' (consumed, not returned) with leading blanks, tabs, '\r' and '\n' removed; trailing characters
// are kept. Empty lines and lines starting with "comment" are skipped. False when no bytes remain.
bool readPlyHeaderLine(const uint8_t*& cursor, size_t& remaining, std::string& line);

// As readPlyHeaderLine, but trailing blanks, tabs, '\r' and '\n' are removed as well, and the line is
// returned as a view into the bytes (valid while they are).
bool readTrimmedPlyHeaderLine(const uint8_t*& cursor, size_t& remaining, std::string_view& line);

// True when the bytes start with a PLY header of the compressed layout: elements "chunk" (18 float
// bounds) and "vertex" (4 packed uint properties) with ceil(vertices / 256) chunks, and optionally an
// "sh" element of 9, 24 or 45 uchar "f_rest_<i>" properties with one row per vertex. Only running out
// of memory for the element list throws; anything unreadable answers false.
bool isCompressedPlyHeader(const uint8_t* data, size_t size);

} // namespace tes
