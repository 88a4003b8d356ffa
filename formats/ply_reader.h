#pragma once

// Reader of binary little-endian PLY splat files with float properties.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/format_io.h"

namespace tes
{

// Start of every failure message of the plain PLY reader (and of the "ply" key's layout test).
inline constexpr std::string_view kPlyReadFailure = "ply read failed";
// The failure of a header that does not end within the bytes given.
inline constexpr std::string_view kPlyHeaderEndMissing = "ply read failed: EOF in header";

class PlyReader final : public IVexaReader
{
public:
    ReadResult read(const uint8_t* data, size_t size, const ReadOptions& options) const override;
};

// Where a plain PLY file's records lie and how the reader gathers them, as its header says. Callers
// that feed the records in pieces (the developer tools stream large files rather than hold them
// whole) use it with readPlyLayout and decodePlyRecords; PlyReader::read is the two in one.
struct PlyRecordLayout
{
    size_t headerBytes = 0; // the first record starts here
    size_t vertexCount = 0; // > 0
    size_t recordBytes = 0; // 4 bytes per property line
    int32_t shDegree = 0;   // of the cloud the records fill
    size_t restInFile = 0;  // higher coefficients per channel that the file holds (K')
    // float offsets within a record
    int position[3] = {};
    int scale[3] = {};
    int rotation[4] = {};
    int color[3] = {};
    int opacity = 0;
    std::vector<int> rest; // f_rest_0, f_rest_1, ... up to the first gap
};

// Reads the header at the start of `size` bytes (the whole file, or a prefix of it) of a file of
// `fileBytes` bytes. Returns "" and fills `layout`, or the message PlyReader::read would fail with;
// a prefix that ends inside the header gives kPlyHeaderEndMissing, and a file too short for its
// records "ply read failed: insufficient data". A declared vertex count whose cloud needs more than
// `decodeLimitBytes` is refused before the body is looked at (the developer tools, which stream
// files of any size, keep the default of no limit).
std::string readPlyLayout(const uint8_t* data, size_t size, uint64_t fileBytes, PlyRecordLayout& layout,
                          uint64_t decodeLimitBytes = UINT64_MAX);

// Decodes `count` records at `records`, which are the file's records first .. first + count - 1, into
// `cloud` as makeSizedCloud(vertexCount, shDegree, "ply") sized it. Runs on all cores.
void decodePlyRecords(const PlyRecordLayout& layout, const uint8_t* records, size_t first, size_t count,
                      SplatCloud& cloud);

// Index of `name` in the record, or -1 when the header has no such property.
int findPlyProperty(const std::unordered_map<std::string, int>& properties, std::string_view name);

} // namespace tes
