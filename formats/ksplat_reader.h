#pragma once

// Reader of .ksplat files in all three compression modes: 0 (floats), 1 (halfs with positions quantised
// to spatial buckets) and 2 (as 1, with 8-bit SH values).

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

} // namespace tes
