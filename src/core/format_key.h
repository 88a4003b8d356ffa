#pragma once

// The format-registry key of a file path.

#include <string>
#include <string_view>

namespace vexa
{

// ASCII-lower-cases the path; a path longer than 14 bytes ending in ".compressed.ply" gives
// "compressed.ply", otherwise everything after the last '.' (empty when there is no dot; may hold
// folder separators when the only dot is in a folder name).
std::string formatKeyFromPath(std::string_view path);

} // namespace vexa
