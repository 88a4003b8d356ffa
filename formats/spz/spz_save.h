#pragma once

// Saving of .spz files as version 4: a 32-byte header, a table of contents and one zstd frame per
// attribute array.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/spz/spz_cloud.h"

namespace spz
{

// Encodes the cloud into `output` (replacing its contents). Returns false, with the reason in `error`
// when it is non-null, for a cloud without points, a degree outside 0..4, arrays that do not match
// numPoints and shDegree, options out of range, or a compression failure.
bool saveSpz(const UnpackedCloud& cloud, const PackOptions& options, std::vector<uint8_t>* output,
             std::string* error = nullptr);

// The same for arrays read in place.
bool saveSpz(const CloudView& cloud, const PackOptions& options, std::vector<uint8_t>* output,
             std::string* error = nullptr);

} // namespace spz
