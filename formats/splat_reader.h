#pragma once

// Reader of .splat files: a headerless array of 32-byte records (position and linear scale as floats,
// colour, opacity and rotation as bytes), read as a cloud of SH degree 0.

#include <cstdint>
#include <string>

#include "formats/format_io.h"

namespace tes
{

class SplatReader final : public IVexaReader
{
public:
    // Fails with "splat read failed: <reason>" for an empty input, a size that is not a multiple of 32
    // and more records than numPoints can count.
    ReadResult read(const uint8_t* data, size_t size, const ReadOptions& options) const override;
};

// The checks of SplatReader::read that a file's size decides (all but the records): "" or read()'s
// message.
std::string checkSplatHeader(uint64_t fileBytes, const ReadOptions& options);

} // namespace tes
