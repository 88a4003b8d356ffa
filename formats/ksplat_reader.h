#pragma once

// Reader of .ksplat files in all three compression modes: 0 (floats), 1 (halfs with positions quantised
// to spatial buckets) and 2 (as 1, with 8-bit SH values).

#include <cstdint>
#include <span>
#include <string>

#include "formats/format_io.h"

namespace tes
{

class KsplatReader final : public IVexaReader
{
public:
    // Every section header and block is checked against the buffer (64-bit sizes) before the cloud is
    // allocated. Failures start with "ksplat read failed: ".
    ReadResult read(const uint8_t* data, size_t size, const ReadOptions& options) const override;
};

// The checks of KsplatReader::read that a file's first bytes decide, before the rest is read: `prefix`
// holds the first bytes of a file of `fileBytes` bytes. Returns "" when the rest may still be readable,
// else read()'s message for the whole file: the main header, and, when the prefix holds every section
// header, their splat total and the decode limit.
std::string checkKsplatHeader(std::span<const uint8_t> prefix, uint64_t fileBytes, const ReadOptions& options);

} // namespace tes
