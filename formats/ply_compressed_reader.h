#pragma once

// Reader of compressed PLY splat files: chunks of 256 splats with float ranges, each splat packed
// into four 32-bit words, optional higher SH coefficients as one byte each.

#include <cstdint>
#include <span>
#include <string>

#include "formats/format_io.h"

namespace tes
{

class PlyCompressedReader final : public IVexaReader
{
public:
    // Accepts only the exact layout it decodes: elements chunk, vertex and optionally sh, in that order,
    // each with its properties in file order and type. Fails with "compressed ply read failed: <reason>".
    ReadResult read(const uint8_t* data, size_t size, const ReadOptions& options) const override;
};

// The checks of PlyCompressedReader::read that a file's first bytes decide, before the rest is read:
// `prefix` holds the first bytes of a file of `fileBytes` bytes. Returns "" when the rest may still be
// readable (also when the header runs on past the prefix), else read()'s message for the whole file:
// the header's layout, its counts against the decode limit and the body's size against the file's.
std::string checkCompressedPlyHeader(std::span<const uint8_t> prefix, uint64_t fileBytes, const ReadOptions& options);

// SH degree of an sh element with `propertyCount` byte properties: 9 -> 1, 24 -> 2, 45 -> 3, any other
// count -> 0.
int shDegreeFromRestCount(size_t propertyCount);

} // namespace tes
