#pragma once

// A writer's output laid out as a fixed header followed by one fixed-size record per splat (PLY,
// .splat, .ksplat). The writers build their files from it; a caller writing a large file can instead
// encode pieces of records in parallel straight into the file (the developer tools do), without the
// whole file in memory. Both ways give the same bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/splat_cloud.h"

namespace tes
{

struct RecordFile
{
    std::vector<uint8_t> header;
    size_t recordBytes = 0;
    size_t recordCount = 0;
    // Encodes records first .. first + count - 1 to `out` (count * recordBytes bytes). Pieces may be
    // encoded concurrently and in any order; it reads the cloud the plan was made for, which must
    // outlive it. It does not throw.
    std::function<void(size_t first, size_t count, uint8_t* out)> encodeRecords;

    uint64_t fileBytes() const { return header.size() + uint64_t(recordBytes) * recordCount; }
};

// The record layout the writer of `key` ("ply", "splat" or "ksplat") gives `cloud`, after the same
// checks its write() makes: a refusal gives nothing and puts write()'s message in `error`. Other keys
// give nothing with `error` empty: their files are not records.
std::optional<RecordFile> planRecordFile(std::string_view key, const SplatCloud& cloud, const WriteOptions& options,
                                         std::string& error);

// The whole file of a plan, its records encoded on all cores.
std::vector<uint8_t> recordFileBytes(const RecordFile& file);

// The writers' boundary: recordFileBytes of a plan, or the refusal's message.
WriteResult writeRecordFile(std::optional<RecordFile> plan, std::string&& error);

} // namespace tes
