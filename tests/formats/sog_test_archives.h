#pragma once

// Helpers of the SOG tests: write a cloud, take an archive apart, put a changed one together.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/splat_cloud.h"
#include "formats/webp_image.h"

namespace vexa::test
{

using SogEntries = std::vector<std::pair<std::string, std::vector<uint8_t>>>; // in archive order

// The SOG writer's bytes for `cloud`; fails the calling test when the write fails.
std::vector<uint8_t> writeSogOrFail(const tes::SplatCloud& cloud);

// The entries of an archive, in central-directory order (empty when it does not open).
SogEntries sogEntries(const std::vector<uint8_t>& archive);

// The contents of entry `name`, empty when absent.
std::vector<uint8_t> entryBytes(const SogEntries& entries, const std::string& name);

// The decoded image of entry `name`; fails the calling test when it does not decode.
tes::RgbaImage decodeEntry(const SogEntries& entries, const std::string& name);

// meta.json of the entries, parsed.
nlohmann::json sogMeta(const SogEntries& entries);

// A stored archive of the entries in order.
std::vector<uint8_t> buildSogArchive(const SogEntries& entries);

// Replaces (or appends) entry `name`.
void setEntry(SogEntries& entries, const std::string& name, std::vector<uint8_t> bytes);

// Lossless WebP of an image, failing the calling test when it does not encode.
std::vector<uint8_t> encodeImage(const tes::RgbaImage& image);

} // namespace vexa::test
