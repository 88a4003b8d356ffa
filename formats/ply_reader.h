#pragma once

// Reader of binary little-endian PLY splat files with float properties.

#include <string>
#include <string_view>
#include <unordered_map>

#include "formats/format_io.h"

namespace tes
{

// Start of every failure message of the plain PLY reader (and of the "ply" key's layout test).
inline constexpr std::string_view kPlyReadFailure = "ply read failed";

class PlyReader final : public IVexaReader
{
public:
    ReadResult read(const uint8_t* data, size_t size, const ReadOptions& options) const override;
};

// Index of `name` in the record, or -1 when the header has no such property.
int findPlyProperty(const std::unordered_map<std::string, int>& properties, std::string_view name);

} // namespace tes
