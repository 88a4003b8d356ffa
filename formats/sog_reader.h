#pragma once

// The SOG reader (format key "sog"). The reader class itself is private to its source.

#include <memory>

#include "formats/format_io.h"

namespace tes
{

// A new SOG reader. Its messages begin with "SOG: ", except the validateSplatCloud text, which it
// returns when meta.json does not describe an attribute and, with ReadOptions::validate, for a
// non-finite value. An image that meta.json names but the archive lacks, or that is not WebP or does
// not decode, fails with its name. Before any image is decoded, every image is found and its size read
// from its header, and the read fails when sizes disagree inside the archive (images with too few
// texels, codebooks other than 256 entries, mins or maxs other than 3 values, a palette smaller than
// its labels need, a count outside 1..2^31-1), when the cloud and the images together need more than
// the decode limit, or more than kMaxSogDecodeRatio times the archive's size.
std::unique_ptr<IVexaReader> makeSogReader();

} // namespace tes
