#pragma once

// The SOG reader (format key "sog"). The reader class itself is private to its source.

#include <memory>

#include "formats/format_io.h"

namespace tes
{

// A new SOG reader. Its messages begin with "SOG: ", except the validateSplatCloud text, which it
// returns whenever an attribute could not be rebuilt (a missing or undecodable image) and, with
// ReadOptions::validate, for a non-finite value. Sizes that disagree inside the archive (images with
// too few texels, codebooks other than 256 entries, mins or maxs other than 3 values, a palette
// smaller than its labels need, a count outside 0..2^31-1) fail before anything is decoded for them.
std::unique_ptr<IVexaReader> makeSogReader();

} // namespace tes
