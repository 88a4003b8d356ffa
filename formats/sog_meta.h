#pragma once

// The meta.json of a SOG archive: which images hold which attribute and the codebooks to decode them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tes
{

// Every field keeps its default when its key is absent. Integers are read in 64 bits so the reader
// can range-check them before using them as sizes.
struct SogMeta
{
    int64_t version = 0;                 // "version"
    int64_t count = 0;                   // "count": number of splats
    bool antialias = false;              // "antialias"
    std::vector<float> meansMins;        // "means"."mins": per-axis minimum of the log positions
    std::vector<float> meansMaxs;        // "means"."maxs"
    std::vector<std::string> meansFiles; // "means"."files": low-byte image, high-byte image
    std::vector<float> scalesCodebook;   // "scales"."codebook": log scales
    std::vector<std::string> scalesFiles;
    std::vector<std::string> quatsFiles;
    std::vector<float> sh0Codebook; // "sh0"."codebook": degree-0 coefficients
    std::vector<std::string> sh0Files;
    int64_t shNCount = 0; // "shN"."count": palette size
    int64_t shNBands = 0; // "shN"."bands": SH degree of the palette
    std::vector<float> shNCodebook;
    std::vector<std::string> shNFiles; // palette image, label image
};

// The longest meta.json read. It holds a few kilobytes of codebooks and names (four codebooks of 256
// numbers); 1 MiB is fifty times what a writer makes, and bounds what a hostile one costs to parse.
inline constexpr size_t kMaxSogMetaBytes = size_t(1) << 20;

// Parses meta.json strictly (no comments, no exceptions), refusing a text over kMaxSogMetaBytes or
// nested deeper than kMaxJsonNesting before it is parsed. True when the text is a JSON object and
// every present key has a usable type: JSON integers for "version", "count" and "shN"'s "count" and
// "bands" (300.7 and true are no counts); numbers (a boolean reads as 0 or 1) within the float range
// for "mins", "maxs" and "codebook"; arrays of texts for "files"; a boolean for "antialias"; objects for
// "means", "scales", "quats", "sh0" and "shN". On false, `problem` (when not null) says why.
bool parseSogMeta(std::string_view text, SogMeta& meta, std::string* problem = nullptr);

} // namespace tes
